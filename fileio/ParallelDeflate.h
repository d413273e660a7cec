// One zlib stream compressed on several threads, the way pigz does it.
//
// The data is given as pieces that are deflated independently and at the same
// time. Each piece is primed with the 32 KiB of data before it as a preset
// dictionary, so matches reach back across the cut as in a one-thread stream,
// and every piece but the last ends with a sync flush on a byte boundary, so
// the pieces join into one valid stream. The zlib header opens the first piece
// and the adler32 of all data, combined from the pieces' own, closes the last.
//
// The cut points are the caller's, so the stream's bytes depend on the data,
// the pieces and the level, never on the number of threads.
//
// The stream is handed on part by part as soon as a part and all before it
// are done: threads take pieces in order and none starts a piece more than a
// few pieces per thread ahead of the last one handed on, so the memory held is
// a few pieces per thread whatever the data's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fileio {

// The window that a piece's dictionary fills: all that deflate can refer back to.
constexpr std::size_t kDeflateWindow = 32768;

// Fills `bytes` with piece `index` preceded by the bytes just before it, at
// least kDeflateWindow of them or all there are (none for the first piece),
// and returns how many of `bytes` are that preceding part. Called once per
// piece, from any thread.
using PieceProducer = std::function<std::size_t(std::size_t index, std::vector<std::uint8_t>& bytes)>;

// Takes the next part of the stream; false stops the compression. Called
// once per part, in order, one call at a time, from any thread.
using PartConsumer = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Hands the stream in order to `consume`: the zlib header, one part per
// piece, the adler32. `pieceCount` is at least 1; `level` is zlib's 0 to 9 and
// `threads` 0 for all cores. False when zlib refuses the level (then nothing
// was handed on) or `consume` fails; raises std::bad_alloc when memory runs
// out.
bool DeflateInPieces(std::size_t pieceCount, const PieceProducer& produce, int level, int threads,
                     const PartConsumer& consume);

// Pieces a thread may be ahead of the last part handed on.
constexpr std::size_t kPiecesAheadPerThread = 2;

}  // namespace fileio
