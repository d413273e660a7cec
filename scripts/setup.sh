#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the window need,
# then configures the build folder (build/, Ninja, RelWithDebInfo).
#
# Safe to run again: it installs only what is missing. Works on a fresh minimal
# Debian 12 with no compiler, no Qt and no package lists: the lists are fetched
# first when there are none, and again once if an install fails for want of them.
# Runs apt-get through sudo when not root.
#
# To add a package, add it to the group it belongs to below, with a comment
# saying what needs it. Packages given as arguments are installed too (the
# superres scripts' picture packages).
set -euo pipefail
cd "$(dirname "$0")/.."

# Compiler and build tools.
build_tools=(
  build-essential cmake ninja-build pkg-config
  python3   # draws the menu icons
  help2man  # makes the manual page of imgscale-cli from its --help
)
# Libraries the code links against.
libraries=(
  qt6-base-dev libgl-dev libhwy-dev libturbojpeg0-dev
  zlib1g-dev                               # PNG output: deflate
  libpng-dev                               # PNG input: libpng reads the rows straight into the bitmap
  libjpeg62-turbo-dev                      # JPEG input: libjpeg's scan-by-scan API (scan limit, CMYK, turned photos)
  qt6-image-formats-plugins libtiff-dev    # TIFF and WebP input (Qt's plugins; libtiff's messages)
  libtbb-dev                               # oneTBB runs the parallel loops (resize bands, stretch, page touching, picture copies)
  pybind11-dev python3-dev python3-numpy   # the Python module imgscale (python/), for Debian's /usr/bin/python3
  libeigen3-dev                            # train/: the superres trainer's least-squares solves
)
# Tests and benchmarks.
test_tools=(
  libgtest-dev libgmock-dev libbenchmark-dev
  desktop-file-utils      # desktop-file-validate checks the installed menu entry
  appstream               # appstreamcli validate checks the installed metainfo
  man-db                  # man checks the installed manual pages
  file                    # CPack's dpkg-shlibdeps runs file on the binaries of the package
  clang libclang-rt-dev   # the sanitizer build and the fuzz targets (.ci/run)
  clang-format            # .ci/run checks that the code is formatted as .clang-format says
  python3-pil             # bench/cli_bench.py compares a batch with Pillow; tests/python writes grey and RGBA PNGs
  parallel                # a test spreads a batch over GNU parallel's workers
  python3-pytest          # the Python module's tests (tests/python)
  python3-distributed     # the Dask example's test: a local cluster of two worker processes (examples/)
)
# A virtual display for screenshots of the window, and fonts for its Chinese captions.
display=(
  xvfb xauth fonts-wqy-microhei
  qt6-translations-l10n  # Qt's own dialog and button texts in Chinese (qtbase_zh_CN)
)
# Optional, each behind its switch.
optional=("$@")
# Comparison timings in the benchmarks (IMGSCALE_WITH_OPENCV=1 installs them):
# OpenCV's C++ library, and cv2 for bench/python_bench.py.
if [ "${IMGSCALE_WITH_OPENCV:-0}" = "1" ]; then optional+=(libopencv-dev python3-opencv); fi
# Pillow beside the smooth methods in scripts/bench-smooth.sh (IMGSCALE_WITH_PILLOW=1).
if [ "${IMGSCALE_WITH_PILLOW:-0}" = "1" ]; then optional+=(python3-pil); fi
# Packaging only (scripts/package.sh sets IMGSCALE_PACKAGING=1): checks the .deb.
if [ "${IMGSCALE_PACKAGING:-0}" = "1" ]; then optional+=(lintian); fi

packages=("${build_tools[@]}" "${libraries[@]}" "${test_tools[@]}" "${display[@]}" "${optional[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: missing packages (${missing[*]}) and neither root nor sudo to install them" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  # Passed through env so that it survives sudo's environment reset; the lock
  # timeout waits for another apt run to finish instead of failing.
  apt_get() { "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 "$@"; }

  echo "setup: installing ${missing[*]}"
  if ! compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    apt_get update
  fi
  if ! apt_get install -y --no-install-recommends "${missing[@]}"; then
    # Stale or partial lists are the usual cause: refresh them and try once more.
    apt_get update
    apt_get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# Debian's Python: the python3 first on PATH may be another, without the
# python3-* packages above.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
