#!/usr/bin/env bash
# The smooth methods' benchmarks, in a Release build (build-bench):
#  1. quality: photos from ../shared/pictures (when present) reduced by our
#     lanczos3 and enlarged back by our five methods and by Pillow's BICUBIC
#     and LANCZOS, and the zone-plate aliasing of each (bench_quality);
#  2. speed: bicubic and lanczos3 beside OpenCV's INTER_CUBIC and
#     INTER_LANCZOS4 (bench_smooth) and Pillow's BICUBIC and LANCZOS.
# Needs python3-pil and libopencv-dev (IMGSCALE_WITH_OPENCV=1
# IMGSCALE_WITH_PILLOW=1 bash scripts/setup.sh installs them).
#
#   scripts/bench-smooth.sh [RUNS]     (default 7 calls per median)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
python=/usr/bin/python3

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
ninja -C build-bench bench_quality bench_smooth >/dev/null

dir=build-bench/quality
pictures=../shared/pictures/real/jpeg
photos=()
for name in pillow/flower.jpg pillow/flower2.jpg pillow/hopper.jpg pillow/sugarshack_bad_mpo_header.jpg \
    exif-orientation/Landscape_1.jpg exif-orientation/Portrait_1.jpg jpeg-decoder/rgb.jpg; do
  [ -f "$pictures/$name" ] && photos+=("$pictures/$name")
done
if [ "${#photos[@]}" -eq 0 ]; then
  echo "no photos under $pictures" >&2
  exit 1
fi
./build-bench/bench_quality prepare "$dir" "${photos[@]}"
"$python" - "$dir" <<'PY'
import glob, sys
from PIL import Image
d = sys.argv[1]
filters = {"pil_bicubic": Image.BICUBIC, "pil_lanczos": Image.LANCZOS}
for original in sorted(glob.glob(d + "/photo_*[0-9].png")):
    size = Image.open(original).size
    for reduced in (original[:-4] + "_half", original[:-4] + "_quarter"):
        image = Image.open(reduced + ".png").convert("RGB")
        for name, f in filters.items():
            image.resize(size, f).save(f"{reduced}_{name}.png")
zone = Image.open(d + "/zone.png").convert("RGB")
for name, f in filters.items():
    for k in (2, 4, 8):
        zone.resize((zone.size[0] // k, zone.size[1] // k), f).save(f"{d}/zone_{name}_{k}.png")
PY
./build-bench/bench_quality score "$dir" pil_bicubic pil_lanczos

echo
echo "Speed (load average before: $(cut -d' ' -f1-3 /proc/loadavg)) ..."
times=build-bench/smooth_times.txt
./build-bench/bench_smooth "$runs" >"$times"
"$python" - "$times" "$runs" <<'PY'
import statistics, sys, time
from PIL import Image
times = {}
for line in open(sys.argv[1]):
    case, method, column, ms = line.split()
    times[(case, method, column)] = float(ms)
runs = int(sys.argv[2])
cases = {"1920x1080_x2": (3840, 2160), "1920x1080_x8": (15360, 8640), "1920x1080_x1/2": (960, 540),
         "1920x1080_x1/8": (240, 135)}
source = Image.effect_noise((1920, 1080), 64).convert("RGB")
for case, size in cases.items():
    for method, f in (("bicubic", Image.BICUBIC), ("lanczos3", Image.LANCZOS)):
        samples = []
        for _ in range(max(3, runs // 2)):
            start = time.perf_counter()
            source.resize(size, f)
            samples.append((time.perf_counter() - start) * 1000)
        times[(case, method + "_pillow", "1t")] = statistics.median(samples)
print("Medians in ms. 1t: one thread; all: all cores; all b1: all cores with one busy process.")
print("vs: their time / ours (above 1: ours faster). OpenCV at its default threads for all.")
header = ["case", "method", "ours 1t", "pillow 1t", "vs", "cv 1t", "vs", "ours all", "cv all", "vs",
          "ours all b1", "cv all b1", "vs"]
rows = []
def f(v): return "-" if v is None else (f"{v:.2f}" if v < 100 else f"{v:.0f}")
def r(a, b): return "-" if a is None or b is None else f"{a / b:.2f}"
for case in cases:
    for method in ("bicubic", "lanczos3"):
        g = lambda m, c: times.get((case, m, c))
        o1, p1, c1 = g(method, "1t"), g(method + "_pillow", "1t"), g(method + "_opencv", "1t")
        oa, ca = g(method, "all"), g(method + "_opencv", "all")
        ob, cb = g(method, "all_b1"), g(method + "_opencv", "all_b1")
        rows.append([case, method, f(o1), f(p1), r(p1, o1), f(c1), r(c1, o1), f(oa), f(ca), r(ca, oa), f(ob), f(cb), r(cb, ob)])
widths = [max(len(str(x[i])) for x in rows + [header]) for i in range(len(header))]
for row in [header, ["-" * w for w in widths]] + rows:
    print("  ".join(str(v).ljust(w) if i < 2 else str(v).rjust(w) for i, (v, w) in enumerate(zip(row, widths))))
PY
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
