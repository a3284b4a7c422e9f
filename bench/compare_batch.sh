#!/usr/bin/env bash
# Times our batch run against the codec alone, ImageMagick, GraphicsMagick
# and libvips on the same folder of photos: longest side 1024, Catmull-Rom
# ("Bicubic"), JPEG quality 90, every fourth photo turned by EXIF.
#
#   bench/compare_batch.sh [BUILD_DIR [BASE_DIR]]
#
# BUILD_DIR holds a release build with bench/batch_bench and bench/jpeg_floor
# (default build/rel; cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
# cmake --build build/rel --target batch_bench jpeg_floor). BASE_DIR, when
# given, holds the batch_bench of an earlier version: its runs join every
# round as "before", so a change is measured against what it replaces in
# the same run, and its output pixels are compared with ours.
#
# 1. The comparison: every tool once per round, rounds interleaved, medians
#    printed; the ratios are taken within each round and their median shown,
#    so a busy moment of a shared machine weighs on both sides of a ratio.
#    Our run is the program's: the pauses of Start count, workers run at the
#    program's priority. "floor" is the codec alone (bench/jpeg_floor):
#    decoding each photo and encoding our result picture for it.
# 2. The cost per megapixel of photos of SIZES megapixels, SERIES_MP
#    megapixels per size, at 1 and 8 workers, with peak memory. This measures
#    the work, so the fixed pauses of Start are left out here.
# 3. A checksum of the decoded pixels of every output of ours (and of
#    before). With CHECKSUMS=FILE ours are compared with FILE, or written to
#    it when it does not exist yet (record before a change, compare after).
#
# Settings from the environment: COMPARE (1; 0 skips part 1), COUNT (40),
# SRC_W SRC_H (4000 x 3000), ROUNDS (3), NICE (15: every command runs at this niceness, the one our
# workers take, so the tools compete on equal terms on a shared machine),
# SIZES ("1 12 24 48"; empty skips part 2), SERIES_MP (384), CHECKSUMS,
# WORK_DIR (kept between runs when given, so the photos are made once).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
base=${2:-}
bench=$build/bench/batch_bench
floor=$build/bench/jpeg_floor
COUNT=${COUNT:-40}
SRC_W=${SRC_W:-4000}
SRC_H=${SRC_H:-3000}
ROUNDS=${ROUNDS:-3}
COMPARE=${COMPARE:-1}
NICE=${NICE:-15}
SIZES=${SIZES-1 12 24 48}
SERIES_MP=${SERIES_MP:-384}
CHECKSUMS=${CHECKSUMS:-}

for program in "$bench" "$floor" ${base:+"$base/bench/batch_bench"}; do
  if [ ! -x "$program" ]; then
    echo "compare_batch: $program not found; build it first:" >&2
    echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target batch_bench jpeg_floor" >&2
    exit 1
  fi
done
needed="convert exiftool djpeg md5sum /usr/bin/time"
[ -n "$SIZES" ] && needed="$needed gm"
for tool in $needed; do
  command -v "$tool" >/dev/null || { echo "compare_batch: $tool is needed" >&2; exit 1; }
done

work=${WORK_DIR:-$(mktemp -d)}
[ -z "${WORK_DIR:-}" ] && trap 'rm -rf "$work"' EXIT
mkdir -p "$work"

