// The analyser's frame features and context (fields 0 to 45) against values
// computed a second time, independently, in double precision:
// tests/engine/reference/frame_features.py wrote them to frame_features.golden.
// The signals are built here from the same formulas and the same integer
// noise generator as there, so both see the same float samples.
//
// The tolerances are what single-precision transforms and filters explain, and
// no wider: a count off by one in the flatness, a variance divided by n - 1,
// another floor on the window correction, another cap on the cepstral peak or
// another voicing threshold all move some field of some frame beyond them.

#include "engine/Analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using tv::AnalysisResult;
using tv::Analyzer;
using tv::FrameFeatures;

constexpr double kPi = 3.14159265358979323846;
constexpr int kFields = 46;

//==============================================================================
// The reference's signals.

struct Lcg
{
    uint32_t state;
    double next()   // uniform in [-1, 1), exactly a float
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / 8388608.0 - 1.0;
    }
};

size_t lengthOf (double rate, double seconds)   { return (size_t) (rate * seconds); }

std::vector<float> sineBetweenBins (double rate)
{
    Lcg floorNoise { 17 };
    std::vector<float> x (lengthOf (rate, 0.07));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.5 * std::sin (2.0 * kPi * 1010.0 * ((double) i / rate)) + 0.001 * floorNoise.next());
    return x;
}

std::vector<float> whiteNoise (double rate)
{
    Lcg rng { 7 };
    std::vector<float> x (lengthOf (rate, 0.07));
    for (auto& v : x)
        v = (float) (0.3 * rng.next());
    return x;
}

std::vector<float> pinkNoise (double rate)
{
    Lcg rng { 11 };
    std::vector<float> x (lengthOf (rate, 0.07));
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (auto& v : x)
    {
        const double w = rng.next();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = (float) (0.05 * (b0 + b1 + b2 + w * 0.1848));
    }
    return x;
}

std::vector<float> toneWithBurst (double rate)
{
    const size_t n = lengthOf (rate, 0.3);
    const size_t burstStart = lengthOf (rate, 0.12), burstEnd = lengthOf (rate, 0.17);
    const double f0 = 2.0 * rate / Analyzer::frameSizeForSampleRate (rate);
    const int partials = (int) (6000.0 / f0);
    const double quiet = 0.05 * std::pow (10.0, -25.0 / 20.0);
    Lcg floorNoise { 3 }, burst { 5 };
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        double tone = 0.0;
        for (int h = 1; h <= partials; ++h)
            tone += std::sin (2.0 * kPi * f0 * h * t) / std::sqrt ((double) h);
        x[i] = (float) ((i < burstStart ? 0.05 : quiet) * tone + 0.001 * floorNoise.next());
    }
    for (size_t i = burstStart; i < burstEnd; ++i)
        x[i] = (float) (0.05 * burst.next());
    return x;
}

std::vector<float> silence (double rate)   { return std::vector<float> (lengthOf (rate, 0.05), 0.0f); }

std::vector<float> clippedSquare (double rate)
{
    std::vector<float> x (lengthOf (rate, 0.07));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) (0.4 * std::clamp (4.0 * std::sin (2.0 * kPi * 97.0 * ((double) i / rate)), -1.0, 1.0));
    return x;
}

const std::map<std::string, std::vector<float> (*) (double)> kSignals {
    { "sine_between_bins", sineBetweenBins }, { "white_noise", whiteNoise }, { "pink_noise", pinkNoise },
    { "tone_with_burst", toneWithBurst }, { "silence", silence }, { "clipped_square", clippedSquare },
};

//==============================================================================
// The golden file.

struct GoldenCase
{
    std::string name;
    double rate = 0.0;
    double sum = 0.0, sumOfSquares = 0.0;
    float voiceLevelDb = 0.0f;
    std::vector<std::vector<double>> frames;   // fields 0 to 45
};

std::vector<GoldenCase> readGolden()
{
    std::ifstream in (TV_FRAME_REFERENCE_GOLDEN);
    std::vector<GoldenCase> cases;
    std::string line;
    size_t framesLeft = 0;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        if (framesLeft == 0)
        {
            std::string tag;
            GoldenCase c;
            fields >> tag >> c.name >> c.rate >> framesLeft >> c.sum >> c.sumOfSquares >> c.voiceLevelDb;
            if (tag != "case" || ! fields)
                return {};
            cases.push_back (c);
            continue;
        }
        std::vector<double> frame (kFields);
        for (auto& v : frame)
            fields >> v;
        if (! fields)
            return {};
        cases.back().frames.push_back (frame);
        --framesLeft;
    }
    return framesLeft == 0 ? cases : std::vector<GoldenCase> {};
}

