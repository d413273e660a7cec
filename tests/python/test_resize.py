"""imgscale.resize against imgscale-cli, on views of every layout, and its refusals."""
import subprocess
import sys
import textwrap
import threading
import time

import numpy
import pytest

import imgscale
from conftest import picture, run_cli, write_bmp

METHODS = list(imgscale.methods())
# (source height, width) -> target (width, height): enlarging, reducing by
# more than 2 (the smooth methods' vertical-first order), and mixed.
SIZES = [((23, 37), (80, 51)), ((41, 60), (13, 9)), ((30, 17), (50, 11)), ((1, 1), (3, 2))]


def test_catalogue_lists_the_cli_methods_with_a_purpose():
    methods = imgscale.methods()
    # The catalogue's first five; methods added later follow them.
    assert list(methods)[:5] == ["nearest", "halftone", "bilinear", "bicubic", "lanczos3"]
    assert all(len(purpose) > 20 for purpose in methods.values())
    usage = run_cli("resize", "in.bmp", "out.bmp", "--method", "no-such-method").stderr
    for name in methods:
        assert name in usage


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("shape,size", SIZES)
def test_bytes_equal_the_cli(cli_resize, method, shape, size):
    rgb = picture(*shape, seed=shape[0])
    ours = imgscale.resize(rgb, size=size, method=method)
    assert ours.dtype == numpy.uint8 and ours.shape == (size[1], size[0], 3) and ours.flags.c_contiguous
    numpy.testing.assert_array_equal(ours, cli_resize(rgb, method, "--size", f"{size[0]}x{size[1]}"))


@pytest.mark.parametrize("scale", [0.37, 1.5, 2.0, numpy.float32(1.25), 3])
def test_scale_gives_the_cli_size_and_bytes(cli_resize, scale):
    rgb = picture(27, 45, seed=7)
    ours = imgscale.resize(rgb, scale=scale, method="bicubic")
    numpy.testing.assert_array_equal(ours, cli_resize(rgb, "bicubic", "--scale", str(scale)))


def views():
    """(name, view, channels) of one picture, each a layout other than C order."""
    base = picture(40, 50, seed=3)
    padded = numpy.zeros((44, 56, 4), numpy.uint8)
    padded[2:42, 3:53, :3] = base
    return [
        ("crop", base[5:31, 7:44], "rgb"),
        ("flipped both ways", base[::-1, ::-1], "rgb"),
        ("every other pixel", base[::2, ::3], "rgb"),
        ("fortran order", numpy.asfortranarray(base), "rgb"),
        ("three channels of four", padded[2:42, 3:53, :3], "rgb"),
        ("reversed channels read as bgr", base[:, :, ::-1], "bgr"),
        ("one row repeated (zero row stride)", numpy.broadcast_to(base[:1], base.shape), "rgb"),
        ("one column repeated (zero pixel stride)", numpy.broadcast_to(base[:, :1], base.shape), "rgb"),
        ("read only", numpy.frombuffer(base.tobytes(), numpy.uint8).reshape(base.shape), "rgb"),
    ]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name,view,channels", views(), ids=[v[0] for v in views()])
def test_a_view_gives_the_bytes_of_its_contiguous_copy(method, name, view, channels):
    assert not view.flags.c_contiguous or not view.flags.writeable, name
    expected = imgscale.resize(numpy.ascontiguousarray(view), size=(33, 29), method=method, channels=channels)
    numpy.testing.assert_array_equal(imgscale.resize(view, size=(33, 29), method=method, channels=channels), expected)


@pytest.mark.parametrize("method", METHODS)
def test_bgr_result_is_the_rgb_result_with_channels_swapped(method):
    rgb = picture(31, 26, seed=5)
    bgr = numpy.ascontiguousarray(rgb[:, :, ::-1])
    from_rgb = imgscale.resize(rgb, size=(57, 40), method=method, channels="rgb")
    from_bgr = imgscale.resize(bgr, size=(57, 40), method=method, channels="bgr")
    numpy.testing.assert_array_equal(from_bgr, from_rgb[:, :, ::-1])


def test_numpy_scalars_serve_as_sizes_and_thread_counts():
    rgb = picture(20, 30)
    height, width = numpy.array(rgb.shape[:2]) * 2
    result = imgscale.resize(rgb, size=(width, height), threads=numpy.int32(2))
    numpy.testing.assert_array_equal(result, imgscale.resize(rgb, size=(60, 40)))


def test_thread_count_does_not_change_the_bytes():
    rgb = picture(300, 400, seed=9)
    results = [imgscale.resize(rgb, size=(733, 517), threads=threads) for threads in (1, 3, 0)]
    for result in results[1:]:
        numpy.testing.assert_array_equal(result, results[0])


