# Timing helpers the comparison scripts source. REPEATS runs of a command,
# the best counts.

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Best wall time in ms of REPEATS runs of a command; "-" when it fails.
best_ms() {
  local best="" start stop t i
  for ((i = 0; i < REPEATS; i++)); do
    start=$(now_ms)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "-"; return; }
    stop=$(now_ms)
    t=$((stop - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