//==============================================================================
// Tolerances: |analyser - reference| <= absolute + relative x |reference|.
// Measured worst cases, with FFTW's single-precision transforms: 1.2e-3 dB in
// a level (the sine's far bands, 54 dB below it), 1.2e-7 of the centroid, 1.3e-4
// of a flatness near 0, 5e-7 in the periodicity, 6.5e-4 (2.5e-4 relative) in
// the sine's cepstral peak and 1e-6 elsewhere, 6e-6 ms in a distance to the
// voice. TV_REFERENCE_REPORT=1 prints them per signal.

struct Tolerance { double absolute, relative; };

Tolerance toleranceFor (int field)
{
    switch (field)
    {
        case 5:  return { 0.0, 1.0e-5 };          // centroidHz
        case 6:  return { 1.0e-6, 1.0e-3 };       // flatness
        case 7:
        case 40: return { 1.0e-5, 0.0 };          // periodicity, localMaxPeriodicity
        case 8:  return { 2.0e-4, 3.0e-4 };       // cepstralPeak
        case 41: return { 1.0e-6, 0.0 };          // voicedFraction
        case 42:
        case 43: return { 1.0e-3, 0.0 };          // msSinceVoiced, msUntilVoiced
        default: return { 3.0e-3, 0.0 };         // levels and level differences in dB
    }
}

std::shared_ptr<AnalysisResult> analyse (const std::vector<float>& x, double rate)
{
    Analyzer analyzer;
    analyzer.prepare (rate, 1, (int64_t) x.size());
    const float* channel = x.data();
    analyzer.push (&channel, 1, (int) x.size());
    return analyzer.finish();
}
} // namespace

TEST (FrameFeatureReference, AnalyserAgreesWithTheIndependentReference)
{
    const auto golden = readGolden();
    ASSERT_EQ (golden.size(), 18u) << "cannot read " << TV_FRAME_REFERENCE_GOLDEN;
    const bool report = std::getenv ("TV_REFERENCE_REPORT") != nullptr;

    for (const auto& c : golden)
    {
        SCOPED_TRACE (c.name + " at " + std::to_string ((int) c.rate) + " Hz");
        const auto x = kSignals.at (c.name) (c.rate);
        double sum = 0.0, sumOfSquares = 0.0;
        for (float v : x)
        {
            sum += v;
            sumOfSquares += (double) v * v;
        }
        // The same samples as the reference's (a last-bit difference of a sine
        // between the two maths libraries is far inside this).
        ASSERT_NEAR (sum, c.sum, 1.0e-6 * (1.0 + std::abs (c.sum)));
        ASSERT_NEAR (sumOfSquares, c.sumOfSquares, 1.0e-6 * (1.0 + c.sumOfSquares));

        const auto r = analyse (x, c.rate);
        ASSERT_EQ (r->frames.size(), c.frames.size());
        EXPECT_NEAR (r->voiceLevelDb, c.voiceLevelDb, 1.0e-3);

        int failures = 0;
        std::vector<double> worstAbs (kFields, 0.0), worstRel (kFields, 0.0);
        for (size_t i = 0; i < c.frames.size(); ++i)
            for (int field = 0; field < kFields; ++field)
            {
                const double expected = c.frames[i][(size_t) field];
                const double actual = r->frames[i].field (field);
                const auto tol = toleranceFor (field);
                const double excess = std::abs (actual - expected) - (tol.absolute + tol.relative * std::abs (expected));
                worstAbs[(size_t) field] = std::max (worstAbs[(size_t) field], std::abs (actual - expected));
                worstRel[(size_t) field] = std::max (worstRel[(size_t) field], std::abs (actual - expected) / std::max (std::abs (expected), 1.0e-30));
                if (excess > 0.0 && ++failures <= 5)
                    ADD_FAILURE() << "frame " << i << " " << FrameFeatures::fieldName (field) << ": analyser "
                                  << actual << ", reference " << expected;
            }
        if (report)
            for (int field = 0; field < kFields; ++field)
                std::printf ("%s %g %s worst %.3g (%.3g relative)\n", c.name.c_str(), c.rate, FrameFeatures::fieldName (field),
                             worstAbs[(size_t) field], worstRel[(size_t) field]);
        EXPECT_EQ (failures, 0);
    }
}
