#!/usr/bin/env bash
# The Debian packages of the build, made by CPack: the platform library, the
# engine runtime (no Qt), the development files and the Qt client, their
# dependencies found by dpkg-shlibdeps; ldconfig run by trigger alone; checked
# by lintian --pedantic, which must report no error and no warning, and no
# hardening tag for an optimised build (the sanitizer and debug builds are
# not hardened; a Release build gets Debian's hardening flags). Then a host
# developer's use: the packages unpacked into a folder, the host built against
# it with pkg-config and with find_package, and run on the example. Skipped
# (77) without lintian or dpkg-shlibdeps.
# usage: debian_package_test.sh BUILD_DIR CXX_COMPILER "CXX_FLAGS"
set -u
build=$1 cxx=$2 flags=$3
here=$(cd "$(dirname "$0")" && pwd)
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
declare -A deb
for package in libkqplatform1 kqserver kqserver-dev kqclient; do
  deb[$package]=$(ls "$work/${package}"_*.deb 2>/dev/null | head -n 1)
  [ -n "${deb[$package]}" ] || { cat "$work/cpack.log"; fail "cpack made no $package package"; }
  dpkg-deb --field "${deb[$package]}" Package Version Depends Recommends Suggests
  dpkg-deb --contents "${deb[$package]}" | awk '{print $6}' >"$work/$package.contents"
done

# Who needs whom: the engine needs no Qt; the others take their own
# version of what they build on.
field() { dpkg-deb --field "${deb[$1]}" "$2"; }
has() { grep -Eq "(^|, )$2( |,|$)" <<<"$(field "$1" "$3")"; }
for need in "libkqplatform1 libc6" "kqserver libkqplatform1" "kqserver libc6" \
  "kqserver-dev libkqplatform1" "kqserver-dev kqserver" "kqclient libkqplatform1" \
  "kqclient kqserver" "kqclient libqt6widgets6"; do
  set -- $need
  has "$1" "$2" Depends || fail "$1 does not depend on $2: $(field "$1" Depends)"
done
for package in kqserver-dev kqserver kqclient; do
  grep -q 'libkqplatform1 (= ' <<<"$(field "$package" Depends)" ||
    fail "$package does not take its own version of libkqplatform1"
done
! grep -qi 'qt' <<<"$(field kqserver Depends)$(field libkqplatform1 Depends)" ||
  fail "the engine runtime needs Qt: $(field kqserver Depends)"
# What each package loads by name, beside what it links: the engine's
# statements load the ODBC driver manager and libcurl (recommended); only a
# desktop needs xdg-open, so a headless engine pulls in none of its X11 tools
# and the client recommends it; the client cannot open a window without Qt's
# platform plugins, and links libcurl, libsodium and libmspack in its
# deployment module.
for need in "kqserver libodbc2 Recommends" "kqserver libcurl4 Recommends" \
  "kqserver xdg-utils Suggests" "kqclient xdg-utils Recommends" \
  "kqclient fonts-liberation2 Recommends" "kqclient qt6-qpa-plugins Depends" \
  "kqclient libcurl4 Depends" "kqclient libsodium23 Depends" "kqclient libmspack0 Depends"; do
  set -- $need
  has "$1" "$2" "$3" || fail "$1 does not list $2 in $3: $(field "$1" "$3")"
done
for package in libkqplatform1 kqserver kqserver-dev; do
  for unwanted in xdg-utils libsodium libmspack; do
    ! grep -q "$unwanted" <<<"$(field "$package" Depends)$(field "$package" Recommends)" ||
      fail "$package needs or recommends $unwanted: $(field "$package" Depends); $(field "$package" Recommends)"
  done
done
# The description keeps its punctuation.
grep -q 'runs consultations;$' <<<"$(field kqserver Description)" ||
  { field kqserver Description; fail "the description lost its punctuation"; }

# What goes where.
contains() {
  local package=$1
  shift
  for file in "$@"; do
    grep -q "$file\$" "$work/$package.contents" || fail "$package holds no $file"
  done
}
lacks() {
  local package=$1
  shift
  for file in "$@"; do
    ! grep -q "$file" "$work/$package.contents" || fail "$package holds $file"
  done
}
contains libkqplatform1 '/libkqplatform.so.1' usr/share/doc/libkqplatform1/copyright
contains kqserver bin/kqrun kqserver/libkqserver.so share/kqserver/examples/example.kqa \
  etc/kqserver/registry.ini etc/kqserver/KqKB.INI etc/kqserver/KqServer.ini \
  man/man1/kqrun.1.gz share/doc/kqserver/README share/doc/kqserver/copyright
