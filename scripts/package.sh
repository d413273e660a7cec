#!/usr/bin/env bash
# Builds the Debian packages from build/: build/imgscale_<version>_<arch>.deb
# (the window and imgscale-cli), libimgscale0, libimgscale-dev and
# python3-imgscale (the version is the project's, as imgscale-cli --version
# prints it), checks that they hold what the install rules install, and runs
# lintian on each. Exits non-zero when the build, the check or lintian (on
# any error) fails.
#
#   bash scripts/package.sh
#   sudo apt install ./build/imgscale_*.deb ./build/libimgscale0_*.deb ./build/python3-imgscale_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

IMGSCALE_PACKAGING=1 bash scripts/setup.sh
ninja -C build

version=$(build/imgscale-cli --version | cut -d' ' -f2)
arch=$(dpkg --print-architecture)
deb="build/imgscale_${version}_${arch}.deb"
debs=()
for package in imgscale libimgscale0 libimgscale-dev python3-imgscale; do
  debs+=("build/${package}_${version}_${arch}.deb")
done
rm -f "${debs[@]}"
(cd build && cpack)
for made in "${debs[@]}"; do
  [ -f "$made" ] || { echo "package: cpack did not write $made" >&2; exit 1; }
done

# Through ctest, which gives the test the build's layout (library folder,
# Python module) as the test command does; the packages are those just made.
IMGSCALE_DEB="$PWD/$deb" ctest --test-dir build -R '^install[.]DebPackageTest$' --output-on-failure

for made in "${debs[@]}"; do
  echo "lintian $made:"
  report=$(lintian --fail-on error --display-info "$made") || { echo "$report"; exit 1; }
  echo "$report"
  # Notes of any level on hardening, stripping or left-over sections fail too.
  if grep -E "^[EWI]: .*(hardening-|unstripped-binary|binary-has-unneeded-section|debug)" <<<"$report"; then
    echo "package: lintian finds the programs not hardened or not stripped" >&2
    exit 1
  fi
done
echo "package: ${debs[*]}"
