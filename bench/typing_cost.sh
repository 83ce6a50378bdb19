#!/usr/bin/env bash
# CPU per typed key: the desktop app against a bare GTK + WebKit window (bench/
# typing_bare_window) under one private Xvfb. Each round starts one of them afresh, waits
# until it is quiet, then xdotool types KEYS characters at RATE a second into (app) a new
# tab's URL field, a header value and the JSON body editor, (bare) a plain <input> and a
# <textarea>. The CPU time (utime + stime) of the process and every process it started
# (WebKit's web and network processes) is read from /proc before the first key and after
# the field holds the text (the app: its saved workspace does; the bare window: its title
# says so), plus a short fixed tail for the last paint. Rounds alternate app and bare, so
# that a change in the machine's load hits both. Ends with the median and range per field
# and the ratios of the medians (URL and header value to the input, body to the textarea).
#   bench/typing_cost.sh [path/to/sorvel] [path/to/typing_bare_window] [rounds] [keys] [rate]
# With TYPING_COST_BEFORE naming another build of the app, each round runs it too, right after
# this one, and its figures are told apart as url-before, header-before and body-before.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ "${1:-}" != --inner ]]; then
  command -v xvfb-run >/dev/null || { echo "xvfb-run is not installed" >&2; exit 1; }
  command -v xdotool >/dev/null || { echo "xdotool is not installed" >&2; exit 1; }
  # Runs started together would all take the first free display and could share one server,
  # which the first to end takes down: each looks for a free one from a place of its own. A
  # key whose release comes late on a loaded machine must not repeat: no autorepeat for 10 min.
  # No reset when the last client leaves: a reset drops a client still connecting, so an app
  # started just as the one before it ended could not open the display.
  exec xvfb-run -a -n "$((100 + RANDOM % 900))" -s "-screen 0 1400x900x24 -ardelay 600000 -noreset" "$0" --inner "$@"
fi
shift
sorvel="${1:-$here/build/src/main/sorvel}"
bare="${2:-$here/build/bench/typing_bare_window}"
rounds="${3:-4}"
nkeys="${4:-40}"
rate="${5:-15}"
[ -x "$sorvel" ] || { echo "no sorvel at $sorvel" >&2; exit 1; }
[ -x "$bare" ] || { echo "no typing_bare_window at $bare" >&2; exit 1; }
delay_ms=$((1000 / rate))
# After the field holds the text: the last key's paint.
TAIL_S=0.3
LIMIT_S=60
hz="$(getconf CLK_TCK)"

work="$(mktemp -d)"
pid=""
stop_app() {
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
trap 'stop_app; rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $1" >&2
  [[ -f "$work/err" ]] && tail -n 20 "$work/err" >&2
  exit 1
}

