// The progress bar of a batch, as one terminal line.
#pragma once

#include <optional>
#include <string>

namespace cli {

struct ProgressState {
    int finished = 0;  // done or failed
    int total = 0;
    std::string current;  // the file started last
    double elapsedSeconds = 0.0;
};

// "[#####-----]  3/12  0:04 elapsed, 0:11 left  photo.jpg", at most
// `columns` - 1 characters (the last column is left free so that the terminal
// never wraps): the current file's name is shortened from the left to fit.
// The time left is the mean time per finished file times the files to go;
// "--:--" until the first file is finished.
std::string ProgressLine(const ProgressState& state, int columns);

// "0:04", "12:30", "1:02:03": whole seconds, rounded down.
std::string DurationText(double seconds);

// The width of the terminal on `fd`, when `fd` is a terminal (80 when it does
// not tell).
std::optional<int> TerminalColumns(int fd);

}  // namespace cli
