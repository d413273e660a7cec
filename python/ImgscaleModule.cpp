// The Python module imgscale: libimgscale's catalogue and Resize on NumPy
// arrays. Arguments are read and checked in ReadRequest; every refusal is a
// Failure, which the one translator registered below turns into TypeError,
// ValueError, MemoryError or RuntimeError. The GIL is released only around the library's
// Resize, which touches no Python object.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "imgscale/imgscale.h"

namespace py = pybind11;

namespace {

// Resize hands its Python arguments to ReadRequest, which checks them in a fixed order and returns
// a Request holding the target size, the options and a view of the caller's pixels. It then
// allocates the output array, describes it as a TargetView and runs the library on both. A refusal
// on that path travels as a Failure that carries its Kind, whether it was found here or reported
// by the library through RaiseIfFailed. Methods stands apart and only copies the library's list
// into a dict. PYBIND11_MODULE binds both functions and registers the translator that Failure
// relies on.
enum class Kind { Type, Value, Memory, Runtime };

// Not derived from std::exception, so pybind11's built-in translation does not recognise it; the
// module's own translator must be registered for its kind and message to reach Python.
struct Failure {
    Kind kind;
    std::string message;
};

// Being noreturn matters to callers: the lines after a guard may rely on it, as when ReadRequest
// dereferences threadCount right after refusing an empty one.
[[noreturn]] void Refuse(Kind kind, std::string message) { throw Failure{kind, std::move(message)}; }

void RaiseIfFailed(const imgscale::Result& result) {
    if (result.ok()) return;
    // Statuses other than these two become ValueError, so a new library status lands there unless
    // it is given its own case.
    const Kind kind = result.status == imgscale::Status::OutOfMemory         ? Kind::Memory
                      : result.status == imgscale::Status::MethodUnavailable ? Kind::Runtime
                                                                             : Kind::Value;
    Refuse(kind, result.message);
}

std::string TypeName(const py::handle& object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// A whole number as a 64-bit one (held to its range): a Python int or
// anything that stands for one (operator.index: NumPy's integer scalars);
// nothing for any other object.
std::optional<std::int64_t> WholeNumber(const py::handle& object) {
    // bool is an int in Python, but size=(True, 2) is a mistake.
    if (PyBool_Check(object.ptr()) || py::isinstance<py::str>(object)) return std::nullopt;
    // PyNumber_Index returns a new reference, which the steal takes over. A float has no
    // __index__, so 2.0 gives nothing here rather than 2.
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(object.ptr()));
    if (!number) {
        // The failed call left a Python error set; it must be cleared, because the caller goes on
        // to make other Python calls and raise its own message.
        PyErr_Clear();
        return std::nullopt;
    }
    // Overflow is reported through this flag, without a Python exception. 2**70 sets it to 1 and
    // comes back as the largest 64-bit value, so callers refuse or clamp it like any other large
    // number.
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return value;
}

// Whether `object` is a real number resize takes as a scale: a float, a
// whole number, or a NumPy floating scalar.
bool RealNumber(const py::handle& object) {
    // The optional is tested for holding a value, not for being nonzero: a scale of 0 passes here
    // and is left to ScaledSize.
    if (PyFloat_Check(object.ptr()) || WholeNumber(object)) return true;
    // numpy.float32 is neither a Python float nor usable as an index, so it needs this test;
    // numpy.float64 already passed as a float.
    return !PyBool_Check(object.ptr()) && py::isinstance(object, py::module_::import("numpy").attr("floating"));
}

// Narrows without wrapping. The callers below have already refused sides above the 32-bit maximum,
// so the clamp does not change their values.
std::int32_t Side(std::int64_t side) {
    return std::int32_t(std::clamp<std::int64_t>(side, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// The source view points into the buffer of `array`, so the reference held here must live as long
// as the view is used. Moving a Request is fine, since the view points at NumPy's memory and not
// into the struct.
struct Request {
    py::array array;
    imgscale::SourceView source;
    std::int32_t width = 0, height = 0;
    std::string method;
    imgscale::Options options;
};

Request ReadRequest(const py::object& array, const py::object& size, const py::object& scale, const py::object& method,
                    const py::object& threads, const py::object& channels) {
    Request request;
    if (!py::isinstance<py::array>(array)) {
        Refuse(Kind::Type, "resize needs a NumPy array of uint8, not " + TypeName(array));
    }
    // Takes another reference to the same array and copies no pixels, so the caller's strides
    // survive.
    request.array = py::reinterpret_borrow<py::array>(array);
    const py::array& pixels = request.array;
    if (!pixels.dtype().is(py::dtype::of<std::uint8_t>())) {
        Refuse(Kind::Type, "the array must hold uint8, not " + std::string(py::str(pixels.dtype())));
    }
    const py::ssize_t dims = pixels.ndim();
    // The third side exists only for three dimensions. A (4, 6) array gets depth 1 and a (4, 6, 3)
    // one depth 3; a one-dimensional array also gets 1 but is refused by its dimension count
    // below.
    const py::ssize_t depth = dims == 3 ? pixels.shape(2) : 1;
    if ((dims != 2 && dims != 3) || depth < 1 || depth > 4) {
        Refuse(Kind::Value,
               "the array must be shaped (height, width) or (height, width, channels) with 1 (grey), 2 (grey, "
               "alpha), 3 (RGB) or 4 (RGBA) channels, not " +
                   std::string(py::str(pixels.attr("shape"))));
    }

    if (!py::isinstance<py::str>(channels))
        Refuse(Kind::Type, "channels must be 'rgb' or 'bgr', not " + TypeName(channels));
    const std::string order = py::cast<std::string>(channels);
    if (order != "rgb" && order != "bgr") Refuse(Kind::Value, "channels must be 'rgb' or 'bgr', not '" + order + "'");
    if (!py::isinstance<py::str>(method)) Refuse(Kind::Type, "method must be a str, not " + TypeName(method));
    request.method = py::cast<std::string>(method);
    const std::optional<std::int64_t> threadCount = WholeNumber(threads);
    if (!threadCount) Refuse(Kind::Type, "threads must be an int, not " + TypeName(threads));
    // Every negative count becomes -1 and stays negative for Check to see; one too large for an
    // int becomes the largest int instead of wrapping.
    request.options.threads = int(std::clamp<std::int64_t>(*threadCount, -1, std::numeric_limits<int>::max()));

    const std::int64_t rows = pixels.shape(0), columns = pixels.shape(1);
    // Beyond the library's 32-bit sides; worded as the library words a side too large.
    if (const std::int64_t side = std::max(rows, columns); side > std::numeric_limits<std::int32_t>::max()) {
        Refuse(Kind::Value, "a " + std::to_string(columns) + "x" + std::to_string(rows) +
                                " picture is too large (a side of " + std::to_string(side) +
                                " pixels; the limit is 2147483647 bytes)");
    }
    imgscale::SourceView& source = request.source;
    source.data = static_cast<const std::uint8_t*>(pixels.data());
    source.width = Side(columns);
    source.height = Side(rows);
    source.channels = std::int32_t(depth);
    // NumPy's strides are in bytes and may be negative. For a contiguous (4, 6, 3) array flipped
    // top to bottom, data points at the last row in memory and rowStride is -18; with reversed
    // channels, channelStride is -1.
    source.rowStride = pixels.strides(0);
    source.pixelStride = pixels.strides(1);
    // A two-dimensional array has no third stride to read; with a single channel, 1 merely fills
    // the field.
    source.channelStride = dims == 3 ? pixels.strides(2) : 1;
    source.order = order == "rgb" ? imgscale::ChannelOrder::Rgb : imgscale::ChannelOrder::Bgr;
    if (rows < 1 || columns < 1) {
        Refuse(Kind::Value, "a " + std::to_string(columns) + "x" + std::to_string(rows) + " picture has no pixels");
    }

    if (!size.is_none() && !scale.is_none()) Refuse(Kind::Value, "give only one of size and scale");
    if (size.is_none() && scale.is_none()) Refuse(Kind::Value, "give size=(width, height) or scale");
    if (!size.is_none()) {
        // Built before the checks because the type and the value refusals below share it.
        const std::string wrong =
            "size needs two positive whole numbers (width, height), not " + std::string(py::repr(size));
        // A str is a sequence too, so '12' would pass the length test if it were not excluded. The
        // order also means that the length is asked only of a sequence.
        if (!py::isinstance<py::sequence>(size) || py::isinstance<py::str>(size) || py::len(size) != 2) {
            Refuse(Kind::Type, wrong);
        }
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(size);
        const std::optional<std::int64_t> width = WholeNumber(pair[0]), height = WholeNumber(pair[1]);
        // Type is judged before range: (0, 'a') is a TypeError, (0, 5) a ValueError.
        if (!width || !height) Refuse(Kind::Type, wrong);
        if (*width < 1 || *height < 1) Refuse(Kind::Value, wrong);
        // Beyond the library's 32-bit sides; worded as the library words a side too large.
        if (const std::int64_t side = std::max(*width, *height); side > std::numeric_limits<std::int32_t>::max()) {
            Refuse(Kind::Value, "cannot resize to " + std::to_string(*width) + "x" + std::to_string(*height) +
                                    ": too large (a side of " + std::to_string(side) +
                                    " pixels; the limit is 2147483647 bytes)");
        }
        request.width = Side(*width);
        request.height = Side(*height);
    } else {
        if (!RealNumber(scale)) {
            Refuse(Kind::Type, "scale must be a number, not " + TypeName(scale));
        }
        // ScaledSize fills request.width and request.height, so both branches leave the target
        // size in the same fields. It needs the source sides set above.
        RaiseIfFailed(
            imgscale::ScaledSize(source.width, source.height, py::cast<double>(scale), request.width, request.height));
    }
    // Runs once the size is final and before Resize allocates its output, so a request refused
    // here costs no output array.
    RaiseIfFailed(imgscale::Check(request.method, source, request.width, request.height, request.options));
    return request;
}

py::array Resize(const py::object& array, const py::object& size, const py::object& scale, const py::object& method,
                 const py::object& threads, const py::object& channels) {
    // Kept until the function returns: it holds the reference that keeps the source pixels alive
    // while other Python threads run.
    const Request request = ReadRequest(array, size, scale, method, threads, channels);
    const imgscale::SourceView& source = request.source;
    // NumPy raises MemoryError itself when it cannot have the memory.
    py::array_t<std::uint8_t> result(std::vector<py::ssize_t>{request.height, request.width, source.channels});
    imgscale::TargetView target;
    target.data = result.mutable_data();
    target.width = request.width;
    target.height = request.height;
    target.channels = source.channels;
    // Rows are packed without padding: width 5 with 3 channels gives 15 bytes. Widening before the
    // multiplication keeps a very wide row from overflowing 32 bits.
    target.rowStride = std::ptrdiff_t(request.width) * source.channels;
    target.pixelStride = source.channels;
    target.channelStride = 1;
    target.order = source.order;
    imgscale::Result done;
    {
        // The inner braces bound the release. The lock is taken back when they close, even if the
        // call throws, so the reshape below runs with it held; `done` is declared outside to
        // outlive them.
        py::gil_scoped_release unlocked;
        done = imgscale::Resize(request.method, source, target, request.options);
    }
    RaiseIfFailed(done);
    // The result was made with three dimensions. Only a two-dimensional input drops the last one;
    // a (height, width, 1) input keeps it.
    if (request.array.ndim() == 2) return result.reshape({request.height, request.width});
    return result;
}

py::dict Methods() {
    py::dict methods;
    // A Python dict keeps insertion order, so filling it in this loop's order preserves the
    // library's.
    for (const imgscale::Method& method : imgscale::Methods()) {
        methods[py::str(std::string(method.name))] = py::str(std::string(method.purpose));
    }
    return methods;
}

}  // namespace

PYBIND11_MODULE(imgscale, module) {
    module.doc() =
        "imgscale's resampling methods on NumPy arrays.\n\n"
        "resize() enlarges or shrinks a uint8 picture by one of the methods that methods() lists; the bytes\n"
        "are imgscale-cli's for the same method and size, on every machine and thread count.";
    module.attr("__version__") = IMGSCALE_VERSION;
    module.attr("abi_version") = imgscale::kAbiVersion;

    // The docstrings open with the signature in Python's terms.
    py::options options;
    // Must come before the module.def calls it affects, and lasts only while `options` lives, here
    // to the end of the module body.
    options.disable_function_signatures();

    // Catches Failure alone; any other exception leaves the lambda and goes on to pybind11's
    // remaining translators.
    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const Failure& refusal) {
            PyObject* type = refusal.kind == Kind::Type      ? PyExc_TypeError
                             : refusal.kind == Kind::Value   ? PyExc_ValueError
                             : refusal.kind == Kind::Runtime ? PyExc_RuntimeError
                                                             : PyExc_MemoryError;
            PyErr_SetString(type, refusal.message.c_str());
        }
    });

