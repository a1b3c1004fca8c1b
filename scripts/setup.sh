#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev lld
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  postgresql odbc-postgresql  # the session store's tests on a database server
  liblua5.4-dev lua5.4
  gringo  # clingo, the solver the configurator benchmark compares with
  libjpeg62-turbo-dev
  libpugixml-dev  # XML of the exchange formats
  libcurl4-openssl-dev  # SMTP for SENDMAIL
  libffi-dev  # calls into libraries that procedures declare (DLLOPEN)
  qt6-base-dev  # the rich client (Qt 6 Widgets and PrintSupport)
  lintian  # checks the Debian package in a test
  fonts-dejavu-core fonts-liberation2  # fixed fonts of the client's tests; metric-compatible faces
  xvfb xauth  # kqclient on a virtual display
  openbox xdotool  # kqclient under a window manager in a test
  libsodium-dev libmspack-dev minisign  # signature check and cabinets of the client's deployment
  zlib1g-dev  # MSZIP cabinets written by the deployment tests
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
