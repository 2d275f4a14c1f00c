#!/usr/bin/env bash
# Installs what is missing, builds an optimised build in build-run/ (apart from the
# sanitizer build of the tests in build/), and starts the end-user client on the sample
# local archive.
#
# Both settings hives live in build-run/settings/ (through OSTRELL_USER_SETTINGS and
# OSTRELL_MACHINE_SETTINGS), so the user's own settings are never read or changed;
# notes added go into the sample's client folder, build-run/sample-client. The
# sample archive's server definition ("Sample", a local archive on its folder) is written
# there when missing, and /S names it: the client comes up at its logon dialog with the
# sample archive selected. Further arguments go to the client as they are; with
# /U <user> and a password (the sample's users, for example CLERK1 clerk1) it logs on
# without the dialog.
#
# The password is best given in OSTRELL_PASSWORD (OSTRELL_PASSWORD=clerk1 scripts/run.sh
# /U CLERK1): the environment of a process is readable by its own user only, its
# command line by everyone. A /P <password> (or /C <new password>) on the command
# line is taken out at once: the script starts itself again without it, so the
# password does not stand in the process list through the install and the build. The
# client gets it as its /P switch and wipes it from its own command line as it starts.
set -euo pipefail
if [ -z "${OSTRELL_RUN_SECRET_SWITCHES+set}" ]; then
  # A switch runs from its '/' to the next argument that starts with '/', as
  # the client reads its joined arguments.
  kept=() secret="" inside=0
  for arg in "$@"; do
    case "$arg" in
      /[PpCc]*) inside=1 ;;
      /*) inside=0 ;;
    esac
    if [ "$inside" = 1 ]; then
      secret="${secret:+$secret }$arg"
    else
      kept+=("$arg")
    fi
  done
  if [ -n "$secret" ]; then
    OSTRELL_RUN_SECRET_SWITCHES="$secret" exec "$BASH" "$0" ${kept[@]+"${kept[@]}"}
  fi
fi
secrets=()
[ -n "${OSTRELL_RUN_SECRET_SWITCHES:-}" ] && secrets+=("$OSTRELL_RUN_SECRET_SWITCHES")
[ -n "${OSTRELL_PASSWORD:-}" ] && secrets+=("/P" "$OSTRELL_PASSWORD")
# The client and the programs it starts inherit no password.
unset OSTRELL_RUN_SECRET_SWITCHES OSTRELL_PASSWORD
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/install-deps.sh
# The tests and benchmarks are left out: the client needs only the programs
# and the libraries they load.
cmake -S . -B build-run -G Ninja -DOSTRELL_SANITIZE=OFF -DOSTRELL_BUILD_TESTS=OFF -DOSTRELL_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
# OSTRELL_RUN_JOBS limits the compiles at once (all processors by default).
cmake --build build-run --parallel "${OSTRELL_RUN_JOBS:-$(nproc)}"

archive="$top/build-run/sample-archive"
settings="$top/build-run/settings"
export OSTRELL_USER_SETTINGS="$settings/user"
export OSTRELL_MACHINE_SETTINGS="$settings/machine"
mkdir -p "$OSTRELL_USER_SETTINGS" "$OSTRELL_MACHINE_SETTINGS"

# Texts of the settings file escape '%', '"' and control bytes as %HH.
escape() { printf '%s' "$1" | sed -e 's/%/%25/g' -e 's/"/%22/g'; }

hive="$OSTRELL_USER_SETTINGS/settings.txt"
common='Software\Norvane\Ostrell32\Common'
server=Sample
if [ ! -f "$hive" ]; then
  printf 'ostrell-settings 1\n' > "$hive"
  # The sample installation offers graphic notes (an installation's choice,
  # read as the client starts).
  printf '[%s\\Preferences]\n"GRAPHIC_NOTES" text "1"\n' 'Software\Norvane\Ostrell32\Client' >> "$hive"
fi
if ! grep -qF "[$common\\@SRV@_$server]" "$hive"; then
  {
    printf '[%s\\@SRV@_%s]\n' "$common" "$server"
    printf '"HOST" text "%s"\n' "$server"
    printf '"PROTOCOL" text "1"\n'
    printf '"DIRECTORY" text "%s"\n' "$(escape "$archive")"
    printf '"UNIFIED" text "0"\n'
    if ! grep -qF "[$common\\Servers]" "$hive"; then
      printf '[%s\\Servers]\n' "$common"
      printf '"SERVERS" text "%s"\n' "$server"
    fi
  } >> "$hive"
  if grep -qF "[$common\\Servers]" "$hive" && ! grep -q '"SERVERS" text ".*Sample' "$hive"; then
    echo "run: add Sample to Servers SERVERS in $hive to list the sample archive" >&2
  fi
fi

# The client folder of the sample (its notes and named queries, and the notes
# added on this machine) is named in the machine hive; without it notes would
# go to the user's own data folder.
machine="$OSTRELL_MACHINE_SETTINGS/settings.txt"
if [ ! -f "$machine" ]; then
  printf 'ostrell-settings 1\n' > "$machine"
fi
if ! grep -qF "[$common\\Paths]" "$machine"; then
  printf '[%s\\Paths]\n"QVR" text "%s"\n' "$common" "$(escape "$top/build-run/sample-client")" >> "$machine"
fi

exec build-run/bin/qvrgui32 /S "$server" "$@" ${secrets[@]+"${secrets[@]}"}
