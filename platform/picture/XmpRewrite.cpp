#include "platform/picture/XmpRewrite.h"

#include <string_view>
#include <unordered_set>

namespace platform {
namespace {

constexpr std::string_view kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";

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

// The prefixes that xmlns:PREFIX="..." declarations bind to the TIFF namespace.
std::vector<std::string_view> TiffPrefixes(std::string_view text) {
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
        if (close != std::string_view::npos && text.substr(p + 1, close - p - 1) == kTiffNamespace) {
            prefixes.push_back(text.substr(nameStart, nameEnd - nameStart));
        }
    }
    return prefixes;
}

// Where the one-digit value of the property named at [at, end) lies, or npos:
// after `="` or `='` closed by the same quote, or, for an element, after `>`
// and before `<`, spaces allowed around.
std::size_t ValueAt(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t p = SkipSpaces(text, end);
    if (p >= text.size()) return std::string_view::npos;
    if (text[p] == '=') {
        p = SkipSpaces(text, p + 1);
        if (p + 2 < text.size() && (text[p] == '"' || text[p] == '\'') && text[p + 2] == text[p]) return p + 1;
        return std::string_view::npos;
    }
    if (text[p] == '>' && at > 0 && text[at - 1] == '<') {
        const std::size_t value = SkipSpaces(text, p + 1);
        const std::size_t after = SkipSpaces(text, value + 1);
        if (value < text.size() && after < text.size() && text[after] == '<') return value;
    }
    return std::string_view::npos;
}

}  // namespace

int ResetXmpOrientation(std::vector<std::uint8_t>& xmp) {
    const std::string_view text(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    const std::vector<std::string_view> found = TiffPrefixes(text);
    if (found.empty()) return 0;
    const std::unordered_set<std::string_view> prefixes(found.begin(), found.end());
    constexpr std::string_view kProperty = ":Orientation";
    int changed = 0;
    // One pass over the property's occurrences, each looked up by its prefix,
    // so that a packet binding many prefixes still takes linear time.
    for (std::size_t at = text.find(kProperty); at != std::string_view::npos; at = text.find(kProperty, at + 1)) {
        std::size_t start = at;
        while (start > 0 && IsNameChar(text[start - 1]) && text[start - 1] != ':') --start;
        const std::size_t end = at + kProperty.size();
        // Whole names only: a prefix of its own (not part of a longer
        // qualified name), and not the head of a longer property.
        if (start == at || (start > 0 && IsNameChar(text[start - 1])) || (end < text.size() && IsNameChar(text[end])) ||
            !prefixes.contains(text.substr(start, at - start))) {
            continue;
        }
        const std::size_t value = ValueAt(text, start, end);
        if (value == std::string_view::npos || text[value] < '2' || text[value] > '8') continue;
        xmp[value] = '1';
        ++changed;
    }
    return changed;
}

}  // namespace platform