lacks kqserver bin/kqclient libbremox include/
contains kqserver-dev include/kqserver/platform/variant.h include/kqserver/platform/object_context.h \
  include/kqserver/platform/dde_client.h include/kqserver/platform/notifier.h \
  include/kqserver/server/com/server_class.h '/libkqplatform.so' pkgconfig/kqserver.pc \
  cmake/KqServer/KqServerConfig.cmake share/doc/kqserver-dev/host-guide.md.gz \
  share/doc/kqserver-dev/interface-members.md.gz
contains kqclient bin/kqclient kqserver/libbremox.so.1 kqserver/libbremox-deploy.so \
  share/applications/kqclient.desktop man/man1/kqclient.1.gz
lacks kqclient 'linux-gnu/libbremox' bin/kqrun
# Each interface description with what it describes: a host without Qt
# never has the client control's.
contains kqserver share/kqserver/interfaces/kqserver.json
lacks kqserver bremox.json
contains kqclient share/kqserver/interfaces/bremox.json
lacks kqclient interfaces/kqserver.json

# The file type of .kqa files shows an icon the client installs: the one it
# names, or else the one its name gives (application/x-y: application-x-y).
dpkg-deb --fsys-tarfile "${deb[kqclient]}" | tar -xO ./usr/share/mime/packages/kqserver.xml \
  >"$work/mime.xml" 2>/dev/null || fail "kqclient holds no file type"
mime_icon=$(sed -n 's/.*<icon name="\([^"]*\)".*/\1/p' "$work/mime.xml" | head -n 1)
if [ -z "$mime_icon" ]; then
  mime_icon=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$work/mime.xml" | head -n 1 | tr / -)
fi
grep -Eq "/share/icons/hicolor/[^/]+/[^/]+/$mime_icon\.(svg|png)$" "$work/kqclient.contents" ||
  fail "the .kqa file type's icon $mime_icon is none that kqclient installs"

# The platform library installs beside its builds for other architectures
# where it lies in the multiarch library folder (the README's package build,
# for the prefix /usr); elsewhere (lib/) such a package would clash with them.
if grep -Eq '^\./usr/lib/[^/]+-[^/]+/libkqplatform\.so\.1$' "$work/libkqplatform1.contents"; then
  [ "$(field libkqplatform1 Multi-Arch)" = same ] ||
    fail "libkqplatform1 is not Multi-Arch: same: '$(field libkqplatform1 Multi-Arch)'"
else
  # (dpkg-deb gives a missing Multi-Arch field as its default, "no")
  [[ "$(field libkqplatform1 Multi-Arch)" =~ ^(no)?$ ]] ||
    fail "libkqplatform1 outside the multiarch folder is Multi-Arch: $(field libkqplatform1 Multi-Arch)"
  echo "(the platform library lies in lib/ under this build's prefix: no Multi-Arch field)"
  # The package build of the README (prefix /usr), configured only: its
  # platform package is Multi-Arch: same.
  cmake -S "$here/../.." -B "$work/usr-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKQ_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >"$work/usr-build.log" 2>&1 ||
    { cat "$work/usr-build.log"; fail "the package build does not configure"; }
  # (the value's line break is written into the file as it is)
  grep -A1 'CPACK_DEBIAN_PLATFORM_PACKAGE_SECTION "libs$' "$work/usr-build/CPackConfig.cmake" |
    grep -qx 'Multi-Arch: same")' ||
    fail "the package build's libkqplatform1 is not Multi-Arch: same"
fi

# The engine package's README names what each package recommends and
# suggests, as their fields do, and nothing else.
dpkg-deb --fsys-tarfile "${deb[kqserver]}" | tar -xO ./usr/share/doc/kqserver/README \
  >"$work/README" 2>/dev/null || fail "kqserver holds no README"
readme_names() {  # the package names of the README's entry that starts with $1
  awk -v name="$1" '/^  [a-z]/ {if (f) exit; if ($1 == name) f = 1} f && /^$/ {exit} f' "$work/README" |
    grep -oE '[a-z0-9][a-z0-9.+-]+ \(' | sed 's/ ($//' | sort -u | tr '\n' ' '
}
field_names() { field "$1" "$2" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep . | sort -u | tr '\n' ' '; }
[ "$(readme_names recommended)" = "$(field_names kqserver Recommends)" ] ||
  fail "the README recommends $(readme_names recommended)where kqserver recommends $(field_names kqserver Recommends)"
[ "$(readme_names suggested)" = "$(field_names kqserver Suggests)" ] ||
  fail "the README suggests $(readme_names suggested)where kqserver suggests $(field_names kqserver Suggests)"
