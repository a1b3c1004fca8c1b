#!/usr/bin/env bash
# Checks that includes run downward through the layers of every folder
# (docs/ARCHITECTURE.md):
#
#   platform <- kb <- proclang <- commands, inference, dialogs <- engine <- com
#   platform <- widgets <- control/base, control/deploy <- control/windows
#            <- control/dialog <- control/run
#   com <- tools/kqrun, tests/support;  control/run <- tools/kqclient
#   tests/support <- examples;  com, control/run, tests/support <- bench
#   everything <- tests
#
# A file includes headers of its own folder and of the folders below it.
# Peers (commands, inference and dialogs; control/base and control/deploy)
# do not include each other; the deployment module includes only itself and
# platform/; the client never includes the engine. Beside the order:
#  - an owner includes the upcalls header of a peer that calls it: the
#    header declares the peer's calls up, it is not the peer's code;
#  - the one upward include: the engine record (server/engine) holds the
#    server object's slice by value, so it includes server/com/server_state.h;
#  - a folder's testing.h is a seam for its own folder, the tests and the
#    benchmarks.
# usage: check_layers.sh [SOURCE-TREE [FILE...]]: every source file of the
# tree, or only the files named (relative to the tree).
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2
[ "$#" -gt 0 ] && shift

# Each layer and the layers directly below it; what it may include is its
# own folder and everything it reaches downward.
declare -A below=(
  [platform]=""
  [kb]="platform"
  [proclang]="kb"
  [commands]="proclang"
  [inference]="proclang"
  [dialogs]="proclang"
  [engine]="commands inference dialogs"
  [com]="engine"
  [widgets]="platform"
  [control/base]="widgets"
  [control/deploy]="platform"
  [control/windows]="control/base control/deploy"
  [control/dialog]="control/windows"
  [control/run]="control/dialog"
  [tools/kqrun]="com"
  [tools/kqclient]="control/run"
  [tests/support]="com"
  [examples]="tests/support"
  [bench]="com control/run tests/support"
  [tests]="com control/run tests/support tools/kqrun tools/kqclient"
)

# reach["from>to"] is set when `from` may include `to`.
declare -A reach=()
for layer in "${!below[@]}"; do
  pending=("$layer")
  while [ "${#pending[@]}" -gt 0 ]; do
    next="${pending[0]}"
    pending=("${pending[@]:1}")
    [ -n "${reach["$layer>$next"]:-}" ] && continue
    reach["$layer>$next"]=1
    for lower in ${below[$next]}; do pending+=("$lower"); done
  done
done

# The helpers set a variable instead of printing: a subshell per include
# made the check take a minute.
layer_of() {  # sets layer: server/kb/items/x.h -> kb; "" outside the roots; "?" unknown
  case "$1" in
    platform/*) layer=platform ;;
    server/*/*) layer="${1#server/}"; layer="${layer%%/*}" ;;
    client/widgets/*) layer=widgets ;;
    client/control/*/*) layer="${1#client/control/}"; layer="control/${layer%%/*}" ;;
    tools/*/*) layer="${1#tools/}"; layer="tools/${layer%%/*}" ;;
    bench/*) layer=bench ;;
    examples/*) layer=examples ;;
    tests/support/*) layer=tests/support ;;
    tests/*) layer=tests ;;
    server/* | client/* | tools/*) layer="?" ;;
    *) layer="" ;;
  esac
  if [ -n "$layer" ] && [ -z "${below[$layer]+known}" ]; then layer="?"; fi
}

normalise() {  # sets path: "a/b/../c.h" -> "a/c.h"
  local -a parts=() out=()
  local part
  IFS=/ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do
    case "$part" in
      "" | .) ;;
      ..) [ "${#out[@]}" -gt 0 ] && unset 'out[${#out[@]}-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  path="$(IFS=/; echo "${out[*]}")"
}

bad=0
refuse() {
  echo "$1"
  bad=1
}

if [ "$#" -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(find platform server client tools bench examples tests \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.cc' \) | sort)
fi
[ "${#files[@]}" -gt 0 ] || { echo "layering: no sources under $PWD"; exit 2; }
# One pass over every file: lines "file:#include ...".
while IFS= read -r line; do
  file="${line%%:*}"
  inc="${line#*:}"
  inc="${inc#*include}"
  inc="${inc#"${inc%%[\"<]*}"}"
  inc="${inc:1}"
  inc="${inc%%[\">]*}"
  case "$inc" in
    platform/* | server/* | client/* | tools/* | bench/* | examples/* | tests/*) ;;
    *)
      # A path relative to the including file is checked as the file it
      # names; anything else is a system or library header.
      [ -e "${file%/*}/$inc" ] || continue
      normalise "${file%/*}/$inc"
      inc="$path" ;;
  esac
  layer_of "$file"; from="$layer"
  layer_of "$inc"; to="$layer"
  if [ "$from" = "?" ]; then
    refuse "$file is in a folder the order does not know: add it to $0"
    continue
  fi
  if [ "$to" = "?" ]; then
    refuse "$file includes $inc (a folder the order does not know)"
    continue
  fi
  case "$inc" in
    */testing.h)
      if [ "${inc%/*}" != "${file%/*}" ] && [ "$from" != tests ] && [ "$from" != tests/support ] &&
         [ "$from" != bench ]; then
        refuse "$file includes $inc (a seam for tests)"
        continue
      fi ;;
  esac
  [ "$from" = "$to" ] && continue
  [ -n "${reach["$from>$to"]:-}" ] && continue
  case "$from>$inc" in
    # An owner defines the calls a peer declares it makes up to it.
    commands\>server/inference/upcalls.h | commands\>server/dialogs/upcalls.h) continue ;;
    inference\>server/commands/upcalls.h | inference\>server/dialogs/upcalls.h) continue ;;
    dialogs\>server/commands/upcalls.h | dialogs\>server/inference/upcalls.h) continue ;;
    # The one upward include: the record holds the server object's slice.
    engine\>server/com/server_state.h) continue ;;
  esac
  if [ -n "${reach["$to>$from"]:-}" ]; then
    refuse "$file includes $inc (upward: $from is below $to)"
  else
    refuse "$file includes $inc (sideways: $from does not reach $to)"
  fi
done < <(grep -H '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${files[@]}")

if [ "$bad" -ne 0 ]; then
  echo "layering: includes must run downward (docs/ARCHITECTURE.md)"
  exit 1
fi
echo "layering: ok"
