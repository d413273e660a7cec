// The memory this process uses, from /proc/self.
#pragma once

#include <cstdio>
#include <cstring>

// A field of /proc/self/status in kilobytes ("VmSize", "VmHWM", ...); -1 when absent.
inline long StatusKilobytes(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = -1;
    const std::size_t length = std::strlen(field);
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            std::sscanf(line + length + 1, "%ld", &kilobytes);
            break;
        }
    }
    if (status != nullptr) std::fclose(status);
    return kilobytes;
}

// The address space this process has mapped.
inline long MappedKilobytes() { return StatusKilobytes("VmSize"); }

// Starts a new measure of the peak resident memory: the peak becomes what
// is resident now. False when the system does not allow it.
inline bool ResetPeakResident() {
    std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// The most memory resident since the last ResetPeakResident.
inline long PeakResidentKilobytes() { return StatusKilobytes("VmHWM"); }

// Memory the system could give this process now (MemAvailable), in kilobytes.
inline long AvailableKilobytes() {
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    char line[256];
    long kilobytes = -1;
    while (info != nullptr && std::fgets(line, sizeof line, info) != nullptr) {
        if (std::sscanf(line, "MemAvailable: %ld kB", &kilobytes) == 1) break;
    }
    if (info != nullptr) std::fclose(info);
    return kilobytes;
}
