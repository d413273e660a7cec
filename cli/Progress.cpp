/*
 * Turns a batch's counts and elapsed time into one line of text, and finds the width that line has
 * to fit. ProgressLine writes nothing itself and keeps no state between calls.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

std::string DurationText(double seconds) {
    // Zero and negative times show as 0:00; 3723.9 is cut to 3723, shown as 1:02:03.
    const long long whole = seconds > 0 ? (long long)(seconds) : 0;
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

std::string ProgressLine(const ProgressState& state, int columns) {
    constexpr int kBarWidth = 20;
    // Rounded down, so the bar fills only at the end: 3 of 12 gives 20 * 3 / 12 = 5 marks.
    // `finished` must not exceed `total`, or the dash count would go negative.
    const int filled = state.total > 0 ? kBarWidth * state.finished / state.total : 0;
    std::string line = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '-') +
                       "]  " + std::to_string(state.finished) + "/" + std::to_string(state.total) + "  " +
                       DurationText(state.elapsedSeconds) + " elapsed, ";
    if (state.finished > 0) {
        const double left = state.elapsedSeconds / state.finished * (state.total - state.finished);
        line += DurationText(left) + " left";
    } else {
        line += "--:-- left";
    }
    // Takes off the free last column and the two spaces before the name.
    const int room = columns - 1 - int(line.size()) - 2;
    if (!state.current.empty() && room > 0) {
        std::string name = state.current;
        if (int(name.size()) > room) name = room > 3 ? "..." + name.substr(name.size() - std::size_t(room - 3)) : "";
        if (!name.empty()) line += "  " + name;
    }
    // The counts and times alone can be wider than a narrow terminal.
    if (columns > 1 && int(line.size()) > columns - 1) line.resize(std::size_t(columns - 1));
    return line;
}

std::optional<int> TerminalColumns(int fd) {
    if (!::isatty(fd)) return std::nullopt;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return int(size.ws_col);
    return 80;
}

}  // namespace cli
