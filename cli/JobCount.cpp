#include "cli/JobCount.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "cli/TargetSize.h"
#include "platform/gdi/BitmapSize.h"

namespace cli {

namespace {

// The first number after `key` in /proc/meminfo, in bytes; 0 when missing.
std::uint64_t MemInfoBytes(const std::string& key) {
    std::ifstream meminfo("/proc/meminfo");
    std::string name, unit;
    std::uint64_t kib = 0;
    while (meminfo >> name >> kib) {
        std::getline(meminfo, unit);
        if (name == key + ":") return kib * 1024;
    }
    return 0;
}

// A control group file holding one number ("max" or missing: none).
std::uint64_t CgroupNumber(const std::string& path, bool& found) {
    std::ifstream file(path);
    std::string text;
    found = false;
    if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    found = true;
    return std::stoull(text);
}

// What the memory limit of this process's control group (cgroup v2) leaves.
std::uint64_t CgroupRoom(bool& limited) {
    limited = false;
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        if (!line.starts_with("0::")) continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        bool hasLimit = false, hasUse = false;
        const std::uint64_t limit = CgroupNumber(folder + "/memory.max", hasLimit);
        const std::uint64_t used = CgroupNumber(folder + "/memory.current", hasUse);
        if (!hasLimit || !hasUse) return 0;
        limited = true;
        return limit > used ? limit - used : 0;
    }
    return 0;
}

}  // namespace

std::uint64_t JobMemory(std::int64_t width, std::int64_t height, std::int64_t targetWidth, std::int64_t targetHeight,
                        int channels) {
    channels = std::clamp(channels, 1, 4);
    // A picture beyond the limit is refused before anything is decoded: it
    // counts as the largest one, which keeps the sum far from overflowing.
    const auto bytes = [channels](std::int64_t w, std::int64_t h) -> std::uint64_t {
        constexpr std::int64_t largest = platform::kLargestBitmapBytes;
        if (w < 1 || h < 1 || w > largest || h > largest) return largest;
        const std::int64_t stride = platform::RowStride(w, channels);
        return stride > largest / h ? std::uint64_t(largest) : std::uint64_t(stride * h);
    };
    const bool alpha = channels == 2 || channels == 4;
    return (alpha ? 4 : 3) * bytes(width, height) + 2 * bytes(targetWidth, targetHeight);
}

int DefaultJobCount(int cores, std::size_t files, std::uint64_t available, std::uint64_t perJob) {
    std::uint64_t jobs = std::uint64_t(std::max(cores, 1));
    jobs = std::min<std::uint64_t>(jobs, std::max<std::size_t>(files, 1));
    if (available > 0 && perJob > 0) jobs = std::min(jobs, available / perJob);
    return int(std::max<std::uint64_t>(jobs, 1));
}

std::uint64_t AvailableMemory() {
    const std::uint64_t system = MemInfoBytes("MemAvailable");
    bool limited = false;
    const std::uint64_t group = CgroupRoom(limited);
    if (!limited) return system;
    // A limited group with no room left gives 1 job, not "unknown".
    const std::uint64_t room = std::max<std::uint64_t>(group, 1);
    return system == 0 ? room : std::min(system, room);
}

}  // namespace cli
