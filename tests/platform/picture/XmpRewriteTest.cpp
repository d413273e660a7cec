// The XMP orientation set to 1 and its pixel size set to the result's: both
// RDF forms, any prefix bound to the namespace, the packet's padding taking
// up a change of length, and everything that only looks like it left alone.
#include "platform/picture/XmpRewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Spliced into the start tags below to bind the prefix. The binding is what makes a name count:
// the same tiff:Orientation under another address has to stay as it is. This one uses double
// quotes and kExif single ones, so declarations in both styles are met.
constexpr char kTiff[] = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

// One packet before and after a call. Where nothing may change, expected repeats packet in full,
// so a stray edit shows up.
struct XmpCase {
    const char* what;
    std::string packet, expected;
    // The number of values rewritten, which the call returns. A value that is already right does
    // not count.
    int changed;
};

// Only a single digit from 1 to 8 is an orientation, so 9, 16 and x stay. One digit replaces one
// digit and the spaces around it are kept, as " 3 " becoming " 1 " shows, so the packet's length
// never changes here.
TEST(XmpRewrite, EveryTiffOrientationBecomesOneAndNothingElseChanges) {
    // The tag is left open on purpose: a case goes on with attributes, or closes it with ">" and
    // adds elements.
    const std::string head = std::string("<rdf:Description ") + kTiff;
    const XmpCase cases[] = {
        {"attribute", head + " tiff:Orientation=\"6\" tiff:Make=\"6\"/>",
         head + " tiff:Orientation=\"1\" tiff:Make=\"6\"/>", 1},
        {"single quotes and spaces", head + " tiff:Orientation = '8'/>", head + " tiff:Orientation = '1'/>", 1},
        {"element", head + "><tiff:Orientation> 3 </tiff:Orientation></rdf:Description>",
         head + "><tiff:Orientation> 1 </tiff:Orientation></rdf:Description>", 1},
        {"another prefix", "<d xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Orientation='5' tiff:Orientation='5'/>",
         "<d xmlns:t='http://ns.adobe.com/tiff/1.0/' t:Orientation='1' tiff:Orientation='5'/>", 1},
        {"two prefixes, both forms",
         head + " xmlns:u='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='7'><u:Orientation>2</u:Orientation>",
         head + " xmlns:u='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='1'><u:Orientation>1</u:Orientation>", 2},
        {"already upright", head + " tiff:Orientation=\"1\"/>", head + " tiff:Orientation=\"1\"/>", 0},
        {"not one digit", head + " tiff:Orientation=\"16\" tiff:Orientation=\"x\" tiff:Orientation=\"9\"/>",
         head + " tiff:Orientation=\"16\" tiff:Orientation=\"x\" tiff:Orientation=\"9\"/>", 0},
        {"other namespaces", "<d xmlns:tiff='http://example.com/tiff/' tiff:Orientation='6' exif:Orientation='6'/>",
         "<d xmlns:tiff='http://example.com/tiff/' tiff:Orientation='6' exif:Orientation='6'/>", 0},
        {"longer names", head + " xtiff:Orientation='6' tiff:OrientationX='6' tiff:Orientation/>",
         head + " xtiff:Orientation='6' tiff:OrientationX='6' tiff:Orientation/>", 0},
        {"cut short", head + " tiff:Orientation=\"6", head + " tiff:Orientation=\"6", 0},
        {"empty", "", "", 0},
    };
    for (const XmpCase& c : cases) {
        // The rewrite works in place on a byte vector, so each case gets its own copy of the
        // packet.
        std::vector<std::uint8_t> xmp(c.packet.begin(), c.packet.end());
        // The count and the bytes are checked separately, because a right count could hide an edit
        // at the wrong place.
        EXPECT_EQ(platform::ResetXmpOrientation(xmp), c.changed) << c.what;
        EXPECT_EQ(std::string(xmp.begin(), xmp.end()), c.expected) << c.what;
    }
}

// Bound apart from the TIFF namespace because the pixel size is kept under both, with different
// names: PixelXDimension and PixelYDimension here, ImageWidth and ImageLength there.
constexpr char kExif[] = "xmlns:exif='http://ns.adobe.com/exif/1.0/'";

// A packet as XMP writers make it: its properties, then a line break and
// `padding` spaces before the closing processing instruction.
std::string Packet(const std::string& properties, int padding, bool lineBreak = true) {
    // The white space between "/>" and the closing instruction is the reserve that a change of
    // length draws on. Without lineBreak the packet looks like one whose reserve is used up
    // entirely, which only an expected result needs.
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><d " + std::string(kExif) + " " + kTiff + " " +
           properties + "/>" + (lineBreak ? "\n" : "") + std::string(std::size_t(padding), ' ') + "<?xpacket end='w'?>";
}

