#!/usr/bin/env bash
# Loads a running sorvel-headless with wrk on loopback: the page, a
# token-checked 404 and the bootstrap route, 64 connections for 10 s each
# (one request per connection, as the server closes after every reply).
# Prints wrk's figures and the backend's resident memory idle and after load.
#   bench/rpc_wrk.sh [path/to/sorvel-headless] [duration]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/src/main/sorvel-headless}"
duration="${2:-10s}"
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
[ -x "$exe" ] || { echo "no sorvel-headless at $exe (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
fifo="$work/stdin"
mkfifo "$fifo"
pid=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

SORVEL_DATA_DIR="$work/data" "$exe" <"$fifo" >"$work/out" &
pid=$!
exec 3>"$fifo"  # holds its standard input open: it serves until that closes

for _ in $(seq 100); do
  grep -q '^PORT ' "$work/out" 2>/dev/null && break
  sleep 0.05
done
port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/out" | head -n1)"
[ -n "$port" ] || { echo "sorvel-headless printed no port" >&2; exit 1; }
base="http://127.0.0.1:$port"
token="$(curl -s "$base/" | grep -oE '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}' | head -n1)"
[ -n "$token" ] || { echo "no session token in the page" >&2; exit 1; }

rss() { awk '/^VmRSS/ {print $2 " kB"}' "/proc/$pid/status"; }
echo "sorvel-headless pid $pid port $port"
echo "idle RSS: $(rss)"

run() {
  local label="$1" path="$2"; shift 2
  echo
  echo "== $label: GET $path"
  curl -s -o /dev/null -w "status %{http_code}, %{size_download} bytes\n" "$@" "$base$path"
  wrk -t4 -c64 -d"$duration" --latency "$@" "$base$path"
}
run "page, no token" "/"
run "token-checked 404" "/rpc/no-such-route" -H "X-Zembralion-Token: $token"
run "bootstrap" "/rpc/bootstrap" -H "X-Zembralion-Token: $token"
echo
echo "RSS after load: $(rss)"
