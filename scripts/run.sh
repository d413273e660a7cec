#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and starts the window
# (arguments are passed on to it). Without a display, or before the window
# exists, it shows the command-line tool's help instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
ninja -C build

if [ ! -x build/imgscale ]; then
  echo "run: the window (build/imgscale) is not built; here is the command-line tool:" >&2
  exec build/imgscale-cli --help
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display (DISPLAY/WAYLAND_DISPLAY unset) to show the window; here is the command-line tool:" >&2
  exec build/imgscale-cli --help
fi
exec build/imgscale "$@"
