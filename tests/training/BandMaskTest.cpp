// Masking runs of mel bands in the trainer's standardised inputs.

#include "training/BandMask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace
{
using tv::training::BandMask;
constexpr int numInputs = tv::DetectorWeights::numInputs;

// The inputs one mask sets to 0 in a frame of ones.
std::set<int> maskedInputs (BandMask mask, bool levels)
{
    std::vector<float> z (numInputs, 1.0f);
    mask.apply (z.data(), levels);
    std::set<int> out;
    for (int k = 0; k < numInputs; ++k)
        if (z[static_cast<size_t> (k)] == 0.0f)
            out.insert (k);
    return out;
}

TEST (BandMask, MasksTheRunInEveryContextFrameAndOnlyWhollyCoveredGroupsAndLevels)
{
    struct Case
    {
        int first, count;
        std::vector<int> farGroups;     // masked at every far offset
        std::vector<int> bandLevels;    // 0..6 (80-500 Hz .. 9-12 kHz), with levels on
    };
    const Case cases[] = {
        { 0, 2, {}, {} },               // too narrow for a group or a level
        { 0, 6, { 0 }, { 0 } },         // 100 Hz .. about 940 Hz: 80-500 inside
        { 3, 6, { 1 }, { 1 } },         // groups 0 and 2 only partly; about 480 to 1590 Hz
        { 4, 4, { 1 }, {} },            // about 620 to 1350 Hz: 500-1000 only partly
        { 10, 6, { 3 }, { 3 } },        // about 1.86 to 4.27 kHz: 2-4 kHz inside
        { 14, 6, { 4 }, { 4 } },        // about 3.28 to 7.03 kHz: 4-6 kHz inside
        { 18, 6, { 5 }, { 5, 6 } },     // about 5.5 kHz to the top
        { 19, 5, { 5 }, { 6 } },        // from about 6.2 kHz: 6-9 kHz only partly
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bands " << c.first << " + " << c.count);
        std::set<int> expected;
        for (int m = 0; m < BandMask::nearOffsets; ++m)
            for (int b = c.first; b < c.first + c.count; ++b)
                expected.insert (BandMask::nearBase + BandMask::numMel * m + b);
        for (int g : c.farGroups)
            for (int m = 0; m < BandMask::farOffsets; ++m)
                expected.insert (BandMask::farBase + BandMask::farGroups * m + g);
        EXPECT_EQ (maskedInputs ({ c.first, c.count }, false), expected);
        for (int k : c.bandLevels)
            expected.insert (BandMask::bandLevelBase + k);
        EXPECT_EQ (maskedInputs ({ c.first, c.count }, true), expected);
    }
    EXPECT_TRUE (maskedInputs ({}, true).empty());
}

// Counts the numbers drawn, so a test sees whether drawing took any.
struct CountingRandom
{
    uint64_t state = 12345, draws = 0;
    uint64_t next() { ++draws; state = state * 6364136223846793005ull + 1442695040888963407ull; return state >> 11; }
    double uniform() { return static_cast<double> (next()) / 9007199254740992.0; }
    size_t below (size_t n) { return static_cast<size_t> (next() % n); }
};

TEST (BandMask, DrawsNothingWhenOffAndEveryRunWithinTheBandsWhenOn)
{
    CountingRandom rng;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (BandMask::draw (rng, 0.0).count, 0);
    EXPECT_EQ (rng.draws, 0u);   // off: the stream is left as it was

    std::set<int> counts, firsts, lasts;
    int masked = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const auto mask = BandMask::draw (rng, i < 10000 ? 1.0 : 0.3);
        if (mask.count == 0)
        {
            EXPECT_GE (i, 10000);
            continue;
        }
        masked += i >= 10000 ? 1 : 0;
        ASSERT_GE (mask.first, 0);
        ASSERT_LE (mask.first + mask.count, BandMask::numMel);
        counts.insert (mask.count);
        firsts.insert (mask.first);
        lasts.insert (mask.first + mask.count - 1);
    }
    EXPECT_EQ (counts, (std::set<int> { 2, 3, 4, 5, 6 }));
    EXPECT_EQ (*firsts.begin(), 0);
    EXPECT_EQ (*lasts.rbegin(), BandMask::numMel - 1);
    EXPECT_NEAR (masked / 10000.0, 0.3, 0.03);
}

} // namespace
