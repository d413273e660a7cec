"""Shared fixtures of the Python tests: pictures made from a seed, BMP files
for imgscale-cli, and the CLI itself (IMGSCALE_CLI, set by ctest)."""
import os
import struct
import subprocess

import numpy
import pytest

CLI = os.environ.get("IMGSCALE_CLI", "")


def picture(height, width, seed=1):
    """An (height, width, 3) uint8 RGB picture of smooth gradients and noise,
    so that every method gives different bytes from every other."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    base = numpy.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1), (x + y) * 7 % 256], axis=-1)
    noise = rng.integers(0, 64, size=(height, width, 3))
    return ((base + noise) % 256).astype(numpy.uint8)


def write_bmp(path, rgb):
    """A top-down 24-bit BMP of an (H, W, 3) RGB array."""
    height, width, _ = rgb.shape
    stride = (width * 3 + 3) // 4 * 4
    rows = numpy.zeros((height, stride), numpy.uint8)
    rows[:, :width * 3] = rgb[:, :, ::-1].reshape(height, width * 3)
    header = struct.pack("<2sIHHI", b"BM", 54 + rows.size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height, 1, 24, 0, rows.size, 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + rows.tobytes())


def read_bmp(path):
    """The (H, W, 3) RGB array of a 24-bit BMP, either row order."""
    data = open(path, "rb").read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24, bits
    stride = (width * 3 + 3) // 4 * 4
    rows = numpy.frombuffer(data, numpy.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    bgr = rows[:, :width * 3].reshape(abs(height), width, 3)
    if height > 0:
        bgr = bgr[::-1]
    return numpy.ascontiguousarray(bgr[:, :, ::-1])


def run_cli(*arguments, cwd=None):
    assert CLI, "IMGSCALE_CLI names the built imgscale-cli"
    return subprocess.run([CLI, *arguments], capture_output=True, text=True, timeout=120, cwd=cwd)


@pytest.fixture
def cli_resize(tmp_path):
    """cli_resize(rgb, method, *size options) -> the CLI's result as an RGB array."""
    def resize(rgb, method, *size_options):
        source, target = tmp_path / "in.bmp", tmp_path / "out.bmp"
        write_bmp(source, rgb)
        done = run_cli("resize", str(source), str(target), "--method", method, *size_options)
        assert done.returncode == 0, done.stderr
        return read_bmp(target)
    return resize


def with_alpha(height, width, seed=1, channels=4):
    """An (height, width, channels) picture whose last channel is an alpha
    of every kind a method meets: clear (0), opaque (255) and partial areas,
    with noise, so premultiplying changes what the smooth methods give and
    the colour under clear pixels differs from its neighbours'."""
    colour = picture(height, width, seed)
    rng = numpy.random.default_rng(seed + 1000)
    y, x = numpy.mgrid[0:height, 0:width]
    alpha = numpy.where(x < width // 3, 0, numpy.where(y < height // 2, 255, rng.integers(0, 256, (height, width))))
    rows = [colour[:, :, 0]] if channels == 2 else [colour[:, :, c] for c in range(3)]
    return numpy.ascontiguousarray(numpy.stack(rows + [alpha.astype(numpy.uint8)], axis=-1))


# Pillow's modes of the arrays numpy.asarray gives for them.
PNG_MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}


@pytest.fixture
def cli_resize_png(tmp_path):
    """cli_resize_png(array, method, *size options) -> (the CLI's PNG result as
    an array, its Pillow mode), the array written as a PNG of its channels
    (grey (H, W), grey and alpha, RGB, RGBA) with Pillow."""
    from PIL import Image

    def resize(array, method, *size_options):
        source, target = tmp_path / "in.png", tmp_path / "out.png"
        channels = 1 if array.ndim == 2 else array.shape[2]
        Image.fromarray(array, PNG_MODES[channels]).save(source)
        done = run_cli("resize", str(source), str(target), "--method", method, *size_options)
        assert done.returncode == 0, done.stderr
        with Image.open(target) as written:
            return numpy.asarray(written), written.mode
    return resize
