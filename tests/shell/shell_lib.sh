# Shared by the desktop tests (sourced): the app's loopback port, its token and calls to it.

# The loopback port the process listens on, from its socket descriptors.
listening_port() {
  local inodes addr state inode
  inodes=" $(find "/proc/$1/fd" -lname 'socket:*' -printf '%l ' 2>/dev/null | sed 's/socket:\[\([0-9]*\)\]/\1/g') "
  while read -r _ addr _ state _ _ _ _ _ inode _; do
    [[ "$state" == 0A && "$inodes" == *" $inode "* ]] || continue
    echo $((16#${addr##*:}))
    return 0
  done < /proc/net/tcp
  return 1
}

# The per-run token the server writes into the page it serves at BASE.
page_token() {
  curl -sf "$1/" | grep -o "SESSION_TOKEN = '[0-9a-f-]*'" | cut -d"'" -f2
}

# Asks the window titled Sorvel to close until process PID has ended (up to six
# asks of 10 s): without a window manager a close request is, rarely, not delivered.
close_until_ended() {
  local probe="$1" pid="$2"
  for _ in 1 2 3 4 5 6; do
    "$probe" close Sorvel >/dev/null 2>&1 || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null || return 0
  done
  return 0
}

# SORVEL_TEST_WM=openbox (or another window manager's command) runs a test under that window
# manager, started on the test's display; by default there is none, as in CI. Waiting for it to
# take the screen needs xprop (x11-utils). False when it has not within 90 s.
start_test_wm() {
  [[ -n "${SORVEL_TEST_WM:-}" ]] || return 0
  "$SORVEL_TEST_WM" >/dev/null 2>&1 &
  local deadline=$((SECONDS + 90))
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}