SMALL = picture(6, 8)
# "nearest, halftone, bilinear, bicubic or lanczos3", from the catalogue.
METHOD_WORDS = ", ".join(METHODS[:-1]) + " or " + METHODS[-1]
# (arguments, exception, message or its start).
ERRORS = [
    (([[1, 2, 3]],), dict(size=(2, 2)), TypeError, "resize needs a NumPy array of uint8, not list"),
    ((SMALL.astype(numpy.float32),), dict(size=(2, 2)), TypeError, "the array must hold uint8, not float32"),
    ((SMALL.astype(numpy.uint16),), dict(size=(2, 2)), TypeError, "the array must hold uint8, not uint16"),
    ((SMALL[:, :, :1].reshape(6, 8, 1, 1),), dict(size=(2, 2)), ValueError,
     "the array must be shaped (height, width) or (height, width, channels) with 1 (grey), 2 (grey, alpha), "
     "3 (RGB) or 4 (RGBA) channels, not (6, 8, 1, 1)"),
    ((numpy.zeros((6, 8, 5), numpy.uint8),), dict(size=(2, 2)), ValueError, "the array must be shaped"),
    ((numpy.zeros(8, numpy.uint8),), dict(size=(2, 2)), ValueError, "the array must be shaped"),
    ((numpy.zeros((0, 8, 3), numpy.uint8),), dict(size=(2, 2)), ValueError, "a 8x0 picture has no pixels"),
    # Pictures larger than a bitmap, as views of one pixel: refused before any memory is asked for.
    ((numpy.broadcast_to(SMALL[:1, :1], (40000, 30000, 3)),), dict(size=(2, 2)), ValueError,
     "a 30000x40000 picture is too large (3600000000 bytes, the limit is 2147483647)"),
    ((numpy.broadcast_to(SMALL[:1, :1], (1, 2 ** 31, 3)),), dict(size=(2, 2)), ValueError,
     "a 2147483648x1 picture is too large (a side of 2147483648 pixels; the limit is 2147483647 bytes)"),
    ((numpy.zeros((6, 8, 0), numpy.uint8),), dict(size=(2, 2)), ValueError, "the array must be shaped"),
    # Grey and RGBA go through the same checks as RGB.
    ((SMALL[:, :, 0],), dict(size=(2, 2), method="lanczos"), ValueError, "unknown method 'lanczos'"),
    ((numpy.zeros((6, 8, 4), numpy.uint8),), dict(size=(0, 2)), ValueError, "size needs two positive whole numbers"),
    ((numpy.zeros((6, 8, 2), numpy.uint8),), dict(size=(2, 2), channels="rgba"), ValueError,
     "channels must be 'rgb' or 'bgr', not 'rgba'"),
    ((numpy.zeros((0, 8), numpy.uint8),), dict(size=(2, 2)), ValueError, "a 8x0 picture has no pixels"),
    ((numpy.broadcast_to(SMALL[:1, :1, :1], (40000, 30000, 1)),), dict(size=(2, 2)), ValueError,
     "a 30000x40000 picture is too large (3600000000 bytes, the limit is 2147483647)"),
    # Four bytes a pixel: a row a 24-bit bitmap holds can still be too long, as imgscale-cli words it.
    ((numpy.zeros((1, 1, 4), numpy.uint8),), dict(size=(600000000, 1)), ValueError,
     "cannot resize to 600000000x1: too large (a row of 2400000000 bytes; the limit is 2147483647)"),
    ((SMALL,), dict(), ValueError, "give size=(width, height) or scale"),
    ((SMALL,), dict(size=(2, 2), scale=2.0), ValueError, "give only one of size and scale"),
    ((SMALL,), dict(size=(0, 5)), ValueError, "size needs two positive whole numbers (width, height), not (0, 5)"),
    ((SMALL,), dict(size=(5,)), TypeError, "size needs two positive whole numbers"),
    ((SMALL,), dict(size="5x5"), TypeError, "size needs two positive whole numbers"),
    ((SMALL,), dict(size=(2.5, 2)), TypeError, "size needs two positive whole numbers"),
    ((SMALL,), dict(size=(True, 2)), TypeError, "size needs two positive whole numbers"),
    ((SMALL,), dict(scale=0.0), ValueError, "scale must be a positive finite number, not 0"),
    ((SMALL,), dict(scale=float("nan")), ValueError, "scale must be a positive finite number, not nan"),
    ((SMALL,), dict(scale="2"), TypeError, "scale must be a number, not str"),
    ((SMALL,), dict(size=(2, 2), method=3), TypeError, "method must be a str, not int"),
    ((SMALL,), dict(size=(2, 2), channels="rgba"), ValueError, "channels must be 'rgb' or 'bgr', not 'rgba'"),
    ((SMALL,), dict(size=(2, 2), threads=1.0), TypeError, "threads must be an int, not float"),
    # The messages imgscale-cli gives for the same mistakes (see test_messages_are_the_clis).
    ((SMALL,), dict(size=(2, 2), method="lanczos"), ValueError,
     f"unknown method 'lanczos' (use {METHOD_WORDS})"),
    ((SMALL,), dict(size=(2, 2), threads=-1), ValueError, "threads must be 0 (all cores) or more"),
    ((SMALL,), dict(size=(2, 2), threads=1025), ValueError, "threads must be at most 1024"),
    ((SMALL,), dict(size=(50000, 20000)), ValueError,
     "cannot resize to 50000x20000: too large (3000000000 bytes, the limit is 2147483647)"),
    ((SMALL,), dict(size=(2 ** 40, 2)), ValueError,
     "cannot resize to 1099511627776x2: too large (a side of 1099511627776 pixels; the limit is 2147483647 bytes)"),
    ((SMALL,), dict(scale=1e9), ValueError, "cannot resize to 2147483647x2147483647: too large"),
]


