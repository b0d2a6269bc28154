#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when any is missing.
set -euo pipefail

packages=(
  cmake g++ make pkgconf
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev qt6-wayland fonts-dejavu-core
  # the window's tests queue window-system events and measure the block-size edit in a second face
  # of the window's fonts; the install test validates the desktop entry
  qt6-base-private-dev fonts-liberation2 desktop-file-utils
  # embedded Firebird, two independent dBASE writers and a reader, for the tests that load our outputs
  firebird3.0-utils firebird3.0-server-core libfbclient2 gdal-bin python3 python3-dbf python3-dbfread
  # the client library's headers, for the load into Firebird; the server program, which the server tests start on
  # a port of their own (its system service is kept from starting, below)
  firebird-dev firebird3.0-server
  # clang and its runtime for the fuzz target; clang-format for the format check, clang-tidy for the
  # function limits
  clang libclang-rt-14-dev clang-format clang-tidy
  # the man pages (made from --help, rendered by the test), the bash completion and its test, the .deb
  help2man man-db bash-completion dpkg-dev file
  # counting the system calls a batch makes per table
  strace
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
# No service may start on a standard port while packages install (firebird3.0-server's would): a policy that
# refuses every start stands in while apt runs, unless the machine has one of its own.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  own_policy=1
fi
status=0
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" || status=$?
[ "$own_policy" -eq 0 ] || "${sudo_cmd[@]}" rm -f "$policy"
if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
  "${sudo_cmd[@]}" systemctl disable --now firebird3.0 >/dev/null 2>&1 || true
fi
exit "$status"
