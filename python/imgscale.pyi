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

    Give exactly one of size and scale. The bytes are imgscale-cli's for the same method and size.
    Raises TypeError, ValueError (imgscale-cli's messages) or MemoryError; releases the GIL while working.
    """

def methods() -> dict[str, str]:
    """Every method resize() takes, in imgscale's order, with what it is good for."""