# The typed texts, KEYS characters each: an address with a query (so the parameter grid
# follows it), a header value, and body text without brackets or quotes (which the editor
# pairs).
fit() { local s="$1"; while ((${#s} < nkeys)); do s+="$1"; done; echo "${s:0:nkeys}"; }
url_text="$(fit 'http://api.test/v1/items?page=2&size=50&sort=name&q=abcdefghijklmnopqrstuvwxyz')"
# A query cut after "&" or "=" is saved as the parameters it makes: end on a letter.
[[ "$url_text" != *[\&=] ]] || url_text="${url_text%?}x"
header_text="$(fit 'Bearer 0123456789abcdef')"
body_text="$(fit 'lorem ipsum dolor sit amet 42 ')"

# pid and all its descendants.
process_tree() {
  local -a queue=("$1")
  while ((${#queue[@]})); do
    local p="${queue[0]}"
    queue=("${queue[@]:1}")
    echo "$p"
    for c in $(cat /proc/"$p"/task/*/children 2>/dev/null || true); do queue+=("$c"); done
  done
}

# CPU ticks of each process listed in $tree, as "name ticks" lines (a process gone since
# counts nothing more).
ticks_each() {
  local p s fields
  for p in $tree; do
    s="$(< "/proc/$p/stat")" 2>/dev/null || continue
    read -r -a fields <<< "${s##*) }"
    s="${s#*(}"
    echo "${s%%) *} $((fields[11] + fields[12]))"
  done
}
ticks() { ticks_each | awk '{ t += $NF } END { print t + 0 }'; }

# Waits until the app and its processes use at most a twentieth of a core over half a second.
await_quiet() {
  local a b deadline=$((SECONDS + LIMIT_S))
  tree="$(process_tree "$pid")"
  while :; do
    a="$(ticks)"
    sleep 0.5
    b="$(ticks)"
    ((b - a <= hz / 40)) && break
    ((SECONDS < deadline)) || fail "never quiet"
  done
  # WebKit may have started a process since.
  tree="$(process_tree "$pid")"
}

json() {
  node -e '
    let d;
    try { d = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")); } catch (e) { console.log("(missing)"); process.exit(0); }
    const v = (new Function("d", "return (" + process.argv[2] + ");"))(d);
    console.log(typeof v === "string" ? v : JSON.stringify(v));' "$1" "$2"
}
await_json() {
  local file="$1" expr="$2" want="$3" got="" deadline=$((SECONDS + LIMIT_S))
  while :; do
    got="$(json "$file" "$expr")"
    [[ "$got" == "$want" ]] && return 0
    ((SECONDS < deadline)) || fail "$expr is $(printf '%q' "${got:0:200}"), expected $(printf '%q' "$want")"
    kill -0 "$pid" 2>/dev/null || fail "the app ended"
    sleep 0.05
  done
}
await_title() {
  local want="$1" deadline=$((SECONDS + LIMIT_S))
  until [[ "$(xdotool getwindowname "$win" 2>/dev/null)" == "$want" ]]; do
    ((SECONDS < deadline)) || fail "the bare window's title never became $want"
    sleep 0.05
  done
}

# The window named so; a search may fail while another window is being taken down.
await_window() {
  local deadline=$((SECONDS + LIMIT_S))
  win=""
  until win="$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)" && [[ -n "$win" ]]; do
    ((SECONDS < deadline)) || fail "no window named $1"
    kill -0 "$pid" 2>/dev/null || fail "the program ended"
    sleep 0.1
  done
}
click() { xdotool mousemove --window "$win" "$1" "$2" click "${3:-1}"; }
keys() { xdotool key --delay 40 "$@"; }
# GTK names a menu's window after the executable; the main window is "Sorvel".
popups() {
  local w name
  name="$(basename "$sorvel")"
  for w in $(xdotool search --onlyvisible --maxdepth 1 --name '.' 2>/dev/null); do
    [[ "$(xdotool getwindowname "$w" 2>/dev/null)" == "$name" ]] && echo "$w"
  done
  return 0
}
await_menu() {
  local deadline=$((SECONDS + LIMIT_S)) shown
  while :; do
    shown=gone
    [[ -n "$(popups)" ]] && shown=shown
    [[ "$shown" == "$1" ]] && return 0
    ((SECONDS < deadline)) || fail "the menu is not $1"
    sleep 0.05
  done
}
# A click into a field, known to have reached the page once the field's right-click menu shows.
focus_at() {
  click "$1" "$2"
  click "$1" "$2" 3
  await_menu shown
  keys Escape
  await_menu gone
}

# One measured burst: CPU ticks from before the first key to the state `await` waits for,
# plus the tail; adds "NAME milliseconds-per-key" to the figures.
measure() {
  local name="$1" text="$2"
  shift 2
  ticks_each > "$work/before"
  xdotool type --delay "$delay_ms" "$text"
  "$@"
  sleep "$TAIL_S"
  ticks_each > "$work/after"
  # The total for the figures; each process's share for the round's line.
  awk -v name="$name" -v hz="$hz" -v n="$nkeys" -v figures="$work/figures" -v shares="$work/shares" '
    NR == FNR { before[$1] += $NF; next }
    { after[$1] += $NF }
    END {
      for (p in after) { d = (after[p] - (p in before ? before[p] : 0)) * 1000 / hz / n; total += d; part = part sprintf(" %s %.1f", p, d) }
      printf "%s %.1f\n", name, total >> figures
      printf "  %s:%s\n", name, part >> shares
    }' "$work/before" "$work/after"
}

# Where the app's page draws what is clicked, in its window at the default size (as in
# tests/shell/real_window_test.sh).
EMPTY_SPOT=(1050 720)
HEADER_SUBTAB=(420 220)
HEADER_NEW_KEY=(360 325)
BODY_SUBTAB=(489 220)
BODY_JSON=(346 263)
BODY_EDITOR=(516 400)

saved_url='(() => { const r = d.open_tabs[1].request; const q = r.params.filter((p) => p.enabled && (p.key || p.value)).map((p) => p.key + "=" + p.value); return r.url + (q.length ? "?" + q.join("&") : ""); })()'

app_round() {
  local data="$work/data" ws="$work/data/workspace.json"
  rm -rf "$data"
  mkdir -p "$data/environments" "$data/collections"
  printf '%s' '{"id":"6a0d1c9e-3f2b-4d5a-8e7f-1b2c3d4e5f60","name":"API","requests":[]}' > "$data/collections/api-6a0d1c9e.json"
  printf '%s' '{"active_env_id":null,"open_tabs":[],"active_tab_idx":0}' > "$ws"
  SORVEL_DATA_DIR="$data" SORVEL_UPDATE_URL=http://127.0.0.1:9/latest.json NO_AT_BRIDGE=1 "$sorvel" >/dev/null 2>"$work/err" &
  pid=$!
  await_window '^Sorvel$'
  await_json "$ws" 'd.open_tabs.length' 1
  click "${EMPTY_SPOT[@]}"
  keys ctrl+t
  await_json "$ws" 'd.open_tabs.length' 2
  await_quiet
  measure "url$tag" "$url_text" await_json "$ws" "$saved_url" "$url_text"

  click "${HEADER_SUBTAB[@]}"
  focus_at "${HEADER_NEW_KEY[@]}"
  xdotool type --delay 40 X-Key
  keys Tab
  await_json "$ws" 'd.open_tabs[1].request.headers.some((h) => h.key === "X-Key")' true
  await_quiet
  measure "header$tag" "$header_text" await_json "$ws" \
    'd.open_tabs[1].request.headers.filter((h) => h.key === "X-Key").map((h) => h.value).join()' "$header_text"

  click "${BODY_SUBTAB[@]}"
  click "${BODY_JSON[@]}"
  focus_at "${BODY_EDITOR[@]}"
  await_json "$ws" 'd.open_tabs[1].request.body.body_type' json
  await_quiet
  measure "body$tag" "$body_text" await_json "$ws" 'd.open_tabs[1].request.body.raw' "$body_text"
  stop_app
}

bare_round() {
  NO_AT_BRIDGE=1 "$bare" "$nkeys" >/dev/null 2>"$work/err" &
  pid=$!
  await_window '^bare$'
  await_quiet
  measure input "$url_text" await_title "field $nkeys"
  keys Tab
  await_quiet
  measure textarea "$body_text" await_title "area $nkeys"
  stop_app
}

: > "$work/figures"
: > "$work/shares"
echo "$nkeys keys at $rate a second, $rounds rounds each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
before="${TYPING_COST_BEFORE:-}"
[[ -z "$before" || -x "$before" ]] || { echo "no sorvel at $before" >&2; exit 1; }
tag=""
for round in $(seq 1 "$rounds"); do
  app_round
  if [[ -n "$before" ]]; then
    this="$sorvel"
    sorvel="$before" tag="-before"
    app_round
    sorvel="$this" tag=""
  fi
  bare_round
  echo "round $round (ms a key): $(tail -n "$([[ -n "$before" ]] && echo 8 || echo 5)" "$work/figures" | tr '\n' ' ')"
  cat "$work/shares"
  : > "$work/shares"
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "CPU per key (ms): median (min-max)"
awk '{ v[$1] = v[$1] " " $2 }
  function med(name,   k, a, x, y, t) {
    k = split(substr(v[name], 2), a, " ")
    for (x = 1; x <= k; x++) for (y = x + 1; y <= k; y++) if (a[y] + 0 < a[x] + 0) { t = a[x]; a[x] = a[y]; a[y] = t }
    lo[name] = a[1]; hi[name] = a[k]
    return k % 2 ? a[(k + 1) / 2] : (a[k / 2] + a[k / 2 + 1]) / 2
  }
  END {
    n = split("url header body input textarea url-before header-before body-before", names, " ")
    for (i = 1; i <= n; i++) {
      if (!(names[i] in v)) continue
      m[names[i]] = med(names[i]); printf "  %-14s %5.1f (%s-%s)\n", names[i], m[names[i]], lo[names[i]], hi[names[i]]
    }
    printf "ratios of the medians: URL %.2fx, header value %.2fx the input; body %.2fx the textarea, %.2fx the input\n",
      m["url"] / m["input"], m["header"] / m["input"], m["body"] / m["textarea"], m["body"] / m["input"]
    if ("url-before" in m)
      printf "the build before: URL %.2fx, header value %.2fx the input; body %.2fx the textarea\n",
        m["url-before"] / m["input"], m["header-before"] / m["input"], m["body-before"] / m["textarea"]
  }' "$work/figures"
