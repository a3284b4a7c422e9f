#!/usr/bin/env bash
# Times our batch run against ImageMagick, GraphicsMagick and libvips on the
# same folder of photos: longest side 1024, Catmull-Rom ("Bicubic"),
# JPEG quality 90. Prints wall time, CPU time, peak memory and minor page
# faults of each, and each tool's wall time as a ratio to ours (8 workers).
#
#   bench/compare_batch.sh [BUILD_DIR]
#
# BUILD_DIR holds a release build with bench/batch_bench (default build/rel;
# cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release &&
# cmake --build build/rel --target batch_bench).
# Settings from the environment: COUNT (40 files), SRC_W SRC_H (4000 x 3000),
# WORK_DIR (a fresh temporary folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
bench=$build/bench/batch_bench
COUNT=${COUNT:-40}
SRC_W=${SRC_W:-4000}
SRC_H=${SRC_H:-3000}

if [ ! -x "$bench" ]; then
  echo "compare_batch: $bench not found; build it first:" >&2
  echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target batch_bench" >&2
  exit 1
fi
for tool in convert exiftool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "compare_batch: $tool is needed" >&2; exit 1; }
done

work=${WORK_DIR:-$(mktemp -d)}
[ -z "${WORK_DIR:-}" ] && trap 'rm -rf "$work"' EXIT
src=$work/src
mkdir -p "$src"

# One photo-like picture at quality 90, copied; every fourth copy is stored
# turned (Orientation 6), so autorotation is part of the cost.
convert -size "${SRC_W}x${SRC_H}" plasma:fractal -seed 7 -blur 0x1 -quality 90 "$work/photo.jpg"
for ((i = 0; i < COUNT; i++)); do
  f=$(printf '%s/p%03d.jpg' "$src" "$i")
  cp "$work/photo.jpg" "$f"
  if ((i % 4 == 0)); then exiftool -q -n -overwrite_original -Orientation=6 "$f"; fi
done

scale=$(awk -v w="$SRC_W" -v h="$SRC_H" 'BEGIN { m = (w > h ? w : h); printf "%.6f", 1024 / m }')

# Runs a command line under /usr/bin/time into a fresh output folder and
# prints: wall s, CPU s, peak KB, minor faults.
measure() {
  local out=$work/out
  rm -rf "$out" && mkdir -p "$out"
  local t=$work/time.txt
  if ! OUT=$out SRC=$src SCALE=$scale /usr/bin/time -f '%e %U %S %M %R' -o "$t" bash -c "$1" >/dev/null 2>&1; then
    echo "- - - -"
    return
  fi
  local made
  made=$(find "$out" -name '*.jpg' | wc -l)
  [ "$made" -eq "$COUNT" ] || { echo "- - - -"; return; }
  awk '{ printf "%s %.2f %s %s\n", $1, $2 + $3, $4, $5 }' "$t"
}

declare -a names cmds
add() { names+=("$1"); cmds+=("$2"); }
add "ours, 8 workers" "'$bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=8"
add "ours, 1 worker" "'$bench' --once --folder=\"\$SRC\" --out=\"\$OUT\" --threads=1"
add "ImageMagick mogrify (1 thread)" "MAGICK_THREAD_LIMIT=1 mogrify -path \"\$OUT\" -auto-orient -filter Catrom -resize 1024x1024 -quality 90 \"\$SRC\"/*.jpg"
if command -v gm >/dev/null; then
  add "GraphicsMagick mogrify (1 thread)" "cd \"\$SRC\" && OMP_NUM_THREADS=1 gm mogrify -output-directory \"\$OUT\" -auto-orient -filter Catrom -resize 1024x1024 -quality 90 *.jpg"
fi
if command -v vips >/dev/null; then
  add "vips resize (full decode, 1 thread)" "export VIPS_CONCURRENCY=1; for f in \"\$SRC\"/*.jpg; do vips resize \"\$f\" \"\$OUT/\$(basename \"\$f\")[Q=90]\" \$SCALE --kernel cubic; done"
  add "vips resize as 8 processes" "export VIPS_CONCURRENCY=1; ls \"\$SRC\"/*.jpg | xargs -P8 -I{} sh -c 'vips resize {} \"\$OUT/\$(basename {})[Q=90]\" \$SCALE --kernel cubic'"
  add "vipsthumbnail (shrink-on-load, 1 thread)" "VIPS_CONCURRENCY=1 vipsthumbnail -s 1024 -o \"\$OUT/%s.jpg[Q=90]\" \"\$SRC\"/*.jpg"
fi

printf '%d files of %dx%d, longest side 1024, quality 90\n\n' "$COUNT" "$SRC_W" "$SRC_H"
printf '%-42s %9s %9s %10s %12s %9s %9s %11s\n' tool "wall s" "CPU s" "peak MB" "minor flt" "flt/file" "ms/file" "x ours(8)"
ours=""
for i in "${!names[@]}"; do
  read -r wall cpu peak faults < <(measure "${cmds[$i]}")
  if [ "$wall" = "-" ]; then
    printf '%-42s %9s\n' "${names[$i]}" failed
    continue
  fi
  [ -z "$ours" ] && ours=$wall
  awk -v n="${names[$i]}" -v w="$wall" -v c="$cpu" -v p="$peak" -v f="$faults" -v o="$ours" -v k="$COUNT" \
    'BEGIN { printf "%-42s %9.2f %9.2f %10.1f %12d %9d %9.1f %11.2f\n", n, w, c, p / 1024, f, f / k, w * 1000 / k, w / o }'
done
