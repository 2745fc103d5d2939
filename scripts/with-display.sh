#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb started for it.
#
# The private server never outlives this script: it is stopped and waited for when the command
# ends (whatever its status), when this script is stopped by a signal (which goes on to the
# command), and it is sent SIGTERM by the kernel should this script be killed outright.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$@"
fi

folder=$(mktemp -d -t kov-display.XXXXXX)
server=
command=
finish() {
    local status=$?
    trap - EXIT HUP INT TERM
    if [ -n "$command" ]; then
        kill -TERM "$command" 2>/dev/null || true
        wait "$command" 2>/dev/null || true
    fi
    if [ -n "$server" ]; then
        kill -TERM "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$folder"
    exit "$status"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server accepts every cookie in its file, whatever display an entry names; the clients
# look theirs up by display, added once the server has chosen its number.
cookie=$(mcookie)
touch "$folder/auth"
xauth -q -f "$folder/auth" add :0 . "$cookie"
mkfifo "$folder/number"
setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -auth "$folder/auth" -nolisten tcp \
    -screen 0 1600x1200x24 3>"$folder/number" >"$folder/log" 2>&1 </dev/null &
server=$!
if ! read -r -t 10 number <"$folder/number"; then
    echo "with-display.sh: Xvfb did not start:" >&2
    cat "$folder/log" >&2
    exit 1
fi
xauth -q -f "$folder/auth" add ":$number" . "$cookie"

# In the background, so that a signal to this script is handled at once; with its own
# standard input, and SIGINT as the command would have it in the foreground.
exec {input}<&0
DISPLAY=":$number" XAUTHORITY="$folder/auth" \
    env --default-signal=INT,QUIT "$@" <&"$input" {input}<&- &
command=$!
exec {input}<&-
status=0
wait "$command" || status=$?
command=
exit "$status"
