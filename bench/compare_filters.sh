#!/usr/bin/env bash
# Times each quick filter and the colour corrections against ImageMagick's
# nearest equivalent on the same 12-megapixel picture, one thread each, and
# prints a table of times with ImageMagick's net time over ours.
#
#   bench/compare_filters.sh [BUILD_DIR]
#
# BUILD_DIR holds a release build with bench/filters_bench (default
# build/rel; made with cmake -DCMAKE_BUILD_TYPE=Release, target
# filters_bench). Settings from the environment: REPEATS (5, the best run
# counts), WORK_DIR (a fresh temporary folder).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/rel}
bench=$build/bench/filters_bench
REPEATS=${REPEATS:-5}
W=4000
H=3000

if [ ! -x "$bench" ]; then
  echo "compare_filters: $bench not found; build it first:" >&2
  echo "  cmake -S $root -B $build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build $build --target filters_bench" >&2
  exit 1
fi
if ! command -v convert >/dev/null 2>&1; then
  echo "compare_filters: ImageMagick's convert is not installed (scripts/setup installs it)" >&2
  exit 1
fi

work=${WORK_DIR:-$(mktemp -d)}
[ -z "${WORK_DIR:-}" ] && trap 'rm -rf "$work"' EXIT
src=$work/source.ppm
out=$work/out.ppm
export MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1

# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

"$bench" --write-ppm "$src" "$W" "$H"

echo "Quick filters and colour corrections on a ${W}x${H} R8G8B8 picture, one thread, best of $REPEATS runs."
echo "Ours works on the picture in memory (our library reads no PPM yet, so filters_bench makes the"
echo "same pixels itself). ImageMagick reads and writes a binary PPM; its net time is the operation"
echo "minus the same read and write without it. Its kernels are its own nearest equivalents: -sharpen"
echo "and -blur with sigma 1, -convolve with our own kernel where it has no named operation. The"
echo "quick operations that change the picture each time run several times in one ImageMagick run,"
echo "their net time divided by the count, so that the noise of starting and reading does not swamp them."
echo

base=$(best_ms convert "$src" "$out")
printf '%-18s %9s %-52s %6s %9s %9s %9s\n' filter "ours ms" "ImageMagick" times "total ms" "net ms" "net/ours"

# index|name|ImageMagick's arguments|times they run in one ImageMagick run
rows=(
  "1|Sharpen slightly|-sharpen 0x1"
  "2|Sharpen|-sharpen 0x1"
  "3|Sharpen more|-sharpen 0x1"
  "4|Blur|-blur 0x1"
  "5|Soften|-blur 0x1"
  "6|Gaussian average|-blur 0x1"
  "7|Sobel horizontal|-convolve 1,2,1,0,0,0,-1,-2,-1"
  "8|Sobel vertical|-convolve -1,0,1,-2,0,2,-1,0,1"
  "9|Trace contour|-convolve -6,-6,-2,-1,32,-1,-6,-2,-6 -evaluate add 94%"
  "10|Negative|-negate|10"
  "11|Emboss|-convolve 2,0,0,0,-1,0,0,0,-1 -evaluate add 50%"
  "12|Sharpen extra|-sharpen 0x1"
  "13|Optimize|-sharpen 0x1 -brightness-contrast 0x3"
  "colors|Colour corrections|-modulate 110,100,100|5"
  "gray|Grey|-colorspace Gray"
)
worst=""
for row in "${rows[@]}"; do
  IFS='|' read -r op name args times <<<"$row"
  times=${times:-1}
  ours=$("$bench" --once "$op" "$REPEATS")
  repeated=""
  for ((i = 0; i < times; i++)); do repeated="$repeated $args"; done
  # shellcheck disable=SC2086  # the arguments are words
  total=$(best_ms convert "$src" $repeated "$out")
  if [ "$total" = "-" ]; then
    printf '%-18s %9s %-52s %6s %9s\n' "$name" "$ours" "$args" "$times" failed
    continue
  fi
  net=$(((total - base) / times))
  ratio=$(awk -v n="$net" -v o="$ours" 'BEGIN { printf "%.1f", (o > 0 ? n / o : 0) }')
  printf '%-18s %9s %-52s %6s %9s %9s %9s\n' "$name" "$ours" "$args" "$times" "$total" "$net" "$ratio"
  if [ -z "$worst" ] || awk -v r="$ratio" -v w="$worst" 'BEGIN { exit !(r < w) }'; then worst=$ratio; fi
done
echo
echo "ImageMagick reading and writing the picture alone: $base ms. Lowest net/ours: $worst (target: 2 or more)."
