#include "fileio/ParallelDeflate.h"

#include <algorithm>
#include <atomic>
#include <new>

#include <zlib.h>

#include "platform/parallel/Parallel.h"

namespace fileio {

namespace {

// zlib counts bytes in 32-bit units: longer runs go to it in slices.
constexpr std::size_t kZlibSlice = std::size_t(1) << 30;

struct DeflatedPiece {
    std::vector<std::uint8_t> bytes;
    std::uint32_t adler = 1;  // adler32 of the piece's own data
    std::size_t length = 0;   // its length
};

// Raw deflate (no zlib header or trailer) of data[0, length) into `out`,
// primed with `dictionaryLength` bytes just before it; a sync flush ends all
// but the last. False when zlib refuses its state (a wrong level).
bool DeflateRaw(const std::uint8_t* data, std::size_t length, const std::uint8_t* dictionary,
                std::size_t dictionaryLength, int level, bool last, std::vector<std::uint8_t>& out) {
    z_stream stream{};
    // 15: the full 32 KiB window; memory level 8 and the default strategy, as zlib.
    const int init = deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    if (init == Z_MEM_ERROR) throw std::bad_alloc();
    if (init != Z_OK) return false;
    struct EndStream {
        z_stream* stream;
        ~EndStream() { deflateEnd(stream); }
    } end{&stream};
    if (dictionaryLength > 0 && deflateSetDictionary(&stream, dictionary, uInt(dictionaryLength)) != Z_OK) {
        return false;
    }
    // The bound covers a finished stream; the sync marker adds 5 bytes at most.
    out.resize(deflateBound(&stream, uLong(length)) + 16);
    stream.next_in = const_cast<Bytef*>(data);
    stream.next_out = out.data();
    std::size_t remaining = length;
    for (;;) {
        const uInt slice = uInt(std::min(remaining, kZlibSlice));
        stream.avail_in = slice;
        remaining -= slice;
        const int flush = remaining > 0 ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            const std::size_t used = std::size_t(stream.next_out - out.data());
            if (used == out.size()) out.resize(used + used / 2 + 64);
            stream.next_out = out.data() + used;
            const std::size_t room = out.size() - used;
            stream.avail_out = uInt(std::min(room, kZlibSlice));
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) return false;
            if (status == Z_STREAM_END) break;
            // A slice or a sync flush is done once deflate leaves output room
            // unused; a finish is done only at the stream's end.
            if (flush != Z_FINISH && stream.avail_in == 0 && stream.avail_out > 0) break;
        }
        if (remaining == 0) break;
    }
    out.resize(std::size_t(stream.next_out - out.data()));
    return true;
}

bool DeflatePiece(std::size_t index, std::size_t pieceCount, const PieceProducer& produce, int level,
                  DeflatedPiece& piece) {
    std::vector<std::uint8_t> bytes;
    const std::size_t primed = produce(index, bytes);
    piece.length = bytes.size() - primed;
    const std::uint8_t* own = bytes.data() + primed;
    for (std::size_t done = 0; done < piece.length;) {
        const std::size_t slice = std::min(piece.length - done, kZlibSlice);
        piece.adler = std::uint32_t(adler32(piece.adler, own + done, uInt(slice)));
        done += slice;
    }
    const std::size_t dictionary = std::min(primed, kDeflateWindow);
    return DeflateRaw(own, piece.length, own - dictionary, dictionary, level, index + 1 == pieceCount, piece.bytes);
}

// CMF 0x78 (deflate, 32 KiB window) and FLG with the level class zlib itself
// would write, padded so that the two bytes are a multiple of 31.
std::vector<std::uint8_t> ZlibHeader(int level) {
    const int levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned cmf = 0x78;
    unsigned flg = unsigned(levelClass) << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    return {std::uint8_t(cmf), std::uint8_t(flg)};
}

}  // namespace

std::vector<std::vector<std::uint8_t>> DeflateInPieces(std::size_t pieceCount, const PieceProducer& produce, int level,
                                                       int threads) {
    std::vector<DeflatedPiece> pieces(pieceCount);
    std::atomic<bool> failed{false};
    // The band runner's thread rules apply: never more threads than pieces,
    // fewer when the system cannot start them.
    platform::ForEachBand(int(pieceCount), threads > 0 ? threads : platform::ThreadLimit(), [&](int, int piece) {
        if (!DeflatePiece(std::size_t(piece), pieceCount, produce, level, pieces[std::size_t(piece)])) failed = true;
    });
    if (failed) return {};

    std::vector<std::vector<std::uint8_t>> stream;
    stream.reserve(pieceCount + 2);
    stream.push_back(ZlibHeader(level));
    std::uint32_t adler = 1;
    for (DeflatedPiece& piece : pieces) {
        adler = std::uint32_t(adler32_combine(adler, piece.adler, z_off_t(piece.length)));
        stream.push_back(std::move(piece.bytes));
    }
    stream.push_back(
        {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8), std::uint8_t(adler)});
    return stream;
}

}  // namespace fileio
