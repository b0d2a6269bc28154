#!/usr/bin/env bash
# Installs what is missing, builds, and starts the dbf2ext window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}

# Without a display the window cannot open; say so before spending minutes on a build.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'TEXT'
run.sh: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set), so the dbf2ext window
cannot be shown. Run this from a desktop session, or over "ssh -X". To build without starting, use
"bash scripts/build.sh"; the console program is then build/apps/cli/dbf2ext-cli.
TEXT
  exit 1
fi

bash "$root/scripts/install-deps.sh"
BUILD_DIR=$build_dir bash "$root/scripts/build.sh"
exec "$build_dir/apps/gui/dbf2ext"
