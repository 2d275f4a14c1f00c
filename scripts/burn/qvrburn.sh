#!/bin/sh
# The client's own burning program: makes an ISO 9660 volume (Rock Ridge and
# Joliet names) of a staged tree with xorriso.
#
#   qvrburn.sh [<target>=]<staging folder> [<copies parameter>] <copies> volume=<volume id> [<title file>]
#
# <target> is an optical drive (a block or character device), written on
# directly, or a folder that receives <volume id>.iso; without one the image
# goes beside the staging folder. The arguments arrive as a vector from the
# client, never through a shell, so every one is used as a single word here.
set -eu

die() {
  echo "qvrburn: $*" >&2
  exit 2
}

[ $# -ge 1 ] || die "no staging folder"
spec=$1
shift
# A staging folder whose own path holds "=" comes whole: it is cut only when
# the whole is no folder or the part after the first "=" is one.
case $spec in
  *=*)
    if [ -d "${spec#*=}" ] || [ ! -d "$spec" ]; then
      target=${spec%%=*} stage=${spec#*=}
    else
      target= stage=$spec
    fi
    ;;
  *) target= stage=$spec ;;
esac
[ -d "$stage" ] || die "no staging folder: $stage"

volume= copies=1 title=
for arg in "$@"; do
  case $arg in
    volume=*) volume=${arg#volume=} ;;
    *[!0-9]*) [ -f "$arg" ] && title=$arg ;;
    ?*) copies=$arg ;;
  esac
done
case $volume in
  '' | *[!A-Za-z0-9_]*) die "bad volume id: $volume" ;;
esac

stage=${stage%/}
[ -n "$stage" ] || die "the staging folder may not be /"
if [ -z "$target" ]; then
  target=$(dirname -- "$stage")
fi

set -- -volid "$volume" -joliet on -rockridge on
if [ -n "$title" ]; then
  set -- "$@" -application_id "$(head -c 120 -- "$title" | tr -d '\n\r')"
fi
set -- "$@" -not_leaf '.ostrell-staging' -map "$stage" /

if [ -b "$target" ] || [ -c "$target" ]; then
  n=0
  while [ "$n" -lt "$copies" ]; do
    [ "$n" -eq 0 ] || { echo "qvrburn: insert the next disc, then press Enter" >&2; read -r _ || true; }
    xorriso -outdev "$target" -blank as_needed "$@" -commit_eject all
    n=$((n + 1))
  done
else
  [ -d "$target" ] || die "no output folder: $target"
  image=$target/$volume.iso
  rm -f -- "$image"
  xorriso -outdev "stdio:$image" "$@" -commit
  echo "$image"
fi
