// The XMP orientation set to 1: both RDF forms, any prefix bound to the TIFF
// namespace, and everything that only looks like it left alone.
#include "platform/picture/XmpRewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr char kTiff[] = "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"";

struct XmpCase {
    const char* what;
    std::string packet, expected;
    int changed;
};

TEST(XmpRewrite, EveryTiffOrientationBecomesOneAndNothingElseChanges) {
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
        std::vector<std::uint8_t> xmp(c.packet.begin(), c.packet.end());
        EXPECT_EQ(platform::ResetXmpOrientation(xmp), c.changed) << c.what;
        EXPECT_EQ(std::string(xmp.begin(), xmp.end()), c.expected) << c.what;
    }
}

}  // namespace
