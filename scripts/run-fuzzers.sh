#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build (cmake -DSHELL_FUZZ=ON, target `fuzzers`) on its checked-in
# seed corpus, each for a fixed number of runs, so CI walks the instrumented parsers on every
# change. New inputs go to a scratch folder, never into the checked-in corpus.
#
#   scripts/run-fuzzers.sh BUILD_DIR [RUNS]     (RUNS: inputs tried per fuzzer, default 20000)
#
# Exits non-zero on the first fuzzer that finds a crash, a leak, a sanitizer report or an input
# slower than 10 s; libFuzzer prints the input, which belongs in the corpus once it is fixed.
set -euo pipefail
build="${1:?usage: run-fuzzers.sh BUILD_DIR [RUNS]}"
runs="${2:-20000}"
list="$build/fuzzers.list"
[ -f "$list" ] || { echo "run-fuzzers: $list is missing (configure with -DSHELL_FUZZ=ON)" >&2; exit 2; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
while read -r fuzzer corpus; do
  [ -n "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  mkdir -p "$scratch/$name"
  echo "run-fuzzers: $name, $runs runs on $(ls "$corpus" | wc -l) seeds"
  # -max_total_time bounds a run whose inputs turn slow; -timeout fails a single slow input.
  status=0
  "$fuzzer" -runs="$runs" -max_total_time=120 -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$scratch/$name" "$corpus" > "$scratch/$name.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$scratch/$name.log" >&2
    echo "run-fuzzers: $name failed (exit $status)" >&2
    exit "$status"
  fi
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$scratch/$name.log" || true
done < "$list"
