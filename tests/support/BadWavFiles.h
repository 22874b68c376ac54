#pragma once

// A folder of WAV files as a hostile but realistic user brings them: damaged
// headers, formats nobody decodes, cut-off copies, non-numbers, nothing at all.
// Each is a few kilobytes, written by the test, with what a program must do
// with it: refuse it with a message holding `refusal`, or read it (with a
// warning holding `warning` when the header claims more than the file holds).

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tvtest
{

struct RawWav
{
    int tag = 1, channels = 1, bits = 16;
    uint32_t rate = 48000;
    std::vector<char> data;
    int64_t claimedDataBytes = -1;   // -1: the data's real size
    int cutBytes = 0;                // bytes cut off the end of the file

    static void put (std::vector<char>& out, uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            out.push_back ((char) ((v >> (8 * i)) & 0xff));
    }

    std::vector<char> bytes() const
    {
        std::vector<char> out;
        auto text = [&out] (const char* t) { out.insert (out.end(), t, t + 4); };
        const uint32_t block = (uint32_t) (channels * bits / 8);
        text ("RIFF");
        put (out, (uint32_t) (36 + data.size()), 4);
        text ("WAVE");
        text ("fmt ");
        put (out, 16, 4);
        put (out, (uint32_t) tag, 2);
        put (out, (uint32_t) channels, 2);
        put (out, rate, 4);
        put (out, rate * block, 4);
        put (out, block, 2);
        put (out, (uint32_t) bits, 2);
        text ("data");
        put (out, (uint32_t) (claimedDataBytes < 0 ? (int64_t) data.size() : claimedDataBytes), 4);
        out.insert (out.end(), data.begin(), data.end());
        out.resize (out.size() - (size_t) cutBytes);
        return out;
    }

    bool write (const juce::File& file) const
    {
        const auto b = bytes();
        return file.replaceWithData (b.data(), b.size());
    }
};

// n frames of a 200 Hz tone at half scale, every channel alike, in the format.
inline std::vector<char> toneData (int n, int channels, int bits, bool isFloat, double rate = 48000.0)
{
    std::vector<char> out;
    for (int i = 0; i < n; ++i)
    {
        const double v = 0.5 * std::sin (2.0 * M_PI * 200.0 * i / rate);
        for (int c = 0; c < channels; ++c)
        {
            if (isFloat)
            {
                const float f = (float) v;
                uint32_t w;
                std::memcpy (&w, &f, 4);
                RawWav::put (out, w, 4);
            }
            else if (bits == 8)
                out.push_back ((char) (128 + (int) std::lround (v * 127.0)));
            else
                RawWav::put (out, (uint32_t) (int32_t) std::llround (v * std::ldexp (1.0, bits - 1)), bits / 8);
        }
    }
    return out;
}

struct BadWavCase
{
    const char* name;
    RawWav wav;
    const char* refusal;     // a part of the message; null when the file is read
    const char* warning;     // a part of the warning when it is read; null for none
    int64_t frames;          // frames read when it is read
};

// The folder of bad files. n frames of 48 kHz audio where a file holds audio.
inline std::vector<BadWavCase> badWavCases()
{
    constexpr int n = 4800;
    std::vector<BadWavCase> cases;
    auto add = [&cases] (const char* name, RawWav w, const char* refusal, const char* warning, int64_t frames) {
        cases.push_back ({ name, std::move (w), refusal, warning, frames });
    };

    RawWav pcm32;
    pcm32.bits = 32;
    pcm32.data = toneData (n, 2, 32, false);
    pcm32.channels = 2;
    add ("int32.wav", pcm32, nullptr, nullptr, n);

    RawWav pcm8;
    pcm8.bits = 8;
    pcm8.data = toneData (n, 1, 8, false);
    add ("int8.wav", pcm8, nullptr, nullptr, n);

    RawWav bits12;
    bits12.bits = 12;
    bits12.data.assign (2 * n, 0);
    add ("bits12.wav", bits12, "12-bit samples", nullptr, 0);

    RawWav double64;
    double64.tag = 3;
    double64.bits = 64;
    double64.data.assign (8 * n, 0);
    add ("float64.wav", double64, "64-bit floating-point samples", nullptr, 0);

    RawWav adpcm;
    adpcm.tag = 2;
    adpcm.bits = 4;
    adpcm.data.assign (n, 0);
    add ("adpcm.wav", adpcm, "format tag 0x0002", nullptr, 0);

    RawWav manyChannels;
    manyChannels.channels = 65535;
    manyChannels.data.assign (4 * n, 0);
    add ("channels65535.wav", manyChannels, "65535 channels", nullptr, 0);

    RawWav noChannels;
    noChannels.channels = 0;
    add ("channels0.wav", noChannels, "no audio channel", nullptr, 0);

    RawWav noRate;
    noRate.rate = 0;
    noRate.data = toneData (n, 1, 16, false);
    add ("rate0.wav", noRate, "no valid sample rate", nullptr, 0);

    RawWav empty;
    add ("empty.wav", empty, "holds no audio samples", nullptr, 0);

    RawWav cutHeader = empty;
    cutHeader.claimedDataBytes = 2 * n;   // a header alone, its data never written
    add ("header-only.wav", cutHeader, "holds no audio samples", nullptr, 0);

    RawWav cut;
    cut.data = toneData (n, 1, 16, false);
    cut.cutBytes = n + 1;                 // half the data and one byte more gone
    add ("cut.wav", cut, nullptr, "claims 4800 samples but holds 2399", n / 2 - 1);

    RawWav tenTimes;
    tenTimes.data = toneData (n, 1, 16, false);
    tenTimes.claimedDataBytes = 20 * n;
    add ("claims-ten-times.wav", tenTimes, nullptr, "claims 48000 samples but holds 4800", n);

    RawWav unfinished = tenTimes;   // a recording that stopped before its header was completed
    unfinished.claimedDataBytes = 0;
    add ("claims-0.wav", unfinished, nullptr, "claims no samples but holds 4800", n);

    RawWav streaming = tenTimes;
    streaming.claimedDataBytes = 0xffffffff;
    add ("claims-4G.wav", streaming, nullptr, "claims 2147483647 samples but holds 4800", n);

    RawWav nonFinite;
    nonFinite.tag = 3;
    nonFinite.bits = 32;
    nonFinite.data = toneData (n, 1, 32, true);
    const float bad[] = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    std::memcpy (nonFinite.data.data() + 4 * 1000, &bad[0], 4);
    std::memcpy (nonFinite.data.data() + 4 * 3000, &bad[1], 4);
    add ("nonfinite.wav", nonFinite, "holds 2 samples that are not numbers (NaN or infinity), the first at sample 1000",
         nullptr, 0);

    // Longer than a capture may be: at 8 kHz the hour is 28,800,000 samples,
    // one byte each in 8-bit mono.
    RawWav tooLong;
    tooLong.rate = 8000;
    tooLong.bits = 8;
    tooLong.data.assign (28800001, (char) 128);
    add ("too-long.wav", tooLong, "Selection too long to capture: keep it under 60 minutes.", nullptr, 0);

    // Rates the analysis cannot serve: below 8 kHz its filters and bands
    // collapse onto the Nyquist bin, above 192 kHz its frame no longer holds
    // a low voice's pitch period. The rates at either end are read.
    struct RateCase { const char* name; uint32_t rate; const char* refusal; };
    const RateCase rates[] = {
        { "rate1.wav", 1, "is sampled at 1 Hz, which cannot be analysed" },
        { "rate7999.wav", 7999, "is sampled at 7999 Hz, which cannot be analysed" },
        { "rate8000.wav", 8000, nullptr },
        { "rate192000.wav", 192000, nullptr },
        { "rate192001.wav", 192001, "is sampled at 192001 Hz, which cannot be analysed" },
        { "rate384000.wav", 384000, "is sampled at 384000 Hz, which cannot be analysed: resample it to a rate from "
                                    "8000 to 192000 Hz" },
    };
    for (const auto& r : rates)
    {
        RawWav w;
        w.rate = r.rate;
        w.data = toneData (n, 1, 16, false, r.rate);
        add (r.name, w, r.refusal, nullptr, r.refusal == nullptr ? n : 0);
    }

    add ("text.wav", RawWav {}, "is not a WAV file", nullptr, 0);
    return cases;
}

// Writes every case into folder; "text.wav" holds plain text.
inline bool writeBadWavFolder (const juce::File& folder, const std::vector<BadWavCase>& cases)
{
    bool ok = folder.createDirectory().wasOk();
    for (const auto& c : cases)
        ok = ok
             && (std::string (c.name) == "text.wav" ? folder.getChildFile (c.name).replaceWithText ("not audio at all")
                                                     : c.wav.write (folder.getChildFile (c.name)));
    return ok;
}

// Every file and folder under folder, hidden ones included, as relative paths.
inline juce::StringArray everythingUnder (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (folder));
    names.sort (false);
    return names;
}

} // namespace tvtest
