#!/usr/bin/env bash
# Drives examples/http-upload-server with curl on a free loopback port:
#   1. a multipart upload of three fields and two files (one of 50 MB of random bytes), each
#      stored file compared byte for byte, the server's peak memory (VmHWM) below the limit;
#   2. a chunked multipart upload;
#   3. 100 requests on one kept-alive connection;
#   4. two pipelined requests in one write, answered in order;
#   5. request smuggling shapes, each answered 400.
# Usage: upload-server-test.sh <server-binary> <work-directory> [peak-limit-kB]
#        (default 16384; 0 reports the peak without holding it to a limit)
set -euo pipefail
server=$(realpath "$1")
work=$2
peak_limit=${3:-16384}
rm -rf "$work"
mkdir -p "$work/uploads"
cd "$work"

fail() { echo "upload-server-test: $*" >&2; exit 1; }
command -v curl >/dev/null || fail "curl is not installed (scripts/install-deps.sh installs it)"

"$server" "$work/uploads" "$work/port" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "the server did not start"
port=$(cat "$work/port")
url="http://127.0.0.1:$port"

# 1. Three fields and two files, one of them 50 MB of random bytes.
head -c 52428800 /dev/urandom > big.bin
printf 'line one\r\n--not a boundary\r\nend' > small.txt
answer=$(curl -sS --fail -F title=Holiday -F 'note=two words' -F empty= \
  -F small=@small.txt -F big=@big.bin "$url/upload")
echo "upload: $answer"
[[ $answer == *'"parts":5'* ]] || fail "the upload did not give 5 parts: $answer"
cmp big.bin uploads/big.bin || fail "the 50 MB file differs"
cmp small.txt uploads/small.txt || fail "the small file differs"
[ "$(cat uploads/field-title)" = Holiday ] || fail "field title"
[ "$(cat uploads/field-note)" = 'two words' ] || fail "field note"
[ -f uploads/field-empty ] && [ ! -s uploads/field-empty ] || fail "field empty"
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
echo "server peak memory: $peak kB"
[ "$peak_limit" = 0 ] || [ "$peak" -lt "$peak_limit" ] ||
  fail "peak memory $peak kB is not below $peak_limit kB"

# 2. A chunked upload.
head -c 300000 /dev/urandom > chunked.bin
answer=$(curl -sS --fail -H "Transfer-Encoding: chunked" -F kind=chunked \
  -F chunked=@chunked.bin "$url/chunked")
echo "chunked upload: $answer"
[[ $answer == *'"parts":2'* ]] || fail "the chunked upload did not give 2 parts: $answer"
cmp chunked.bin uploads/chunked.bin || fail "the chunked upload differs"
[ "$(cat uploads/field-kind)" = chunked ] || fail "field kind"

# 3. 100 requests on one connection: one connect, and the server counts 100 on it.
curl -sS --fail -w 'connects %{num_connects}\n' "$url/item[1-100]" > responses.txt
connects=$(awk '$1 == "connects" {s += $2} END {print s}' responses.txt)
[ "$connects" = 1 ] || fail "100 requests took $connects connections"
[ "$(grep -c '"method":"GET"' responses.txt)" = 100 ] || fail "not 100 answers"
grep -q '"target":"/item100","request":100' responses.txt || fail "the 100th request was not the 100th on its connection"

# Raw requests on a connection of their own; prints what the server answers.
raw() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf '%b' "$1" >&3
  timeout 5 cat <&3 || true
  exec 3<&-
}

# 4. Two pipelined requests in one write.
answer=$(raw 'GET /first HTTP/1.1\r\nHost: a\r\n\r\nGET /second HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n')
[[ $answer == *'"target":"/first","request":1'*'"target":"/second","request":2'* ]] ||
  fail "pipelined answers: $answer"

# 5. Smuggling shapes: each is refused with 400 and the connection closed, so the bytes meant as
# a second request are never read as one.
shapes=(
  'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n'
  'POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: a\r\n\r\n'
  'POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, identity\r\n\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n'
  'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\nContent-Length: 40\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n'
  'POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n'
  'POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\nhello\r\n0\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n'
)
for shape in "${shapes[@]}"; do
  answer=$(raw "$shape")
  [[ $answer == 'HTTP/1.1 400 Bad Request'* ]] || fail "not refused: $shape -> $answer"
  [[ $answer != *smuggled* ]] || fail "a smuggled request was answered: $shape -> $answer"
done
code=$(curl -sS -o /dev/null -w '%{http_code}' -H 'Transfer-Encoding: gzip' -H 'Content-Length:' \
  --data-binary @small.txt "$url/smuggle" || true)
[ "$code" = 400 ] || fail "curl with Transfer-Encoding: gzip got $code"

echo "upload-server-test: all checks passed"
