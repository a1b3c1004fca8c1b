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

rank() {
  case "$1" in
    platform) echo 0 ;;
    kb) echo 1 ;;
    proclang) echo 2 ;;
    commands | inference | dialogs) echo 3 ;;
    com) echo 4 ;;
    engine) echo 5 ;;
    *) echo -1 ;;
  esac
}

folder_of() {  # platform/x.h -> platform; server/kb/items/x.h -> kb
  case "$1" in
    platform/*) echo platform ;;
    server/*) local rest="${1#server/}"; echo "${rest%%/*}" ;;
    *) echo "" ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(folder_of "$file")
  from_rank=$(rank "$from")
  while IFS= read -r inc; do
    to=$(folder_of "$inc")
    [ -z "$to" ] && continue
    to_rank=$(rank "$to")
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
        if [ "$(dirname "$inc")" != "$(dirname "$file")" ]; then
          echo "$file includes $inc (a seam for tests)"
          bad=1
        fi ;;
    esac
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find platform server -name '*.h' -o -name '*.cpp' | sort)

if [ "$bad" -ne 0 ]; then
  echo "layering: includes must run downward (docs/ARCHITECTURE.md)"
  exit 1
fi
echo "layering: ok"