# A folder of COUNT copies of one photo-like picture at quality 90, every
# fourth stored turned (Orientation 6), so autorotation is part of the cost.
# Kept when it is already complete.
# The photos of the size series are made by GraphicsMagick, whose plasma is
# not limited to ImageMagick's usual 128-megapixel pixel cache policy.
make_set() {
  local dir=$1 count=$2 w=$3 h=$4 maker=${5:-convert}
  if [ -d "$dir" ] && [ "$(find "$dir" -name '*.jpg' | wc -l)" -eq "$count" ]; then return; fi
  rm -rf "$dir" && mkdir -p "$dir"
  local photo=$work/photo-$maker-${w}x${h}.jpg
  if [ ! -f "$photo" ]; then
    if [ "$maker" = gm ]; then
      gm convert -size "${w}x${h}" plasma:fractal -blur 0x1 -quality 90 "$photo"
    else
      convert -size "${w}x${h}" plasma:fractal -seed 7 -blur 0x1 -quality 90 "$photo"
    fi
  fi
  local i f
  for ((i = 0; i < count; i++)); do
    f=$(printf '%s/p%04d.jpg' "$dir" "$i")
    cp "$photo" "$f"
    if ((i % 4 == 0)); then exiftool -q -n -overwrite_original -Orientation=6 "$f"; fi
  done
}

# Runs a command line under /usr/bin/time into the fresh folder $OUT and
# prints: wall s, CPU s, peak KB, minor faults ("-" when it failed or did
# not write one file per source). A program that reports the span it times
# itself ("<n> files, <ms> ms, <ms> ms CPU": the floor, which leaves out
# reading the result pictures) gives its own wall and CPU time.
measure() {
  local cmd=$1 src=$2 count=$3 out=$4
  rm -rf "$out" && mkdir -p "$out"
  local t=$work/time.txt said=$work/said.txt
  if ! OUT=$out SRC=$src SCALE=$5 nice -n "$NICE" /usr/bin/time -f '%e %U %S %M %R' -o "$t" bash -c "$cmd" \
      >"$said" 2>/dev/null; then
    echo "- - - -"
    return
  fi
  local made
  made=$(find "$out" -name '*.jpg' | wc -l)
  [ "$made" -eq "$count" ] || { echo "- - - -"; return; }
  local own
  own=$(sed -n 's/^[0-9]* files, \([0-9]*\) ms, \([0-9]*\) ms CPU$/\1 \2/p' "$said")
  awk -v own="$own" '{ w = $1; c = $2 + $3
    if (own != "") { split(own, o, " "); w = o[1] / 1000; c = o[2] / 1000 }
    printf "%.2f %.2f %s %s\n", w, c, $4, $5 }' "$t"
}

