#pragma once

// One check of the WAV reader on arbitrary bytes, shared by the seeded mutation
// test and the libFuzzer target: the reader either refuses with a message or
// gives a format it decodes and a length the bytes really hold, warns exactly
// when the header claims more (or claims nothing where samples follow), and
// reads every frame (and blocks past the end as silence) without touching a
// byte outside the input.

#include "tools/io/WavFile.h"

#include <string>
#include <vector>

namespace tvtest
{

// Empty text when the reader behaved; otherwise what went wrong.
inline std::string checkWavBytes (const void* data, size_t size)
{
    juce::String error, warning;
    const auto reader = tv::wav::Reader::open (data, size, "take.wav", error, warning);
    if (reader == nullptr)
        return error.isEmpty() ? "refused without a message" : std::string();
    if (error.isNotEmpty())
        return "opened with an error message";

    const auto f = reader->format();
    if (f.channels < 1 || f.channels > tv::wav::maxChannels)
        return "channel count " + std::to_string (f.channels);
    if (f.isFloat ? f.bits != 32 : (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32))
        return "sample format of " + std::to_string (f.bits) + " bits";
    if (! (f.sampleRate >= 1.0))
        return "sample rate";
    const int64_t length = reader->lengthInSamples;
    if (length < 1 || (uint64_t) length * (uint64_t) f.channels * (uint64_t) (f.bits / 8) > size)
        return "length " + std::to_string (length) + " that the bytes do not hold";
    // More than the header claims is read only from a data chunk left at size 0.
    const int64_t claimed = reader->claimedLength();
    if (claimed != 0 && claimed < length)
        return "reads more than the header claims";
    if ((claimed != length) != warning.isNotEmpty())
        return "warning does not match the claimed length";

    // Every frame in blocks, then a block that runs past the end.
    constexpr int block = 1024;
    std::vector<std::vector<int>> words ((size_t) f.channels, std::vector<int> (block, 7));
    std::vector<int*> dest;
    for (auto& w : words)
        dest.push_back (w.data());
    for (int64_t pos = 0; pos < length; pos += block)
        if (! reader->read (dest.data(), f.channels, pos, (int) std::min<int64_t> (block, length - pos), false))
            return "reading at " + std::to_string (pos);
    if (reader->nonFiniteSamples() > length * f.channels)
        return "more non-finite samples than samples";

    if (! reader->read (dest.data(), f.channels, length - 1, block, false))
        return "reading past the end";
    for (const auto& w : words)
        for (int i = 1; i < block; ++i)
            if (w[(size_t) i] != 0)
                return "past the end not silent";
    return {};
}

} // namespace tvtest
