// What every benchmark program prints on stdout, for bench/run to gather into one table:
//   row<TAB>benchmark<TAB>case<TAB>measured<TAB>reference<TAB>ratio
//   figure<TAB>name<TAB>value
// Anything else a program prints (diagnostics) goes to stderr.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

inline void printRow(const std::string& benchmark, const std::string& name,
                     const std::string& measured, const std::string& reference, double ratio)
{
    std::printf("row\t%s\t%s\t%s\t%s\t%.5g\n", benchmark.c_str(), name.c_str(), measured.c_str(),
                reference.c_str(), ratio);
    std::fflush(stdout);
}

inline void printFigure(const std::string& name, double value)
{
    std::printf("figure\t%s\t%.5g\n", name.c_str(), value);
    std::fflush(stdout);
}

inline std::string format(const char* fmt, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

// "256 KiB", "1 MiB", "1000 B".
inline std::string sizeName(unsigned long long bytes)
{
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " B";
}

}  // namespace bench
