/*
 * Turns the bytes of a weights file into SuperresWeights and back, and keeps the one set the
 * program uses. ParseSuperresWeights checks length, magic, checksum, version, shape and exact size
 * in that order before it reads the variable part, so Reader stays inside the bytes.
 * SerializeSuperresWeights writes the fields in the order the parser reads them, so a change of
 * layout must be made in both. ActiveSuperresWeights parses once and keeps either the weights or
 * the failure message for later calls.
 */
#include "resize/SuperresWeights.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

constexpr char kMagic[4] = {'I', 'S', 'R', 'W'};

// A cursor over little-endian numbers. Unsigned does not check the length itself, so the caller
// must have established that enough bytes remain.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool Has(std::size_t count) const { return bytes_.size() - at_ >= count; }
    std::uint64_t Unsigned(int size) {
        std::uint64_t value = 0;
        // The lowest byte comes first, whatever the machine's own order: bytes 2C 01 00 00 give
        // 0x2C + 0x01 * 256 = 300.
        for (int i = 0; i < size; ++i) value |= std::uint64_t(bytes_[at_ + std::size_t(i)]) << (8 * i);
        at_ += std::size_t(size);
        return value;
    }
    std::size_t At() const { return at_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// Half of the plane the angle lies in: 0 for [0, pi), 1 for [pi, 2 pi).
int Half(std::int64_t x, std::int64_t y) { return y < 0 || (y == 0 && x < 0) ? 1 : 0; }

// Strict order by angle in [0, 2 pi). The halves are compared first because the sign of the cross
// product gives the order only within half a turn: (1, 0) against (0, 1) gives 1, so it comes
// before. Equal directions give 0, hence false.
bool AngleBefore(const std::array<std::int32_t, 2>& p, const std::array<std::int32_t, 2>& q) {
    const int hp = Half(p[0], p[1]), hq = Half(q[0], q[1]);
    if (hp != hq) return hp < hq;
    return std::int64_t(p[0]) * q[1] - std::int64_t(p[1]) * q[0] > 0;
}

}  // namespace

std::uint64_t SuperresChecksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint8_t byte : bytes) {
        // The xor comes before the multiplication, as FNV-1a requires; swapping them would change
        // the checksums and make existing files unreadable. Empty input returns the starting
        // value.
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::optional<SuperresWeights> ParseSuperresWeights(std::span<const std::uint8_t> bytes, std::string& error) {
    // The magic and eight u32 fields make 36 bytes; with the checksum, anything under 44 bytes is
    // refused before the fixed offsets are read.
    constexpr std::size_t kHeader = 4 + 8 * 4;
    if (bytes.size() < kHeader + 8) {
        error = "the weights file is too short (" + std::to_string(bytes.size()) + " bytes)";
        return std::nullopt;
    }
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) {
        error = "the weights file does not start with ISRW";
        return std::nullopt;
    }
    const std::uint64_t stored = Reader(bytes.subspan(bytes.size() - 8)).Unsigned(8);
    if (SuperresChecksum(bytes.first(bytes.size() - 8)) != stored) {
        error = "the weights file is damaged (checksum mismatch)";
        return std::nullopt;
    }
    Reader r(bytes.first(bytes.size() - 8));
    r.Unsigned(4);
    const std::uint64_t version = r.Unsigned(4);
    if (version != kSuperresWeightsVersion) {
        error = "the weights file has version " + std::to_string(version) + ", this program reads version " +
                std::to_string(kSuperresWeightsVersion);
        return std::nullopt;
    }
    SuperresWeights w;
    // A field of 2^31 or more becomes a negative int here and then fails the lower limits below.
    w.patch = int(r.Unsigned(4));
    w.windowRadius = int(r.Unsigned(4));
    w.angles = int(r.Unsigned(4));
    w.strengths = int(r.Unsigned(4));
    w.coherences = int(r.Unsigned(4));
    w.sets = int(r.Unsigned(4));
    w.weightBits = int(r.Unsigned(4));
    // These limits also bound the sizes computed next: at most 4 sets x 16384 buckets x 121 taps,
    // so neither the int product in Buckets() nor tapCount can overflow.
    const bool shapeOk = w.patch >= 3 && w.patch <= 11 && w.patch % 2 == 1 && w.windowRadius >= 1 &&
                         w.windowRadius <= 4 && w.angles >= 1 && w.angles <= 64 && w.strengths >= 1 &&
                         w.strengths <= 8 && w.coherences >= 1 && w.coherences <= 8 && w.sets >= 1 && w.sets <= 4 &&
                         w.weightBits >= 6 && w.weightBits <= 14;
    if (!shapeOk) {
        error = "the weights file has an unsupported shape";
        return std::nullopt;
    }
    const std::size_t tapCount = std::size_t(w.sets) * std::size_t(w.Buckets()) * std::size_t(w.Taps());
    // The smallest shape, patch 3 with every count 1, has 4 buckets (the phases) and 36 taps: 36 +
    // 8 + 0 + 0 + 72 + 8 = 124 bytes. Extra bytes are refused as well as missing ones.
    const std::size_t expected = kHeader + 8 * std::size_t(w.angles) + 8 * std::size_t(w.strengths - 1) +
                                 8 * std::size_t(w.coherences - 1) + 2 * tapCount + 8;
    if (bytes.size() != expected) {
        error = "the weights file has " + std::to_string(bytes.size()) + " bytes, its shape needs " +
                std::to_string(expected);
        return std::nullopt;
    }
    for (int i = 0; i < w.angles; ++i) {
        const auto x = std::int32_t(std::uint32_t(r.Unsigned(4)));
        const auto y = std::int32_t(std::uint32_t(r.Unsigned(4)));
        w.angleBoundaries.push_back({x, y});
    }
    for (int i = 0; i + 1 < w.strengths; ++i) w.strengthThresholds.push_back(std::int64_t(r.Unsigned(8)));
    for (int i = 0; i + 1 < w.coherences; ++i) w.coherenceThresholds.push_back(std::int64_t(r.Unsigned(8)));
    bool ordered = true;
    for (const auto& b : w.angleBoundaries) {
        // The vector (0, 0) has no angle and cannot bound a sector.
        ordered &= b[0] != 0 || b[1] != 0;
        // Widened before std::abs, since the magnitude of the least 32-bit value does not fit in
        // 32 bits.
        ordered &= std::abs(std::int64_t(b[0])) <= (1 << 20) && std::abs(std::int64_t(b[1])) <= (1 << 20);
    }
    // Boundaries must strictly increase, so a repeated direction is refused, even at another
    // length.
    for (int i = 0; i + 1 < w.angles; ++i) ordered &= AngleBefore(w.angleBoundaries[i], w.angleBoundaries[i + 1]);
    for (std::size_t i = 0; i < w.strengthThresholds.size(); ++i) {
        ordered &= w.strengthThresholds[i] >= 0 && w.strengthThresholds[i] < (std::int64_t(1) << 40);
        // Equal neighbours are allowed and leave an empty class: with thresholds 50 and 50, a
        // trace of 49 counts 0 and one of 50 counts 2.
        if (i > 0) ordered &= w.strengthThresholds[i - 1] <= w.strengthThresholds[i];
    }
    for (std::size_t i = 0; i < w.coherenceThresholds.size(); ++i) {
        ordered &= w.coherenceThresholds[i] >= 0 && w.coherenceThresholds[i] <= kSuperresCoherenceScale;
        if (i > 0) ordered &= w.coherenceThresholds[i - 1] <= w.coherenceThresholds[i];
    }
    if (!ordered) {
        error = "the weights file's bucket thresholds are out of order or range";
        return std::nullopt;
    }
    w.taps.resize(tapCount);
    for (auto& tap : w.taps) tap = std::int16_t(std::uint16_t(r.Unsigned(2)));
    for (std::size_t f = 0; f < tapCount / std::size_t(w.Taps()); ++f) {
        std::int64_t sum = 0;
        for (int k = 0; k < w.Taps(); ++k) sum += w.taps[f * std::size_t(w.Taps()) + std::size_t(k)];
        // An exact sum keeps flat areas unchanged: with 6 weight bits, a patch of 100s sums to
        // 6400, and (6400 + 32) >> 6 is 100 again. The number f in the message runs through all
        // sets, as set * Buckets() + bucket.
        if (sum != (std::int64_t(1) << w.weightBits)) {
            error = "filter " + std::to_string(f) + " of the weights file does not sum to one";
            return std::nullopt;
        }
    }
    return w;
}

