#!/usr/bin/env bash
# Installs what is missing, builds, and starts the dbf2ext window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"
BUILD_DIR=$build_dir bash "$root/scripts/build.sh"

# Without a display Qt would only print a platform-plugin error; say plainly what is missing.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<TEXT
run.sh: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so the dbf2ext window
cannot be shown. It is built: start $build_dir/apps/gui/dbf2ext from a desktop session, or over "ssh -X".
The console program is $build_dir/apps/cli/dbf2ext-cli.
TEXT
  exit 1
fi
exec "$build_dir/apps/gui/dbf2ext"
