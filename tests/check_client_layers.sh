#!/usr/bin/env bash
# Checks that the client's includes run downward through its folders:
#   widgets <- control/base, control/deploy <- control/windows
#           <- control/dialog <- control/run
# base and deploy are peers and do not include each other: the deployment is
# a module of its own that the control loads, and includes only itself (and
# platform/, which every folder may include). The widgets never include the
# control.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"  # the source tree
cd "$root" || exit 2

# Sets folder: client/control/run/x.h -> control/run; client/widgets/x.h -> widgets.
folder_of() {
  case "$1" in
    client/widgets/*) folder=widgets ;;
    client/control/*/*) folder="${1#client/control/}"; folder="control/${folder%%/*}" ;;
    client/*) folder=client ;;
    *) folder="" ;;
  esac
}

rank_of() {  # sets rank; -1 for a folder the order does not know
  case "$1" in
    widgets) rank=0 ;;
    control/base | control/deploy) rank=1 ;;
    control/windows) rank=2 ;;
    control/dialog) rank=3 ;;
    control/run) rank=4 ;;
    *) rank=-1 ;;
  esac
}

bad=0
mapfile -t files < <(find client -name '*.h' -o -name '*.cpp' | sort)
[ "${#files[@]}" -gt 0 ] || { echo "layering: no client sources under $PWD"; exit 2; }
# One pass over every file: lines "file:#include ...".
while IFS= read -r line; do
  file="${line%%:*}"
  inc="${line#*:}"
  inc="${inc#*include}"
  inc="${inc#"${inc%%[\"<]*}"}"
  inc="${inc:1}"
  inc="${inc%%[\">]*}"
  # A path relative to the including file is checked as the file it names.
  case "$inc" in
    client/* | platform/* | server/*) ;;
    *)
      if [ -e "${file%/*}/$inc" ]; then
        inc="$(realpath -m --relative-to=. "${file%/*}/$inc")"
      fi ;;
  esac
  case "$inc" in client/*) ;; *) continue ;; esac
  folder_of "$file"; from="$folder"; rank_of "$from"; from_rank=$rank
  folder_of "$inc"; to="$folder"; rank_of "$to"; to_rank=$rank
  [ "$from" = "$to" ] && continue
  if [ "$from_rank" -lt 0 ] || [ "$to_rank" -lt 0 ]; then
    echo "$file includes $inc (a folder outside the client's order: add it to $0)"
    bad=1
  elif [ "$to_rank" -gt "$from_rank" ]; then
    echo "$file includes $inc (upward)"
    bad=1
  elif [ "$to_rank" -eq "$from_rank" ]; then
    echo "$file includes $inc (between peers)"
    bad=1
  elif [ "$from" = control/deploy ]; then
    echo "$file includes $inc (the deployment module includes only itself)"
    bad=1
  fi
done < <(grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${files[@]}")

if [ "$bad" -ne 0 ]; then
  echo "layering: the client's includes must run downward (docs/ARCHITECTURE.md)"
  exit 1
fi
echo "layering: client ok"