@pytest.mark.parametrize("arguments,options,exception,message", ERRORS, ids=[e[3][:40] for e in ERRORS])
def test_errors(arguments, options, exception, message):
    with pytest.raises(exception) as raised:
        imgscale.resize(*arguments, **options)
    assert str(raised.value).startswith(message), str(raised.value)


@pytest.mark.parametrize("cli_options,options", [
    (["--method", "lanczos", "--size", "2x2"], dict(size=(2, 2), method="lanczos")),
    (["--threads", "-1", "--size", "2x2"], dict(size=(2, 2), threads=-1)),
    (["--threads", "1025", "--size", "2x2"], dict(size=(2, 2), threads=1025)),
    (["--size", "50000x20000"], dict(size=(50000, 20000))),
    (["--scale", "1e9"], dict(scale=1e9)),
])
def test_messages_are_the_clis(tmp_path, cli_options, options):
    write_bmp(tmp_path / "in.bmp", SMALL)
    cli = run_cli("resize", "in.bmp", "out.bmp", *cli_options, cwd=tmp_path)
    assert cli.returncode != 0
    with pytest.raises(ValueError) as raised:
        imgscale.resize(SMALL, **options)
    ours = str(raised.value)
    # The CLI names the file ("cannot resize 'in.bmp' to ...") and its options with "--".
    if ours.startswith("cannot resize to "):
        ours = ours[len("cannot resize "):]
    assert ours in cli.stderr.replace("--", "").replace("'in.bmp' ", ""), (ours, cli.stderr)


def test_a_row_too_long_is_refused_as_the_cli_refuses_it(tmp_path):
    from PIL import Image
    Image.fromarray(numpy.zeros((1, 1, 4), numpy.uint8), "RGBA").save(tmp_path / "in.png")
    cli = run_cli("resize", "in.png", "out.png", "--size", "600000000x1", cwd=tmp_path)
    assert cli.returncode != 0
    with pytest.raises(ValueError) as raised:
        imgscale.resize(numpy.zeros((1, 1, 4), numpy.uint8), size=(600000000, 1))
    assert str(raised.value).replace("resize to", "resize 'in.png' to") in cli.stderr, cli.stderr


