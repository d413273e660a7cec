#include "platform/picture/XmpRewrite.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform {
namespace {

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kExifNamespace = "http://ns.adobe.com/exif/1.0/";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The characters of an XML name that can come before a prefix's first one.
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

std::size_t SkipSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

// The prefixes that xmlns:PREFIX="..." declarations bind to `name`.
std::unordered_set<std::string_view> Prefixes(std::string_view text, std::string_view name) {
    std::vector<std::string_view> prefixes;
    constexpr std::string_view kXmlns = "xmlns:";
    for (std::size_t at = text.find(kXmlns); at != std::string_view::npos; at = text.find(kXmlns, at + 1)) {
        const std::size_t nameStart = at + kXmlns.size();
        std::size_t nameEnd = nameStart;
        while (nameEnd < text.size() && IsNameChar(text[nameEnd]) && text[nameEnd] != ':') ++nameEnd;
        std::size_t p = SkipSpaces(text, nameEnd);
        if (nameEnd == nameStart || p >= text.size() || text[p] != '=') continue;
        p = SkipSpaces(text, p + 1);
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
        const std::size_t close = text.find(text[p], p + 1);
        if (close != std::string_view::npos && text.substr(p + 1, close - p - 1) == name) {
            prefixes.push_back(text.substr(nameStart, nameEnd - nameStart));
        }
    }
    return {prefixes.begin(), prefixes.end()};
}

// Calls found(start, end) for every whole name PREFIX:Property at
// [start, end) whose prefix is one of `prefixes`: one pass over the
// property's occurrences, each looked up by its prefix, so that a packet
// binding many prefixes still takes linear time.
template <typename Found>
void ForEachProperty(std::string_view text, const std::unordered_set<std::string_view>& prefixes,
                     std::string_view property, Found found) {
    if (prefixes.empty()) return;
    const std::string qualified = ":" + std::string(property);
    for (std::size_t at = text.find(qualified); at != std::string_view::npos; at = text.find(qualified, at + 1)) {
        std::size_t start = at;
        while (start > 0 && IsNameChar(text[start - 1]) && text[start - 1] != ':') --start;
        const std::size_t end = at + qualified.size();
        // Whole names only: a prefix of its own (not part of a longer
        // qualified name), and not the head of a longer property.
        if (start == at || (start > 0 && IsNameChar(text[start - 1])) || (end < text.size() && IsNameChar(text[end])) ||
            !prefixes.contains(text.substr(start, at - start))) {
            continue;
        }
        found(start, end);
    }
}

struct Span {
    std::size_t at = std::string_view::npos, size = 0;
};

// Where the value of the property named at [at, end) lies when it is a run
// of 1 to `digits` decimal digits: after `="` or `='` and closed by the same
// quote, or, for an element, after `>` and before `<`, spaces allowed
// around. Otherwise an empty span at npos.
Span DigitsValue(std::string_view text, std::size_t at, std::size_t end, std::size_t digits) {
    const auto run = [&](std::size_t from) {
        std::size_t to = from;
        while (to < text.size() && to - from <= digits && text[to] >= '0' && text[to] <= '9') ++to;
        return to - from >= 1 && to - from <= digits ? Span{from, to - from} : Span{};
    };
    std::size_t p = SkipSpaces(text, end);
    if (p >= text.size()) return {};
    if (text[p] == '=') {
        p = SkipSpaces(text, p + 1);
        if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) return {};
        const Span value = run(p + 1);
        const std::size_t close = value.at + value.size;
        return value.at != std::string_view::npos && close < text.size() && text[close] == text[p] ? value : Span{};
    }
    if (text[p] == '>' && at > 0 && text[at - 1] == '<') {
        const Span value = run(SkipSpaces(text, p + 1));
        if (value.at == std::string_view::npos) return {};
        const std::size_t after = SkipSpaces(text, value.at + value.size);
        if (after < text.size() && text[after] == '<') return value;
    }
    return {};
}

}  // namespace

int ResetXmpOrientation(std::vector<std::uint8_t>& xmp) {
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    int changed = 0;
    ForEachProperty(text, Prefixes(text, kTiffNamespace), "Orientation", [&](std::size_t start, std::size_t end) {
        const Span value = DigitsValue(text, start, end, 1);
        if (value.at == std::string_view::npos || text[value.at] < '2' || text[value.at] > '8') return;
        xmp[value.at] = '1';
        ++changed;
    });
    return changed;
}

int SetXmpPixelSize(std::vector<std::uint8_t>& xmp, std::uint32_t width, std::uint32_t height) {
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    struct Edit {
        Span span;
        std::string value;
    };
    std::vector<Edit> edits;
    const auto collect = [&](const std::unordered_set<std::string_view>& prefixes, std::string_view property,
                             std::uint32_t size) {
        const std::string value = std::to_string(size);
        ForEachProperty(text, prefixes, property, [&](std::size_t start, std::size_t end) {
            const Span span = DigitsValue(text, start, end, 10);
            if (span.at != std::string_view::npos && text.substr(span.at, span.size) != value) {
                edits.push_back({span, value});
            }
        });
    };
    const std::unordered_set<std::string_view> exif = Prefixes(text, kExifNamespace);
    const std::unordered_set<std::string_view> tiff = Prefixes(text, kTiffNamespace);
    collect(exif, "PixelXDimension", width);
    collect(exif, "PixelYDimension", height);
    collect(tiff, "ImageWidth", width);
    collect(tiff, "ImageLength", height);
    if (edits.empty()) return 0;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.span.at < b.span.at; });

    std::string out;
    out.reserve(text.size() + 10 * edits.size());
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(text.substr(copied, edit.span.at - copied)).append(edit.value);
        copied = edit.span.at + edit.span.size;
    }
    out.append(text.substr(copied));
    // The packet keeps its size where its padding (the white space before
    // its closing processing instruction) allows: XMP writers leave that
    // room for editing in place.
    const std::size_t close = out.rfind("<?xpacket end");
    if (close != std::string::npos) {
        std::size_t padding = close;
        while (padding > 0 && IsSpace(out[padding - 1])) --padding;
        if (out.size() > text.size()) {
            const std::size_t taken = std::min(out.size() - text.size(), close - padding);
            out.erase(close - taken, taken);
        } else {
            out.insert(close, text.size() - out.size(), ' ');
        }
    }
    xmp.assign(out.begin(), out.end());
    return int(edits.size());
}

}  // namespace platform
