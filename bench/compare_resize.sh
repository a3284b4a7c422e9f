#!/usr/bin/env bash
# Times our resize against ImageMagick, GraphicsMagick and libvips on the
# same picture with the same kernel and the same number of threads, and
# prints a table of times with each tool's ratio to ours.
#
#   bench/compare_resize.sh [BUILD_DIR]
#
# BUILD_DIR holds a release build with bench/resize_bench (default
# build/rel; made with cmake -DCMAKE_BUILD_TYPE=Release, target resize_bench).
# Settings from the environment: SRC_W SRC_H (6000 x 4000), DST_W DST_H
# (1732 x 1155), KERNELS ("linear catmullrom lanczos"), REPEATS (3, the best
# run counts), THREADS (1), WORK_DIR (a fresh temporary folder),
# JPEG_PERCENTS ("80 61": the reductions whose JPEG sizes are compared).
#
# After the times it compares what the resize leaves for the encoder: the
# JPEG at quality 90 of a reduction by each of JPEG_PERCENTS, ours (the
# batch run's resize and encoder, default Bicubic) beside ImageMagick's
# `convert -resize P% -quality 90`, for the bench picture and two pictures
# ImageMagick makes itself (a smooth photo with flat areas, a seeded plasma).
# A resize that leaves ripple over flat areas writes a much larger file.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
bench=$build/bench/resize_bench
SRC_W=${SRC_W:-6000}
SRC_H=${SRC_H:-4000}
DST_W=${DST_W:-1732}
DST_H=${DST_H:-1155}
KERNELS=${KERNELS:-"linear catmullrom lanczos"}
REPEATS=${REPEATS:-3}
THREADS=${THREADS:-1}

if [ ! -x "$bench" ]; then
  echo "compare_resize: $bench not found; build it first:" >&2
  echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target resize_bench" >&2
  exit 1
fi

work=${WORK_DIR:-$(mktemp -d)}
[ -z "${WORK_DIR:-}" ] && trap 'rm -rf "$work"' EXIT
src=$work/source.ppm
out=$work/out.ppm

# Every tool gets this many threads. Ours resizes on one thread only.
export MAGICK_THREAD_LIMIT=$THREADS OMP_NUM_THREADS=$THREADS VIPS_CONCURRENCY=$THREADS

# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

have() { command -v "$1" >/dev/null 2>&1; }

# Kernel names of each tool for our kernel names.
im_filter() { case $1 in linear) echo Triangle ;; catmullrom) echo Catrom ;; lanczos) echo Lanczos ;; esac; }
vips_kernel() { case $1 in linear) echo linear ;; catmullrom) echo cubic ;; lanczos) echo lanczos3 ;; esac; }

"$bench" --write-ppm "$src" "$SRC_W" "$SRC_H"
hscale=$(awk -v a="$DST_W" -v b="$SRC_W" 'BEGIN { printf "%.10f", a / b }')
vscale=$(awk -v a="$DST_H" -v b="$SRC_H" 'BEGIN { printf "%.10f", a / b }')

echo "Resize ${SRC_W}x${SRC_H} -> ${DST_W}x${DST_H} (R8G8B8), $THREADS thread(s), best of $REPEATS runs."
echo "Ours resizes the picture in memory: resize_bench makes the same pixels itself"
echo "and times only the resize. The other"
echo "tools read the same picture from a binary PPM and write a PPM; their 'net' time"
echo "is the resize minus the same tool only reading the picture (so writing the small"
echo "result stays in it). libvips streams, reading while it resizes, so its net time"
echo "is the least exact."
echo "libvips shrinks by whole factors with a box filter before its kernel by default"
echo "(--gap 2); the 'vips gap 0' rows run its kernel over the whole reduction."
echo

# Reading alone: decoded and dropped (vips sums the pixels to pull them all in).
declare -A read
if have convert; then read[im]=$(best_ms convert "$src" null:); fi
if have gm; then read[gm]=$(best_ms gm convert "$src" null:); fi
if have vips; then read[vips]=$(best_ms vips avg "$src"); fi

printf '%-12s %-18s %10s %10s %10s %10s\n' kernel tool "total ms" "read ms" "net ms" "net/ours"
row() {  # kernel tool total read ours
  local net ratio
  if [ "$3" = "-" ]; then
    printf '%-12s %-18s %10s\n' "$1" "$2" "failed"
    return
  fi
  net=$(($3 - $4))
  ratio=$(awk -v n="$net" -v o="$5" 'BEGIN { printf "%.2f", (o > 0 ? n / o : 0) }')
  printf '%-12s %-18s %10s %10s %10s %10s\n' "$1" "$2" "$3" "$4" "$net" "$ratio"
}

for kernel in $KERNELS; do
  ours=$("$bench" --once "$SRC_W" "$SRC_H" "$DST_W" "$DST_H" "$kernel" "$REPEATS")
  ours_ms=$(awk -v t="$ours" 'BEGIN { printf "%d", t + 0.5 }')
  printf '%-12s %-18s %10s %10s %10s %10s\n' "$kernel" "ours (in memory)" "$ours_ms" 0 "$ours_ms" "1.00"
  if have convert; then
    t=$(best_ms convert "$src" -filter "$(im_filter "$kernel")" -resize "${DST_W}x${DST_H}!" "$out")
    row "$kernel" ImageMagick "$t" "${read[im]}" "$ours"
  fi
  if have gm; then
    t=$(best_ms gm convert "$src" -filter "$(im_filter "$kernel")" -resize "${DST_W}x${DST_H}!" "$out")
    row "$kernel" GraphicsMagick "$t" "${read[gm]}" "$ours"
  fi
  if have vips; then
    t=$(best_ms vips resize "$src" "$out" "$hscale" --vscale "$vscale" --kernel "$(vips_kernel "$kernel")")
    row "$kernel" "vips" "$t" "${read[vips]}" "$ours"
    t=$(best_ms vips resize "$src" "$out" "$hscale" --vscale "$vscale" --kernel "$(vips_kernel "$kernel")" --gap 0)
    row "$kernel" "vips gap 0" "$t" "${read[vips]}" "$ours"
  fi
done

JPEG_PERCENTS=${JPEG_PERCENTS:-"80 61"}
if have convert; then
  echo
  echo "JPEG at quality 90 after a reduction: ours (Bicubic) beside ImageMagick's default."
  convert rose: -resize "${SRC_W}x${SRC_H}!" "$work/rose.ppm"
  convert -seed 7 -size "${SRC_W}x${SRC_H}" plasma: "$work/plasma.ppm"
  printf '%-12s %8s %12s %12s %8s\n' picture percent "ours KB" "IM KB" ours/IM
  for picture in source rose plasma; do
    for percent in $JPEG_PERCENTS; do
      "$bench" --resize-file "$work/$picture.ppm" "$work/ours.jpg" "$percent" bicubic
      convert "$work/$picture.ppm" -resize "$percent%" -quality 90 "$work/im.jpg"
      ours_kb=$(( $(stat -c %s "$work/ours.jpg") / 1024 ))
      im_kb=$(( $(stat -c %s "$work/im.jpg") / 1024 ))
      ratio=$(awk -v a="$ours_kb" -v b="$im_kb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
      printf '%-12s %8s %12s %12s %8s\n' "$picture" "$percent%" "$ours_kb" "$im_kb" "$ratio"
    done
  done
fi
