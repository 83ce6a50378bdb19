#!/usr/bin/env bash
# The loopback server under a flood of idle connections, with the open-file
# limit at 1,024: wrk at 64 connections on "/rpc/bootstrap" for 10 s, first
# alone, then while 1,000 other connections send nothing (each one the server
# closes is opened again after DELAY ms; 0: at once, a connect storm). Prints
# both throughputs, their ratio, and the backend's resident memory before and
# after the flood.
#   bench/rpc_idle_flood.sh [path/to/sorvel-headless] [duration] [DELAY, default 1000]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/src/main/sorvel-headless}"
duration="${2:-10s}"
reopen_ms="${3:-1000}"
idle=1000
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
[ -x "$exe" ] || { echo "no sorvel-headless at $exe (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
mkfifo "$work/stdin" "$work/flood-stdin"
pid=""
flood=""
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  [ -n "$flood" ] && kill "$flood" 2>/dev/null && wait "$flood" 2>/dev/null || true
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Soft and hard limit 1,024: the backend may raise its soft limit only that far.
SORVEL_DATA_DIR="$work/data" prlimit --nofile=1024:1024 "$exe" <"$work/stdin" >"$work/out" &
pid=$!
exec 3>"$work/stdin"  # it serves until its standard input closes

for _ in $(seq 100); do
  grep -q '^PORT ' "$work/out" 2>/dev/null && break
  sleep 0.05
done
port="$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/out" | head -n1)"
[ -n "$port" ] || { echo "sorvel-headless printed no port" >&2; exit 1; }
base="http://127.0.0.1:$port"
token="$(curl -s "$base/" | grep -oE '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}' | head -n1)"
[ -n "$token" ] || { echo "no session token in the page" >&2; exit 1; }

rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }
load() {
  wrk -t4 -c64 -d"$duration" -H "X-Zembralion-Token: $token" "$base/rpc/bootstrap" | tee "$work/wrk" >&2
  awk '/^Requests\/sec/ {print $2}' "$work/wrk"
}
echo "sorvel-headless pid $pid port $port, open files $(prlimit --pid "$pid" --nofile --noheadings --output SOFT,HARD)"

echo "== alone" >&2
alone="$(load)"
before="$(rss_kb)"

echo "== with $idle idle connections" >&2
node "$here/bench/idle_flood_client.cjs" "$port" "$idle" "$reopen_ms" <"$work/flood-stdin" >"$work/flood" &
flood=$!
exec 4>"$work/flood-stdin"
for _ in $(seq 200); do
  grep -q '^open ' "$work/flood" 2>/dev/null && break
  sleep 0.05
done
grep -q '^open ' "$work/flood" || echo "(the flood never had all $idle connections open at once)" >&2
flooded="$(load)"
exec 4>&-
wait "$flood" || true
flood=""
sleep 2
after="$(rss_kb)"

echo
echo "bootstrap alone:                   $alone requests/s"
echo "bootstrap with $idle idle sockets: $flooded requests/s ($(awk -v a="$alone" -v b="$flooded" 'BEGIN {printf "%.1f", 100 * b / a}') % of alone)"
echo "flood connections reopened:        $(sed -n 's/^reopened //p' "$work/flood") (after $reopen_ms ms each)"
echo "RSS before the flood:              $before kB"
echo "RSS 2 s after the flood:           $after kB ($(awk -v a="$before" -v b="$after" 'BEGIN {printf "%+.1f", (b - a) / 1024}') MB)"
