#!/usr/bin/env bash
# Checks that includes run downward through the layers:
#   platform <- kb <- proclang <- commands, inference, dialogs <- com <- engine
# The three middle folders are peers and do not include each other, except
# that an owner includes the upcalls header of a peer that calls it. The
# dialog-definition model sits at kb's level, since the item table holds it.
# The engine record is included by the load code and the server object only,
# and a folder's testing.h by that folder and the tests only.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"  # the source tree
cd "$root" || exit 2

# Both helpers set a variable instead of printing: a subshell per include
# made the check take a minute.
rank_of() {  # sets rank
  case "$1" in
    platform) rank=0 ;;
    kb) rank=1 ;;
    proclang) rank=2 ;;
    commands | inference | dialogs) rank=3 ;;
    com) rank=4 ;;
    engine) rank=5 ;;
    *) rank=-1 ;;
  esac
}

folder_of() {  # sets folder: platform/x.h -> platform; server/kb/items/x.h -> kb
  case "$1" in
    platform/*) folder=platform ;;
    server/*) folder="${1#server/}"; folder="${folder%%/*}" ;;
    *) folder="" ;;
  esac
}

bad=0
mapfile -t files < <(find platform server -name '*.h' -o -name '*.cpp' | sort)
# One pass over every file: lines "file:included/path.h".
while IFS= read -r line; do
  file="${line%%:*}"
  inc="${line#*:}"
  inc="${inc#*\"}"
  inc="${inc%%\"*}"
  folder_of "$file"; from="$folder"; rank_of "$from"; from_rank=$rank
  folder_of "$inc"; to="$folder"
  [ -z "$to" ] && continue
  rank_of "$to"; to_rank=$rank
  [ "$inc" = "server/dialogs/dialog_definition_model.h" ] && to_rank=1
  # A peer's calls into this folder are declared in the peer's upcalls.h.
  [ "$to_rank" -eq 3 ] && [ "$from_rank" -eq 3 ] && [ "${inc##*/}" = upcalls.h ] && to_rank=2
  # The load code and the server object walk the record and its lifecycle.
  [ "$to" = engine ] && [ "$from" = com ] && to_rank=$from_rank
  if [ "$to_rank" -gt "$from_rank" ] ||
     { [ "$to_rank" -eq 3 ] && [ "$from_rank" -eq 3 ] && [ "$to" != "$from" ] &&
       [ "$inc" != "server/dialogs/dialog_definition_model.h" ]; }; then
    echo "$file includes $inc (upward or between peers)"
    bad=1
  fi
  if [ "$inc" = "server/engine/instance.h" ] && [ "$from" != engine ] && [ "$from" != com ]; then
    echo "$file includes the engine record"
    bad=1
  fi
  case "$inc" in
    */testing.h)
      if [ "${inc%/*}" != "${file%/*}" ]; then
        echo "$file includes $inc (a seam for tests)"
        bad=1
      fi ;;
  esac
done < <(grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${files[@]}")

if [ "$bad" -ne 0 ]; then
  echo "layering: includes must run downward (docs/ARCHITECTURE.md)"
  exit 1
fi
echo "layering: ok"