// Worked through: 90 to 900 and 6 to 60 add two characters, so 10 spaces become 8. 90000 to 900
// and 6000 to 60 remove four, so 3 spaces become 7. With no spaces at all, 9 to 900 needs two
// characters but the line break yields one, so the packet ends up one byte longer.
TEST(XmpRewrite, ThePixelSizeBecomesTheResultsAndThePaddingKeepsThePacketsSize) {
    // Cases built on this head have no closing packet instruction and so no padding to balance
    // with: 1800 to 900 and 120 to 60 simply leave the text two characters shorter.
    const std::string head = std::string("<d ") + kExif + " " + kTiff;
    // The result is 900 x 60.
    const XmpCase cases[] = {
        {"attributes, no padding", head + " exif:PixelXDimension='1800' exif:PixelYDimension=\"120\"/>",
         head + " exif:PixelXDimension='900' exif:PixelYDimension=\"60\"/>", 2},
        {"elements, another prefix",
         "<d xmlns:e='http://ns.adobe.com/exif/1.0/'><e:PixelXDimension> 7 </e:PixelXDimension>"
         "<e:PixelYDimension>8</e:PixelYDimension></d>",
         "<d xmlns:e='http://ns.adobe.com/exif/1.0/'><e:PixelXDimension> 900 </e:PixelXDimension>"
         "<e:PixelYDimension>60</e:PixelYDimension></d>",
         2},
        {"TIFF's names", head + " tiff:ImageWidth='1' tiff:ImageLength='2'/>",
         head + " tiff:ImageWidth='900' tiff:ImageLength='60'/>", 2},
        {"longer, padding gives", Packet("exif:PixelXDimension='90' exif:PixelYDimension='6'", 10),
         Packet("exif:PixelXDimension='900' exif:PixelYDimension='60'", 8), 2},
        {"shorter, padding takes", Packet("exif:PixelXDimension='90000' tiff:ImageLength='6000'", 3),
         Packet("exif:PixelXDimension='900' tiff:ImageLength='60'", 7), 2},
        {"longer by all the padding", Packet("exif:PixelXDimension='9'", 2), Packet("exif:PixelXDimension='900'", 0),
         1},
        // The line break is white space too; past it the packet grows.
        {"longer than all the white space", Packet("exif:PixelXDimension='9'", 0),
         Packet("exif:PixelXDimension='900'", 0, false), 1},
        {"already the size", Packet("exif:PixelXDimension='900' exif:PixelYDimension='60'", 4),
         Packet("exif:PixelXDimension='900' exif:PixelYDimension='60'", 4), 0},
        {"not 1 to 10 digits",
         head + " exif:PixelXDimension='12345678901' exif:PixelYDimension='1e3' tiff:ImageWidth='' "
                "tiff:ImageLength='-5'/>",
         head + " exif:PixelXDimension='12345678901' exif:PixelYDimension='1e3' tiff:ImageWidth='' "
                "tiff:ImageLength='-5'/>",
         0},
        {"other namespaces and names",
         "<d xmlns:exif='http://example.com/exif/' exif:PixelXDimension='5' " + std::string(kTiff) +
             " tiff:ImageWidthX='5' tiff:PixelXDimension='5' xtiff:ImageWidth='5'/>",
         "<d xmlns:exif='http://example.com/exif/' exif:PixelXDimension='5' " + std::string(kTiff) +
             " tiff:ImageWidthX='5' tiff:PixelXDimension='5' xtiff:ImageWidth='5'/>",
         0},
        {"cut short", head + " exif:PixelXDimension='18", head + " exif:PixelXDimension='18", 0},
        {"empty", "", "", 0},
    };
    for (const XmpCase& c : cases) {
        std::vector<std::uint8_t> xmp(c.packet.begin(), c.packet.end());
        // The width 900 and height 60 differ in value and in digit count, so swapped sides would
        // show in the text. The vector's size may change in this call, unlike in the orientation
        // reset, so the comparison below reads its new bounds.
        EXPECT_EQ(platform::SetXmpPixelSize(xmp, 900, 60), c.changed) << c.what;
        EXPECT_EQ(std::string(xmp.begin(), xmp.end()), c.expected) << c.what;
    }
}

}  // namespace
