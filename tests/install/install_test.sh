#!/usr/bin/env bash
# The install as a user meets it: `cmake --install` into a fresh prefix; its
# layout (the client's private libraries, the headers under include/kqserver,
# the manual pages and documentation); a host of its own built against it with
# find_package(KqServer) (and once with pkg-config), including <kqserver/...>
# from the include folder alone; and a consultation of the installed example
# run by the host through the server object created by its ProgID: at once,
# through the install's own registration in its configuration folder; after
# the user registered the engine in their registry file, which overrides it;
# and without HOME. Then the session settings in the configuration folder.
# The prefix and the home folder lie under a folder whose name leaves ASCII,
# as a person's may.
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
# The control is kqclient's alone: in the private folder with its deployment
# module, which kqclient finds through its run path, never in the library
# folder where every program would see it.
[ ! -e "$libdir/libbremox.so.1" ] || fail "libbremox.so.1 is public in $libdir"
private=$libdir/kqserver
for file in libbremox.so.1 libbremox-deploy.so libkqserver.so; do
  [ -f "$private/$file" ] || fail "$file is not in the private folder $private"
done
runpath=$(readelf -d "$prefix/bin/kqclient" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$(realpath "$prefix/bin/${runpath#\$ORIGIN/}")" = "$(realpath "$private")" ] ||
  fail "kqclient's run path $runpath does not name $private"
control=$(LD_LIBRARY_PATH=$libdir ldd "$prefix/bin/kqclient" | sed -n 's/.*libbremox.so.1 => \(.*\) (.*/\1/p')
[ -n "$control" ] && [ "$(realpath "$control")" = "$(realpath "$private/libbremox.so.1")" ] ||
  fail "kqclient does not find its control in $private: $control"

# The host's headers under the project's folder, the manual pages and the
# documentation; the member reference holds every member of the interface.
for file in include/kqserver/platform/variant.h include/kqserver/platform/object_context.h \
  include/kqserver/platform/dde_client.h include/kqserver/platform/notifier.h \
  include/kqserver/server/com/server_class.h share/man/man1/kqrun.1.gz \
  share/man/man1/kqclient.1.gz share/doc/kqserver/README share/doc/kqserver-dev/host-guide.md.gz; do
  [ -f "$prefix/$file" ] || fail "not installed: $file"
done
# The manual pages say what the programs read: both have FILES and
# ENVIRONMENT, with the configuration folder; kqclient's APP may be left out
# for the chooser.
for page in kqrun kqclient; do
  text=$(zcat "$prefix/share/man/man1/$page.1.gz")
  for needed in '^\.SH FILES$' '^\.SH ENVIRONMENT$' 'KQ_CONFIG_DIR' 'KQ_REGISTRY' 'KQ_DRIVE_ROOT' \
    'registry\.ini' 'KqKB\.INI'; do
    grep -q "$needed" <<<"$text" || fail "$page(1) lacks $needed"
  done
done
zcat "$prefix/share/man/man1/kqclient.1.gz" | grep -q '^\.RI \[ APP \]$' ||
  fail "kqclient(1) gives APP as required"
zcat "$prefix/share/man/man1/kqclient.1.gz" | grep -q 'file chooser' ||
  fail "kqclient(1) does not mention the file chooser"
[ ! -e "$prefix/include/platform" ] || fail "headers installed outside include/kqserver"
! grep -rq '#include "platform/' "$prefix/include/kqserver" ||
  fail "an installed header includes another outside include/kqserver"
zcat "$prefix/share/doc/kqserver-dev/interface-members.md.gz" >"$work/interface-members.md" ||
  fail "the member reference is not installed compressed"
members=$work/interface-members.md
# (the interface file lists each member on a line of its own at one depth)
described=$(sed -n 's/^      {"name": "\([^"]*\)".*/\1/p' "$prefix/share/kqserver/interfaces/kqserver.json" |
  sort)
listed=$(sed -n 's/^| `\([^`]*\)` |.*/\1/p' "$members" | sort)
[ -n "$described" ] && [ "$described" = "$listed" ] ||
  fail "the member reference does not list the interface's members: $(diff <(echo "$described") <(echo "$listed"))"
grep -qF '| `Run` | ' "$members" && grep -q 'returnParams: string (inout)' "$members" ||
  fail "the member reference lacks Run's arguments"
# Each member says what it does, in a last column of its own; the integer
# arguments and codes are explained; no internal name leaks.
bare=$(awk -F' \\| ' '/^\| `/ && (NF < 6 || length($6) < 20) {print $1}' "$members")
[ -z "$bare" ] || fail "members without a description: $bare"
grep -F '| `GetItemType` |' "$members" | grep -q '3 number (aExtra its decimal places)' ||
  fail "GetItemType's aType codes are not explained"
grep -F '| `GetUSCdata` |' "$members" | grep -q '4096 isVisible alone' ||
  fail "GetUSCdata's aParams bits are not explained"
! grep -q 'aData_' "$members" || fail "the member reference shows the internal name aData_"

# A host's project, configured against the prefix alone.
cmake -S "$here" -B "$work/host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" >"$work/host.log" 2>&1 &&
  cmake --build "$work/host" >>"$work/host.log" 2>&1 ||
  { cat "$work/host.log"; fail "the host does not build against the installed package"; }
engine=$(cat "$work/host/engine_library.txt")
[ -f "$engine" ] || fail "find_package names no engine library: $engine"

# The same host through pkg-config, whose flags name the include folder
# itself (no "..") and no C++ standard: the host's own stays.
export PKG_CONFIG_PATH=$libdir/pkgconfig
pc_engine=$(pkg-config --variable=engine kqserver) || fail "pkg-config knows no kqserver"
[ "$(realpath "$pc_engine")" = "$(realpath "$engine")" ] ||
  fail "pkg-config names another engine: $pc_engine"
for variable in includedir libdir engine interfacesdir; do
  value=$(pkg-config --variable=$variable kqserver)
  [[ $value != *..* && $value == "$prefix"/* ]] || fail "pkg-config's $variable is $value"
done
[ "$(pkg-config --variable=includedir kqserver)" = "$prefix/include" ] ||
  fail "pkg-config's include folder is not $prefix/include"
# pkg-config escapes each byte of the prefix outside ASCII for a shell: its
# flags are read by one, as make's recipes do.
pc_flags=$(pkg-config --cflags --libs kqserver) || fail "pkg-config gives no flags"
[[ $pc_flags != *-std=* ]] || fail "pkg-config's flags set the C++ standard: $pc_flags"
eval "\"\$cxx\" -std=c++20 \$flags -o \"\$work/host_pc\" \"\$here/host.cpp\" $pc_flags" \
  >"$work/pc.log" 2>&1 || { cat "$work/pc.log"; fail "the host does not build with pkg-config"; }

# A host written from the installed guide alone: its complete host, built as
# the guide says.
zcat "$prefix/share/doc/kqserver-dev/host-guide.md.gz" |
  sed -n '/^## A complete host/,/^## /p' | sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d' >"$work/myhost.cpp"
[ -s "$work/myhost.cpp" ] || fail "the installed guide holds no complete host"
eval "\"\$cxx\" -std=c++20 \$flags -o \"\$work/myhost\" \"\$work/myhost.cpp\" $pc_flags" \
  >"$work/myhost.log" 2>&1 || { cat "$work/myhost.log"; fail "the guide's host does not build"; }

# The install's configuration folder: the registry file that registers the
# installed engine for every user, and the settings, commented out.
confdir=$prefix/etc/kqserver
[ -f "$confdir/registry.ini" ] || fail "the install wrote no registry file into $confdir"
grep -qxF "InprocServer32=$(realpath "$engine")" "$confdir/registry.ini" ||
  { cat "$confdir/registry.ini"; fail "the install's registry file names another engine"; }
for setting in KqKB.INI:644 KqServer.ini:640; do
  file=$confdir/${setting%:*}
  [ -f "$file" ] || fail "the install wrote no ${setting%:*} into $confdir"
  [ "$(stat -c %a "$file")" = "${setting#*:}" ] || fail "$file has mode $(stat -c %a "$file")"
  ! grep -q '^[^;[]' "$file" || fail "$file sets something: its settings are examples"
done

# A new user of the install: the engine works at once, before anyone
# registers anything, and the run writes nothing into the home folder.
export HOME=$work/home
mkdir -p "$HOME"
unset KQ_REGISTRY KQ_CONFIG_DIR KQ_DRIVE_ROOT
export LD_LIBRARY_PATH=$libdir
[ -z "$(ls -A "$HOME")" ] || fail "the install wrote into the home folder"
"$work/host/kq_install_host" "$example" >"$work/unregistered" 2>&1 ||
  { cat "$work/unregistered"; fail "the installed engine does not serve an unregistered user"; }
[ "$(tail -n 1 "$work/unregistered")" = "stop	!DONE" ] ||
  { cat "$work/unregistered"; fail "the unregistered user's run did not end"; }
# The guide's host runs the example to its end; a file whose own name is
# outside Windows-1252 is refused with the status and the name the guide
# gives.
"$work/myhost" "$example" >"$work/myhost_run" 2>&1 ||
  { cat "$work/myhost_run"; fail "the guide's host does not run the example to its end"; }
[ "$(tail -n 1 "$work/myhost_run")" = "1	END,1" ] || { cat "$work/myhost_run"; fail "the guide's host did not end"; }
grep -q '^1	DIALOG,' "$work/myhost_run" || { cat "$work/myhost_run"; fail "the guide's host saw no dialog"; }
russian="$work/пример.kqa"
cp "$example" "$russian"
"$work/myhost" "$russian" >"$work/myhost_refused" 2>&1 && fail "the guide's host loaded $russian"
grep -qxF "failed (0x80070057): The file name holds characters the engine cannot take: $russian" \
  "$work/myhost_refused" || { cat "$work/myhost_refused"; fail "the refusal lacks its status or the name"; }
rm "$russian"
# The guide's host with two objects side by side, the first from a folder
# whose name engine text cannot hold or a Windows reading would change, the
# second from a folder with a space and an emoji; the host's current folder
# is none of theirs. Where a Windows reading of a path leads lies a file that
# is no application, so that opening it fails the run.
paths=$work/paths
latin1=$'Caf\xe9'
for folder in 'a\b' 'c:' "$latin1" 'Рабочий стол' 'my apps 🚀' a/b drive; do
  mkdir -p "$paths/$folder"
  cp "$example" "$paths/$folder/example.kqa"
done
echo 'no application' >"$paths/a/b/example.kqa"
echo 'no application' >"$paths/drive/example.kqa"
for given in "$paths/a\b/example.kqa" c:/example.kqa "$paths/$latin1/example.kqa" \
  "$paths/Рабочий стол/example.kqa"; do
  (cd "$paths" && KQ_DRIVE_ROOT=$paths/drive "$work/myhost" "$given" "$paths/my apps 🚀/example.kqa") \
    >"$work/myhost_two" 2>&1 || { cat "$work/myhost_two"; fail "the guide's host with two objects: $given"; }
  for number in 1 2; do
    grep -q "^$number	DIALOG," "$work/myhost_two" && grep -qx "$number	END,1" "$work/myhost_two" ||
      { cat "$work/myhost_two"; fail "the guide's host's object $number did not run to its end: $given"; }
  done
done
yes ok | head -n 20 | "$prefix/bin/kqrun" run "$example" >"$work/kqrun_run" 2>&1 ||
  { cat "$work/kqrun_run"; fail "kqrun run of the installed example for an unregistered user"; }
[ -z "$(ls -A "$HOME")" ] || { ls -AR "$HOME"; fail "the runs wrote into the home folder"; }

# A configuration folder of the user's choice that holds settings alone:
# the install's registration still serves. Without any registration the
# hint names every registry file that was searched, that folder's too.
settings=$work/settings
mkdir -p "$settings"
printf '[Options]\n' >"$settings/KqKB.INI"
yes ok | head -n 20 | KQ_CONFIG_DIR=$settings "$prefix/bin/kqrun" run "$example" \
  >"$work/settings_run" 2>&1 ||
  { cat "$work/settings_run"; fail "a settings folder without a registry loses the installed engine"; }
[ "$(tail -n 1 "$work/settings_run")" = "end	1" ] ||
  { cat "$work/settings_run"; fail "the run with a settings folder did not end"; }
mv "$confdir/registry.ini" "$work/registry.aside"
said=$(KQ_CONFIG_DIR=$settings "$prefix/bin/kqrun" run "$example" 2>&1)
mv "$work/registry.aside" "$confdir/registry.ini"
for searched in "$HOME/.kqserver/registry.ini" "$settings/registry.ini" "$confdir/registry.ini"; do
  grep -qF "$searched" <<<"$said" || fail "the hint does not name $searched: $said"
done

# A user's own registration overrides the install's.
registered=$("$prefix/bin/kqrun" register "$engine") || fail "kqrun register: $registered"
expected=$(printf 'registered\t%s\t%s' "$engine" "$HOME/.kqserver/registry.ini")
[ "$registered" = "$expected" ] || fail "kqrun register said: $registered"
[ "$(stat -c %a "$HOME/.kqserver")" = 700 ] || fail "the user's folder is not private"

for host in "$work/host/kq_install_host" "$work/host_pc"; do
  "$host" "$example" >"$work/run" 2>&1 || { cat "$work/run"; fail "the consultation of $host"; }
  [ "$(grep -c '^stop	' "$work/run")" -gt 2 ] || { cat "$work/run"; fail "no dialogs were shown"; }
  [ "$(tail -n 1 "$work/run")" = "stop	!DONE" ] || { cat "$work/run"; fail "the run did not end"; }
done
# The installed kqrun holds the consultation of the installed example.
printf 'ok\nok\nok\nok\nok\nok\n' | "$prefix/bin/kqrun" run "$example" >"$work/kqrun" 2>&1 ||
  { cat "$work/kqrun"; fail "kqrun run of the installed example"; }
[ "$(tail -n 1 "$work/kqrun")" = "end	1" ] || { cat "$work/kqrun"; fail "kqrun's run did not end"; }

sed -i "s|^InprocServer32=.*|InprocServer32=$work/moved/libkqserver.so|" "$HOME/.kqserver/registry.ini"
"$work/host/kq_install_host" "$example" >"$work/overridden" 2>&1 &&
  fail "the user's registration did not override the install's"
grep -q "^error	create	korvane.server2k" "$work/overridden" ||
  { cat "$work/overridden"; fail "the user's broken registration is not reported"; }
"$prefix/bin/kqrun" unregister "$engine" >/dev/null || fail "kqrun unregister"

# Without HOME (a service, `env -i`): the home folder of the password
# database, never a shared folder; the install's registration serves.
owner_home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ -e "$owner_home/.kqserver/registry.ini" ]; then
  echo "without HOME: $owner_home/.kqserver/registry.ini overrides the install's; not run"
else
  mkdir -p "$work/tmp"
  env -u HOME TMPDIR="$work/tmp" "$work/host/kq_install_host" "$example" >"$work/nohome" 2>&1 ||
    { cat "$work/nohome"; fail "the installed engine does not serve a host without HOME"; }
  if [ -d "$owner_home" ] && [ "$(stat -c %u "$owner_home")" = "$(id -u)" ] &&
    [ -z "$(find "$owner_home" -maxdepth 0 -perm /022)" ]; then
    [ ! -e "$work/tmp/kqserver-$(id -u)" ] || fail "without HOME the home folder was not used"
  fi
fi

# Settings in the configuration folder: the session store reads them there,
# and a file holding a password may be readable by the service's group.
cat >"$confdir/KqServer.ini" <<'INI'
[Database]
ConnectionString=DSN=KqNoSuchSource;PWD=s3cret
TableName=sessions
IdFieldName=id
DataFieldName=data
INI
session() {
  chmod "$1" "$confdir/KqServer.ini"
  printf 'StartSession\t&0\n' | "$prefix/bin/kqrun" call - 2>&1
}
said=$(session 0644)
grep -q "StartSession: the session settings file $confdir/KqServer.ini holds a password and is open to other users (mode 0644); make it private with: chmod 0640 " <<<"$said" ||
  fail "a password readable by anyone was used: $said"
said=$(session 0640)
grep -Eq 'StartSession: (connecting to the session database|allocating the ODBC environment) failed: ' <<<"$said" ||
  fail "the session settings in $confdir were not used: $said"
! grep -q s3cret <<<"$said" || fail "the password was shown: $said"
echo "$said"

cat "$work/run"
echo "installed, run unregistered, registered, without HOME and with settings in $confdir"
