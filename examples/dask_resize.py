#!/usr/bin/python3
"""Resizes every picture of a folder with Dask, one task per file.

Each task reads its picture (Pillow), resizes it with imgscale.resize and
writes the result as PNG atomically: into a temporary file in the target
folder, renamed over the target name once complete, so that a reader never
sees a partial file and a failed task leaves none. Without --scheduler the
work runs on a local cluster of worker processes on this machine; with the
address of a running scheduler (tcp://host:8786) it runs on that cluster,
whose workers need imgscale, Pillow and this file importable, and both
folders on storage they share.

    python3 examples/dask_resize.py PICTURES OUT --scale 2 [--method bicubic]
        [--workers 4] [--scheduler tcp://host:8786]
"""
import argparse
import os
import sys
import tempfile

import numpy
from PIL import Image

import imgscale

PICTURE_SUFFIXES = (".png", ".jpg", ".jpeg", ".bmp", ".tif", ".tiff", ".webp", ".gif")
# The process's umask, read once (setting it is the only way to read it):
# the results get the modes a file the process creates would get, not the
# owner-only mode of the temporary file.
UMASK = os.umask(0o022)
os.umask(UMASK)


def resize_file(source, target, size=None, scale=None, method="lanczos3", threads=1):
    """One task: `source` resized by imgscale.resize, written to `target` as
    PNG through a temporary file and a rename. Returns `target`."""
    with Image.open(source) as picture:
        pixels = numpy.asarray(picture.convert("RGB"))
    result = imgscale.resize(pixels, size=size, scale=scale, method=method, threads=threads)
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(target)), prefix=".", suffix=".part")
    try:
        with os.fdopen(handle, "wb") as out:
            Image.fromarray(result).save(out, format="PNG")
            out.flush()
            os.fsync(out.fileno())
        os.chmod(temporary, 0o666 & ~UMASK)
        os.replace(temporary, target)
    except BaseException:
        os.unlink(temporary)
        raise
    return target


def resize_folder(client, source_folder, target_folder, timeout=None, **options):
    """Submits one resize_file task per picture of `source_folder` to the Dask
    `client` and waits for all of them (at most `timeout` seconds); returns
    the written files. Each target is named after its source, with .png."""
    names = sorted(name for name in os.listdir(source_folder) if name.lower().endswith(PICTURE_SUFFIXES))
    os.makedirs(target_folder, exist_ok=True)
    futures = [client.submit(resize_file, os.path.join(source_folder, name),
                             os.path.join(target_folder, os.path.splitext(name)[0] + ".png"), pure=False, **options)
               for name in names]
    return client.gather(futures, errors="raise") if timeout is None else \
        [future.result(timeout=timeout) for future in futures]


def main(arguments):
    from dask.distributed import Client, LocalCluster

    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("source")
    parser.add_argument("target")
    sizes = parser.add_mutually_exclusive_group(required=True)
    sizes.add_argument("--scale", type=float)
    sizes.add_argument("--size", help="WIDTHxHEIGHT")
    parser.add_argument("--method", default="lanczos3", choices=list(imgscale.methods()))
    parser.add_argument("--workers", type=int, default=os.cpu_count(), help="local worker processes")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler (default: a local cluster)")
    options = parser.parse_args(arguments)
    size = tuple(int(side) for side in options.size.split("x")) if options.size else None
    if options.scheduler:
        client = Client(options.scheduler)
    else:
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address=None)
        client = Client(cluster)
    with client:
        written = resize_folder(client, options.source, options.target, size=size, scale=options.scale,
                                method=options.method)
    print(f"{len(written)} pictures written to {options.target}")


if __name__ == "__main__":
    main(sys.argv[1:])
