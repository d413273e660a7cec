/*
 * Rebuilds an EXIF block of TIFF form for a picture whose size or orientation has changed, leaving
 * every value and directory it keeps at its old offset. Reading comes first: the directories are
 * followed from the header and checked against the block's bounds and against each other. Entries
 * whose values lie over a directory are then dropped, and only after that is a new block written
 * from what remains. Because nothing moves, stored offsets stay valid, and bytes that no kept item
 * claims become zero. Losses from damage are told to the caller as notes, and an empty result
 * means that no block could be kept.
 */
#include "platform/picture/ExifRewrite.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint16_t kImageWidth = 0x0100, kImageLength = 0x0101, kOrientation = 0x0112;
constexpr std::uint16_t kExifPointer = 0x8769, kGpsPointer = 0x8825, kInteropPointer = 0xA005;
constexpr std::uint16_t kPixelXDimension = 0xA002, kPixelYDimension = 0xA003;
// Type 13 holds a directory offset in four bytes just as a LONG does, so a link entry may have
// either type.
constexpr std::uint16_t kShort = 3, kLong = 4, kIfdType = 13;

// Tags of IFD0 that locate pixel data of the TIFF itself: a resized copy has
// none of it at those places.
bool LocatesImageData(std::uint16_t tag) {
    return tag == 0x0111 || tag == 0x0117 || tag == 0x0144 || tag == 0x0145 || tag == 0x014A || tag == 0x0201 ||
           tag == 0x0202;
}

// Bytes of one value of each TIFF type (1 to 13); 0 for an unknown type.
std::uint64_t TypeSize(std::uint16_t type) {
    // Type 0 has size 0 here, so it counts as unknown like the types from 14 up.
    static constexpr std::uint8_t kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? kSizes[type] : 0;
}

struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    // The raw four bytes in the block's own byte order: the value itself when it fits,
    // left-justified, else its offset.
    std::uint8_t field[4] = {};
    // The offset is filled in only for values longer than 4 bytes and stays 0 for the others, so
    // test valueSize before using it.
    std::uint64_t valueOffset = 0, valueSize = 0;  // valueSize > 4: the value lies at valueOffset
    // Cleared, rather than the entry being erased, when a link cannot be followed or a value
    // overlaps a table; Write then skips it.
    bool kept = true;
};

struct Directory {
    // Also the key by which a second link is recognised and by which Write tells IFD0's tags from
    // those of the EXIF directory.
    std::string name;
    std::uint32_t offset = 0;
    std::uint64_t end = 0;  // past its table of entries
    std::vector<Entry> entries;
};

// Holds the input pointer and the notes by reference, so both must outlive it. The directories
// gathered while reading are what the later steps work on, so one object serves one Run.
class Rewriter {
public:
    Rewriter(const std::uint8_t* tiff, std::size_t size, std::vector<std::string>& notes)
        : in_(tiff), size_(size), notes_(notes) {}