client_line=$(awk '/^kqclient recommends/ {f=1} f && /^$/ {exit} f' "$work/README" | tr '\n' ' ')
client_named=$(grep -oE '[a-z0-9][a-z0-9.+-]+ \(' <<<"$client_line" | sed 's/ ($//' | sort -u | tr '\n' ' ')
[ "$client_named" = "$(field_names kqclient Recommends)" ] ||
  fail "the README says kqclient recommends ${client_named}where it recommends $(field_names kqclient Recommends)"

# Documentation over 4 KB is compressed (Debian's policy, 12.3); the
# copyright file never is.
for package in "${!deb[@]}"; do
  big=$(dpkg-deb --contents "${deb[$package]}" |
    awk '$6 ~ /^\.\/usr\/share\/doc\// && $6 !~ /(\.gz|\/copyright)$/ && $3 > 4096 {print $6}')
  [ -z "$big" ] || fail "$package holds documentation over 4 KB uncompressed: $big"
done

# The administrator's files are the engine's conffiles, and the registry file
# names the engine where the package puts it.
dpkg-deb --ctrl-tarfile "${deb[kqserver]}" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null ||
  fail "the package has no conffiles"
for file in registry.ini KqKB.INI KqServer.ini; do
  grep -qx "/etc/kqserver/$file" "$work/conffiles" || fail "/etc/kqserver/$file is no conffile"
done
engine=$(grep -o '/usr/lib/.*kqserver/libkqserver.so$' "$work/kqserver.contents" | head -n 1)
dpkg-deb --fsys-tarfile "${deb[kqserver]}" | tar -xO ./etc/kqserver/registry.ini >"$work/registry.ini"
grep -qx "InprocServer32=$engine" "$work/registry.ini" ||
  { cat "$work/registry.ini"; fail "the package's registry file does not name $engine"; }

# ldconfig once, by the platform package's trigger; no maintainer script
# runs it again.
for package in "${!deb[@]}"; do
  mkdir "$work/control-$package"
  dpkg-deb --control "${deb[$package]}" "$work/control-$package"
done
grep -qx 'activate-noawait ldconfig' "$work/control-libkqplatform1/triggers" ||
  fail "the platform package does not trigger ldconfig"
grep -qx 'libkqplatform 1 libkqplatform1 (>= [0-9.]*)' "$work/control-libkqplatform1/shlibs" ||
  fail "the platform package's shlibs entry: $(cat "$work/control-libkqplatform1/shlibs")"
! grep -l ldconfig "$work"/control-*/{preinst,postinst,prerm,postrm} 2>/dev/null ||
  fail "a maintainer script runs ldconfig beside the trigger"

# The platform library's ABI. It exports what the installed headers declare
# in the version node KQPLATFORM_1, whose symbols its symbols file lists one
# by one, so that a change of them fails here; its other services, which the
# engine, the client and the programs share with it, in KQPLATFORM_PRIVATE
# (one pattern in the symbols file); nothing else (no internals of the
# standard library, no unversioned symbol).
ctrl=$work/control-libkqplatform1
[ -f "$ctrl/symbols" ] || fail "the platform package has no symbols file"
platform_so=$work/platform-lib
mkdir -p "$platform_so"
dpkg-deb -x "${deb[libkqplatform1]}" "$platform_so"
library=$(find "$platform_so" -name 'libkqplatform.so.1.*' -type f | head -n 1)
[ -n "$library" ] || fail "no libkqplatform.so.1 in the platform package"
version=$(field libkqplatform1 Version)
mkdir -p "$work/gensymbols/debian"
touch "$work/gensymbols/debian/control"
(cd "$work/gensymbols" && dpkg-gensymbols -plibkqplatform1 -v"$version" -P"$platform_so" \
  -e"$library" -I"$ctrl/symbols" -O"$work/symbols.now" -c4) >"$work/gensymbols.log" 2>&1 ||
  { cat "$work/gensymbols.log"; fail "the platform library's exports differ from its symbols file"; }
nodes=$(objdump -T "$library" | awk '$1 ~ /^[0-9a-f]+$/ && $0 !~ /\*UND\*/ {print $(NF-1)}' | sort -u)
[ "$(echo $nodes)" = "KQPLATFORM_1 KQPLATFORM_PRIVATE" ] ||
  fail "the platform library exports in the version nodes: $(echo $nodes)"
objdump -T -C "$library" | grep -v '\*UND\*' >"$work/dynamic.demangled"
! grep -E '  std::' "$work/dynamic.demangled" ||
  fail "the platform library exports the standard library's instantiations"
