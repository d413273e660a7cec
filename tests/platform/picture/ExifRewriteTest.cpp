// The EXIF block made fit for a resized picture: what is kept, changed and
// cut, and how each kind of damage is dropped without the rest.
#include "platform/picture/ExifRewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes numbers in one byte order.
struct Writer {
    bool big = false;
    Bytes b;
    void U16(std::uint32_t v) {
        if (big) {
            b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
        } else {
            b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
        }
    }
    void U32(std::uint32_t v) {
        if (big) {
            U16(v >> 16);
            U16(v & 0xFFFF);
        } else {
            U16(v & 0xFFFF);
            U16(v >> 16);
        }
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        // A SHORT value sits in the field's first two bytes.
        if (type == 3 && count == 1) {
            U16(value);
            U16(0);
        } else {
            U32(value);
        }
    }
    void Text(const std::string& text) { b.insert(b.end(), text.begin(), text.end() + 1); }
    void Header() {
        b.insert(b.end(), {std::uint8_t(big ? 'M' : 'I'), std::uint8_t(big ? 'M' : 'I')});
        U16(42);
        U32(8);
    }
};

// IFD0 at 8 (Orientation 6, Artist at 62, EXIF directory at 74, IFD1 at 140),
// the EXIF directory (DateTimeOriginal at 116, PixelXDimension 1000,
// PixelYDimension 500), IFD1 and its thumbnail from 170 to 180.
Bytes Photo(bool big) {
    Writer w{big, {}};
    w.Header();
    w.U16(4);
    w.Entry(0x010F, 2, 4, 0);  // Make, 4 bytes in the field
    w.Entry(0x0112, 3, 1, 6);
    w.Entry(0x013B, 2, 12, 62);
    w.Entry(0x8769, 4, 1, 74);
    w.U32(140);
    w.Text("Jane Doe 42");
    w.U16(3);
    w.Entry(0x9003, 2, 20, 116);
    w.Entry(0xA002, 4, 1, 1000);
    w.Entry(0xA003, 3, 1, 500);
    w.U32(0);
    w.Text("2024:05:06 07:08:09");
    w.b.resize(140, 0xEE);  // unreferenced bytes
    w.U16(2);
    w.Entry(0x0201, 4, 1, 170);
    w.Entry(0x0202, 4, 1, 10);
    w.U32(0);
    w.b.insert(w.b.end(), 10, 0x77);
    return w.b;
}

struct Field {
    std::uint16_t type = 0;
    std::uint32_t count = 0, value = 0;
};

// The entry `tag` of the directory at `offset`; type 0 when absent.
Field Find(const Bytes& exif, std::size_t offset, std::uint16_t tag) {
    const bool big = exif[0] == 'M';
    const auto u16 = [&](std::size_t at) {
        return std::uint32_t(big ? exif[at] << 8 | exif[at + 1] : exif[at + 1] << 8 | exif[at]);
    };
    const auto u32 = [&](std::size_t at) { return big ? u16(at) << 16 | u16(at + 2) : u16(at + 2) << 16 | u16(at); };
    for (std::uint32_t i = 0; i < u16(offset); ++i) {
        const std::size_t at = offset + 2 + 12 * i;
        if (u16(at) != tag) continue;
        const Field f{std::uint16_t(u16(at + 2)), u32(at + 4), u16(at + 2) == 3 ? u16(at + 8) : u32(at + 8)};
        return f;
    }
    return {};
}

std::vector<std::uint8_t> Rewrite(const Bytes& exif, std::vector<std::string>& notes, bool reset = true) {
    return platform::RewriteExif(exif.data(), exif.size(), {64, 32, reset}, notes);
}