# One sum over the decoded pixels of every .jpg of a folder, in name order.
pixel_sum() {
  local f
  for f in $(cd "$1" && ls -- *.jpg | sort); do
    printf '%s %s\n' "$f" "$(djpeg -ppm "$1/$f" | md5sum | cut -c1-32)"
  done | md5sum | cut -c1-32
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a sums
note_sum() { sums+=("$1: $(pixel_sum "$2")"); }

# ---- 1. The comparison ----

if [ "$COMPARE" != 0 ]; then

  src=$work/src-${SRC_W}x${SRC_H}-$COUNT
  make_set "$src" "$COUNT" "$SRC_W" "$SRC_H"
  scale=$(awk -v w="$SRC_W" -v h="$SRC_H" 'BEGIN { m = (w > h ? w : h); printf "%.6f", 1024 / m }')

  declare -a names cmds
  add() { names+=("$1"); cmds+=("$2"); }
  # The floor encodes our result pictures: one run of ours makes them first.
  results=$work/results
  rm -rf "$results"
  "$bench" --once --folder="$src" --out="$results" --threads=8 --no-start-pauses >/dev/null
  add "floor: codec alone, 1 thread" "'$floor' --folder=\"\$SRC\" --out=\"\$OUT\" --results='$results' --threads=1"
  add "floor: codec alone, 8 threads" "'$floor' --folder=\"\$SRC\" --out=\"\$OUT\" --results='$results' --threads=8"
  add "ours, 1 worker" "'$bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=1"
  add "ours, 8 workers" "'$bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=8"
  add "ours, 8 workers, no Start pauses" "'$bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=8 --no-start-pauses"
  if [ -n "$base" ]; then
    add "before: ours, 1 worker" "'$base/bench/batch_bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=1"
    add "before: ours, 8 workers" "'$base/bench/batch_bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=8"
    add "before: ours, 8 workers, no Start pauses" "'$base/bench/batch_bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=8 --no-start-pauses"
  fi
  add "ImageMagick mogrify (1 thread)" "MAGICK_THREAD_LIMIT=1 mogrify -path \"\$OUT\" -auto-orient -filter Catrom -resize 1024x1024 -quality 90 \"\$SRC\"/*.jpg"
  if command -v gm >/dev/null; then
    add "GraphicsMagick mogrify (1 thread)" "cd \"\$SRC\" && OMP_NUM_THREADS=1 gm mogrify -output-directory \"\$OUT\" -auto-orient -filter Catrom -resize 1024x1024 -quality 90 *.jpg"
  fi
  if command -v vips >/dev/null; then
    add "vips resize (full decode, 1 thread)" "export VIPS_CONCURRENCY=1; for f in \"\$SRC\"/*.jpg; do vips resize \"\$f\" \"\$OUT/\$(basename \"\$f\")[Q=90]\" \$SCALE --kernel cubic; done"
    add "vips resize as 8 processes" "export VIPS_CONCURRENCY=1; ls \"\$SRC\"/*.jpg | xargs -P8 -I{} sh -c 'vips resize {} \"\$OUT/\$(basename {})[Q=90]\" \$SCALE --kernel cubic'"
    add "vipsthumbnail (shrink-on-load, 1 thread)" "VIPS_CONCURRENCY=1 vipsthumbnail -s 1024 -o \"\$OUT/%s.jpg[Q=90]\" \"\$SRC\"/*.jpg"
  fi
  index_of() { local i; for i in "${!names[@]}"; do [ "${names[$i]}" = "$1" ] && { echo "$i"; return; }; done; echo -1; }

  declare -A runs
  for ((r = 1; r <= ROUNDS; r++)); do
    for i in "${!names[@]}"; do
      runs[$r,$i]=$(measure "${cmds[$i]}" "$src" "$COUNT" "$work/out" "$scale")
      if ((r == 1)) && [[ ${names[$i]} == *ours* ]] && [ "${runs[$r,$i]%% *}" != "-" ]; then
        note_sum "${names[$i]}, $COUNT of ${SRC_W}x${SRC_H}" "$work/out"
      fi
    done
  done

  column_median() {  # tool index, column (1 wall, 2 CPU, 3 peak KB, 4 faults)
    local r
    for ((r = 1; r <= ROUNDS; r++)); do
      local v
      v=$(echo "${runs[$r,$1]}" | awk -v c="$2" '{ print $c }')
      if [ "$v" != "-" ]; then echo "$v"; fi
    done | median
  }
  ratio_median() {  # median over rounds of column $3 (1 wall, 2 CPU) of a / b
    local r
    for ((r = 1; r <= ROUNDS; r++)); do
      local a b
      a=$(echo "${runs[$r,$1]}" | awk -v c="$3" '{ print $c }')
      b=$(echo "${runs[$r,$2]}" | awk -v c="$3" '{ print $c }')
      if [ "$a" != "-" ] && [ "$b" != "-" ]; then
        awk -v a="$a" -v b="$b" 'BEGIN { if (b > 0) printf "%.3f\n", a / b }'
      fi
    done | median
  }

  printf '%d files of %dx%d, longest side 1024, quality 90; median of %d interleaved rounds, niceness %d\n\n' \
    "$COUNT" "$SRC_W" "$SRC_H" "$ROUNDS" "$NICE"
  printf '%-42s %8s %8s %9s %9s %9s\n' tool "wall s" "CPU s" "peak MB" "flt/file" "ms/file"
  for i in "${!names[@]}"; do
    wall=$(column_median "$i" 1)
    if [ "$wall" = "-" ]; then
      printf '%-42s %8s\n' "${names[$i]}" failed
      continue
    fi
    awk -v n="${names[$i]}" -v w="$wall" -v c="$(column_median "$i" 2)" -v p="$(column_median "$i" 3)" \
      -v f="$(column_median "$i" 4)" -v k="$COUNT" \
      'BEGIN { printf "%-42s %8.2f %8.2f %9.1f %9d %9.1f\n", n, w, c, p / 1024, f / k, w * 1000 / k }'
  done
  echo
  # Wall time is what a user waits; CPU time is the work, and on a shared
  # machine the steadier of the two.
  printf '%-58s %6s %6s\n' "ratio (median of the rounds' ratios)" wall CPU
  ratio() {  # label, numerator name, denominator name, target
    local a b
    a=$(index_of "$2")
    b=$(index_of "$3")
    ((a >= 0 && b >= 0)) || return 0
    printf '%-58s %6s %6s   (target %s)\n' "$1" "$(ratio_median "$a" "$b" 1)" "$(ratio_median "$a" "$b" 2)" "$4"
  }
  ratio "ours, 1 worker / floor, 1 thread" "ours, 1 worker" "floor: codec alone, 1 thread" "at most 1.5"
  ratio "ours, 1 worker / vips resize" "ours, 1 worker" "vips resize (full decode, 1 thread)" "at most 0.30"
  ratio "ours, 8 workers / vips resize as 8 processes" "ours, 8 workers" "vips resize as 8 processes" "at most 0.30"
  ratio "ours, 8 workers, no Start pauses / vips as 8 processes" "ours, 8 workers, no Start pauses" \
    "vips resize as 8 processes" "-"
  ratio "ours, 1 worker / before" "ours, 1 worker" "before: ours, 1 worker" "-"
  ratio "ours, 8 workers / before" "ours, 8 workers" "before: ours, 8 workers" "-"
  ratio "ours, 8 workers, no Start pauses / before" "ours, 8 workers, no Start pauses" \
    "before: ours, 8 workers, no Start pauses" "-"
fi

# ---- 2. Cost per megapixel by photo size ----

if [ -n "$SIZES" ]; then
  declare -A series
  for mp in $SIZES; do
    case $mp in
      1) dims="1152 864" ;;
      12) dims="4000 3000" ;;
      24) dims="6000 4000" ;;
      48) dims="8000 6000" ;;
      *) echo "compare_batch: no photo size for $mp MP" >&2; exit 1 ;;
    esac
    read -r w h <<<"$dims"
    n=$((SERIES_MP / mp))
    ((n < 1)) && n=1
    make_set "$work/series-$mp" "$n" "$w" "$h" gm
  done
  declare -a programs=("ours:$bench")
  [ -n "$base" ] && programs+=("before:$base/bench/batch_bench")
  for ((r = 1; r <= ROUNDS; r++)); do
    for mp in $SIZES; do
      n=$(find "$work/series-$mp" -name '*.jpg' | wc -l)
      for t in 1 8; do
        for program in "${programs[@]}"; do
          who=${program%%:*}
          series[$r,$mp,$t,$who]=$(measure "'${program#*:}' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=$t --no-start-pauses" \
            "$work/series-$mp" "$n" "$work/out" 1)
          if ((r == 1)) && [ "${series[$r,$mp,$t,$who]%% *}" != "-" ]; then
            note_sum "$who, $t worker(s), $n of $mp MP" "$work/out"
          fi
        done
      done
    done
  done
  # Per round: ms per megapixel of one run, by the wall (field 1 of measure)
  # or, with a fourth argument 2, by the CPU time.
  per_mp() {
    echo "$1" | awk -v n="$2" -v mp="$3" -v c="${4:-1}" '$1 != "-" { printf "%.4f\n", $c * 1000 / (n * mp) }'
  }
  echo
  printf 'Cost per megapixel by photo size (%d MP per size, Start pauses left out; median of %d rounds)\n\n' \
    "$SERIES_MP" "$ROUNDS"
  printf '%-7s %-4s %-7s %6s %9s %8s %9s %8s %9s %8s %10s\n' who MP workers files "ms/MP" "x 12 MP" \
    "CPU ms/MP" "x 12 MP" "x before" "peak MB" "MB/worker"
  n12=$(find "$work/series-12" -name '*.jpg' 2>/dev/null | wc -l)
  for program in "${programs[@]}"; do
    who=${program%%:*}
    for mp in $SIZES; do
      n=$(find "$work/series-$mp" -name '*.jpg' | wc -l)
      for t in 1 8; do
        msmp=$(for ((r = 1; r <= ROUNDS; r++)); do per_mp "${series[$r,$mp,$t,$who]}" "$n" "$mp"; done | median)
        cpump=$(for ((r = 1; r <= ROUNDS; r++)); do per_mp "${series[$r,$mp,$t,$who]}" "$n" "$mp" 2; done | median)
        to12() {  # median over rounds of the cost per MP against 12 MP's, by column $1
          for ((r = 1; r <= ROUNDS; r++)); do
            [ -n "${series[$r,12,$t,$who]:-}" ] || continue
            a=$(per_mp "${series[$r,$mp,$t,$who]}" "$n" "$mp" "$1")
            b=$(per_mp "${series[$r,12,$t,$who]}" "$n12" 12 "$1")
            if [ -n "$a" ] && [ -n "$b" ]; then awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }'; fi
          done | median
        }
        rel=$(to12 1)
        cpurel=$(to12 2)
        vs=-
        if [ "$who" = ours ] && [ -n "$base" ]; then
          vs=$(for ((r = 1; r <= ROUNDS; r++)); do
            a=$(per_mp "${series[$r,$mp,$t,ours]}" "$n" "$mp")
            b=$(per_mp "${series[$r,$mp,$t,before]}" "$n" "$mp")
            if [ -n "$a" ] && [ -n "$b" ]; then awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }'; fi
          done | median)
        fi
        peak=$(for ((r = 1; r <= ROUNDS; r++)); do echo "${series[$r,$mp,$t,$who]}" | awk '$3 != "-" { print $3 }'; done | median)
        awk -v who="$who" -v mp="$mp" -v t="$t" -v n="$n" -v m="$msmp" -v rel="$rel" -v cm="$cpump" \
          -v crel="$cpurel" -v vs="$vs" -v p="$peak" \
          'BEGIN { printf "%-7s %-4s %-7s %6d %9.2f %8s %9.2f %8s %9s %8.1f %10.1f\n", who, mp, t, n, m, rel, cm, crel, vs, p / 1024, p / 1024 / (t < n ? t : n) }'
      done
    done
  done
