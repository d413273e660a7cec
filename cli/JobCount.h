// How many files a batch resizes at a time when --jobs is not given.
//
// One job per core, lowered so that the jobs' pictures fit in the memory
// available: every job is counted at what the batch's largest picture needs,
// and never more jobs than files. The rule is a pure function of its inputs;
// the machine's figures come from platform::CoreCount and AvailableMemory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cli {

// The memory one job is counted at for a width x height source of
// `channels` bytes a pixel (1 to 4, rows padded as platform::RowStride pads
// them) resized to targetWidth x targetHeight: three source pictures (the
// picture, the file's bytes and the decoder's own copy, at most), one more
// with alpha (its premultiplied copy), and two targets (the result and what
// its encoder holds).
std::uint64_t JobMemory(std::int64_t width, std::int64_t height, std::int64_t targetWidth, std::int64_t targetHeight,
                        int channels = 3);

// min(cores, files, available / perJob), at least 1. `available` 0 means
// unknown and sets no limit, as does `perJob` 0.
int DefaultJobCount(int cores, std::size_t files, std::uint64_t available, std::uint64_t perJob);

// The bytes this process can still take: the system's MemAvailable, or less
// when its control group's memory limit leaves less; 0 when unknown.
std::uint64_t AvailableMemory();

}  // namespace cli
