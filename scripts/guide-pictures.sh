#!/usr/bin/env bash
# Re-makes the pictures of the user's guide in the README (docs/guide/) from the
# running end-user client.
#
# It builds what the client needs in build-run/ (as scripts/run.sh does, but only
# the client, the DDE tool and the sample archive), then, on a virtual display,
# starts qvrgui32 on the sample archive with settings hives of its own, logs on
# at the logon dialog by typing, and walks the guide: the folder list, a search
# with criteria, documents in tabs, find, a note, the print dialog and a DDE
# session. Keys are typed and buttons clicked with xdotool; the folder and
# document steps are sent over DDE with qvrdde, the way the guide tells a script
# to do it. Each picture is cut to its window with ImageMagick's import.
#
#   scripts/guide-pictures.sh [output folder]     (default docs/guide)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
out="$(realpath -m "${1:-docs/guide}")"
# OSTRELL_GUIDE_BUILD names another build folder, for example the sanitizer build/.
build="$(realpath -m "${OSTRELL_GUIDE_BUILD:-build-run}")"
export OSTRELL_GUIDE_BUILD="$build"

if [ -z "${OSTRELL_GUIDE_INNER:-}" ]; then
  scripts/install-deps.sh
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DOSTRELL_SANITIZE=OFF -DOSTRELL_BUILD_TESTS=OFF -DOSTRELL_BUILD_BENCH=OFF \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --parallel "${OSTRELL_GUIDE_JOBS:-3}" --target qvrgui32 qvrdde sample_archive \
    qvrscknt qvr_uconvtab ostrell_lang_messages
  mkdir -p "$out"
  export OSTRELL_GUIDE_INNER=1
  # A screen of a common laptop size keeps the pictures readable and small.
  exec xvfb-run -a -s "-screen 0 1024x700x24" "$0" "$out"
fi

# From here on the script runs on the virtual display.
work="$(mktemp -d "${TMPDIR:-/tmp}/ostrell-guide-XXXXXX")"
client_pid=
cleanup() {
  if [ -n "$client_pid" ] && kill -0 "$client_pid" 2>/dev/null; then
    kill "$client_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$client_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

export OSTRELL_USER_SETTINGS="$work/user" OSTRELL_MACHINE_SETTINGS="$work/machine"
export XDG_RUNTIME_DIR="$work/run" GTK_OVERLAY_SCROLLING=0 NO_AT_BRIDGE=1
# Pictures taken from the sanitizer build need not wait for its leak report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
mkdir -p "$OSTRELL_USER_SETTINGS" "$OSTRELL_MACHINE_SETTINGS" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
escape() { printf '%s' "$1" | sed -e 's/%/%25/g' -e 's/"/%22/g'; }
common='Software\Norvane\Ostrell32\Common'
client='Software\Norvane\Ostrell32\Client'
{
  printf 'ostrell-settings 1\n'
  printf '[%s\\@SRV@_Sample]\n"HOST" text "Sample"\n"PROTOCOL" text "1"\n' "$common"
  printf '"DIRECTORY" text "%s"\n"UNIFIED" text "0"\n' "$(escape "$build/sample-archive")"
  printf '[%s\\Servers]\n"SERVERS" text "Sample"\n' "$common"
  # No splash, and a window that fits the screen rather than a maximised one.
  printf '[%s\\Preferences]\n"SHOWLOGO" text "0"\n"GRAPHIC_NOTES" text "1"\n' "$client"
  printf '[%s\\Misc]\n"MAINSIZE" text "0,0,1000,680"\n' "$client"
} > "$OSTRELL_USER_SETTINGS/settings.txt"
# The sample's client folder (its notes and named queries), copied so that
# nothing the client writes there outlives the run.
cp -r "$build/sample-client" "$work/client"
{
  printf 'ostrell-settings 1\n'
  printf '[%s\\Paths]\n"QVR" text "%s"\n' "$common" "$(escape "$work/client")"
} > "$OSTRELL_MACHINE_SETTINGS/settings.txt"

dde() { "$build"/bin/qvrdde QVRPDF QVR "$@"; }

# The id of the visible window whose title matches, waiting for it to show;
# of several, the widest (the main frame rather than a message box of the same title).
window() {
  local id best= widest=0 width
  for _ in $(seq 1 100); do
    for id in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
      width="$(xdotool getwindowgeometry --shell "$id" | sed -n 's/^WIDTH=//p')"
      if [ "${width:-0}" -gt "$widest" ]; then
        widest=$width
        best=$id
      fi
    done
    if [ -n "$best" ]; then
      echo "$best"
      return 0
    fi
    sleep 0.2
  done
  echo "guide-pictures: no window '$1' came up; these are shown:" >&2
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null || true); do
    echo "  '$(xdotool getwindowname "$id")'" >&2
  done
  import -window root "$out/failed-screen.png"
  return 1
}