def test_memory_that_cannot_be_had_raises_memory_error_and_the_interpreter_goes_on():
    # Under an address-space limit that leaves room for the array numpy makes
    # for the result but not for the library's copies: the library's own
    # allocation fails and comes back as MemoryError; then a small resize works.
    script = textwrap.dedent("""
        import resource, numpy, imgscale
        source = numpy.zeros((1000, 1000, 3), numpy.uint8)
        imgscale.resize(source, size=(8, 8), threads=1)
        size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (700 << 20), resource.RLIM_INFINITY))
        for width, height in ((12000, 12000), (20000, 20000)):
            try:
                imgscale.resize(source, size=(width, height), method="nearest", threads=1)
                print("made", width, height)
            except MemoryError as error:
                print("MemoryError", error)
        print(imgscale.resize(source, size=(4, 4), method="nearest", threads=1).shape)
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    # 12000 x 12000: numpy's 432 MB fits, the library's second 432 MB does not.
    assert lines[0] == "MemoryError cannot resize to 12000x12000: out of memory", lines
    # 20000 x 20000: numpy itself cannot make the 1.2 GB result.
    assert lines[1].startswith("MemoryError"), lines
    assert lines[2] == "(4, 4, 3)", lines


def test_gil_is_released_while_resizing():
    # One thread resizes a large picture on one core. This thread first waits
    # until that thread has spent 20 ms of its own processor time since it
    # was about to call (so it is inside the call: the Python around the
    # call costs microseconds), then resizes small pictures until the large
    # call has returned, counting those that finished while the other was
    # still inside. Were the GIL held through a call, this thread would run
    # again only once the large call had returned, and (switch interval of
    # a microsecond) give the GIL back within a few small calls for the other
    # to record its end. With the GIL released the count is in the thousands.
    large = picture(1500, 2000, seed=11)
    small = picture(16, 16, seed=12)
    entering = threading.Event()
    finished = []
    results = {}

    def resize_large():
        entering.set()
        results["large"] = imgscale.resize(large, size=(4000, 3000), method="lanczos3", threads=1)
        finished.append(True)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        worker = threading.Thread(target=resize_large)
        worker.start()
        assert entering.wait(60)
        clock = time.pthread_getcpuclockid(worker.ident)
        start = time.clock_gettime(clock)
        while not finished and time.clock_gettime(clock) - start < 0.02:
            pass
        during = 0
        while not finished:
            imgscale.resize(small, size=(32, 32), method="bicubic", threads=1)
            if not finished:
                during += 1
        worker.join(120)
    finally:
        sys.setswitchinterval(interval)
    assert results["large"].shape == (3000, 4000, 3)
    assert during >= 100, during


@pytest.mark.parametrize("method", ["nearest", "lanczos3"])
def test_packed_rows_agree_with_the_pixel_by_pixel_copy_at_every_vector_width(method):
    # Packed RGB rows are swapped to the library's BGR and back with vectors,
    # other layouts pixel by pixel: widths around every vector length (16 to
    # 64 pixels) with their tails, both ways through the copies.
    for width in (1, 2, 5, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 96, 129, 200):
        rgb = picture(3, width, seed=width)
        spread = numpy.zeros((3, width, 5), numpy.uint8)
        spread[:, :, 1:4] = rgb
        view = spread[:, :, 1:4]
        # Packed rows that start one byte past an aligned address.
        unaligned = numpy.frombuffer(b"\0" + rgb.tobytes(), numpy.uint8, rgb.size, 1).reshape(rgb.shape)
        for size in ((width, 3), (2 * width + 1, 4)):
            packed = imgscale.resize(rgb, size=size, method=method)
            numpy.testing.assert_array_equal(packed, imgscale.resize(view, size=size, method=method), str(width))
            numpy.testing.assert_array_equal(packed, imgscale.resize(unaligned, size=size, method=method))
            if method == "nearest" and size == (width, 3):
                numpy.testing.assert_array_equal(packed, rgb, str(width))


def test_every_function_has_a_docstring_and_the_stub_names_what_the_module_has():
    import ast
    import os
    assert imgscale.__doc__ and imgscale.__version__
    public = sorted(name for name in dir(imgscale) if not name.startswith("_") and callable(getattr(imgscale, name)))
    assert public == ["methods", "resize"]
    for name in public:
        assert getattr(imgscale, name).__doc__.startswith(name + "("), name
    stub_path = os.path.join(os.path.dirname(imgscale.__file__), "imgscale.pyi")
    stub = ast.parse(open(stub_path, encoding="utf-8").read())
    functions = {node.name: node for node in stub.body if isinstance(node, ast.FunctionDef)}
    assert sorted(functions) == public
    assert [a.arg for a in functions["resize"].args.kwonlyargs] == ["size", "scale", "method", "threads", "channels"]
    assert all(ast.get_docstring(node) for node in functions.values())


def test_concurrent_calls_on_all_cores_give_the_bytes_of_one_call():
    # Python threads share the library's thread pools: each call's bytes stay its own.
    sources = [picture(300 + 17 * i, 400 - 13 * i, seed=20 + i) for i in range(6)]
    jobs = [(source, method) for source in sources for method in METHODS]
    expected = [imgscale.resize(source, size=(257, 333), method=method, threads=1) for source, method in jobs]
    results = [None] * len(jobs)

    def work(first):
        for index in range(first, len(jobs), 4):
            source, method = jobs[index]
            results[index] = imgscale.resize(source, size=(257, 333), method=method, threads=(0, 3)[index % 2])

    workers = [threading.Thread(target=work, args=(first,)) for first in range(4)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(120)
    for index, (result, wanted) in enumerate(zip(results, expected)):
        numpy.testing.assert_array_equal(result, wanted, str(jobs[index][1]))
