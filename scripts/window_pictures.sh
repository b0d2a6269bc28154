#!/usr/bin/env bash
# Draws the window with its migration page open under Xvfb at 96 and 144 dots per inch, for docs/window.md:
# docs/window-96dpi.png and docs/window-144dpi.png. Needs xvfb (apt-get install xvfb), python3-dbf and a build
# with tests (BUILD_DIR, default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
folder=/tmp/archive
mkdir -p "$folder"
rm -f "$folder"/people.*
/usr/bin/python3 - "$folder/people.dbf" <<'PY'
import sys, dbf
table = dbf.Table(sys.argv[1], 'NAME C(20); CITY C(15); BORN D; NOTE M', codepage='cp866', dbf_type='db3')
table.open(dbf.READ_WRITE)
for row in [('Иванов', 'Москва', dbf.Date(1970, 1, 2), 'Первая запись'), ('Петров', 'Тверь', dbf.Date(1980, 3, 4), '')]:
    table.append(row)
table.close()
PY
for dpi in 96 144; do
  # Qt on X11 takes the desktop's font resolution (Xft.dpi) as its scale; QT_FONT_DPI stands in for it here.
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi $dpi" env QT_FONT_DPI=$dpi \
    "$build/tests/gui/window_picture" "$root/docs/window-${dpi}dpi.png" "$folder/people.dbf"
done
