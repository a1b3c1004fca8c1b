#!/usr/bin/env bash
# Writes cmake/debian/libkqplatform1.symbols from the platform library of
# one or more builds (g++ and clang): the hosts' ABI (version node
# KQPLATFORM_1) symbol by symbol (their mangled names: lintian reads no
# other form in a package), and the private node as one pattern. A symbol that only some of the builds export (a typeinfo or a
# template instantiation a compiler emits where another does not) is
# optional. Run it when the installed headers' ABI changes on purpose, and
# say so in the changelog; the package test fails while the file and the
# library disagree.
# usage: update_symbols.sh BUILD_DIR...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
version=$(sed -n 's/^project(KqServer VERSION \([0-9.]*\).*/\1/p' "$here/../../CMakeLists.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
builds=0
for build in "$@"; do
  library=$(find "$build/platform" -maxdepth 1 -name 'libkqplatform.so.1.*' -type f | head -n 1)
  [ -n "$library" ] || { echo "no libkqplatform.so.1 in $build/platform" >&2; exit 1; }
  builds=$((builds + 1))
  rm -rf "$work/pkg" && mkdir -p "$work/pkg/debian" "$work/pkg/root/usr/lib"
  touch "$work/pkg/debian/control"
  cp "$library" "$work/pkg/root/usr/lib/"
  (cd "$work/pkg" && dpkg-gensymbols -plibkqplatform1 -v"$version" -Proot \
    -e"root/usr/lib/$(basename "$library")" -O"$work/generated" >/dev/null 2>&1)
  sed -n 's/^ \([^ ]*\)@KQPLATFORM_1 .*/\1/p' "$work/generated" | sort -u >>"$work/all"
done
[ "$builds" -gt 0 ] || { echo "usage: update_symbols.sh BUILD_DIR..." >&2; exit 2; }
{
  echo "libkqplatform.so.1 libkqplatform1 #MINVER#"
  echo "* Build-Depends-Package: kqserver-dev"
  echo " (symver)KQPLATFORM_PRIVATE $version"
  sort "$work/all" | uniq -c | while read -r count name; do
    if [ "$name" = KQPLATFORM_1 ]; then
      echo " KQPLATFORM_1@KQPLATFORM_1 $version"
      continue
    fi
    tag=
    [ "$count" -eq "$builds" ] || tag="(optional)"
    echo " $tag$name@KQPLATFORM_1 $version"
  done | LC_ALL=C sort
} >"$here/libkqplatform1.symbols"
echo "wrote $here/libkqplatform1.symbols"
