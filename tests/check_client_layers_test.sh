#!/usr/bin/env bash
# The client's layering check must refuse what it is there to refuse: each
# case adds one include to a copy of client/ and expects the check to name it.
# A check that passes everything would otherwise go unnoticed.
set -uo pipefail
src="${1:?source tree}"
check="$src/tests/check_client_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0

# expect_refused FILE INCLUDE-LINE: FILE is relative to client/.
expect_refused() {
  rm -rf "$work/client"
  cp -r "$src/client" "$work/client"
  printf '%s\n' "$2" >>"$work/client/$1"
  if out="$(bash "$check" "$work" 2>&1)"; then
    echo "not refused: client/$1 with $2"
    failed=1
  elif ! grep -q "^client/$1 includes" <<<"$out"; then
    echo "refused, but not for client/$1: $out"
    failed=1
  fi
}

expect_refused control/windows/report_forms.cpp '#include "client/control/dialog/x_dialog.h"'
expect_refused control/windows/bom_form.h '#include "client/control/run/inference.h"'
expect_refused control/dialog/x_dialog_exit.cpp '#include "client/control/run/run_dialog.h"'
expect_refused control/base/services.cpp '#include "client/control/windows/report_forms.h"'
expect_refused control/base/services.cpp '#include "client/control/deploy/deploy_files.h"'
expect_refused control/deploy/deploy_files.cpp '#include "client/control/base/sav_file.h"'
expect_refused control/deploy/deploy_files.cpp '#include "client/widgets/qt_text.h"'
expect_refused widgets/qt_text.cpp '#include <client/control/base/services.h>'
expect_refused control/windows/bom_form.cpp '  #  include "../run/inference.h"'

# The tree as it is passes.
rm -rf "$work/client"
cp -r "$src/client" "$work/client"
if ! out="$(bash "$check" "$work" 2>&1)"; then
  echo "the unchanged tree is refused: $out"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "layering check: refuses every upward include tried"
exit "$failed"