fi

# ---- 3. Pixels ----

echo
echo "Decoded pixels of our outputs (md5 over each file's djpeg -ppm md5, in name order):"
printf '  %s\n' "${sums[@]}"
if [ -n "$base" ]; then
  same=yes
  for line in "${sums[@]}"; do
    # "before: ours, ..." and "before, ..." lines against their "ours, ..." twins.
    case $line in
      "before: "*) mine=${line#before: } ;;
      before,*) mine=ours${line#before} ;;
      *) continue ;;
    esac
    printf '%s\n' "${sums[@]}" | grep -qxF "$mine" || same=no
  done
  echo "Pixels of before and ours identical: $same"
fi
if [ -n "$CHECKSUMS" ]; then
  if [ -f "$CHECKSUMS" ]; then
    if diff <(printf '%s\n' "${sums[@]}" | grep -v '^before') "$CHECKSUMS" >/dev/null; then
      echo "Pixels unchanged against $CHECKSUMS"
    else
      echo "PIXELS CHANGED against $CHECKSUMS:"
      diff <(printf '%s\n' "${sums[@]}" | grep -v '^before') "$CHECKSUMS" || true
      exit 1
    fi
  else
    printf '%s\n' "${sums[@]}" | grep -v '^before' >"$CHECKSUMS"
    echo "Recorded in $CHECKSUMS"
  fi
fi
