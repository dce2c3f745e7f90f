#!/usr/bin/env bash
# Installs the peer libraries, builds ostrel and its benchmark in Release, runs every case once
# (three repetitions, medians) and prints the comparison table.
# Usage: scripts/bench.sh [Google Benchmark flags, e.g. --benchmark_filter=json]
# The optional peers kept as source (picohttpparser) are taken from ../shared/peers beside the
# source tree, or from the folder named by OSTREL_PEERS_DIR; without them their rows are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh libbenchmark-dev nlohmann-json3-dev rapidjson-dev libsimdjson-dev \
  libhttp-parser-dev libb64-dev libabsl-dev libssl-dev python3
cmake --preset release ${OSTREL_PEERS_DIR:+"-DOSTREL_PEERS_DIR=$OSTREL_PEERS_DIR"}
cmake --build --preset release --target ostrel-bench
results=build/release/bench-results.json
build/release/bench/ostrel-bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json "$@"
echo
python3 bench/table.py "$results"
