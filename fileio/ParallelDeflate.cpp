#include "fileio/ParallelDeflate.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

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

// The pieces between the compressing threads and the consumer. Pieces are
// taken in order; a finished piece waits here until all before it are handed
// on, and whichever thread finishes the next one to go hands on every
// finished piece in a row, one thread at a time.
class PieceQueue {
public:
    PieceQueue(std::size_t pieceCount, std::size_t ahead, const PartConsumer& consume)
        : pieces_(pieceCount), ahead_(ahead), consume_(consume) {}

    // The next piece to compress, once it is no more than `ahead` pieces
    // past the next to be handed on; nothing when all are taken or the
    // stream has failed.
    std::optional<std::size_t> Take() {
        std::unique_lock lock(mutex_);
        if (failed_ || taken_ == pieces_.size()) return std::nullopt;
        const std::size_t piece = taken_++;
        // The piece `handed_` is being compressed by a thread that is not
        // waiting here (it is within reach), so this wait always ends.
        room_.wait(lock, [&] { return failed_ || piece < handed_ + ahead_; });
        if (failed_) return std::nullopt;
        return piece;
    }

    // `piece` is done (`ok` false: zlib refused it); hands on what can go.
    void Finish(std::size_t index, DeflatedPiece&& piece, bool ok) {
        std::unique_lock lock(mutex_);
        if (!ok) failed_ = true;
        pieces_[index] = std::move(piece);
        done_.push_back(index);
        if (handing_) return;
        handing_ = true;
        for (;;) {
            const auto next = std::find(done_.begin(), done_.end(), handed_);
            if (failed_ || next == done_.end()) break;
            done_.erase(next);
            DeflatedPiece part = std::move(pieces_[handed_]);
            pieces_[handed_] = DeflatedPiece();
            adler_ = std::uint32_t(adler32_combine(adler_, part.adler, z_off_t(part.length)));
            lock.unlock();
            bool consumed = false;
            try {
                consumed = consume_(part.bytes.data(), part.bytes.size());
            } catch (...) {
                // The others must not wait for a hand-over that never comes.
                lock.lock();
                failed_ = true;
                handing_ = false;
                room_.notify_all();
                throw;
            }
            part = DeflatedPiece();  // its memory goes before the next piece is taken
            lock.lock();
            if (!consumed) failed_ = true;
            ++handed_;
            room_.notify_all();
        }
        handing_ = false;
        room_.notify_all();
    }

    bool Failed() {
        std::lock_guard lock(mutex_);
        return failed_;
    }
    std::uint32_t Adler() {
        std::lock_guard lock(mutex_);
        return adler_;
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::vector<DeflatedPiece> pieces_;
    std::vector<std::size_t> done_;  // finished, not yet handed on
    std::size_t ahead_;
    const PartConsumer& consume_;
    std::size_t taken_ = 0;
    std::size_t handed_ = 0;
    bool handing_ = false;
    bool failed_ = false;
    std::uint32_t adler_ = 1;
};

}  // namespace

bool DeflateInPieces(std::size_t pieceCount, const PieceProducer& produce, int level, int threads,
                     const PartConsumer& consume) {
    {
        // zlib's verdict on the level comes before any byte is handed on.
        z_stream probe{};
        const int init = deflateInit2(&probe, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        if (init == Z_MEM_ERROR) throw std::bad_alloc();
        if (init != Z_OK) return false;
        deflateEnd(&probe);
    }
    const std::vector<std::uint8_t> header = ZlibHeader(level);
    if (!consume(header.data(), header.size())) return false;

    const int workers = std::max(1, std::min(threads > 0 ? threads : platform::ThreadLimit(), int(pieceCount)));
    PieceQueue queue(pieceCount, kPiecesAheadPerThread * std::size_t(workers), consume);
    // Each band is a worker that takes pieces in order until none are left;
    // the band runner's thread rules apply (fewer threads when the system
    // cannot start them, then the first band takes every piece).
    platform::ForEachBand(workers, workers, [&](int, int) {
        while (const std::optional<std::size_t> index = queue.Take()) {
            DeflatedPiece piece;
            bool ok = false;
            try {
                ok = DeflatePiece(*index, pieceCount, produce, level, piece);
            } catch (...) {
                queue.Finish(*index, DeflatedPiece(), false);
                throw;
            }
            queue.Finish(*index, std::move(piece), ok);
        }
    });
    if (queue.Failed()) return false;

    const std::uint32_t adler = queue.Adler();
    const std::uint8_t trailer[4] = {std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8),
                                     std::uint8_t(adler)};
    return consume(trailer, sizeof trailer);
}

}  // namespace fileio
