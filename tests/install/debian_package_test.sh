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
recommends=$(dpkg-deb --field "$deb" Recommends)
for package in libodbc2 xdg-utils; do
  grep -q "\b$package\b" <<<"$recommends" || fail "the package does not recommend $package"
done
dpkg-deb --contents "$deb" | awk '{print $6}' >"$work/contents"
for file in bin/kqrun bin/kqclient share/applications/kqclient.desktop \
  kqserver/libkqserver.so share/kqserver/examples/example.kqa \
  etc/kqserver/registry.ini etc/kqserver/KqKB.INI etc/kqserver/KqServer.ini; do
  grep -q "$file\$" "$work/contents" || fail "the package holds no $file"
done
# The administrator's files are conffiles, and the registry file names the
# engine where the package puts it.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null ||
  fail "the package has no conffiles"
for file in registry.ini KqKB.INI KqServer.ini; do
  grep -qx "/etc/kqserver/$file" "$work/conffiles" || fail "/etc/kqserver/$file is no conffile"
done
engine=$(grep -o '/usr/lib/.*kqserver/libkqserver.so$' "$work/contents" | head -n 1)
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/kqserver/registry.ini >"$work/registry.ini"
grep -qx "InprocServer32=$engine" "$work/registry.ini" ||
  { cat "$work/registry.ini"; fail "the package's registry file does not name $engine"; }

lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
cat "$work/lintian"
! grep -q '^E: ' "$work/lintian" || fail "lintian reports errors"
echo "$(basename "$deb"): no lintian errors"
