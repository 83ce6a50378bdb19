#!/usr/bin/env bash
# Start-up and idle memory of the desktop app: the real window under a private
# Xvfb without a session bus, as the smoke test runs it, a fresh data folder
# each run (so the demo data is seeded). Per run it prints
# the time from exec to the backend listening, the window mapped, the page's
# request, the page's first "/rpc/bootstrap" and the page's load event (from
# the app's start-up trace, SORVEL_STARTUP_TRACE), and, after the page has
# booted and some idle seconds, RSS and PSS of sorvel and of each of its
# child processes (the WebKit web and network processes) and their total.
# Ends with the median and range of each figure over the runs.
# PSS shares library pages with every other process mapping them: run it with
# no other WebKit program open.
#   bench/shell_startup.sh [path/to/sorvel] [runs] [idle seconds]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${1:-}" != --inner ]]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
  # Runs started together would all take the first free display and could share one server,
  # which the first to end takes down: each looks for a free one from a place of its own. A
  # key whose release comes late on a loaded machine must not repeat: no autorepeat for 10 min.
  # No reset when the last client leaves: a reset drops a client still connecting, so an app
  # started just as the one before it ended could not open the display.
  exec xvfb-run -a -n "$((100 + RANDOM % 900))" -s "-screen 0 1400x900x24 -ardelay 600000 -noreset" "$0" --inner "$@"
fi
shift
exe="${1:-$here/build/src/main/sorvel}"
runs="${2:-5}"
idle="${3:-5}"
[ -x "$exe" ] || { echo "no sorvel at $exe (build it with the shell first)" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Seconds (3 decimals) from the launch to the first trace line of an event.
since_launch() {
  awk -v t0="$(cat "$work/t0")" -v ev="$1" \
    '$1 == "sorvel-startup" && $2 " " $3 ~ "^" ev && !done { printf "%.3f", $NF - t0; done = 1 }' "$work/err"
}

# pid and all its descendants, found through /proc.
process_tree() {
  local -a queue=("$1")
  while ((${#queue[@]})); do
    local p="${queue[0]}"
    queue=("${queue[@]:1}")
    echo "$p"
    local children
    children="$(cat /proc/"$p"/task/*/children 2>/dev/null || true)"
    for c in $children; do queue+=("$c"); done
  done
}

kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null; }

# "name value" lines, one per figure per run, summarised at the end.
figures="$work/figures"
: >"$figures"
others="$(pgrep -c -f 'WebKit(Web|Network)Process' || true)"
[[ "$others" == 0 ]] || echo "note: $others WebKit processes already running; PSS figures will be lower"

for run in $(seq 1 "$runs"); do
  rm -rf "$work/data" "$work/err" "$work/t0"
  (
    echo "$EPOCHREALTIME" >"$work/t0"
    SORVEL_STARTUP_TRACE=1 SORVEL_DATA_DIR="$work/data" NO_AT_BRIDGE=1 exec "$exe"
  ) 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q '^sorvel-startup request /rpc/bootstrap ' "$work/err" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { echo "sorvel ended early" >&2; cat "$work/err" >&2; exit 1; }
    sleep 0.05
  done
  grep -q '^sorvel-startup request /rpc/bootstrap ' "$work/err" || { echo "the page never called /rpc/bootstrap" >&2; exit 1; }
  sleep 0.5  # the load event comes after the bootstrap call
  line="run $run:"
  for ev in backend-ready window-mapped page-requested 'request /rpc/bootstrap' page-loaded; do
    t="$(since_launch "$ev")"
    name="${ev#request }"
    line+=" $name ${t:-?}s,"
    [ -n "$t" ] && echo "$name(s) $t" >>"$figures"
  done
  echo "${line%,}"

  sleep "$idle"
  total_rss=0 total_pss=0
  for p in $(process_tree "$pid"); do
    rss="$(kb "$p" Rss)" pss="$(kb "$p" Pss)"
    [ -n "$rss" ] || continue
    printf '  %-22s pid %-7s RSS %7d kB  PSS %7d kB\n' "$(cat /proc/"$p"/comm)" "$p" "$rss" "$pss"
    total_rss=$((total_rss + rss)) total_pss=$((total_pss + pss))
  done
  printf '  %-32s RSS %7d kB  PSS %7d kB\n' total "$total_rss" "$total_pss"
  echo "total-RSS(kB) $total_rss" >>"$figures"
  echo "total-PSS(kB) $total_pss" >>"$figures"

  # The next run starts only when this one's WebKit processes are gone: pages
  # they still map would lower the next run's PSS.
  tree="$(process_tree "$pid")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  for _ in $(seq 1 200); do
    alive=0
    for p in $tree; do [ -d "/proc/$p" ] && alive=1; done
    ((alive)) || break
    sleep 0.05
  done
done

echo "summary over $runs runs: median (min-max)"
awk '{ v[$1] = v[$1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    for (i = 1; i <= n; i++) {
      k = split(substr(v[order[i]], 2), a, " ")
      for (x = 1; x <= k; x++) for (y = x + 1; y <= k; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
      printf "  %-18s %s (%s-%s)\n", order[i], a[int((k + 1) / 2)], a[1], a[k]
    }
  }' "$figures"