    std::vector<std::uint8_t> Run(const ExifChanges& changes) {
        // The size test comes first, as it also covers the reads of the magic number and of IFD0's
        // offset below.
        if (size_ < 8 || !((in_[0] == 'I' && in_[1] == 'I') || (in_[0] == 'M' && in_[1] == 'M'))) {
            notes_.push_back("dropped the EXIF block: it does not open with a TIFF header");
            return {};
        }
        // Must be set before the first U16 or U32, which depend on it.
        bigEndian_ = in_[0] == 'M';
        if (U16(2) != 42) {
            notes_.push_back("dropped the EXIF block: its TIFF header is damaged");
            return {};
        }
        // Without IFD0 nothing can be reached, so the whole block goes; a sub-directory that fails
        // costs only its link.
        if (!ReadDirectory("IFD0", U32(4), 0)) {
            notes_.push_back("dropped the EXIF block: " + lastProblem_);
            return {};
        }
        // Needs the full list of directories, since a value of one may lie over the table of
        // another.
        DropValuesOverTables();
        return Write(changes);
    }

private:
    // Reads without a bounds check; callers have to make sure that the bytes lie inside the block.
    // The bytes 01 12 give 0x0112 when big-endian and 0x1201 when little-endian.
    std::uint16_t U16(std::uint64_t at) const {
        return bigEndian_ ? std::uint16_t(in_[at] << 8 | in_[at + 1]) : std::uint16_t(in_[at + 1] << 8 | in_[at]);
    }
    std::uint32_t U32(std::uint64_t at) const {
        return bigEndian_ ? std::uint32_t(U16(at)) << 16 | U16(at + 2) : std::uint32_t(U16(at + 2)) << 16 | U16(at);
    }
    void Put16(std::uint8_t* at, std::uint16_t value) const {
        at[bigEndian_ ? 0 : 1] = std::uint8_t(value >> 8);
        at[bigEndian_ ? 1 : 0] = std::uint8_t(value);
    }
    void Put32(std::uint8_t* at, std::uint32_t value) const {
        Put16(at + (bigEndian_ ? 0 : 2), std::uint16_t(value >> 16));
        Put16(at + (bigEndian_ ? 2 : 0), std::uint16_t(value));
    }

