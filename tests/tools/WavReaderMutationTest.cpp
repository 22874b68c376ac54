// The WAV reader over seeded mutations of files of every format it decodes,
// plain and "extensible" headers, with chunks before the data and after it.

#include "WavBytesCheck.h"
#include "support/BadWavFiles.h"
#include "support/ByteMutator.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> asBytes (const std::vector<char>& b)
{
    return { b.begin(), b.end() };
}

void putLe (std::vector<uint8_t>& out, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out.push_back ((uint8_t) (v >> (8 * i)));
}

// A stereo 24-bit file with an extensible header, a LIST chunk of odd size
// before the data and a chunk after it.
std::vector<uint8_t> extensibleWithChunks()
{
    std::vector<uint8_t> out;
    auto text = [&out] (const char* t) { out.insert (out.end(), t, t + 4); };
    const auto data = tvtest::toneData (64, 2, 24, false);
    text ("RIFF");
    putLe (out, 0, 4);   // filled in below
    text ("WAVE");
    text ("LIST");
    putLe (out, 5, 4);
    out.insert (out.end(), { 'I', 'N', 'F', 'O', 'x', 0 });   // odd size, padded
    text ("fmt ");
    putLe (out, 40, 4);
    putLe (out, 0xfffe, 2);
    putLe (out, 2, 2);
    putLe (out, 44100, 4);
    putLe (out, 44100 * 6, 4);
    putLe (out, 6, 2);
    putLe (out, 24, 2);
    putLe (out, 22, 2);
    putLe (out, 24, 2);
    putLe (out, 3, 4);
    putLe (out, 1, 2);   // PCM sub-format
    out.insert (out.end(), 14, 0);
    text ("data");
    putLe (out, (uint32_t) data.size(), 4);
    out.insert (out.end(), data.begin(), data.end());
    text ("junk");
    putLe (out, 2, 4);
    out.insert (out.end(), { 1, 2 });
    const auto riff = (uint32_t) (out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + (size_t) i] = (uint8_t) (riff >> (8 * i));
    return out;
}
} // namespace

TEST (WavReaderMutation, SeededRunRefusesOrReadsWhatIsThere)
{
    std::vector<std::vector<uint8_t>> seeds { extensibleWithChunks() };
    for (int bits : { 8, 16, 24, 32 })
    {
        tvtest::RawWav w;
        w.bits = bits;
        w.channels = bits == 16 ? 2 : 1;
        w.data = tvtest::toneData (48, w.channels, bits, false);
        seeds.push_back (asBytes (w.bytes()));
    }
    tvtest::RawWav f;
    f.tag = 3;
    f.bits = 32;
    f.data = tvtest::toneData (40, 1, 32, true);
    seeds.push_back (asBytes (f.bytes()));
    f.claimedDataBytes = 0xffffffff;   // a streaming writer's placeholder
    seeds.push_back (asBytes (f.bytes()));
    for (const auto& s : seeds)
        ASSERT_EQ (tvtest::checkWavBytes (s.data(), s.size()), "");

    tvtest::ByteMutator mutator (20261216u, { "RIFF", "RF64", "WAVE", "fmt ", "data", "LIST",
                                              std::string ("\x10\0\0\0", 4), std::string ("\xfe\xff", 2),
                                              std::string ("\x03\0", 2), std::string ("\x01\0", 2) });
    int opened = 0;
    for (int round = 0; round < 4000; ++round)
    {
        auto m = seeds[mutator.below (seeds.size())];
        mutator.mutate (m);
        // A copy holds exactly the mutant's bytes, so ASan sees a read past them.
        const std::vector<uint8_t> exact (m);
        ASSERT_EQ (tvtest::checkWavBytes (exact.data(), exact.size()), "") << "round " << round;
        juce::String e, w;
        opened += tv::wav::Reader::open (exact.data(), exact.size(), "x", e, w) != nullptr;
    }
    // Most mutants still open, so the reading is exercised too.
    EXPECT_GT (opened, 1000);
}