    // The bound parameters are plain py::object, so pybind11 converts nothing itself and a wrong
    // type reaches ReadRequest's own message. The None defaults let it tell whether size or scale
    // was given.
    module.def(
        "resize", &Resize, py::arg("array"), py::kw_only(), py::arg("size") = py::none(), py::arg("scale") = py::none(),
        py::arg("method") = "lanczos3", py::arg("threads") = 0, py::arg("channels") = "rgb",
        "resize(array, *, size=None, scale=None, method='lanczos3', threads=0, channels='rgb') -> numpy.ndarray\n\n"
        "A new C-contiguous uint8 array: `array` resampled to size=(width, height), or with each side\n"
        "times `scale` (rounded to nearest, ties to even, at least 1) as imgscale-cli --scale does.\n\n"
        "array: uint8, shaped (height, width) grey, (height, width, 3) RGB or (height, width, 4) RGBA\n"
        "(also (height, width, 1) grey and (height, width, 2) grey and alpha); any strides (crops,\n"
        "flipped and channel-reversed views are read in place). The result has the array's shape but\n"
        "for its size. Alpha is straight; the methods that mix pixels resample the colour premultiplied\n"
        "by it, as imgscale-cli does with a PNG's alpha. An alpha of 255 everywhere is resampled as\n"
        "imgscale-cli resamples an opaque picture (its colour alone), and comes back 255 everywhere.\n"
        "method: a name from methods().\n"
        "threads: 0 for one per core, else at most that many; the bytes never depend on it.\n"
        "channels: 'rgb' or 'bgr' (OpenCV's order, BGRA with alpha); the result keeps the array's\n"
        "order. Grey arrays have none.\n\n"
        "Raises TypeError for a wrong type or dtype, ValueError for a wrong shape, size, scale,\n"
        "method or thread count (imgscale-cli's messages), MemoryError when the memory cannot be had,\n"
        "RuntimeError when the method cannot work at all (superres without intact learned weights).\n"
        "The GIL is released while the picture is resampled.");
    module.def("methods", &Methods,
               "methods() -> dict[str, str]\n\n"
               "Every method resize() takes, in imgscale's order, with what it is good for.");
}
