/*
 * Gathers the ICC profile, Exif, XMP and PNG text embedded in a JPEG, PNG or WebP, without
 * decoding pixels. Both public overloads wrap their input in a ByteSource, and Read picks a parser
 * from the first 12 bytes. The parser walks the segments or chunks by offset and fills one
 * PictureMetadata passed along by reference. Profiles from all three formats pass through KeepIcc
 * before they are stored. Damage raises no error of its own: a walk stops at a broken length and
 * keeps what it has, while many rejected items leave a sentence in the notes.
 */
#include "platform/picture/PictureMetadata.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include <zlib.h>

namespace platform {
namespace {

// The bytes of a file or of a block of memory, read at any offset. Small
// reads of a file go through a window of 64 KiB, so a walk over many short
// segments costs few system calls; large ones go straight into their target.
class ByteSource {
public:
    // The block is borrowed, not copied, so it must outlive this object. A non-null data_ is what
    // makes Read take the memory path.
    ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // The descriptor is borrowed too and stays open afterwards. For a pipe, a directory or a
    // failed fstat the size stays 0, so every read of one byte or more is refused.
    explicit ByteSource(int fd) : fd_(fd) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) size_ = std::uint64_t(info.st_size);
    }

    std::uint64_t Size() const { return size_; }

    // False when [offset, offset + size) is not all in the source.
    bool Read(std::uint64_t offset, std::size_t size, std::uint8_t* into) {
        // Compared by subtraction because offset + size could wrap. With 100 bytes in the source,
        // a read of 20 at offset 90 fails since 20 > 10.
        if (offset > size_ || size > size_ - offset) return false;
        // An empty vector may hand over a null target, which memcpy must not receive even for 0
        // bytes.
        if (size == 0) return true;
        if (data_ != nullptr) {
            std::memcpy(into, data_ + offset, size);
            return true;
        }
        // Requests above 32 KiB leave the window as it is; smaller ones always fit into a freshly
        // loaded one.
        if (size > kWindow / 2) return ReadFile(offset, size, into);
        // A miss reloads the window from the requested offset onwards, which suits forward walks,
        // and cuts it at the end of the file: at offset 90000 of 100000 bytes it holds 10000. The
        // window starts empty, so the first read always misses.
        if (offset < windowStart_ || offset + size > windowStart_ + window_.size()) {
            window_.resize(std::size_t(std::min<std::uint64_t>(kWindow, size_ - offset)));
            windowStart_ = offset;
            if (!ReadFile(offset, window_.size(), window_.data())) {
                // A failed load may have overwritten part of the window. Emptying it forces the
                // next small read to load again instead of serving mixed bytes.
                window_.clear();
                return false;
            }
        }
        std::memcpy(into, window_.data() + (offset - windowStart_), size);
        return true;
    }

    // Resizes before the range is checked, so a caller must first hold a length taken from the
    // file against Size(), as the parsers do. After false the contents mean nothing.
    bool Read(std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& into) {
        into.resize(size);
        return Read(offset, size, into.data());
    }

private:
    static constexpr std::size_t kWindow = 64 * 1024;

