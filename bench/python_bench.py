#!/usr/bin/python3
"""imgscale.resize from Python against cv2.resize and Pillow's Image.resize.

speed: a 1920 x 1080 photo-like RGB array enlarged to 3840 x 2160 and reduced
to 960 x 540, bicubic and Lanczos, on one thread and on all cores; the median
of R warm calls each, ours and theirs in turns, call overhead included
(imgscale.resize makes its new array; cv2.resize too; Pillow works on an
Image made once, its conversions left out, and has one thread only). Ratios
are theirs / ours: above 1, ours is faster. With --busy K, K other processes
spin meanwhile (the busy column), as other work shares the machine.
OpenCV's Lanczos is LANCZOS4 (8 taps), ours and Pillow's 6 taps.

overhead: a 64 x 64 picture to 128 x 128 through imgscale.resize against the
method alone (the catalogue entry on an image, its target created, timed in
C++ by bench_library) and through the library's C++ call, one thread.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py BUILD_DIR [--runs 15] [--busy 7]

cv2 is Debian's python3-opencv (IMGSCALE_WITH_OPENCV=1 bash scripts/setup.sh);
without it its columns read "-".
"""
import argparse
import multiprocessing
import os
import statistics
import subprocess
import sys
import time

import numpy
from PIL import Image

try:
    import cv2
except ImportError:
    cv2 = None


def photo(height, width, seed=1):
    rng = numpy.random.default_rng(seed)
    coarse = rng.integers(0, 256, size=(height // 40 + 2, width // 40 + 2, 3)).astype(numpy.uint8)
    smooth = numpy.asarray(Image.fromarray(coarse).resize((width, height), Image.BICUBIC))
    grain = rng.integers(-12, 13, size=(height, width, 3))
    return numpy.clip(smooth.astype(int) + grain, 0, 255).astype(numpy.uint8)


def spin(stop):
    while not stop.is_set():
        pass


def median_times(calls, runs):
    """{name: median seconds} of the calls, run in turns so that all see the same machine."""
    times = {name: [] for name in calls}
    for call in calls.values():
        call()
    for _ in range(runs):
        for name, call in calls.items():
            start = time.perf_counter()
            call()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


def speed_table(imgscale, runs, busy):
    source = photo(1080, 1920)
    image = Image.fromarray(source)
    cores = os.cpu_count()
    stop = multiprocessing.Event()
    spinners = [multiprocessing.Process(target=spin, args=(stop,)) for _ in range(busy)]
    for spinner in spinners:
        spinner.start()
    rows = []
    try:
        for target in ((3840, 2160), (960, 540)):
            for ours, theirs_cv, theirs_pil in (("bicubic", "INTER_CUBIC", Image.BICUBIC),
                                                ("lanczos3", "INTER_LANCZOS4", Image.LANCZOS)):
                for threads in (1, 0):
                    calls = {"ours": lambda: imgscale.resize(source, size=target, method=ours, threads=threads),
                             "pillow": lambda: image.resize(target, theirs_pil)}
                    if cv2 is not None:
                        cv2.setNumThreads(1 if threads == 1 else cores)
                        interpolation = getattr(cv2, theirs_cv)
                        calls["cv2"] = lambda: cv2.resize(source, target, interpolation=interpolation)
                    medians = median_times(calls, runs)
                    rows.append((f"{target[0]}x{target[1]}", ours, "1" if threads == 1 else f"all ({cores})",
                                 medians["ours"], medians.get("cv2"), medians["pillow"]))
    finally:
        stop.set()
        for spinner in spinners:
            spinner.join()
    return rows


def overhead(imgscale, build_dir, runs):
    rows = []
    small = photo(64, 64)
    for method in ("bicubic", "lanczos3"):
        measured = subprocess.run([os.path.join(build_dir, "bench_library"), "64x64", "128x128", method,
                                   str(runs), "1"], capture_output=True, text=True, check=True).stdout.split()
        kernel, library = float(measured[1]) / 1e3, float(measured[3]) / 1e3
        python = median_times({"python": lambda: imgscale.resize(small, size=(128, 128), method=method,
                                                                 threads=1)}, runs)["python"] * 1e6
        rows.append((method, kernel, library, python))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--busy", type=int, default=0)
    options = parser.parse_args()
    sys.path.insert(0, os.path.join(options.build_dir, "python"))
    import imgscale

    print(f"load average before: {open('/proc/loadavg').read().split()[:3]}, busy processes: {options.busy}")
    fmt = lambda seconds: "-" if seconds is None else f"{seconds * 1e3:.2f}"
    ratio = lambda theirs, ours: "-" if theirs is None else f"{theirs / ours:.2f}"
    print("| target | method | threads | imgscale ms | cv2 ms | Pillow ms | cv2 / ours | Pillow / ours |")
    print("|---|---|---|---|---|---|---|---|")
    for target, method, threads, ours, cv, pil in speed_table(imgscale, options.runs, options.busy):
        print(f"| {target} | {method} | {threads} | {fmt(ours)} | {fmt(cv)} | {fmt(pil)} | {ratio(cv, ours)} | "
              f"{ratio(pil, ours)} |")
    print()
    print("| 64x64 to 128x128, one thread | method alone us | imgscale::Resize us | imgscale.resize us | "
          "Python call over the method us |")
    print("|---|---|---|---|---|")
    for method, kernel, library, python in overhead(imgscale, options.build_dir, 2001):
        print(f"| {method} | {kernel:.1f} | {library:.1f} | {python:.1f} | {python - kernel:.1f} |")
    print(f"load average after: {open('/proc/loadavg').read().split()[:3]}")


if __name__ == "__main__":
    main()
