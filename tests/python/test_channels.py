"""Grey, grey and alpha, and RGBA arrays against imgscale-cli on PNG files of
the same channels, on views of every layout."""
import numpy
import pytest

import imgscale
from conftest import picture, with_alpha

METHODS = list(imgscale.methods())
# (source height, width) -> target (width, height): enlarging, reducing by
# more than 2, mixed, and a single pixel.
SIZES = [((23, 37), (80, 51)), ((41, 60), (13, 9)), ((30, 17), (50, 11)), ((1, 1), (3, 2))]


def grey(height, width, seed=1):
    return numpy.ascontiguousarray(picture(height, width, seed)[:, :, 1])


def opaque(height, width, seed=1):
    rgba = with_alpha(height, width, seed)
    rgba[:, :, 3] = 255
    return rgba


# name -> (array maker, Pillow mode the CLI writes)
KINDS = {
    "grey": (grey, "L"),
    "grey and alpha": (lambda h, w, seed: with_alpha(h, w, seed, channels=2), "LA"),
    "rgba": (with_alpha, "RGBA"),
}


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("shape,size", SIZES)
@pytest.mark.parametrize("kind", KINDS)
def test_bytes_equal_the_clis_png_of_the_same_channels(cli_resize_png, kind, method, shape, size):
    make, mode = KINDS[kind]
    array = make(*shape, seed=shape[0] + shape[1])
    ours = imgscale.resize(array, size=size, method=method)
    assert ours.shape == (size[1], size[0]) + array.shape[2:] and ours.flags.c_contiguous
    theirs, written = cli_resize_png(array, method, "--size", f"{size[0]}x{size[1]}")
    # The CLI kept the picture's channels: the comparison is of the same path.
    assert written == mode
    numpy.testing.assert_array_equal(ours, theirs)


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("shape,size", SIZES[:3])
def test_opaque_rgba_is_the_clis_rgb_with_alpha_255(cli_resize_png, method, shape, size):
    # imgscale-cli reads an RGBA PNG whose alpha is 255 everywhere as an RGB
    # picture and writes RGB; the library does the same with the colour and
    # gives the alpha back as 255.
    rgba = opaque(*shape, seed=shape[0])
    ours = imgscale.resize(rgba, size=size, method=method)
    theirs, written = cli_resize_png(rgba, method, "--size", f"{size[0]}x{size[1]}")
    assert written == "RGB"
    numpy.testing.assert_array_equal(ours[:, :, :3], theirs)
    assert (ours[:, :, 3] == 255).all()
    numpy.testing.assert_array_equal(ours[:, :, :3], imgscale.resize(rgba[:, :, :3], size=size, method=method))
    # One pixel short of opaque: alpha is resampled, and the CLI keeps it too.
    rgba[-1, -1, 3] = 254
    theirs, written = cli_resize_png(rgba, method, "--size", f"{size[0]}x{size[1]}")
    assert written == "RGBA"
    numpy.testing.assert_array_equal(imgscale.resize(rgba, size=size, method=method), theirs)


@pytest.mark.parametrize("method", METHODS)
def test_opaque_grey_and_alpha_is_grey_with_alpha_255(cli_resize_png, method):
    pair = with_alpha(19, 26, seed=4, channels=2)
    pair[:, :, 1] = 255
    ours = imgscale.resize(pair, size=(40, 7), method=method)
    theirs, written = cli_resize_png(pair, method, "--size", "40x7")
    assert written == "L"
    numpy.testing.assert_array_equal(ours[:, :, 0], theirs)
    assert (ours[:, :, 1] == 255).all()


@pytest.mark.parametrize("method", METHODS)
def test_grey_of_one_channel_is_grey(method):
    flat = grey(21, 34, seed=6)
    result = imgscale.resize(flat[:, :, None], size=(17, 40), method=method)
    assert result.shape == (40, 17, 1)
    numpy.testing.assert_array_equal(result[:, :, 0], imgscale.resize(flat, size=(17, 40), method=method))


@pytest.mark.parametrize("method", METHODS)
def test_rgba_read_as_bgra_gives_the_rgba_result_with_colour_swapped(method):
    rgba = with_alpha(31, 26, seed=5)
    bgra = numpy.ascontiguousarray(rgba[:, :, [2, 1, 0, 3]])
    from_rgba = imgscale.resize(rgba, size=(57, 40), method=method, channels="rgb")
    from_bgra = imgscale.resize(bgra, size=(57, 40), method=method, channels="bgr")
    numpy.testing.assert_array_equal(from_bgra, from_rgba[:, :, [2, 1, 0, 3]])