// Nothing is checked here: the vectors must have the lengths that the counts imply, because the
// parser works out the file's size from the counts alone.
std::vector<std::uint8_t> SerializeSuperresWeights(const SuperresWeights& w) {
    std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
    for (const int value : {int(kSuperresWeightsVersion), w.patch, w.windowRadius, w.angles, w.strengths, w.coherences,
                            w.sets, w.weightBits}) {
        Put(out, std::uint32_t(value), 4);
    }
    for (const auto& b : w.angleBoundaries) {
        Put(out, std::uint32_t(b[0]), 4);
        Put(out, std::uint32_t(b[1]), 4);
    }
    for (const std::int64_t t : w.strengthThresholds) Put(out, std::uint64_t(t), 8);
    for (const std::int64_t t : w.coherenceThresholds) Put(out, std::uint64_t(t), 8);
    for (const std::int16_t tap : w.taps) Put(out, std::uint16_t(tap), 2);
    // The checksum is computed before Put appends anything, so it covers all earlier bytes but not
    // itself.
    Put(out, SuperresChecksum(out), 8);
    return out;
}

const SuperresWeights& ActiveSuperresWeights() {
    static std::once_flag once;
    static std::optional<SuperresWeights> weights;
    static std::string failure;
    // A failure is recorded and the lambda returns normally, which completes the once flag. Later
    // calls therefore throw the same message without another try, and a changed variable or file
    // has no effect until the program restarts.
    std::call_once(once, [] {
        std::string error;
        // An empty variable counts as unset. A named file that cannot be used is a failure; the
        // built-in weights do not step in for it.
        if (const char* path = std::getenv("IMGSCALE_SUPERRES_WEIGHTS"); path != nullptr && *path != '\0') {
            std::ifstream file(path, std::ios::binary);
            if (!file) {
                failure =
                    std::string("superres: cannot read the weights file '") + path + "' (IMGSCALE_SUPERRES_WEIGHTS)";
                return;
            }
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
            weights = ParseSuperresWeights(bytes, error);
            if (!weights) failure = std::string("superres: ") + error + " ('" + path + "')";
            return;
        }
        const auto builtIn = BuiltInSuperresWeights();
        if (builtIn.empty()) {
            failure = "superres: no weights were built into this program (resize/weights/superres.bin was missing)";
            return;
        }
        weights = ParseSuperresWeights(builtIn, error);
        if (!weights) failure = "superres: the built-in weights are unusable: " + error;
    });
    if (!weights) throw SuperresUnavailable(failure);
    return *weights;
}