echo "libkqplatform.so.1 exports $(grep -c ' KQPLATFORM_1 ' "$work/dynamic.demangled") symbols to hosts" \
  "and $(grep -c ' KQPLATFORM_PRIVATE ' "$work/dynamic.demangled") to the programs of its source"
for internal in IniFile DriveRoot SendMailMessage; do
  grep -q "KQPLATFORM_PRIVATE.*kq::platform::$internal" "$work/dynamic.demangled" ||
    fail "$internal is not in the private version node"
  ! grep -q "KQPLATFORM_1 .*kq::platform::$internal" "$work/dynamic.demangled" ||
    fail "$internal is part of the hosts' ABI"
done

# lintian, pedantic, with its information tags: no error or warning, and
# for an optimised build none of the hardening tags (information). A build
# that is not optimised cannot be hardened, and one configured for a prefix
# other than /usr (as the test builds are) has no multiarch library folder,
# where pkg-config's file belongs.
cache=$build/CMakeCache.txt
hardened=1
if ! grep -Eq '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$cache" ||
  grep -Eq '^KQ_(SANITIZE|TSAN):BOOL=ON$|^KQ_HARDENING:BOOL=OFF$' "$cache"; then
  hardened=0
fi
lintian --pedantic --display-info --tag-display-limit 0 "${deb[@]}" >"$work/lintian" 2>&1
cat "$work/lintian"
grep '^[EW]: ' "$work/lintian" >"$work/reported"
if ! grep -Eq '^CMAKE_INSTALL_LIBDIR:PATH=lib/' "$cache"; then
  echo "(expected of a build configured for another prefix: pkg-config-unavailable-for-cross-compilation)"
  sed -i '/: pkg-config-unavailable-for-cross-compilation /d' "$work/reported"
fi
if ((hardened)); then
  # clang's C++ calls the printf family unfortified (glibc fortifies them
  # for it in C only), so a binary may hold no fortified call that lintian
  # knows; g++, Debian's compiler, fortifies them.
  if grep -q 'CMAKE_CXX_COMPILER_ID "Clang"' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    echo "(expected of a clang build: hardening-no-fortify-functions)"
    grep ': hardening-' "$work/lintian" | grep -v ': hardening-no-fortify-functions ' >>"$work/reported"
  else
    # The deployment module's few libc calls with a fortified form all have
    # sizes g++ proves safe or cannot know, so it calls none of the checked
    # forms, which lintian takes for a missing flag; the flag is there.
    echo "(expected of a g++ build: hardening-no-fortify-functions on libbremox-deploy.so)"
    grep ': hardening-' "$work/lintian" |
      grep -v ': hardening-no-fortify-functions \[usr/lib/kqserver/libbremox-deploy.so\]$' \
        >>"$work/reported"
  fi
else
  echo "(not an optimised build: its hardening tags are expected)"
fi
[ ! -s "$work/reported" ] || fail "lintian reports: $(cat "$work/reported")"

# A host developer's use of the packages, unpacked into a folder.
root=$work/root
for package in "${!deb[@]}"; do dpkg-deb -x "${deb[$package]}" "$root"; done
usr=$root/usr
libdir=$(dirname "$(find "$usr/lib" -name libkqplatform.so.1 | head -n 1)")
[ -d "$libdir" ] || fail "no libkqplatform.so.1 unpacked"
cmake -S "$here" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$usr" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >"$work/host.log" 2>&1 &&
  cmake --build "$work/host" >>"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "the host does not build against the unpacked packages"; }
pc_flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --define-variable=prefix="$usr" \
  --cflags --libs kqserver) || fail "pkg-config knows no kqserver in the packages"
"$cxx" -std=c++20 $flags -o "$work/host_pc" "$here/host.cpp" $pc_flags >"$work/pc.log" 2>&1 ||
  { cat "$work/pc.log"; fail "the host does not build with the package's pkg-config file"; }
export HOME=$work/home KQ_REGISTRY=$work/registry.ini KQ_CONFIG_DIR=$root/etc/kqserver
export LD_LIBRARY_PATH=$libdir
mkdir -p "$HOME"
"$usr/bin/kqrun" register "$libdir/kqserver/libkqserver.so" >/dev/null || fail "kqrun register"
cp "$usr/share/kqserver/examples/example.kqa" "$work/example.kqa"
for host in "$work/host/kq_install_host" "$work/host_pc"; do
  "$host" "$work/example.kqa" >"$work/run" 2>&1 || { cat "$work/run"; fail "the consultation of $host"; }
  [ "$(tail -n 1 "$work/run")" = "stop	!DONE" ] || { cat "$work/run"; fail "the run did not end"; }
done
echo "$(cd "$work" && ls ./*.deb | tr '\n' ' '): packaged, checked, and served a host"