    // Reads the directory at `offset` and those it points to (each kind once,
    // so there are at most four); false with lastProblem_ set when it cannot be read at all.
    bool ReadDirectory(const std::string& name, std::uint64_t offset, int depth) {
        // Offsets below 8 would fall in the TIFF header. The sums are 64-bit, so an offset near
        // the 32-bit limit cannot wrap past the test.
        if (offset < 8 || offset + 2 > size_) {
            lastProblem_ = "its " + name + " directory lies outside the block";
            return false;
        }
        Directory directory;
        directory.name = name;
        directory.offset = std::uint32_t(offset);
        const std::uint64_t count = U16(offset);
        // IFD0's link to the next directory is part of it (it must read 0);
        // writers may leave no room for that link after a sub-directory.
        directory.end = offset + 2 + 12 * count + (depth == 0 ? 4 : 0);
        if (directory.end > size_) {
            lastProblem_ =
                "its " + name + " directory claims " + std::to_string(count) + " entries, more than the block holds";
            return false;
        }
        for (const Directory& other : directories_) {
            // Both ranges exclude their end, so a directory may start exactly where another stops.
            if (offset < other.end && other.offset < directory.end) {
                lastProblem_ =
                    "its " + name + " directory overlaps the " + other.name + " directory (a loop or a damaged link)";
                return false;
            }
        }
        int unknown = 0, wild = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + 2 + 12 * i;
            Entry entry;
            entry.tag = U16(at);
            entry.type = U16(at + 2);
            entry.count = U32(at + 4);
            std::memcpy(entry.field, in_ + at + 8, 4);
            // A 64-bit product: the largest count times 8 bytes does not overflow.
            entry.valueSize = TypeSize(entry.type) * entry.count;
            if (TypeSize(entry.type) == 0) {
                ++unknown;
                continue;
            }
            if (entry.valueSize > 4) {
                entry.valueOffset = U32(at + 8);
                // The offset is compared with the size first, so the subtraction cannot go below
                // zero. Later sums of offset and size rely on this check too.
                if (entry.valueOffset < 8 || entry.valueOffset > size_ || entry.valueSize > size_ - entry.valueOffset) {
                    ++wild;
                    continue;
                }
            }
            // Comes after the checks above, so a damaged entry of this kind is still counted in
            // the note, while a sound one goes without a note.
            if (depth == 0 && LocatesImageData(entry.tag)) continue;
            directory.entries.push_back(entry);
        }
        if (unknown + wild > 0) {
            notes_.push_back("dropped " + std::to_string(unknown + wild) + " EXIF entries of the " + name +
                             " directory (" + std::to_string(unknown) + " of unknown type, " + std::to_string(wild) +
                             " with values past the block's end)");
        }
        directories_.push_back(directory);
        // An index, not a reference: the recursive call below appends to directories_ and may move
        // its elements.
        const std::size_t index = directories_.size() - 1;
        // Followed after this directory is recorded, so a link back to it is seen as a loop.
        for (std::size_t i = 0; i < directories_[index].entries.size(); ++i) {
            // Copied for the same reason, as the recursion may reallocate the vector that holds
            // the entry.
            const Entry entry = directories_[index].entries[i];
            const char* child = nullptr;
            if (depth == 0 && entry.tag == kExifPointer) child = "EXIF";
            if (depth == 0 && entry.tag == kGpsPointer) child = "GPS";
            if (depth == 1 && name == "EXIF" && entry.tag == kInteropPointer) child = "interoperability";
            if (child == nullptr) continue;
            bool read = false;
            // Only directories that were read are listed, so the first good link wins and a later
            // one is dropped; after a failed link, another may still be tried.
            if (std::any_of(directories_.begin(), directories_.end(),
                            [&](const Directory& d) { return d.name == child; })) {
                lastProblem_ = "a second link to it";
            } else if ((entry.type == kLong || entry.type == kIfdType) && entry.count == 1) {
                read = ReadDirectory(child, FieldU32(entry.field), depth + 1);
            } else {
                lastProblem_ = "its link to the " + std::string(child) + " directory is not one offset";
            }
            if (!read) {
                notes_.push_back("dropped the EXIF " + std::string(child) + " directory: " + lastProblem_);
                directories_[index].entries[i].kept = false;
            }
        }
        return true;
    }

    // Like U32, but decodes an entry's copied field instead of a position in the block.
    std::uint32_t FieldU32(const std::uint8_t* f) const {
        return bigEndian_ ? std::uint32_t(f[0]) << 24 | std::uint32_t(f[1]) << 16 | std::uint32_t(f[2]) << 8 | f[3]
                          : std::uint32_t(f[3]) << 24 | std::uint32_t(f[2]) << 16 | std::uint32_t(f[1]) << 8 | f[0];
    }

    // A value inside a directory's table would be overwritten when the table is
    // written back.
    void DropValuesOverTables() {
        for (Directory& directory : directories_) {
            int overlapping = 0;
            for (Entry& entry : directory.entries) {
                if (!entry.kept || entry.valueSize <= 4) continue;
                for (const Directory& table : directories_) {
                    // For a table from 8 to 50, a value from 40 to 48 is dropped and one starting
                    // at 50 stays.
                    if (entry.valueOffset < table.end && table.offset < entry.valueOffset + entry.valueSize) {
                        entry.kept = false;
                        ++overlapping;
                        break;
                    }
                }
            }
            if (overlapping > 0) {
                notes_.push_back("dropped " + std::to_string(overlapping) + " EXIF entries of the " + directory.name +
                                 " directory whose values overlap a directory");
            }
        }
    }

    // LONG holds sizes above 65535, which a SHORT entry could not. The value now sits in the
    // field, so any separate bytes it had are no longer claimed.
    void SetLong(Entry& entry, std::uint32_t value) const {
        entry.type = kLong;
        entry.count = 1;
        entry.valueSize = 4;
        Put32(entry.field, value);
    }

    // Works on a buffer as large as the input and cuts its tail at the end, so the block never
    // grows. Dimensions and orientation are changed only where an entry for them exists; none is
    // added.
    std::vector<std::uint8_t> Write(const ExifChanges& changes) {
        std::vector<std::uint8_t> out(size_, 0);
        std::vector<bool> keep(size_, false);
        const auto mark = [&](std::uint64_t from, std::uint64_t bytes) {
            std::memcpy(out.data() + from, in_ + from, bytes);
            std::fill(keep.begin() + std::ptrdiff_t(from), keep.begin() + std::ptrdiff_t(from + bytes), true);
        };
        mark(0, 8);
        // Values may overlap (entries may share bytes); their ranges are merged
        // first, so that each byte is copied once whatever the entries claim.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> values;
        // Points into directories_, which must not be resized until the tables are written.
        std::vector<std::vector<Entry*>> kept(directories_.size());
        for (std::size_t d = 0; d < directories_.size(); ++d) {
            Directory& directory = directories_[d];
            for (Entry& entry : directory.entries) {
                if (!entry.kept) continue;
                if (directory.name == "IFD0" && entry.tag == kOrientation && changes.resetOrientation) {
                    entry.type = kShort;
                    entry.count = 1;
                    entry.valueSize = 2;
                    std::memset(entry.field, 0, 4);
                    // A SHORT fills the first two bytes of the field in either byte order; 1 means
                    // upright.
                    Put16(entry.field, 1);
                }
                if ((directory.name == "IFD0" && entry.tag == kImageWidth) ||
                    (directory.name == "EXIF" && entry.tag == kPixelXDimension)) {
                    SetLong(entry, changes.width);
                }
                if ((directory.name == "IFD0" && entry.tag == kImageLength) ||
                    (directory.name == "EXIF" && entry.tag == kPixelYDimension)) {
                    SetLong(entry, changes.height);
                }
                // Tested after the changes above, so the old bytes of a replaced value are not
                // copied.
                if (entry.valueSize > 4) values.emplace_back(entry.valueOffset, entry.valueOffset + entry.valueSize);
                kept[d].push_back(&entry);
            }
        }
        std::sort(values.begin(), values.end());
        std::uint64_t copied = 0;  // bytes below this are marked
        for (const auto& [from, to] : values) {
            // Ranges 100-120, 110-140 and 112-118 copy 100-120, then 120-140, then nothing.
            const std::uint64_t start = std::max(from, copied);
            if (to > start) mark(start, to - start);
            copied = std::max(copied, to);
        }
        for (std::size_t d = 0; d < directories_.size(); ++d) {
            const Directory& directory = directories_[d];
            const std::vector<Entry*>& entries = kept[d];
            std::uint8_t* table = out.data() + directory.offset;
            // Fits 16 bits, as the count was read from 16 bits and entries are only removed. The
            // kept ones close up in their old order: an IFD0 at 8 going from 3 entries to 2 now
            // has its link at 34, not 46.
            Put16(table, std::uint16_t(entries.size()));
            for (std::size_t i = 0; i < entries.size(); ++i) {
                std::uint8_t* at = table + 2 + 12 * i;
                Put16(at, entries[i]->tag);
                Put16(at + 2, entries[i]->type);
                Put32(at + 4, entries[i]->count);
                std::memcpy(at + 8, entries[i]->field, 4);
            }
            std::uint64_t end = directory.offset + 2 + 12 * entries.size();
            std::fill(keep.begin() + directory.offset, keep.begin() + std::ptrdiff_t(end), true);
            // No directory follows: the thumbnail's (IFD1) is gone. Some writers
            // leave no room for the link after a sub-directory; there it stays out.
            if (end + 4 <= size_ && !keep[end] && !keep[end + 1] && !keep[end + 2] && !keep[end + 3]) {
                Put32(out.data() + end, 0);
                std::fill(keep.begin() + std::ptrdiff_t(end), keep.begin() + std::ptrdiff_t(end + 4), true);
            }
        }
        // Trailing unclaimed bytes are cut off; gaps before the last claimed byte stay as zeros to
        // hold the offsets in place.
        std::size_t end = 0;
        for (std::size_t i = 0; i < size_; ++i) {
            if (keep[i]) {
                end = i + 1;
            } else {
                out[i] = 0;
            }
        }
        out.resize(end);
        return out;
    }

    const std::uint8_t* in_;
    std::size_t size_;
    std::vector<std::string>& notes_;
    bool bigEndian_ = false;
    std::vector<Directory> directories_;
    std::string lastProblem_;
};

}  // namespace

std::vector<std::uint8_t> RewriteExif(const std::uint8_t* tiff, std::size_t size, const ExifChanges& changes,
                                      std::vector<std::string>& notes) {
    // No input gives an empty result without a note, as nothing was lost.
    if (tiff == nullptr || size == 0) return {};
    return Rewriter(tiff, size, notes).Run(changes);
}

}  // namespace platform
