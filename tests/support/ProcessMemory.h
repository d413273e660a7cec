// The address space this process has mapped, from /proc/self/status.
#pragma once

#include <cstdio>

inline long MappedKilobytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kilobytes = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmSize: %ld kB", &kilobytes) == 1) break;
    }
    if (status != nullptr) std::fclose(status);
    return kilobytes;
}
