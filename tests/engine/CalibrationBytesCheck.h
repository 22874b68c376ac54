#pragma once

// One check of the calibration reader on arbitrary bytes, shared by the seeded
// mutation test and the libFuzzer target: reading never fails, every example it
// gives is valid, and writing the result and reading it back gives it again.

#include "engine/Calibration.h"

#include <cmath>
#include <cstring>
#include <string>

namespace tv::testing
{

inline bool sameExample (const Example& a, const Example& b)
{
    // Bit patterns, so that the comparison also holds for -0.0 and the like.
    return a.label == b.label && a.stats.frameCount == b.stats.frameCount
        && std::memcmp (a.stats.summary, b.stats.summary, sizeof (a.stats.summary)) == 0
        && std::memcmp (a.stats.embedding, b.stats.embedding, sizeof (a.stats.embedding)) == 0;
}

// Empty text when the reader behaved; otherwise what went wrong.
inline std::string checkCalibrationBytes (const void* data, size_t size)
{
    const Calibration read = Calibration::fromBytes (data, size);

    if (! read.pins.empty())
        return "pins read from bytes";
    if (read.examples.size() > (size_t) Calibration::maxStoredExamples)
        return "more than 256 examples";
    if (size < Calibration::headerBytes && ! read.examples.empty())
        return "examples from a payload shorter than its header";
    if (read.examples.size() > (size - std::min (size, Calibration::headerBytes)) / Calibration::recordBytes)
        return "more examples than whole records";

    for (const auto& e : read.examples)
    {
        if ((int) e.label > 2)
            return "label out of range";
        if (e.stats.frameCount < 2 || e.stats.frameCount > Calibration::maxFrameCount)
            return "frame count out of range";
        for (float v : e.stats.summary)
            if (! std::isfinite (v))
                return "non-finite summary value";
        for (float v : e.stats.embedding)
            if (! std::isfinite (v))
                return "non-finite embedding value";
    }

    const juce::MemoryBlock bytes = read.toBytes();
    if (bytes.getSize() != Calibration::headerBytes + read.examples.size() * Calibration::recordBytes)
        return "written size";

    const Calibration again = Calibration::fromBytes (bytes.getData(), bytes.getSize());
    if (again.examples.size() != read.examples.size())
        return "round trip lost examples";
    for (size_t i = 0; i < read.examples.size(); ++i)
        if (! sameExample (again.examples[i], read.examples[i]))
            return "round trip changed example " + std::to_string (i);

    return {};
}

} // namespace tv::testing
