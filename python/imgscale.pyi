"""imgscale's resampling methods on NumPy arrays (type stub)."""
from typing import Literal, Optional, SupportsIndex, Tuple

import numpy
import numpy.typing

__version__: str
abi_version: int

def resize(
    array: numpy.typing.NDArray[numpy.uint8],
    *,
    size: Optional[Tuple[SupportsIndex, SupportsIndex]] = None,
    scale: Optional[float] = None,
    method: str = "lanczos3",
    threads: SupportsIndex = 0,
    channels: Literal["rgb", "bgr"] = "rgb",
) -> numpy.typing.NDArray[numpy.uint8]:
    """A new C-contiguous uint8 array: `array` resampled to size=(width, height), or each side times `scale`.

    `array` is shaped (H, W) or (H, W, 1) grey, (H, W, 2) grey and alpha, (H, W, 3) RGB or (H, W, 4) RGBA
    (`channels` gives the colour's order, "bgr" for OpenCV's BGR and BGRA); the result keeps the shape's form.
    Give exactly one of size and scale. The bytes are imgscale-cli's for the same method and size, grey and
    alpha pictures resampled as it resamples such PNG files (colour premultiplied by alpha for the methods
    that mix pixels; an alpha of 255 everywhere resampled as an opaque picture and given back as 255).
    Raises TypeError, ValueError (imgscale-cli's messages), MemoryError, or
    RuntimeError when a method cannot work at all (superres without intact
    learned weights); releases the GIL while working.
    """

def methods() -> dict[str, str]:
    """Every method resize() takes, in imgscale's order, with what it is good for."""
