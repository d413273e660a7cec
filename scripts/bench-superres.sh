#!/usr/bin/env bash
# superres's benchmarks, in a Release build (build-bench):
#  1. quality (bench_quality superres): the validation pictures that
#     scripts/train-superres.sh holds out (lomiri-wallpapers-16.04,
#     sway-backgrounds; installed when missing) and the photos of
#     ../shared/pictures (when present), lanczos3 against superres per photo,
#     ringing at x4, and docs/superres-crops.png;
#  2. speed and peak memory (bench_superres) beside lanczos3 and, when
#     libopencv-dev is installed (IMGSCALE_WITH_OPENCV=1 bash
#     scripts/setup.sh), OpenCV's INTER_LANCZOS4.
#
#   scripts/bench-superres.sh [RUNS]     (default 7 calls per median)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"

validation=(lomiri-wallpapers-16.04 sway-backgrounds)
# The validation pictures (and everything the build needs).
bash scripts/setup.sh "${validation[@]}"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
ninja -C build-bench bench_quality bench_superres >/dev/null

photos=()
for p in "${validation[@]}"; do
  while IFS= read -r f; do photos+=("$f"); done < <(dpkg -L "$p" | grep -iE '\.(jpg|jpeg|png|webp)$' | LC_ALL=C sort)
done
pictures=../shared/pictures/real/jpeg
for name in pillow/flower.jpg pillow/flower2.jpg pillow/hopper.jpg pillow/sugarshack_bad_mpo_header.jpg \
    exif-orientation/Landscape_1.jpg exif-orientation/Portrait_1.jpg jpeg-decoder/rgb.jpg; do
  [ -f "$pictures/$name" ] && photos+=("$pictures/$name")
done
./build-bench/bench_quality superres --crops docs/superres-crops.png docs/compare-split.png "${photos[@]}"
echo
./build-bench/bench_superres "$runs"
