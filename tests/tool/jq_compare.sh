#!/bin/sh
# The same edits made with ostrel and with jq (the Debian package of the popular command-line
# JSON processor) on an indented file: both results hold the same values (each parsed by jq and
# compared in jq's sorted compact form), and only ostrel's result keeps every line it did not
# edit. jq is installed here when missing and possible; without it the comparison is skipped.
#
#   sh jq_compare.sh <ostrel binary> <scratch directory>
set -eu
tool=$1
work=$2

if ! command -v jq >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q jq >/dev/null 2>&1 || true
fi
if ! command -v jq >/dev/null 2>&1; then
  echo "jq is not installed: comparison skipped"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cat >config.json <<'EOF'
{
  "name": "demo",
  "server": {
    "port": 8080,
    "hosts": ["a", "b"],
    "tls": {"on": true, "cert": null}
  },
  "limits": [1, 2, 3],
  "ratio": 1.50
}
EOF

failures=0
# Lines of `after` that differ from config.json (changed, added or removed).
changed() { diff config.json "$1" | grep -c '^[<>]' || true; }

compare() {
  filter=$1
  shift
  cp config.json ostrel.json
  "$tool" json "$@" >/dev/null
  jq "$filter" config.json >jq.json
  if [ "$(jq -S -c . ostrel.json)" != "$(jq -S -c . jq.json)" ]; then
    echo "FAIL: different values for $*: $(jq -S -c . ostrel.json) against $(jq -S -c . jq.json)"
    failures=$((failures + 1))
  fi
  ours=$(changed ostrel.json)
  theirs=$(changed jq.json)
  printf '%-44s %-34s ostrel %2s lines, jq %2s lines\n' "ostrel json $*" "jq '$filter'" "$ours" "$theirs"
  # ostrel touches at most the edited value's line, its neighbour's comma and a new line.
  if [ "$ours" -gt 4 ] || [ "$ours" -ge "$theirs" ]; then
    echo "FAIL: ostrel changed $ours lines, jq $theirs"
    failures=$((failures + 1))
  fi
}

compare '.server.port = 9090' set ostrel.json server.port 9090
compare '.name = "new name"' set --text ostrel.json name "new name"
compare '.server.timeout = 30' set ostrel.json server.timeout 30
compare '.server.tls = {"on": false}' set --raw ostrel.json server.tls '{"on": false}'
compare 'del(.server.tls.cert)' erase ostrel.json server.tls.cert
compare '.server.hosts += ["c"]' append ostrel.json /server/hosts c
compare '.limits[1] = 20 | del(.name)' set ostrel.json /limits/1 20 --erase name

# Reads: the same values from both.
for path in server.port server.hosts name limits ratio; do
  ours=$("$tool" json get config.json "$path" | jq -S -c .)
  theirs=$(jq -S -c ".$path" config.json)
  if [ "$ours" != "$theirs" ]; then
    echo "FAIL: get $path: $ours against $theirs"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures comparisons failed"
  exit 1
fi
echo "all comparisons agree"
