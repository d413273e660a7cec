#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# Needs no display: the tests use Qt's offscreen platform. Exits non-zero when
# the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
ninja -C build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"
