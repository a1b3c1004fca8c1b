#!/usr/bin/env bash
# The layering check must refuse what it is there to refuse: each case adds
# one include (or one file) to a copy of the tree and expects the check to
# name it. A check that passes everything would otherwise go unnoticed.
set -uo pipefail
src="${1:?source tree}"
check="$src/tests/check_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

for folder in platform server client tools bench examples tests; do
  cp -r "$src/$folder" "$work/$folder"
done

# The tree as it is passes.
if ! out="$(bash "$check" "$work" 2>&1)"; then
  echo "the unchanged tree is refused: $out"
  failed=1
fi

# expect_refused FILE INCLUDE-LINE: FILE (relative to the tree) gets the
# line; the check reads that file only, with the whole order.
expect_refused() {
  local file="$1" line="$2" out
  [ -e "$work/$file" ] || { echo "no such file in the tree: $file"; failed=1; return; }
  cp "$work/$file" "$work/kept"
  printf '%s\n' "$line" >>"$work/$file"
  if out="$(bash "$check" "$work" "$file" 2>&1)"; then
    echo "not refused: $file with $line"
    failed=1
  elif ! grep -q "^$file includes" <<<"$out"; then
    echo "refused, but not for $file: $out"
    failed=1
  fi
  mv "$work/kept" "$work/$file"
}

# The engine's layers.
expect_refused server/kb/items/item_table.cpp '#include "server/proclang/name_resolution.h"'
expect_refused server/kb/items/item_table.cpp '#include "server/dialogs/dialog_def.h"'
expect_refused server/kb/upcalls.h '#include "server/dialogs/upcalls.h"'
expect_refused platform/paths.cpp '#include "server/kb/items/item_id.h"'
expect_refused server/commands/make_valid.h '#include "server/inference/valid_values.h"'
expect_refused server/inference/back_stack.h '#include "server/dialogs/dialog_def.h"'
expect_refused server/inference/back_stack.cpp '#include "server/engine/instance.h"'
expect_refused server/dialogs/stops.h '#include "server/com/xserver.h"'
# The one upward include is the server object's slice, from the record only.
expect_refused server/engine/instance.h '#include "server/com/xserver.h"'
expect_refused server/dialogs/dialog_state.h '#include "server/com/server_state.h"'
# A folder's seam for tests.
expect_refused server/com/app_loader.cpp '#include "server/dialogs/testing.h"'
# The client's folders, and the engine below none of them.
expect_refused client/control/windows/report_forms.cpp '#include "client/control/dialog/x_dialog.h"'
expect_refused client/control/windows/bom_form.h '#include "client/control/run/inference.h"'
expect_refused client/control/dialog/x_dialog_exit.cpp '#include "client/control/run/run_dialog.h"'
expect_refused client/control/base/services.cpp '#include "client/control/windows/report_forms.h"'
expect_refused client/control/base/services.cpp '#include "client/control/deploy/deploy_files.h"'
expect_refused client/control/deploy/deploy_files.cpp '#include "client/control/base/sav_file.h"'
expect_refused client/control/deploy/deploy_files.cpp '#include "client/widgets/qt_text.h"'
expect_refused client/widgets/qt_text.cpp '#include <client/control/base/services.h>'
expect_refused client/control/windows/bom_form.cpp '  #  include "../run/inference.h"'
expect_refused client/widgets/qt_text.cpp '#include "server/kb/items/item_id.h"'
# The programs, the benchmarks and the tests' support.
expect_refused tools/kqrun/main.cpp '#include "client/control/run/inference.h"'
expect_refused tools/kqclient/main.cpp '#include "server/engine/instance.h"'
expect_refused tools/kqrun/json_value.cpp '#include "tests/support/app_writer.h"'
expect_refused bench/bench_app_store.cpp '#include "tools/kqrun/json_value.h"'
expect_refused tests/support/app_writer.h '#include "client/widgets/qt_text.h"'
expect_refused server/kb/items/item_table.cpp '#include "tests/support/app_writer.h"'
expect_refused client/widgets/qt_text.cpp '#include "bench/qt_bench_main.h"'
expect_refused examples/make_kinds.cpp '#include "client/widgets/qt_text.h"'
expect_refused tests/support/app_writer.cpp '#include "examples/make_example.cpp"'

# A folder the order does not know is named, not passed over.
mkdir -p "$work/server/newlayer"
printf '#include "server/kb/items/item_id.h"\n' >"$work/server/newlayer/x.h"
if out="$(bash "$check" "$work" server/newlayer/x.h 2>&1)" ||
  ! grep -q "^server/newlayer/x.h is in a folder" <<<"$out"; then
  echo "a file in an unknown folder is not named: $out"
  failed=1
fi
rm -rf "$work/server/newlayer"

[ "$failed" -eq 0 ] && echo "layering check: refuses every upward include tried"
exit "$failed"
