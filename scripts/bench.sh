#!/usr/bin/env bash
# Builds and runs the resize benchmark in a Release build (build-bench) and
# prints two tables: our three methods beside a one-thread memcpy of the
# output and beside OpenCV's cv::resize (installed here for the comparison
# only); then the whole call on all cores against OpenCV at its default
# threads on a quiet machine and with 1 and half the cores kept busy by
# other processes, with the first call of a fresh process.
#
#   scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_filter=x2]
#
# FIRST_CALLS (default 7) sets how many fresh processes time their first call
# per case and method; 0 skips them.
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
echo "Running (load average before: $(cut -d' ' -f1-3 /proc/loadavg)) ..."
./build-bench/bench_resize --benchmark_out="$json" --benchmark_out_format=json "$@" >build-bench/resize.log

# The first call of a fresh process, several processes per case and method.
first=build-bench/first_calls.txt
: >"$first"
for case in 1920x1080_x2 1920x1080_x8 1920x1080_x1/2 1920x1080_x1/8 4000x3000_x2; do
  for method in nearest halftone bilinear; do
    for _ in $(seq "${FIRST_CALLS:-7}"); do
      echo "$case $method $(./build-bench/bench_resize --first-call "$case" "$method")" >>"$first"
    done
  done
done
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$json" "$first" <<'PY'
import json, statistics, sys
from collections import defaultdict

runs = json.load(open(sys.argv[1]))["benchmarks"]
ms = {}
load = {}
for r in runs:
    name = r["name"].split("/min_time")[0]
    if name.startswith("load/"):
        load[name] = (r["ours_ms"], r["cv_ms"])
    else:
        ms[name] = r["ms"]
firsts = defaultdict(list)
for line in open(sys.argv[2]):
    case, method, value = line.split()
    firsts[(case, method)].append(float(value))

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
def table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(str(v).rjust(w) if i > 1 else str(v).ljust(w) for i, (v, w) in enumerate(zip(r, widths)))
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))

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
        cd = load.get(f"load/0/{method}/{case}", (None, None))[1]
        rows.append([case, method, fmt(cpy), fmt(k1), ratio(k1, cpy), fmt(c1), fmt(ka), fmt(w1), fmt(wa),
                     ratio(wa, cpy), fmt(cd), ratio(cd, wa), fmt(get(f"create/all/{case}"))])
    src = get(f"memcpy/source/{case}")
    if src is not None:
        rows.append([case, "(memcpy of the source)", fmt(src)] + [""] * (len(header) - 3))
table(header, rows)

busy = sorted({int(name.split("/")[1]) for name in load})
if busy:
    print()
    print("Whole call on all cores (ours) against cv::resize at its default threads (cv), in turns call by call,")
    print("with N other processes spinning (busy N); medians in ms. vs cv = cv / ours (above 1: ours faster);")
    print("x quiet = ours busy / ours busy 0. first = first call of a fresh process (median), x = first / busy 0.")
    header = ["case", "method"]
    for k in busy:
        header += [f"ours b{k}", f"cv b{k}", "vs cv"] + (["x quiet"] if k else [])
    header += ["first", "x"]
    rows = []
    for case in cases:
        for method in ("nearest", "halftone", "bilinear"):
            row = [case, method]
            quiet = load.get(f"load/{busy[0]}/{method}/{case}", (None, None))[0]
            for k in busy:
                ours, cv = load.get(f"load/{k}/{method}/{case}", (None, None))
                row += [fmt(ours), fmt(cv), ratio(cv, ours)] + ([ratio(ours, quiet)] if k else [])
            f = firsts.get((case, method))
            first = statistics.median(f) if f else None
            rows.append(row + [fmt(first), ratio(first, quiet)])
    table(header, rows)
PY
