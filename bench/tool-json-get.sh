#!/bin/sh
# `ostrel json get` of a deep path in a 100 MB indented JSON file, against what it is made of:
# the file read and JString::find of the path (bench/tool_find_time.cpp, timed in one process),
# and `cat` of the file as the machine's reference. Best of RUNS runs each, page cache warm.
#
#   bench/tool-json-get.sh [BUILD_DIR [SIZE_MB [RUNS]]]   (default build/default, 100, 5)
#
# BUILD_DIR is a configured and built tree (the tool and the library); the timing program is
# compiled here against its libostrel.a with the compiler on the path (g++).
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build/default}" && pwd)
size_mb=${2:-100}
runs=${3:-5}
tool=$build_dir/tool/ostrel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

${CXX:-g++} -O2 -std=c++20 -I"$source_dir/lib" "$source_dir/bench/tool_find_time.cpp" \
  "$build_dir/libostrel.a" -o "$work/tool_find_time"

# About 150 bytes a line: items with strings, escapes, numbers, nested arrays and objects, then
# the target at the very end, so the search walks the whole file.
lines=$((size_mb * 1000000 / 150))
awk -v n="$lines" 'BEGIN {
  printf "{\n  \"items\": [\n";
  for (i = 0; i < n; i++)
    printf "    {\"id\": %d, \"name\": \"item %d\", \"tags\": [\"red\", \"green\"], \"payload\": {\"x\": %d.5, \"y\": [1, 2, 3], \"note\": \"a \\\"quoted\\\" word\"}}%s\n", i, i, i, (i + 1 < n ? "," : "");
  printf "  ],\n  \"deep\": {\"a\": {\"b\": {\"c\": {\"d\": {\"target\": 42}}}}}\n}\n";
}' >"$work/big.json"
path=deep.a.b.c.d.target
bytes=$(wc -c <"$work/big.json")

now() { date +%s%N; }
best_ms() {  # runs "$@" $runs times; prints the best wall time in ms
  best=0
  i=0
  while [ $i -lt "$runs" ]; do
    start=$(now)
    "$@" >/dev/null
    end=$(now)
    t=$(((end - start) / 1000))
    if [ $i -eq 0 ] || [ $t -lt $best ]; then best=$t; fi
    i=$((i + 1))
  done
  echo "$best" | awk '{ printf "%.1f", $1 / 1000 }'
}

cat "$work/big.json" >/dev/null  # warm the page cache
value=$("$tool" json get "$work/big.json" "$path")
[ "$value" = 42 ] || { echo "wrong value: $value"; exit 1; }
parts=$("$work/tool_find_time" "$work/big.json" "$path" "$runs")
read_ms=$(echo "$parts" | awk '{ print $2 }')
find_ms=$(echo "$parts" | awk '{ print $4 }')
cat_ms=$(best_ms cat "$work/big.json")
tool_ms=$(best_ms "$tool" json get "$work/big.json" "$path")
mb=$(echo "$bytes" | awk '{ printf "%.1f", $1 / 1e6 }')
echo "file: $mb MB, $lines items, path $path (the last member), best of $runs runs"
printf '%-40s %8s ms %8s MB/s\n' "cat FILE > /dev/null" "$cat_ms" "$(echo "$bytes $cat_ms" | awk '{ printf "%.0f", $1 / 1e3 / $2 }')"
printf '%-40s %8s ms %8s MB/s\n' "read into the document (in process)" "$read_ms" "$(echo "$bytes $read_ms" | awk '{ printf "%.0f", $1 / 1e3 / $2 }')"
printf '%-40s %8s ms %8s MB/s\n' "JString::find (in process)" "$find_ms" "$(echo "$bytes $find_ms" | awk '{ printf "%.0f", $1 / 1e3 / $2 }')"
printf '%-40s %8s ms\n' "read + find" "$(echo "$read_ms $find_ms" | awk '{ printf "%.1f", $1 + $2 }')"
printf '%-40s %8s ms %8s MB/s\n' "ostrel json get FILE $path" "$tool_ms" "$(echo "$bytes $tool_ms" | awk '{ printf "%.0f", $1 / 1e3 / $2 }')"
