#pragma once

// What the bench programs read from their command lines: an argument they do
// not understand gets the usage, never a run with a default read from it.

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench
{
inline bool isHelp (const char* arg) noexcept
{
    return std::strcmp (arg, "-h") == 0 || std::strcmp (arg, "--help") == 0;
}

// A length in minutes: the whole argument a number above 0 and at most a day.
// minutes is left as it was when the argument is not one.
inline bool readMinutes (const char* arg, double& minutes) noexcept
{
    char* end = nullptr;
    const double value = std::strtod (arg, &end);
    if (end == arg || *end != 0 || ! (value > 0.0 && value <= 24 * 60.0))
        return false;
    minutes = value;
    return true;
}

// A sample rate in hertz: the whole argument a number from 8000 to 192000, the
// rates a take may have. rate is left as it was when the argument is not one.
inline bool readRate (const char* arg, double& rate) noexcept
{
    char* end = nullptr;
    const double value = std::strtod (arg, &end);
    if (end == arg || *end != 0 || ! (value >= 8000.0 && value <= 192000.0))
        return false;
    rate = value;
    return true;
}

// Prints the usage: on standard output and exit code 0 when it was asked for,
// on the error stream and exit code 2 otherwise.
inline int usage (const char* text, bool asked) noexcept
{
    std::fputs (text, asked ? stdout : stderr);
    return asked ? 0 : 2;
}
} // namespace bench
