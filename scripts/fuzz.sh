#!/usr/bin/env bash
# Builds the libFuzzer targets (clang 14, ASan + UBSan), replays every seed corpus, then fuzzes
# each target for a bounded time, one after the other.
# Usage: scripts/fuzz.sh [seconds-per-target] [family ...]     (default: 60 s; json message
#        encoding view scan stream). New inputs collect in build/fuzz/corpus-work/<family>/, crash inputs in
#        build/fuzz/artifacts/. Exits non-zero on the first crash or property violation.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
families=("$@")
((${#families[@]})) || families=(json message encoding view scan stream)

scripts/install-deps.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz
cmake --build --preset fuzz

mkdir -p build/fuzz/artifacts
for family in "${families[@]}"; do
  fuzzer=build/fuzz/fuzz/${family}_fuzz
  work=build/fuzz/corpus-work/${family}
  mkdir -p "$work"
  # -close_fd_mask=1: keeps whatever a target prints out of the fuzzer's own report.
  options=(-close_fd_mask=1 -timeout=30 -print_final_stats=1
           -artifact_prefix=build/fuzz/artifacts/${family}-)
  echo "=== ${family}: replay fuzz/corpus/${family}"
  "$fuzzer" "${options[@]}" -runs=0 "fuzz/corpus/${family}"
  echo "=== ${family}: fuzz for ${seconds} s"
  "$fuzzer" "${options[@]}" -max_total_time="$seconds" "$work" "fuzz/corpus/${family}"
done