def views():
    """(name, view, channels) of grey and RGBA pictures, each a layout other than C order."""
    flat = grey(40, 50, seed=3)
    rgba = with_alpha(40, 50, seed=3)
    padded = numpy.zeros((44, 56, 6), numpy.uint8)
    padded[2:42, 3:53, 1:5] = rgba
    return [
        ("grey crop", flat[5:31, 7:44], "rgb"),
        ("grey flipped both ways", flat[::-1, ::-1], "rgb"),
        ("grey every other pixel", flat[::2, ::3], "rgb"),
        ("grey fortran order", numpy.asfortranarray(flat), "rgb"),
        ("grey the green of rgb", picture(40, 50, seed=3)[:, :, 1], "rgb"),
        ("grey one row repeated", numpy.broadcast_to(flat[:1], flat.shape), "rgb"),
        ("grey read only", numpy.frombuffer(flat.tobytes(), numpy.uint8).reshape(flat.shape), "rgb"),
        ("grey and alpha of rgba", rgba[:, :, 2:], "rgb"),
        ("rgba crop", rgba[5:31, 7:44], "rgb"),
        ("rgba flipped both ways", rgba[::-1, ::-1], "rgb"),
        ("rgba every other pixel", rgba[::2, ::3], "bgr"),
        ("rgba fortran order", numpy.asfortranarray(rgba), "rgb"),
        ("rgba four channels of six", padded[2:42, 3:53, 1:5], "rgb"),
        ("bgra four channels of six", padded[2:42, 3:53, 1:5], "bgr"),
        ("rgba one column repeated", numpy.broadcast_to(rgba[:, :1], rgba.shape), "rgb"),
        ("opaque rgba crop", opaque(40, 50, seed=8)[3:, 2:-1], "rgb"),
        ("opaque rgba flipped", opaque(40, 50, seed=8)[::-1], "bgr"),
    ]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("name,view,channels", views(), ids=[v[0] for v in views()])
def test_a_view_gives_the_bytes_of_its_contiguous_copy(method, name, view, channels):
    assert not view.flags.c_contiguous or not view.flags.writeable, name
    expected = imgscale.resize(numpy.ascontiguousarray(view), size=(33, 29), method=method, channels=channels)
    numpy.testing.assert_array_equal(imgscale.resize(view, size=(33, 29), method=method, channels=channels), expected)


@pytest.mark.parametrize("method", ["nearest", "lanczos3"])
@pytest.mark.parametrize("channels,opaque_alpha", [(1, False), (2, False), (4, False), (4, True), (2, True)])
def test_packed_rows_agree_with_the_pixel_by_pixel_copy(method, channels, opaque_alpha):
    # Packed rows are copied whole (memcpy, or vectors that swap the colour
    # and drop or set an opaque alpha), other layouts pixel by pixel: widths
    # around every vector length (16 to 64 pixels) with their tails, both
    # ways through the copies.
    for width in (1, 2, 3, 5, 15, 16, 17, 31, 33, 63, 64, 65, 129):
        array = with_alpha(3, width, seed=width, channels=max(channels, 2))
        if channels == 1:
            array = numpy.ascontiguousarray(array[:, :, 0])
        if opaque_alpha:
            array[:, :, -1] = 255
        spread = numpy.zeros(array.shape[:2] + (channels + 2,), numpy.uint8)
        spread[:, :, 1:channels + 1] = array.reshape(array.shape[:2] + (channels,))
        view = spread[:, :, 1:channels + 1].reshape(array.shape) if channels > 1 else spread[:, :, 1]
        for order in ("rgb", "bgr"):
            for size in ((width, 3), (2 * width + 1, 4)):
                packed = imgscale.resize(array, size=size, method=method, channels=order)
                numpy.testing.assert_array_equal(packed, imgscale.resize(view, size=size, method=method,
                                                                         channels=order), str(width))
                if method == "nearest" and size == (width, 3):
                    numpy.testing.assert_array_equal(packed, array, str(width))


def test_thread_count_does_not_change_the_bytes():
    rgba = with_alpha(300, 400, seed=9)
    results = [imgscale.resize(rgba, size=(733, 517), threads=threads) for threads in (1, 3, 0)]
    for result in results[1:]:
        numpy.testing.assert_array_equal(result, results[0])