# Saves the window as out/<name>.png with few colours, so the files stay small.
shot() {
  local id
  sleep "${3:-1}"
  id="$(window "$2")"
  import -window "$id" "$work/shot.png"
  convert "$work/shot.png" -strip -colors 128 "PNG8:$out/$1.png"
  echo "picture $out/$1.png"
}

# Types into the window of that title: xdotool's arguments after the title.
keys() {
  local id
  id="$(window "$1")"
  shift
  xdotool windowfocus --sync "$id" 2>/dev/null || true
  xdotool "$@"
  sleep 0.5
}

"$build"/bin/qvrgui32 /S Sample &
client_pid=$!

# 1. The logon dialog with the sample archive selected, the user typed in.
keys '^Logon$' type --delay 40 CLERK1
keys '^Logon$' key Tab
keys '^Logon$' type --delay 40 clerk1
shot logon '^Logon$'
keys '^Logon$' key Return

# 2. The folder list that follows the logon.
shot folder-list '^Open Folder$' 2

# 3. A folder opened, criteria filled and searched, over DDE as a script does it.
keys '^Open Folder$' key Escape
# Writes the command line as a user types it, then its answers.
say() {
  local a line='$ qvrdde QVRPDF QVR'
  for a in "$@"; do
    case $a in *' '*) line+=" \"$a\"" ;; *) line+=" $a" ;; esac
  done
  printf '%s\n' "$line"
  dde "$@"
}
{
  say request "OPEN_FOLDER /F Customer documents" request "SET_FIELD_DATA /F Account /O LK /1 A-100%" \
    request "SEARCH_FOLDER" request "GET_NUM_DOCS_IN_LIST"
  say request "GET_DOC_VALUES /N 0"
} > "$work/dde.txt"
shot folder '^Ostrell Client' 2

# 4. Two hits opened in document tabs: a scanned page, then the first hit, an invoice.
dde request "OPEN_DOC /N 1" >/dev/null
say request "OPEN_DOC /N 0" >> "$work/dde.txt"
cat "$work/dde.txt"
shot document '^Ostrell Client' 2

# 5. Find a text in the document.
keys '^Ostrell Client' key ctrl+f
keys '^Find$' type --delay 40 "business"
shot find '^Find$'
keys '^Find$' key Return
shot found '^Ostrell Client'
if xdotool search --onlyvisible --name '^Find$' >/dev/null 2>&1; then keys '^Find$' key Escape; fi

# 6. A note added to the page shown. The toolbar's Show Notes button (the
# orange N) on a document without notes opens Add Note.
button() {
  xdotool mousemove --window "$(window '^Ostrell Client')" "$1" 46 click 1
  sleep 1
}
button 624
keys '^Add a Note$' type --delay 30 "Customer called: the balance is settled."
shot note '^Add a Note$'
# The text box keeps Return for new lines: Tab leaves it, and Return then
# presses the dialog's default button, OK.
keys '^Add a Note$' key Tab
keys '^Add a Note$' key Return
shot noted '^Ostrell Client' 2
# Now that the page has a note, the same button lists the notes.
button 624
shot notes '^Notes$'
# Its Close button, at the top of the button column.
xdotool mousemove --window "$(window '^Notes$')" 520 26 click 1
sleep 1

# 7. The print dialog of the document shown (Ctrl+P).
keys '^Ostrell Client' key ctrl+p
shot print '^Print$'
# Its Properties... button: for "Print to File", the file the printout goes to.
xdotool mousemove --window "$(window '^Print$')" 412 75 click 1
sleep 1
keys '^Print to File Properties$' key ctrl+a
keys '^Print to File Properties$' type --delay 20 "/home/clerk/statement.pdf"
shot print-file '^Print to File Properties$'
keys '^Print to File Properties$' key Escape
keys '^Print$' key Escape

# 8. The DDE session that opened the folder and the document, as a picture of its text.
convert -background white -fill black -font DejaVu-Sans-Mono -pointsize 13 -border 12 -bordercolor white \
  label:"$(sed 's/%/%%/g' "$work/dde.txt")" -strip -colors 16 "PNG8:$out/dde.png"
echo "picture $out/dde.png"

dde request EXIT || true
wait "$client_pid" || true
client_pid=
