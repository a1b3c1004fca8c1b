#!/usr/bin/env bash
# The Debian package of the build: made by CPack, its dependencies found by
# dpkg-shlibdeps, and checked by lintian, which must report no error (its
# warnings are printed). Skipped (77) without lintian or dpkg-shlibdeps.
# usage: debian_package_test.sh BUILD_DIR
set -u
build=$1
for tool in lintian dpkg-shlibdeps dpkg-deb fakeroot; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (scripts/setup.sh installs it)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; fail "cpack made no .deb"; }
dpkg-deb --field "$deb" Package Version Depends
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libqt6widgets6; do
  grep -q "\b$library\b" <<<"$depends" || fail "the package does not depend on $library"
done
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
for file in bin/kqrun bin/kqclient share/applications/kqclient.desktop \
  kqserver/libkqserver.so share/kqserver/examples/example.kqa; do
  grep -q "$file\$" "$work/contents" || fail "the package holds no $file"
done

lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
cat "$work/lintian"
! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors"
echo "$(basename "$deb"): no lintian errors"
