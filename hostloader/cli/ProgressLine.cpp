#include "hostloader/cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace romlift {

namespace {

constexpr double SETTLED_SECONDS = 1.0;  // before this, rates say nothing yet
constexpr size_t WIDEST_BAR = 25;
constexpr size_t NARROWEST_BAR = 8;

std::string Bar(uint32_t percent, size_t width)
{
    std::string bar(width * percent / 100, '#');
    bar.resize(width, '.');
    return "[" + bar + "]";
}

}  // namespace

std::string FormatRate(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024.0));
    else if (bytesPerSecond >= 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
    return text;
}

std::string FormatDuration(double seconds)
{
    const unsigned long long s =
        seconds > 0 ? static_cast<unsigned long long>(std::llround(seconds)) : 0;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", s / 60, s % 60);
    return text;
}

std::string FormatProgressLine(const ProgressState& st, size_t width)
{
    const uint64_t done = std::min(st.done, st.total);
    const uint32_t percent = st.total ? static_cast<uint32_t>(done * 100 / st.total) : 100;
    const bool settled = st.seconds >= SETTLED_SECONDS && done > 0;
    const double rate = settled ? done / st.seconds : 0;

    char head[16];
    std::snprintf(head, sizeof head, "%-6s", st.phase.c_str());
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3u%%", percent);
    std::string bytes = std::to_string(done) + "/" + std::to_string(st.total) + " bytes";
    if (st.lineBytes > 0) bytes += ", " + std::to_string(st.lineBytes) + " on the line";
    const std::string elapsed = FormatDuration(st.seconds) + " elapsed";
    std::string left;
    if (st.estimate && settled && done < st.total)
        left = FormatDuration((st.total - done) / rate) + " left";
    const std::string speed = settled ? FormatRate(rate) : std::string();

    // Given up in this order while the line is too wide: the rate, bar width down to its
    // narrowest, the byte counts, the time left, the elapsed time.
    bool withSpeed = true, withBytes = true, withLeft = true, withElapsed = true;
    size_t bar = WIDEST_BAR;
    auto compose = [&]() {
        std::string line = std::string(head) + " " + Bar(percent, bar) + " " + pct;
        if (withBytes) line += "  " + bytes;
        if (withElapsed) line += "  " + elapsed;
        if (withLeft && !left.empty()) line += "  " + left;
        if (withSpeed && !speed.empty()) line += "  " + speed;
        return line;
    };
    const size_t limit = width > 1 ? width - 1 : 0;
    std::string line = compose();
    if (line.size() > limit) {
        withSpeed = false;
        line = compose();
    }
    if (line.size() > limit) {
        bar -= std::min(bar - NARROWEST_BAR, line.size() - limit);
        line = compose();
    }
    for (bool* part : {&withBytes, &withLeft, &withElapsed}) {
        if (line.size() <= limit) break;
        *part = false;
        line = compose();
    }
    if (line.size() > limit) line = std::string(head) + " " + pct;
    return line.substr(0, limit);
}

}  // namespace romlift
