#!/usr/bin/env bash
# Builds and runs the resize benchmark in a Release build (build-bench) and
# prints one table: our three methods beside a one-thread memcpy of the output
# and beside OpenCV's cv::resize (installed here for the comparison only).
#
#   scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_filter=x2]
#
# OpenMP runs with the runtime's own wait policy, as the tool does. On a busy
# machine, spinning idle threads can delay each parallel region by scheduler
# ticks; OMP_WAIT_POLICY=PASSIVE in the environment steadies the figures there.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! dpkg-query -W -f='${Status}' libopencv-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends libopencv-dev
fi

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
ninja -C build-bench bench_resize

json=build-bench/resize.json
echo "Running (OMP_WAIT_POLICY=${OMP_WAIT_POLICY:-default}, load average: $(cut -d' ' -f1-3 /proc/loadavg)) ..."
./build-bench/bench_resize --benchmark_out="$json" --benchmark_out_format=json "$@" >build-bench/resize.log

python3 - "$json" <<'PY'
import json, sys
from collections import defaultdict

runs = json.load(open(sys.argv[1]))["benchmarks"]
ms = {}
for r in runs:
    name = r["name"].split("/min_time")[0]
    ms[name] = r["ms"]

cases = []
for name in ms:
    if name.startswith("memcpy/output/"):
        cases.append(name[len("memcpy/output/"):])

def get(key):
    return ms.get(key)

def fmt(v):
    return "-" if v is None else (f"{v:.3f}" if v < 10 else f"{v:.1f}")

def ratio(a, b):
    return "-" if a is None or b is None else f"{a / b:.2f}"

print()
print("All times in ms per call. xcpy = time / one-thread memcpy of the output.")
print("kernel: target already created; whole: ResizeImage including creating the target.")
print("cv: cv::resize with a new output each call (1t: one thread, dflt: its default threads).")
print("vs cv: OpenCV default-thread time / our whole all-core time.")
header = ["case", "method", "memcpy", "kern 1t", "xcpy", "cv 1t", "kern all", "whole 1t", "whole all", "xcpy", "cv dflt", "vs cv", "create all"]
rows = []
for case in cases:
    cpy = get(f"memcpy/output/{case}")
    for method, cv in (("nearest", "opencv_nearest"), ("halftone", "opencv_halftone"), ("bilinear", "opencv_bilinear")):
        k1 = get(f"{method}/kernel/1t/{case}")
        ka = get(f"{method}/kernel/all/{case}")
        w1 = get(f"{method}/whole/1t/{case}")
        wa = get(f"{method}/whole/all/{case}")
        c1 = get(f"{cv}/new/1t/{case}")
        cd = get(f"{cv}/new/default/{case}")
        rows.append([case, method, fmt(cpy), fmt(k1), ratio(k1, cpy), fmt(c1), fmt(ka), fmt(w1), fmt(wa),
                     ratio(wa, cpy), fmt(cd), ratio(cd, wa), fmt(get(f"create/all/{case}"))])
    src = get(f"memcpy/source/{case}")
    if src is not None:
        rows.append([case, "(memcpy of the source)", fmt(src)] + [""] * (len(header) - 3))
widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
line = lambda r: "  ".join(str(v).rjust(w) if i > 1 else str(v).ljust(w) for i, (v, w) in enumerate(zip(r, widths)))
print(line(header))
print(line(["-" * w for w in widths]))
for r in rows:
    print(line(r))
PY
