#!/usr/bin/env bash
# Builds the Debian package build/imgscale_<version>_<arch>.deb from build/
# (the version is the project's, as imgscale-cli --version prints it), checks
# that it holds what the install rules install, and runs lintian on it.
# Exits non-zero when the build, the check or lintian (on any error) fails.
#
#   bash scripts/package.sh
#   sudo apt install ./build/imgscale_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

IMGSCALE_PACKAGING=1 bash scripts/setup.sh
ninja -C build

version=$(build/imgscale-cli --version | cut -d' ' -f2)
deb="build/imgscale_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd build && cpack)
[ -f "$deb" ] || { echo "package: cpack did not write $deb" >&2; exit 1; }

IMGSCALE_BUILD_DIR="$PWD/build" IMGSCALE_VERSION="$version" IMGSCALE_DEB="$PWD/$deb" \
  python3 tests/install/install_test.py DebPackageTest

echo "lintian $deb:"
report=$(lintian --fail-on error --display-info "$deb") || { echo "$report"; exit 1; }
echo "$report"
# Notes of any level on hardening, stripping or left-over sections fail too.
if grep -E "^[EWI]: .*(hardening-|unstripped-binary|binary-has-unneeded-section|debug)" <<<"$report"; then
  echo "package: lintian finds the programs not hardened or not stripped" >&2
  exit 1
fi
echo "package: $deb"
