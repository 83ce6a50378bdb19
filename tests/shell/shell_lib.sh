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