TEST(ExifRewrite, KeepsTheFieldsTurnsUprightSetsTheSizeAndCutsTheThumbnailInBothByteOrders) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const Bytes in = Photo(big);
        std::vector<std::string> notes;
        const Bytes out = Rewrite(in, notes);
        EXPECT_TRUE(notes.empty());
        // Everything up to the date's end stays at its offset; IFD1 and the thumbnail are gone.
        ASSERT_EQ(out.size(), 136u);
        EXPECT_EQ(Find(out, 8, 0x0112).value, 1u);
        EXPECT_EQ(Find(out, 8, 0x010F).count, 4u);
        EXPECT_EQ(std::string(out.begin() + 62, out.begin() + 73), "Jane Doe 42");
        EXPECT_EQ(std::string(out.begin() + 116, out.begin() + 135), "2024:05:06 07:08:09");
        const Field x = Find(out, 74, 0xA002), y = Find(out, 74, 0xA003);
        EXPECT_EQ(x.type, 4);
        EXPECT_EQ(x.value, 64u);
        EXPECT_EQ(y.type, 4);  // a SHORT becomes a LONG
        EXPECT_EQ(y.value, 32u);
        EXPECT_EQ(std::count(out.begin() + 58, out.begin() + 62, 0), 4);  // IFD0 links to nothing
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 0);
        // Once rewritten, the block stays as it is.
        std::vector<std::string> again;
        EXPECT_EQ(Rewrite(out, again), out);
        EXPECT_TRUE(again.empty());
        // Pixels that were not turned keep their orientation.
        EXPECT_EQ(Find(Rewrite(in, notes, false), 8, 0x0112).value, 6u);
    }
}

TEST(ExifRewrite, DamageIsDroppedPartByPartWithANote) {
    struct Case {
        const char* name;
        std::size_t at;  // a byte of Photo(false) to change
        std::vector<std::uint8_t> bytes;
        const char* note;
        bool whole;              // the block is dropped whole
        std::uint16_t goneTag;   // in IFD0, or 0
        bool exifDirectoryKept;  // the link to the EXIF directory stays
    };
    const std::vector<Case> cases = {
        {"loop back to IFD0", 8 + 2 + 36 + 8, {8, 0, 0, 0}, "overlaps the IFD0 directory", false, 0x8769, false},
        {"EXIF directory beyond the block",
         8 + 2 + 36 + 8,
         {0, 0, 1, 0},
         "lies outside the block",
         false,
         0x8769,
         false},
        {"wild count", 8 + 2 + 24 + 4, {0, 0, 0, 0x10}, "with values past the block's end", false, 0x013B, true},
        {"unknown type", 8 + 2 + 24 + 2, {99, 0}, "1 of unknown type", false, 0x013B, true},
        {"EXIF directory of too many entries", 74, {0xFF, 0x0F}, "claims 4095 entries", false, 0x8769, false},
        {"IFD0 of too many entries", 8, {0xFF, 0xFF}, "dropped the EXIF block", true, 0, false},
        {"IFD0 beyond the block", 4, {0, 0, 1, 0}, "dropped the EXIF block", true, 0, false},
        {"no TIFF header", 0, {'X', 'X'}, "does not open with a TIFF header", true, 0, false},
        {"value inside IFD0", 8 + 2 + 24 + 8, {10, 0, 0, 0}, "overlap a directory", false, 0x013B, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes in = Photo(false);
        std::copy(c.bytes.begin(), c.bytes.end(), in.begin() + std::ptrdiff_t(c.at));
        std::vector<std::string> notes;
        const Bytes out = Rewrite(in, notes);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(c.note), std::string::npos) << notes[0];
        EXPECT_EQ(out.empty(), c.whole);
        if (c.whole) continue;
        EXPECT_LE(out.size(), in.size());
        EXPECT_EQ(Find(out, 8, 0x0112).value, 1u);
        EXPECT_EQ(Find(out, 8, c.goneTag).type, 0);
        EXPECT_EQ(Find(out, 8, 0x8769).type != 0, c.exifDirectoryKept);
    }
}

// Values that share bytes, and a sub-directory that leaves no room for its
// link: each value is kept, and the block never grows.
TEST(ExifRewrite, SharedValuesAndSubDirectoriesWithoutALinkAreKeptAsTheyAre) {
    Writer w;
    w.Header();
    const std::uint32_t entries = 2000, data = 8 + 2 + 12 * entries + 4;
    w.U16(entries);
    for (std::uint32_t i = 0; i < entries; ++i) w.Entry(std::uint16_t(0x9000 + i), 7, 4096, data);
    w.U32(0);
    w.b.resize(data + 4096, 0x42);
    std::vector<std::string> notes;
    const Bytes out = Rewrite(w.b, notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(out, w.b);

    // The GPS directory's value right after its entries, where a link would go.
    Writer g;
    g.Header();
    g.U16(1);
    g.Entry(0x8825, 4, 1, 26);
    g.U32(0);
    g.U16(1);  // GPS directory at 26: one RATIONAL at 40
    g.Entry(0x0002, 5, 1, 40);
    g.U32(3);
    g.U32(4);
    ASSERT_EQ(g.b.size(), 48u);
    const Bytes gps = Rewrite(g.b, notes);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(gps, g.b);
}

}  // namespace