    // Loops because pread may return fewer bytes than asked or be interrupted by a signal. A
    // result of 0 means the file is now shorter than fstat reported, and counts as failure. The
    // descriptor's own position is not moved.
    bool ReadFile(std::uint64_t offset, std::size_t size, std::uint8_t* into) const {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(fd_, into + done, size - done, off_t(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += std::size_t(got);
        }
        return true;
    }

    const std::uint8_t* data_ = nullptr;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowStart_ = 0;
};

// Each byte is widened before the shift, since a plain byte would become a signed int and 0x80 <<
// 24 does not fit one. Bytes 00 00 01 02 give 258.
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The length is passed in because the prefixes contain NUL bytes: strlen would see only 4 of the 6
// Exif bytes.
bool StartsWith(const std::vector<std::uint8_t>& bytes, const char* prefix, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// Why a profile is not a whole ICC profile, or empty when it is: its header
// gives its own length and carries the "acsp" signature.
std::string IccProblem(const std::vector<std::uint8_t>& icc) {
    // Must come first: it keeps the reads at offsets 0 to 3 and 36 to 39 inside the data.
    if (icc.size() < 128) return "it is " + std::to_string(icc.size()) + " bytes, shorter than its header";
    if (BigEndian32(icc.data()) != icc.size()) {
        return "its header gives " + std::to_string(BigEndian32(icc.data())) + " bytes, its data holds " +
               std::to_string(icc.size());
    }
    if (std::memcmp(icc.data() + 36, "acsp", 4) != 0) return "its header has no 'acsp' signature";
    return {};
}

// On a problem metadata.icc is left untouched, so a parser that tests it for being empty can still
// take a later profile.
void KeepIcc(PictureMetadata& metadata, std::vector<std::uint8_t> icc, const std::string& where) {
    if (const std::string problem = IccProblem(icc); !problem.empty()) {
        metadata.notes.push_back("dropped the ICC profile (" + where + "): " + problem);
        return;
    }
    metadata.icc = std::move(icc);
}

// Inflates a zlib stream into `out` (when not null), stopping with false as
// soon as more than `limit` bytes come out or the stream is damaged or ends
// early. Memory: the output, or 64 KiB when it is only checked.
bool Inflate(const std::uint8_t* data, std::size_t size, std::size_t limit, std::vector<std::uint8_t>* out) {
    // The zeroed structure gives zlib null allocator hooks, which select its default ones, and an
    // empty input, as inflateInit expects.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    std::vector<std::uint8_t> scratch(64 * 1024);
    stream.next_in = const_cast<Bytef*>(data);
    std::size_t inputLeft = size, produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        // avail_in is narrower than size_t on 64-bit systems, so very long input is offered in
        // portions. next_in moves on by itself; inputLeft drops by what was consumed.
        const uInt in = uInt(std::min<std::size_t>(inputLeft, std::numeric_limits<uInt>::max()));
        stream.avail_in = in;
        stream.next_out = scratch.data();
        stream.avail_out = uInt(scratch.size());
        status = inflate(&stream, Z_NO_FLUSH);
        inputLeft -= in - stream.avail_in;
        const std::size_t got = scratch.size() - stream.avail_out;
        produced += got;
        // Tested before the append, so `out` never grows past the limit; the excess stays in the
        // scratch buffer.
        if (produced > limit) {
            status = Z_DATA_ERROR;
            break;
        }
        if (out != nullptr) out->insert(out->end(), scratch.data(), scratch.data() + got);
        if (status == Z_BUF_ERROR && inputLeft == 0) break;  // ends early
        // Z_BUF_ERROR only says that no progress was possible and is not fatal. Every round offers
        // an empty output buffer, so while input remains the loop can go on.
        if (status == Z_BUF_ERROR) status = Z_OK;
    }
    inflateEnd(&stream);
    // Only a stream that reached its own end counts, and bytes after it are ignored. On false
    // `out` may hold a partial result, which callers discard.
    return status == Z_STREAM_END;
}

// A compressed text may inflate to this much at most: far beyond what text
// compresses to, far below what a small chunk could make a reader spend.
std::size_t TextInflateLimit(std::size_t compressed) { return 64 * compressed + (std::size_t(1) << 20); }

// ---- JPEG ----------------------------------------------------------------

constexpr char kExifPrefix[] = "Exif\0\0";                     // 6 bytes
constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL: 29 bytes
constexpr char kIccPrefix[] = "ICC_PROFILE";                   // and its NUL: 12 bytes

// Records where a piece lies instead of copying it, so profile bytes are read only once the whole
// set has proved complete.
struct IccPiece {
    int sequence = 0, count = 0;
    std::uint64_t offset = 0;  // of the profile bytes in the file
    std::size_t size = 0;
};

// Pieces may arrive in any order: 3, 1, 2 of 3 are joined as 1, 2, 3, whereas 1 and 3 alone are
// dropped with a note that piece 2 is missing. Any contradiction drops the whole profile.
void AssembleJpegIcc(ByteSource& source, const std::vector<IccPiece>& pieces, PictureMetadata& metadata) {
    if (pieces.empty()) return;
    const int count = pieces.front().count;
    const auto drop = [&](const std::string& why) {
        metadata.notes.push_back("dropped the ICC profile (JPEG APP2): " + why);
    };
    if (count < 1) return drop("its first piece gives a count of 0");
    // Slot 0 stays unused because pieces are numbered from 1. The count comes from a single byte,
    // so the table has at most 256 entries.
    std::vector<const IccPiece*> bySequence(std::size_t(count) + 1, nullptr);
    for (const IccPiece& piece : pieces) {
        if (piece.count != count) {
            return drop("its pieces give counts of " + std::to_string(count) + " and " + std::to_string(piece.count));
        }
        // This range check has to precede the table lookups below, which use the number as an
        // index.
        if (piece.sequence < 1 || piece.sequence > count) {
            return drop("a piece numbered " + std::to_string(piece.sequence) + " of " + std::to_string(count));
        }
        if (bySequence[std::size_t(piece.sequence)] != nullptr) {
            return drop("piece " + std::to_string(piece.sequence) + " of " + std::to_string(count) + " comes twice");
        }
        bySequence[std::size_t(piece.sequence)] = &piece;
    }
    std::string missing;
    for (int i = 1; i <= count; ++i) {
        if (bySequence[std::size_t(i)] == nullptr) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
    }
    if (!missing.empty()) return drop("piece " + missing + " of " + std::to_string(count) + " is missing");
    std::vector<std::uint8_t> icc;
    for (int i = 1; i <= count; ++i) {
        const IccPiece& piece = *bySequence[std::size_t(i)];
        const std::size_t at = icc.size();
        icc.resize(at + piece.size);
        if (!source.Read(piece.offset, piece.size, icc.data() + at)) return drop("a piece cannot be read");
    }
    KeepIcc(metadata, std::move(icc), "JPEG APP2");
}

void ReadJpeg(ByteSource& source, PictureMetadata& metadata) {
    // Set for every JPEG, whether or not an Exif segment follows.
    metadata.orientationApplied = true;
    std::vector<IccPiece> pieces;
    const std::uint64_t size = source.Size();
    std::uint64_t at = 2;
    std::uint8_t head[4];
    while (at + 2 <= size) {
        if (!source.Read(at, 2, head)) break;
        // Stray bytes and fill bytes before a marker are skipped, as decoders do.
        if (head[0] != 0xFF || head[1] == 0xFF) {
            // Moves one byte, not two, so that in FF FF E1 the second FF can still pair with E1.
            ++at;
            continue;
        }
        const std::uint8_t marker = head[1];
        at += 2;
        if (marker == 0xDA || marker == 0xD9) break;  // start of scan, end of image
        // These markers stand alone with no length field; reading one would take the following
        // bytes for a length and derail the walk.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (!source.Read(at, 2, head)) break;
        const std::size_t length = std::size_t(head[0]) << 8 | head[1];
        // The length includes its own two bytes, so 00 10 means 14 bytes of payload. A value below
        // 2 would make payloadSize wrap.
        if (length < 2 || at + length > size) break;
        const std::uint64_t payload = at + 2;
        const std::size_t payloadSize = length - 2;
        at += length;
        if (marker != 0xE1 && marker != 0xE2) continue;
        std::vector<std::uint8_t> prefix;
        // 29 bytes cover the longest prefix, and also the 12-byte ICC prefix with the two numbers
        // after it.
        if (!source.Read(payload, std::min<std::size_t>(payloadSize, 29), prefix)) break;
        if (marker == 0xE1 && StartsWith(prefix, kExifPrefix, 6)) {
            // The first Exif segment wins. The prefix match proves that the payload has at least 6
            // bytes, so the subtraction cannot wrap.
            if (metadata.exif.empty()) source.Read(payload + 6, payloadSize - 6, metadata.exif);
        } else if (marker == 0xE1 && StartsWith(prefix, kXmpPrefix, 29)) {
            if (metadata.xmp.empty()) source.Read(payload + 29, payloadSize - 29, metadata.xmp);
        } else if (marker == 0xE2 && StartsWith(prefix, kIccPrefix, 12) && payloadSize >= 14) {
            IccPiece piece;
            piece.sequence = prefix[12];
            piece.count = prefix[13];
            piece.offset = payload + 14;
            piece.size = payloadSize - 14;
            pieces.push_back(piece);
        }
    }
    AssembleJpegIcc(source, pieces, metadata);
}

// ---- PNG -----------------------------------------------------------------

constexpr char kXmpKeyword[] = "XML:com.adobe.xmp";

// The length of a chunk's keyword (1 to 79 bytes before a NUL), or 0 when it has none.
std::size_t KeywordLength(const std::vector<std::uint8_t>& data) {
    const auto nul =
        std::find(data.begin(), data.begin() + std::ptrdiff_t(std::min<std::size_t>(data.size(), 80)), std::uint8_t(0));
    // With no NUL among the first 80 bytes of longer data, find stops at index 80 rather than at
    // end(), and the distance test rejects it. A NUL at index 79 still gives a valid 79-byte
    // keyword.
    if (nul == data.end() || nul == data.begin() || nul - data.begin() > 79) return 0;
    if (std::size_t(nul - data.begin()) >= data.size()) return 0;
    return std::size_t(nul - data.begin());
}

void ReadPngIccp(const std::vector<std::uint8_t>& data, PictureMetadata& metadata) {
    const std::size_t name = KeywordLength(data);
    // The layout is name, NUL, method byte, zlib stream. For a 4-byte name the method is at index
    // 5 and the stream starts at 6, hence the minimum of name + 2.
    if (name == 0 || data.size() < name + 2 || data[name + 1] != 0) {
        metadata.notes.push_back("dropped the ICC profile (PNG iCCP): its name or compression method is damaged");
        return;
    }
    std::vector<std::uint8_t> icc;
    if (!Inflate(data.data() + name + 2, data.size() - name - 2, kMaxIccProfileBytes, &icc)) {
        metadata.notes.push_back(
            "dropped the ICC profile (PNG iCCP): its compressed data is damaged or inflates "
            "beyond " +
            std::to_string(kMaxIccProfileBytes) + " bytes");
        return;
    }
    // Stored before KeepIcc judges the profile, so a name can be present while the profile itself
    // was dropped.
    metadata.iccName.assign(data.begin(), data.begin() + std::ptrdiff_t(name));
    KeepIcc(metadata, std::move(icc), "PNG iCCP");
}

// Keeps a text chunk whose structure holds (a keyword; a compressed text that
// inflates within its bound); the XMP iTXt becomes the XMP packet.
void ReadPngText(const char* type, std::vector<std::uint8_t> data, PictureMetadata& metadata) {
    const std::string kind(type);
    const std::size_t keyword = KeywordLength(data);
    const auto drop = [&](const std::string& why) {
        metadata.notes.push_back("dropped a PNG " + kind + " chunk: " + why);
    };
    if (keyword == 0) return drop("it has no keyword of 1 to 79 bytes");
    // From here on `text` is the index where the unread part begins, moved past each header field
    // in turn. For an XMP chunk with a 17-byte keyword and two empty fields it goes 18, 20, 21,
    // 22.
    std::size_t text = keyword + 1;
    bool compressed = kind == "zTXt";
    if (kind == "zTXt") {
        if (data.size() < text + 1 || data[text] != 0) return drop("its compression method is not deflate");
        ++text;
    } else if (kind == "iTXt") {
        if (data.size() < text + 2 || data[text] > 1 || data[text + 1] != 0) {
            return drop("its compression flag or method is damaged");
        }
        compressed = data[text] == 1;
        text += 2;
        for (int field = 0; field < 2; ++field) {  // language tag, translated keyword
            const auto nul = std::find(data.begin() + std::ptrdiff_t(text), data.end(), std::uint8_t(0));
            if (nul == data.end()) return drop("its language or translated keyword is not ended");
            text = std::size_t(nul - data.begin()) + 1;
        }
    }
    const bool isXmp =
        kind == "iTXt" && keyword == sizeof kXmpKeyword - 1 && std::memcmp(data.data(), kXmpKeyword, keyword) == 0;
    // The first XMP packet wins; a later one is neither noted nor kept as a text chunk.
    if (isXmp && !metadata.xmp.empty()) return;
    if (compressed) {
        std::vector<std::uint8_t> inflated;
        // For 1000 compressed bytes the limit is 64000 + 1048576 = 1112576.
        const std::size_t limit = TextInflateLimit(data.size() - text);
        if (!Inflate(data.data() + text, data.size() - text, limit, isXmp ? &inflated : nullptr)) {
            return drop("its compressed text is damaged or inflates beyond " + std::to_string(limit) + " bytes");
        }
        if (isXmp) {
            metadata.xmp = std::move(inflated);
            return;
        }
    } else if (isXmp) {
        metadata.xmp.assign(data.begin() + std::ptrdiff_t(text), data.end());
        return;
    }
    PngTextChunk chunk;
    std::memcpy(chunk.type, type, 5);
    // The chunk keeps its original bytes, keyword included and still compressed if it was;
    // inflating it above served only as a check.
    chunk.data = std::move(data);
    metadata.pngText.push_back(std::move(chunk));
}

void ReadPng(ByteSource& source, PictureMetadata& metadata) {
    const std::uint64_t size = source.Size();
    std::uint64_t at = 8;
    std::uint8_t head[8];
    bool iccSeen = false, exifSeen = false;
    while (at + 12 <= size && source.Read(at, 8, head)) {
        const std::uint64_t length = BigEndian32(head);
        char type[5] = {char(head[4]), char(head[5]), char(head[6]), char(head[7]), 0};
        // The loop condition guarantees 12 bytes for length, type and CRC, so this subtraction
        // cannot wrap.
        if (length > size - at - 12) break;
        const std::uint64_t data = at + 8;
        at += 12 + length;
        const std::string kind(type);
        if (kind == "IEND") break;
        // Other chunks, pixel data among them, are stepped over by their length without being read
        // or having their CRC checked.
        if (kind != "iCCP" && kind != "eXIf" && kind != "tEXt" && kind != "zTXt" && kind != "iTXt") continue;
        std::vector<std::uint8_t> bytes;
        std::uint8_t crc[4];
        if (!source.Read(data, std::size_t(length), bytes) || !source.Read(data + length, 4, crc)) break;
        // A PNG CRC covers the type and the data but not the length, so it starts at head + 4 and
        // continues over the data in portions that fit uInt.
        uLong actual = crc32(0, head + 4, 4);
        for (std::size_t done = 0; done < bytes.size();) {
            const std::size_t part = std::min<std::size_t>(bytes.size() - done, 1u << 30);
            actual = crc32(actual, bytes.data() + done, uInt(part));
            done += part;
        }
        if (actual != BigEndian32(crc)) {
            metadata.notes.push_back("dropped a PNG " + kind + " chunk: its CRC does not match its data");
            // Leaves the seen flags alone, so a later intact iCCP or eXIf chunk can still be used.
            continue;
        }
        if (kind == "iCCP") {
            if (!iccSeen) ReadPngIccp(bytes, metadata);
            // Set even when the profile was dropped: only the first iCCP chunk with a matching CRC
            // is considered.
            iccSeen = true;
        } else if (kind == "eXIf") {
            if (!exifSeen) {
                // Some writers keep the JPEG segment's prefix.
                if (StartsWith(bytes, kExifPrefix, 6)) bytes.erase(bytes.begin(), bytes.begin() + 6);
                metadata.exif = std::move(bytes);
            }
            exifSeen = true;
        } else {
            ReadPngText(type, std::move(bytes), metadata);
        }
    }
}

// ---- WebP ----------------------------------------------------------------

void ReadWebp(ByteSource& source, PictureMetadata& metadata) {
    const std::uint64_t size = source.Size();
    std::uint64_t at = 12;
    std::uint8_t head[8];
    while (at + 8 <= size && source.Read(at, 8, head)) {
        const std::uint64_t length = LittleEndian32(head + 4);
        if (length > size - at - 8) break;
        const std::string kind(reinterpret_cast<const char*>(head), 4);
        const std::uint64_t data = at + 8;
        // RIFF chunks are padded to an even length: 5 data bytes advance by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
        if (kind == "ICCP" && metadata.icc.empty()) {
            std::vector<std::uint8_t> icc;
            // Checked before the read, because the 32-bit length could otherwise make the vector
            // take up to 4 GiB.
            if (length > kMaxIccProfileBytes) {
                metadata.notes.push_back("dropped the ICC profile (WebP ICCP): " + std::to_string(length) +
                                         " bytes, more than " + std::to_string(kMaxIccProfileBytes));
            } else if (source.Read(data, std::size_t(length), icc)) {
                KeepIcc(metadata, std::move(icc), "WebP ICCP");
            }
        } else if (kind == "EXIF" && metadata.exif.empty()) {
            source.Read(data, std::size_t(length), metadata.exif);
            // Stripped so that exif holds the same thing for all three formats, without the JPEG
            // prefix.
            if (StartsWith(metadata.exif, kExifPrefix, 6))
                metadata.exif.erase(metadata.exif.begin(), metadata.exif.begin() + 6);
        } else if (kind == "XMP " && metadata.xmp.empty()) {
            source.Read(data, std::size_t(length), metadata.xmp);
        }
    }
}

PictureMetadata Read(ByteSource& source) {
    PictureMetadata metadata;
    std::uint8_t head[12];
    // Twelve bytes are enough to tell the formats apart, as the WebP tag ends at byte 11. Shorter
    // or unrecognised input gives empty metadata.
    if (!source.Read(0, std::min<std::uint64_t>(12, source.Size()), head) || source.Size() < 12) return metadata;
    if (head[0] == 0xFF && head[1] == 0xD8) {
        ReadJpeg(source, metadata);
    } else if (std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) {
        ReadPng(source, metadata);
    } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
        ReadWebp(source, metadata);
    }
    return metadata;
}

}  // namespace

PictureMetadata ReadPictureMetadata(const std::string& fileName) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which
    // ByteSource then treats as empty. A failed open also gives empty metadata.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    ByteSource source(fd);
    PictureMetadata metadata = Read(source);
    ::close(fd);
    return metadata;
}

// `data` need only stay valid during the call, since everything kept is copied into the result.
PictureMetadata ReadPictureMetadata(const std::uint8_t* data, std::size_t size) {
    ByteSource source(data, size);
    return Read(source);
}

}  // namespace platform
