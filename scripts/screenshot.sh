#!/bin/sh
# Starts a program under a virtual display and saves what the screen shows as
# a PNG, for a developer to look at a new window.
#
#   scripts/screenshot.sh <output.png> [--delay <seconds>] [--window <title>] -- <program> [arguments...]
#
# The program runs with the settings hives in a folder of its own (its
# environment variables OSTRELL_USER_SETTINGS and OSTRELL_MACHINE_SETTINGS
# are set unless given), so the user's own settings are never read or
# changed. With --window, only the window of that title is saved; otherwise
# the whole screen. The program is stopped afterwards.
set -eu

usage() { echo "usage: $0 <output.png> [--delay s] [--window title] -- <program> [args...]" >&2; exit 2; }
[ $# -ge 3 ] || usage
output=$1; shift
delay=3
window=
while [ $# -gt 0 ]; do
  case $1 in
    --delay) delay=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -ge 1 ] || usage

for tool in xvfb-run import; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$0: $tool is missing (scripts/deps/gui.txt)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrell-shot-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/user" "$work/machine"
: "${OSTRELL_USER_SETTINGS:=$work/user}"
: "${OSTRELL_MACHINE_SETTINGS:=$work/machine}"
export OSTRELL_USER_SETTINGS OSTRELL_MACHINE_SETTINGS

# The inner script runs on the virtual display: the program in the
# background, the picture after the delay, then the program is stopped.
cat > "$work/inner.sh" <<'INNER'
#!/bin/sh
output=$1; delay=$2; window=$3; shift 3
"$@" &
pid=$!
sleep "$delay"
if [ -n "$window" ]; then
  import -window "$window" "$output"
else
  import -window root "$output"
fi
status=$?
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit $status
INNER
chmod +x "$work/inner.sh"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/inner.sh" "$output" "$delay" "$window" "$@"
echo "saved $output"
