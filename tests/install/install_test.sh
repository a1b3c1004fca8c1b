#!/usr/bin/env bash
# The install as a user meets it: `cmake --install` into a fresh prefix, a
# host of its own built against it with find_package(KqServer) (and once with
# pkg-config), the engine registered by the installed kqrun in the user's
# registry file, and a consultation of the installed example run by the host
# through the server object created by its ProgID. The prefix and the home
# folder lie under a folder whose name leaves ASCII, as a person's may.
# usage: install_test.sh BUILD_DIR CXX_COMPILER "CXX_FLAGS"
set -u
build=$1 cxx=$2 flags=$3
here=$(cd "$(dirname "$0")" && pwd)
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
work="$top/Café"
mkdir "$work"
fail() {
  echo "FAILED: $*"
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
platform_lib=$(find "$prefix" -name 'libkqplatform.so.*' -type f | head -n 1)
[ -n "$platform_lib" ] || fail "no libkqplatform.so installed"
libdir=$(dirname "$platform_lib")
for program in kqrun kqclient; do
  [ -x "$prefix/bin/$program" ] || fail "no bin/$program installed"
done
example=$prefix/share/kqserver/examples/example.kqa
for file in "$example" "$prefix/share/kqserver/interfaces/kqserver.json" \
  "$prefix/share/applications/kqclient.desktop"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
# The control loads its deployment module from the private folder beside it.
bremox=$(find "$prefix" -name 'libbremox.so.1' | head -n 1)
[ -n "$bremox" ] || fail "libbremox.so.1 not installed"
[ -f "$(dirname "$bremox")/kqserver/libbremox-deploy.so" ] ||
  fail "the deployment module is not in the kqserver folder beside libbremox.so.1"

# A host's project, configured against the prefix alone.
cmake -S "$here" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >"$work/host.log" 2>&1 &&
  cmake --build "$work/host" >>"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "the host does not build against the installed package"; }
engine=$(cat "$work/host/engine_library.txt")
[ -f "$engine" ] || fail "find_package names no engine library: $engine"

# The same host through pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
pc_engine=$(pkg-config --variable=engine kqserver) || fail "pkg-config knows no kqserver"
[ "$(realpath "$pc_engine")" = "$(realpath "$engine")" ] ||
  fail "pkg-config names another engine: $pc_engine"
# pkg-config escapes each byte of the prefix outside ASCII for a shell: its
# flags are read by one, as make's recipes do.
pc_flags=$(pkg-config --cflags --libs kqserver) || fail "pkg-config gives no flags"
eval "\"\$cxx\" \$flags -o \"\$work/host_pc\" \"\$here/host.cpp\" $pc_flags" \
  >"$work/pc.log" 2>&1 || { cat "$work/pc.log"; fail "the host does not build with pkg-config"; }

# A user of the install: nothing is registered until the user registers the
# engine, in the registry file of the home folder.
export HOME=$work/home
mkdir -p "$HOME"
unset KQ_REGISTRY
export LD_LIBRARY_PATH=$libdir
[ -z "$(ls -A "$HOME")" ] || fail "the install wrote into the home folder"
"$work/host/kq_install_host" "$example" >"$work/unregistered" 2>&1 &&
  fail "the server object was created before the engine was registered"
grep -q "^error	create	korvane.server2k" "$work/unregistered" ||
  { cat "$work/unregistered"; fail "the unregistered ProgID is not reported"; }

registered=$("$prefix/bin/kqrun" register "$engine") || fail "kqrun register: $registered"
expected=$(printf 'registered\t%s\t%s' "$engine" "$HOME/.kqserver/registry.ini")
[ "$registered" = "$expected" ] || fail "kqrun register said: $registered"

for host in "$work/host/kq_install_host" "$work/host_pc"; do
  "$host" "$example" >"$work/run" 2>&1 || { cat "$work/run"; fail "the consultation of $host"; }
  [ "$(grep -c '^stop	' "$work/run")" -gt 2 ] || { cat "$work/run"; fail "no dialogs were shown"; }
  [ "$(tail -n 1 "$work/run")" = "stop	!DONE" ] || { cat "$work/run"; fail "the run did not end"; }
done
# The installed kqrun holds the consultation of the installed example.
printf 'ok\nok\nok\nok\nok\nok\n' | "$prefix/bin/kqrun" run "$example" >"$work/kqrun" 2>&1 ||
  { cat "$work/kqrun"; fail "kqrun run of the installed example"; }
[ "$(tail -n 1 "$work/kqrun")" = "end	1" ] || { cat "$work/kqrun"; fail "kqrun's run did not end"; }
cat "$work/run"
echo "installed, registered and run from $prefix"
