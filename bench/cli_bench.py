#!/usr/bin/python3
"""imgscale-cli from the outside: a batch against Pillow, and peak memory.

batch: makes N photo-like JPEGs (smooth colour fields with grain, 90 %
quality), then halves each one to a JPEG of quality 90 with bilinear
resampling:

  imgscale-cli resize *.jpg --output-dir OUT --step -10     (no other option)
  imgscale-cli ... --jobs 1                                 (one at a time)
  Pillow: Image.resize(BILINEAR) + save(quality=90) in a ProcessPoolExecutor
          of os.cpu_count() workers

and prints the median wall time of R runs and the peak memory: the largest
sum of the resident sizes of the whole process tree, sampled every 5 ms (for
imgscale-cli, one process, also its own peak from the kernel). With --busy K,
K other processes spin on the machine meanwhile.

memory: the peak resident size (the kernel's) of `imgscale-cli resize` of one
photo-like JPEG (12 MP by default) to twice its size, written as PNG and as
BMP, on all cores and on one thread; the PNG's peak over the BMP's.

    /usr/bin/python3 bench/cli_bench.py batch BUILD_DIR [--photos 40] [--size 3000x2000] [--runs 5] [--busy 0]
    /usr/bin/python3 bench/cli_bench.py memory BUILD_DIR [--size 4000x3000] [--runs 3] [--busy 0]

Pillow is Debian's python3-pil, hence Debian's own /usr/bin/python3.
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from PIL import Image, ImageFilter


def make_photo(path, width, height, seed):
    """Smooth colour fields, blurred noise at two scales and fine grain: compresses like a photo."""
    layers = []
    for channel in range(3):
        coarse = Image.effect_noise((max(width // 64, 1), max(height // 64, 1)), 80 + 10 * channel)
        coarse = coarse.resize((width, height), Image.BICUBIC)
        grain = Image.effect_noise((width, height), 12).filter(ImageFilter.GaussianBlur(0.6))
        layers.append(Image.blend(coarse, grain, 0.25))
    picture = Image.merge("RGB", layers)
    picture = picture.rotate(seed * 9, resample=Image.BILINEAR, expand=False)
    picture.save(path, quality=90)


def tree_rss(root):
    """The resident bytes of `root` and all its descendants."""
    children = {}
    rss = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
            rss[int(entry)] = int(fields[21]) * os.sysconf("SC_PAGE_SIZE")
        except (OSError, IndexError, ValueError):
            pass
    total, stack = 0, [root]
    while stack:
        pid = stack.pop()
        total += rss.get(pid, 0)
        stack.extend(children.get(pid, []))
    return total


def measure(command):
    """(seconds, peak tree bytes, peak bytes of the process itself) of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], tree_rss(process.pid))
            time.sleep(0.005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    done.set()
    sampler.join()
    error = process.stderr.read().decode()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed ({process.returncode}): {error}")
    return seconds, peak[0], usage.ru_maxrss * 1024


def pillow_one(job):
    source, target = job
    with Image.open(source) as picture:
        picture.load()
        half = picture.resize((picture.width // 2, picture.height // 2), Image.BILINEAR)
    half.save(target, quality=90)


def pillow_batch(sources, folder):
    with concurrent.futures.ProcessPoolExecutor(max_workers=os.cpu_count()) as pool:
        jobs = [(s, os.path.join(folder, os.path.basename(s))) for s in sources]
        list(pool.map(pillow_one, jobs))


def with_spinners(count, body):
    """Runs body() while `count` other processes spin."""
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]
    try:
        return body()
    finally:
        for spinner in spinners:
            spinner.kill()
            spinner.wait()


def batch(arguments, cli, work):
    width, height = (int(v) for v in arguments.size.split("x"))
    sources = []
    for i in range(arguments.photos):
        sources.append(os.path.join(work, f"photo{i:03d}.jpg"))
        make_photo(sources[-1], width, height, i)
    listing = os.path.join(work, "list.txt")
    with open(listing, "w") as text:
        text.write("".join(s + "\n" for s in sources))
    out = os.path.join(work, "out")
    cases = {
        "imgscale-cli (no options)": [cli, "resize", *sources, "--output-dir", out, "--step", "-10"],
        "imgscale-cli --jobs 1": [cli, "resize", *sources, "--output-dir", out, "--step", "-10", "--jobs", "1"],
        "Pillow, process pool": [sys.executable, os.path.abspath(__file__), "pillow", listing, out],
    }

    def run_all():
        results = {name: [] for name in cases}
        for _ in range(arguments.runs):  # in turns, so a change in load falls on all
            for name, command in cases.items():
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                results[name].append(measure(command))
        return results

    results = with_spinners(arguments.busy, run_all)
    print(f"{arguments.photos} photos of {width}x{height} (JPEG q90) halved to JPEG q90, bilinear; "
          f"{os.cpu_count()} cores, {arguments.busy} busy; medians of {arguments.runs} runs")
    print(f"{'case':28s}  {'seconds':>8s}  {'peak MB (tree)':>14s}  {'peak MB (own)':>13s}")
    pillow = statistics.median(r[0] for r in results["Pillow, process pool"])
    for name, runs in results.items():
        seconds = statistics.median(r[0] for r in runs)
        tree = max(r[1] for r in runs) / 1e6
        # The pool's own process is not where Pillow's pictures are.
        own = "-" if name.startswith("Pillow") else f"{max(r[2] for r in runs) / 1e6:.0f}"
        print(f"{name:28s}  {seconds:8.3f}  {tree:14.0f}  {own:>13s}   Pillow / this {pillow / seconds:.2f}")


def memory(arguments, cli, work):
    width, height = (int(v) for v in arguments.size.split("x"))
    source = os.path.join(work, "photo.jpg")
    make_photo(source, width, height, 1)

    def run_all():
        peaks = {}
        for threads in ("0", "1"):
            for kind in ("png", "bmp"):
                command = [cli, "resize", source, os.path.join(work, "out." + kind), "--step", "10",
                           "--threads", threads]
                peaks[(threads, kind)] = statistics.median(measure(command)[2] for _ in range(arguments.runs))
        return peaks

    peaks = with_spinners(arguments.busy, run_all)
    print(f"{width}x{height} photo (JPEG) to {2 * width}x{2 * height}; peak resident MB (medians of "
          f"{arguments.runs}), {arguments.busy} busy")
    print(f"{'threads':10s}  {'PNG':>6s}  {'BMP':>6s}  {'PNG / BMP':>9s}")
    for threads, label in (("0", "all cores"), ("1", "1")):
        png, bmp = peaks[(threads, "png")], peaks[(threads, "bmp")]
        print(f"{label:10s}  {png / 1e6:6.0f}  {bmp / 1e6:6.0f}  {png / bmp:9.2f}")


def main():
    if sys.argv[1:2] == ["pillow"]:
        listing, folder = sys.argv[2:4]
        pillow_batch(open(listing).read().split("\n")[:-1], folder)
        return
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    batch_options = commands.add_parser("batch")
    batch_options.add_argument("--photos", type=int, default=40)
    batch_options.add_argument("--size", default="3000x2000")
    memory_options = commands.add_parser("memory")
    memory_options.add_argument("--size", default="4000x3000")
    for options, runs in ((batch_options, 5), (memory_options, 3)):
        options.add_argument("build")
        options.add_argument("--runs", type=int, default=runs)
        options.add_argument("--busy", type=int, default=0)
    arguments = parser.parse_args()
    cli = os.path.join(os.path.abspath(arguments.build), "imgscale-cli")
    work = tempfile.mkdtemp(prefix="imgscale-cli-bench-")
    try:
        (batch if arguments.command == "batch" else memory)(arguments, cli, work)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
