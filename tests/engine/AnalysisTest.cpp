#include "engine/Analysis.h"
#include "engine/FftEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace
{
using tv::AnalysisResult;
using tv::Analyzer;
using tv::FrameFeatures;

constexpr double kPi = 3.14159265358979323846;
const float kSilentDb = 10.0f * std::log10 (1.0e-12f);

// Small deterministic generator, so every run analyses the same samples.
struct Noise
{
    uint32_t state = 12345u;
    float next()   // uniform in [-1, 1)
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }
};

// A vocal-like test signal: a 180 Hz harmonic tone with vibrato in phrases,
// noise bursts between them and stretches of digital silence.
std::vector<float> vocalLike (double rate, double seconds, uint32_t seed = 1)
{
    Noise noise { seed };
    std::vector<float> x ((size_t) (rate * seconds), 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double) i / rate;
        const double cycle = std::fmod (t, 0.6);
        if (cycle < 0.35)   // voiced phrase
        {
            phase += 2.0 * kPi * (180.0 + 6.0 * std::sin (2.0 * kPi * 5.0 * t)) / rate;
            double v = 0.0;
            for (int h = 1; h <= 12; ++h)
                v += std::sin (h * phase) / h;
            x[i] = (float) (0.3 * v) + 0.001f * noise.next();
        }
        else if (cycle < 0.45)   // hiss
            x[i] = 0.1f * noise.next();
        // else: digital silence
    }
    return x;
}

std::shared_ptr<AnalysisResult> analyse (Analyzer& a, const std::vector<const float*>& channels, size_t length,
                                         double rate, size_t block)
{
    a.prepare (rate, (int) channels.size(), (int64_t) length);
    std::vector<const float*> ptrs (channels.size());
    for (size_t pos = 0; pos < length; pos += block)
    {
        for (size_t c = 0; c < channels.size(); ++c)
            ptrs[c] = channels[c] != nullptr ? channels[c] + pos : nullptr;
        a.push (ptrs.data(), (int) ptrs.size(), (int) std::min (block, length - pos));
    }
    return a.finish();
}

std::shared_ptr<AnalysisResult> analyse (const std::vector<float>& mono, double rate, size_t block = 4096)
{
    Analyzer a;
    return analyse (a, { mono.data() }, mono.size(), rate, block);
}

// Same frames bit for bit, same blocks and levels.
void expectIdentical (const AnalysisResult& a, const AnalysisResult& b)
{
    EXPECT_EQ (a.sampleRate, b.sampleRate);
    EXPECT_EQ (a.frameSize, b.frameSize);
    EXPECT_EQ (a.hop, b.hop);
    EXPECT_EQ (a.channels, b.channels);
    EXPECT_EQ (a.numSamples, b.numSamples);
    EXPECT_EQ (a.samplesPerBlock, b.samplesPerBlock);
    ASSERT_EQ (a.frames.size(), b.frames.size());
    EXPECT_EQ (0, std::memcmp (a.frames.data(), b.frames.data(), a.frames.size() * sizeof (FrameFeatures)));
    EXPECT_EQ (a.hfRatio, b.hfRatio);
    EXPECT_EQ (a.voiceLevelDb, b.voiceLevelDb);
    EXPECT_EQ (a.noiseFloorDb, b.noiseFloorDb);
}

bool allFinite (const AnalysisResult& r)
{
    for (const auto& f : r.frames)
        for (int k = 0; k < FrameFeatures::numFields; ++k)
            if (! std::isfinite (f.field (k)))
                return false;
    for (float v : r.hfRatio)
        if (! std::isfinite (v))
            return false;
    return std::isfinite (r.voiceLevelDb) && std::isfinite (r.noiseFloorDb);
}
} // namespace

//==============================================================================
TEST (AnalyzerSetup, FrameSizeHopAndBlockByRate)
{
    struct Case { double rate; int frameSize; int samplesPerBlock; };
    const Case cases[] = { { 8000, 1024, 8 }, { 22050, 1024, 22 }, { 44100, 1024, 44 }, { 48000, 1024, 48 },
                           { 50000, 1024, 50 }, { 50001, 2048, 50 }, { 88200, 2048, 88 }, { 96000, 2048, 96 },
                           { 100000, 2048, 100 }, { 176400, 4096, 176 }, { 192000, 4096, 192 },
                           { 384000, 4096, 384 },
                           // pulled-down rates: the block length is rounded, not cut
                           { 47952, 1024, 48 }, { 95904, 2048, 96 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Analyzer::frameSizeForSampleRate (c.rate), c.frameSize) << c.rate;
        Analyzer a;
        a.prepare (c.rate, 2, 0);
        const auto r = a.finish();
        ASSERT_NE (r, nullptr);
        EXPECT_EQ (r->frameSize, c.frameSize) << c.rate;
        EXPECT_EQ (r->hop, c.frameSize / 4) << c.rate;
        EXPECT_EQ (r->samplesPerBlock, c.samplesPerBlock) << c.rate;
        EXPECT_EQ (r->channels, 2);
    }
}

TEST (AnalyzerSetup, BinTableAndPitchLags)
{
    const std::pair<float, int> at48k[] = { { 80, 2 }, { 100, 2 }, { 200, 4 }, { 500, 11 }, { 1000, 21 },
                                            { 2000, 43 }, { 4000, 85 }, { 5000, 107 }, { 6000, 128 },
                                            { 8000, 171 }, { 9000, 192 }, { 12000, 256 }, { 0, 1 } };
    for (auto [hz, bin] : at48k)
        EXPECT_EQ (Analyzer::frequencyBin (48000.0, 1024, hz), bin) << hz;

    // At 22050 Hz the top limits are cut to the Nyquist bin.
    EXPECT_EQ (Analyzer::frequencyBin (22050.0, 1024, 9000), 418);
    EXPECT_EQ (Analyzer::frequencyBin (22050.0, 1024, 12000), 512);

    EXPECT_EQ (Analyzer::pitchLagRange (48000.0, 1024), std::make_pair (120, 511));
    EXPECT_EQ (Analyzer::pitchLagRange (44100.0, 1024), std::make_pair (110, 511));
    EXPECT_EQ (Analyzer::pitchLagRange (96000.0, 2048), std::make_pair (240, 1023));
    EXPECT_EQ (Analyzer::pitchLagRange (16000.0, 1024), std::make_pair (40, 228));   // 70 Hz lag 228.57, cut
    EXPECT_EQ (Analyzer::pitchLagRange (700.0, 1024), std::make_pair (2, 10));   // 400 Hz lag below 2
    EXPECT_EQ (Analyzer::pitchLagRange (100.0, 1024), std::make_pair (2, 3));    // 70 Hz lag below 400 Hz lag
}

TEST (AnalyzerSetup, MelBandsAreTrianglesOnTheMelScale)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        Analyzer a;
        a.prepare (rate, 1, 0);
        const auto& bands = a.getMelBands();
        ASSERT_EQ ((int) bands.size(), 24) << rate;

        const int n = Analyzer::frameSizeForSampleRate (rate);
        const double binHz = rate / n;
        const double top = 2595.0 * std::log10 (1.0 + std::min (rate / 2.0, 12000.0) / 700.0);
        auto edge = [&] (int k) { return 700.0 * (std::pow (10.0, (150.48910240709708 + k * (top - 150.48910240709708) / 25.0) / 2595.0) - 1.0); };

        for (int b = 0; b < 24; ++b)
        {
            const auto& band = bands[(size_t) b];
            ASSERT_FALSE (band.empty());
            for (size_t i = 0; i < band.size(); ++i)
            {
                const auto [k, w] = band[i];
                EXPECT_GE (k, 1);
                EXPECT_LE (k, n / 2);
                EXPECT_GT (w, 0.0f);
                EXPECT_LE (w, 1.0f);
                if (i > 0)
                {
                    EXPECT_GT (k, band[i - 1].first);
                }
                if (band.size() > 1)   // a real triangle: the bin lies strictly between the outer edges
                {
                    EXPECT_GT (k * binHz, edge (b));
                    EXPECT_LT (k * binHz, edge (b + 2));
                }
            }
        }
        a.finish();
    }

    // At 48 kHz the first band runs from 100 Hz over its centre at 193.5 Hz to
    // 298 Hz: bins 3 and 4 (140.6 and 187.5 Hz) rising, 5 and 6 falling.
    Analyzer a;
    a.prepare (48000.0, 1, 0);
    const auto& first = a.getMelBands()[0];
    ASSERT_EQ (first.size(), 4u);
    EXPECT_EQ (first[0].first, 3);
    EXPECT_EQ (first[3].first, 6);
    EXPECT_NEAR (first[1].second, (187.5 - 100.0) / (193.54933583907103 - 100.0), 1.0e-6);
    EXPECT_NEAR (first[2].second, (298.03801947305635 - 234.375) / (298.03801947305635 - 193.54933583907103), 1.0e-6);
    a.finish();
}

TEST (AnalyzerSetup, FilterSectionsMatchJuceIirToTheBit)
{
    // The analyser runs JUCE's high-pass designs inline; they must give what
    // juce::dsp::IIR::Filter gives, sample for sample.
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
        for (auto [hz, q] : { std::pair { 60.0f, 0.707f }, { 2500.0f, 0.5412f }, { 2500.0f, 1.3066f } })
        {
            auto design = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, hz, q);
            juce::dsp::IIR::Filter<float> reference (design);
            tv::Biquad section;
            section.setCoefficients (*design);

            Noise noise;
            for (int i = 0; i < 20000; ++i)
            {
                const float x = noise.next() * (i % 5000 < 2500 ? 1.0f : 1.0e-4f);
                ASSERT_EQ (section.processSample (x), reference.processSample (x)) << rate << " " << hz << " " << i;
            }
        }
}

TEST (AnalyzerSetup, MagnitudesMatchJuceToTheBit)
{
    // The analyser's magnitudes must be exactly those of JUCE's
    // performFrequencyOnlyForwardTransform, on any signal and level.
    tv::FftEngine::keepLoaded();   // as the analyser does: JUCE would unload FFTW after each FFT
    Noise noise;
    for (int order : { 10, 11, 12 })
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> ours ((size_t) (2 * n)), juce ((size_t) (2 * n)), magnitudes ((size_t) (n / 2 + 1));
        for (int trial = 0; trial < 60; ++trial)
        {
            const float level = std::pow (10.0f, (float) (trial % 12) - 9.0f);   // 1e-9 .. 100
            for (int i = 0; i < n; ++i)
                ours[(size_t) i] = level * (trial % 3 == 0 ? noise.next() : (float) std::sin (0.01 * trial * i) + 0.1f * noise.next());
            std::fill (ours.begin() + n, ours.end(), 0.0f);
            juce = ours;

            Analyzer::magnitudeSpectrum (fft, ours.data(), magnitudes.data());
            fft.performFrequencyOnlyForwardTransform (juce.data(), true);
            ASSERT_EQ (0, std::memcmp (magnitudes.data(), juce.data(), sizeof (float) * magnitudes.size()))
                << order << " " << trial;
        }
    }
}

TEST (AnalyzerSetup, RealForwardTransformMatchesJuceToTheBit)
{
    // The analyser's transform, whichever way it runs, must give JUCE's
    // non-negative frequencies exactly, frame after frame through one object.
    tv::FftEngine::keepLoaded();
    Noise noise;
    for (int order : { 10, 11, 12 })
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        tv::FftEngine::RealForward transform (order);
        ASSERT_EQ (n, transform.getSize());
        std::vector<float> juce ((size_t) (2 * n));
        for (int trial = 0; trial < 60; ++trial)
        {
            const float level = std::pow (10.0f, (float) (trial % 12) - 9.0f);   // 1e-9 .. 100
            for (int i = 0; i < n; ++i)
                juce[(size_t) i] = trial % 5 == 0 && i % 3 != 0 ? 0.0f : level * noise.next();
            std::copy (juce.begin(), juce.begin() + n, transform.input());

            const float* ours = transform.perform();
            fft.performRealOnlyForwardTransform (juce.data(), true);
            ASSERT_EQ (0, std::memcmp (ours, juce.data(), sizeof (float) * (size_t) (n + 2))) << order << " " << trial;
        }
    }
}

//==============================================================================
TEST (AnalyzerFraming, FrameAndBlockCounts)
{
    const int n = 1024, hop = 256;
    struct Case { size_t length; size_t frames; };
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 100, 1 }, { (size_t) n - 1, 1 }, { (size_t) n, 2 },
                           { (size_t) (n + hop - 1), 2 }, { (size_t) (n + hop), 3 }, { 48000, 185 } };
    for (const auto& c : cases)
    {
        const auto r = analyse (std::vector<float> (c.length, 0.25f), 48000.0);
        EXPECT_EQ (r->frames.size(), c.frames) << c.length;
        EXPECT_EQ (r->numSamples, (int64_t) c.length);
        EXPECT_EQ (r->hfRatio.size(), (c.length + 47) / 48) << c.length;   // the last block may be short
    }
}

TEST (AnalyzerFraming, FrameIStartsAtSampleITimesHop)
{
    // A click at sample s: frames that end before it see only zeros.
    const size_t s = 5000;
    std::vector<float> x (20000, 0.0f);
    x[s] = 1.0f;
    const auto r = analyse (x, 48000.0);
    for (size_t i = 0; i < r->frames.size(); ++i)
    {
        const bool endsBefore = i * 256 + 1023 < s;
        if (endsBefore)
        {
            EXPECT_EQ (r->frames[i].energyDb, kSilentDb) << i;
        }
        else if (i * 256 <= s)
        {
            EXPECT_GT (r->frames[i].energyDb, -80.0f) << i;
        }
    }
}

TEST (AnalyzerFraming, BlockSizeDoesNotChangeTheResult)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto left = vocalLike (rate, 1.3, 7);
        const auto right = vocalLike (rate, 1.3, 8);
        Analyzer a;
        const auto whole = analyse (a, { left.data(), right.data() }, left.size(), rate, left.size());
        ASSERT_GT (whole->frames.size(), 100u);
        for (size_t block : { (size_t) 1, (size_t) 7, (size_t) 256, (size_t) 1000, (size_t) 70000 })
        {
            SCOPED_TRACE (block);
            expectIdentical (*whole, *analyse (a, { left.data(), right.data() }, left.size(), rate, block));
        }
    }
}

TEST (AnalyzerFraming, NullChannelIsSilentButCountsInTheGain)
{
    const auto x = vocalLike (48000.0, 0.5);
    std::vector<float> half (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        half[i] = x[i] * 0.5f;

    Analyzer a;
    const auto withNull = analyse (a, { nullptr, x.data() }, x.size(), 48000.0, 512);
    auto expected = analyse (half, 48000.0);
    expected->channels = 2;
    expectIdentical (*withNull, *expected);
}

TEST (AnalyzerFraming, MonoMixIsTheMeanOfEveryChannel)
{
    // Scaling by a power of two is exact, so each mix below equals the scaled
    // signal analysed as one channel, to the bit.
    const auto x = vocalLike (48000.0, 0.5);
    const float* s = x.data();
    struct Case { std::vector<const float*> channels; float scale; };
    const Case cases[] = {
        { { s, s, s, s }, 1.0f },                      // every channel counts, not only the first two
        { { s, nullptr, nullptr, nullptr }, 0.25f },   // the gain is one over all four
    };
    for (const auto& c : cases)
    {
        std::vector<float> scaled (x.size());
        for (size_t i = 0; i < x.size(); ++i)
            scaled[i] = x[i] * c.scale;

        Analyzer a;
        const auto mixed = analyse (a, c.channels, x.size(), 48000.0, 512);
        auto expected = analyse (scaled, 48000.0);
        expected->channels = (int) c.channels.size();
        SCOPED_TRACE (c.scale);
        expectIdentical (*mixed, *expected);
    }
}

TEST (AnalyzerFraming, CallsOutOfOrderChangeNothing)
{
    Analyzer a;
    EXPECT_EQ (a.finish(), nullptr);

    const float one = 0.5f;
    const float* ch[] = { &one };
    a.push (ch, 1, 1);   // before prepare
    EXPECT_FALSE (a.isPrepared());

    a.prepare (48000.0, 1, 0);
    a.push (ch, 0, 1);
    a.push (ch, 1, 0);
    a.push (ch, 1, -5);
    a.push (nullptr, 1, 1);
    const auto r = a.finish();
    ASSERT_NE (r, nullptr);
    EXPECT_EQ (r->numSamples, 0);
    EXPECT_TRUE (r->frames.empty());
    EXPECT_EQ (r->voiceLevelDb, -40.0f);
    EXPECT_EQ (r->noiseFloorDb, -100.0f);

    a.push (ch, 1, 1);   // after finish
    EXPECT_EQ (a.finish(), nullptr);
}

TEST (AnalyzerFraming, PrepareStartsFromScratch)
{
    const auto first = vocalLike (96000.0, 0.4, 3);
    const auto second = vocalLike (48000.0, 0.7, 4);

    Analyzer reused;
    analyse (reused, { first.data() }, first.size(), 96000.0, 333);
    reused.prepare (44100.0, 1, 100);   // abandoned capture
    reused.push (std::vector<const float*> { first.data() }.data(), 1, 2000);
    const auto again = analyse (reused, { second.data() }, second.size(), 48000.0, 333);

    expectIdentical (*again, *analyse (second, 48000.0, 333));
}

//==============================================================================
TEST (AnalyzerFeatures, AllZeroFrameHasExactValues)
{
    const auto r = analyse (std::vector<float> (1024, 0.0f), 48000.0);
    ASSERT_EQ (r->frames.size(), 2u);   // the full frame and the zero-padded one
    for (const auto& f : r->frames)
    {
        EXPECT_EQ (f.energyDb, kSilentDb);
        EXPECT_EQ (f.lowDb, kSilentDb);
        EXPECT_EQ (f.midDb, kSilentDb);
        EXPECT_EQ (f.highDb, kSilentDb);
        for (float v : f.bandDb)
            EXPECT_EQ (v, kSilentDb);
        for (float v : f.melDb)
            EXPECT_EQ (v, kSilentDb);
        EXPECT_EQ (f.hfRatioDb, 0.0f);
        EXPECT_EQ (f.centroidHz, 0.0f);
        EXPECT_EQ (f.flatness, 1.0f);
        EXPECT_EQ (f.periodicity, 0.0f);
        EXPECT_EQ (f.cepstralPeak, 0.0f);

        // Digital silence: nothing is voiced, the capture levels take their defaults.
        EXPECT_EQ (f.localMaxPeriodicity, 0.0f);
        EXPECT_EQ (f.voicedFraction, 0.0f);
        EXPECT_EQ (f.msSinceVoiced, 1000.0f);
        EXPECT_EQ (f.msUntilVoiced, 1000.0f);
        EXPECT_EQ (f.localVoiceLevelDb, -40.0f);
        EXPECT_EQ (f.energySlopeDb, 0.0f);
        EXPECT_EQ (f.essScore, 0.0f);
        EXPECT_EQ (f.breathScore, 0.0f);
        for (float v : f.embedding)
            EXPECT_EQ (v, 0.0f);
    }
    EXPECT_EQ (r->voiceLevelDb, -40.0f);
    EXPECT_EQ (r->noiseFloorDb, -100.0f);
    EXPECT_EQ (r->hfRatio, std::vector<float> ((1024 + 47) / 48, 0.0f));
}

TEST (AnalyzerFeatures, BandLevelsOfABinCentredSine)
{
    // A sine on bin k of a 1024-point frame at 48 kHz puts, through the periodic
    // Hann window, magnitudes A N/8, A N/4, A N/8 on bins k-1, k, k+1: the band
    // holding them reads 10 log10(98304 A^2), every other band is far below.
    const float amplitude = 0.5f;
    const float expectedDb = 10.0f * std::log10 (98304.0f * amplitude * amplitude);
    struct Case { int bin; int band; };
    for (const auto& c : { Case { 15, 1 }, Case { 32, 2 }, Case { 64, 3 }, Case { 100, 4 }, Case { 150, 5 }, Case { 220, 6 } })
    {
        SCOPED_TRACE (c.bin);
        std::vector<float> x (48000);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = amplitude * (float) std::sin (2.0 * kPi * c.bin * (double) i / 1024.0);
        const auto r = analyse (x, 48000.0);

        const auto& f = r->frames[100];   // long after the filter has settled
        for (int b = 0; b < FrameFeatures::numBands; ++b)
        {
            if (b == c.band)
                EXPECT_NEAR (f.bandDb[b], expectedDb, 0.05f);
            else
                EXPECT_LT (f.bandDb[b], expectedDb - 50.0f) << b;
        }
        EXPECT_NEAR (f.energyDb, 10.0f * std::log10 (amplitude * amplitude / 2.0f), 0.05f);
        EXPECT_NEAR (f.centroidHz, c.bin * 46.875f, 1.0f);

        // The loudest mel band is one whose triangle holds the tone.
        const int loudest = (int) (std::max_element (std::begin (f.melDb), std::end (f.melDb)) - std::begin (f.melDb));
        Analyzer a;
        a.prepare (48000.0, 1, 0);
        const auto& band = a.getMelBands()[(size_t) loudest];
        EXPECT_TRUE (std::any_of (band.begin(), band.end(), [&] (auto p) { return p.first == c.bin; })) << loudest;
        a.finish();
    }
}

TEST (AnalyzerFeatures, CentroidStartsAtTheBinOf100HzAtLowRates)
{
    // Below 32 kHz the bins of 80 Hz and 100 Hz differ. A sine on bin e(100) - 1
    // lights bins e(100) - 2 to e(100) (powers 1 : 4 : 1 through the Hann
    // window); of these only bin e(100) lies in the centroid's range.
    for (double rate : { 16000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        const int top = Analyzer::frequencyBin (rate, 1024, 100.0f);
        ASSERT_LT (Analyzer::frequencyBin (rate, 1024, 80.0f), top);
        std::vector<float> x ((size_t) rate);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * (float) std::sin (2.0 * kPi * (top - 1) * (double) i / 1024.0);
        const auto r = analyse (x, rate);
        EXPECT_NEAR (r->frames[40].centroidHz, top * rate / 1024.0, 0.5);
    }
}

TEST (AnalyzerFeatures, VoicingOfToneAndNoise)
{
    std::vector<float> tone (48000), noise (48000);
    Noise rng;
    for (size_t i = 0; i < tone.size(); ++i)
    {
        double v = 0.0;
        for (int h = 1; h <= 10; ++h)
            v += std::sin (2.0 * kPi * 200.0 * h * (double) i / 48000.0) / h;
        tone[i] = (float) (0.3 * v);
        noise[i] = 0.3f * rng.next();
    }

    const auto toneResult = analyse (tone, 48000.0);
    const auto noiseResult = analyse (noise, 48000.0);
    const auto& voiced = toneResult->frames[100];
    EXPECT_GT (voiced.periodicity, 0.9f);
    EXPECT_GT (voiced.cepstralPeak, 3.0f);
    EXPECT_LT (voiced.flatness, 0.1f);

    const auto& unvoiced = noiseResult->frames[100];
    EXPECT_LT (unvoiced.periodicity, 0.5f);
    EXPECT_LT (unvoiced.cepstralPeak, 6.0f);
    EXPECT_GT (unvoiced.flatness, 0.4f);
    EXPECT_GT (unvoiced.hfRatioDb, voiced.hfRatioDb + 10.0f);
}

//==============================================================================
namespace
{
// A result of synthetic frames at 48 kHz (5.333 ms per frame): W(50) = 9,
// W(300) = 56, W(400) = 75, W(16) = 3.
AnalysisResult syntheticFrames (int count, float levelDb)
{
    AnalysisResult r;
    r.frames.resize ((size_t) count);
    for (auto& f : r.frames)
        f.energyDb = levelDb;
    return r;
}

void makeVoiced (FrameFeatures& f, float levelDb)
{
    f.energyDb = levelDb;
    f.periodicity = 0.9f;
    f.cepstralPeak = 5.0f;
}
} // namespace

TEST (AnalyzerContext, WindowWidths)
{
    EXPECT_EQ (Analyzer::contextFrames (50, 256, 48000), 9);
    EXPECT_EQ (Analyzer::contextFrames (300, 256, 48000), 56);
    EXPECT_EQ (Analyzer::contextFrames (400, 512, 96000), 75);
    EXPECT_EQ (Analyzer::contextFrames (16, 256, 48000), 3);
    EXPECT_EQ (Analyzer::contextFrames (300, 256, 44100), 52);
    EXPECT_EQ (Analyzer::contextFrames (400, 256, 44100), 69);
    EXPECT_EQ (Analyzer::contextFrames (1, 256, 48000), 1);
}

TEST (AnalyzerContext, CaptureLevels)
{
    {   // one frame at -30 dB: it is the voice level; the floor lies 40 dB below
        auto r = syntheticFrames (1, -30.0f);
        Analyzer::computeCaptureLevels (r);
        EXPECT_EQ (r.voiceLevelDb, -30.0f);
        EXPECT_EQ (r.noiseFloorDb, -70.0f);
    }
    {   // -100 dB exactly counts; -100.01 dB and NaN do not
        auto r = syntheticFrames (3, -100.01f);
        r.frames[1].energyDb = std::numeric_limits<float>::quiet_NaN();
        Analyzer::computeCaptureLevels (r);
        EXPECT_EQ (r.voiceLevelDb, -40.0f);
        EXPECT_EQ (r.noiseFloorDb, -100.0f);
        r.frames[2].energyDb = -100.0f;
        Analyzer::computeCaptureLevels (r);
        EXPECT_EQ (r.voiceLevelDb, -100.0f);
        EXPECT_EQ (r.noiseFloorDb, -140.0f);
    }

    // 100 unvoiced frames at -60 .. -40.2 dB and voiced frames at -10 .. -10 - 0.5 (k - 1):
    // with 20 voiced frames the 95th percentile of all levels decides, with 21
    // the 90th percentile of the voiced ones.
    for (int voicedCount : { 20, 21 })
    {
        auto r = syntheticFrames (100 + voicedCount, 0.0f);
        std::vector<float> all, voiced;
        for (int i = 0; i < 100; ++i)
            all.push_back (r.frames[(size_t) i].energyDb = -60.0f + 0.2f * i);
        makeVoiced (r.frames[0], -60.0f);
        r.frames[0].cepstralPeak = 3.0f;   // periodic, but a cepstral peak of 3 does not look voiced
        makeVoiced (r.frames[1], r.frames[1].energyDb);
        r.frames[1].periodicity = 0.5f;    // nor does a periodicity of 0.5
        for (int k = 0; k < voicedCount; ++k)
        {
            makeVoiced (r.frames[(size_t) (100 + k)], -10.0f - 0.5f * k);
            if (k == voicedCount - 1)
                r.frames[(size_t) (100 + k)].periodicity = 0.55f;   // still voiced-looking: above 0.5
            all.push_back (-10.0f - 0.5f * k);
            voiced.push_back (-10.0f - 0.5f * k);
        }
        std::sort (all.begin(), all.end());
        std::sort (voiced.begin(), voiced.end());

        Analyzer::computeCaptureLevels (r);
        const float expected = voicedCount == 21 ? voiced[(size_t) (20 * 0.90)] : all[(size_t) ((all.size() - 1) * 0.95)];
        EXPECT_EQ (r.voiceLevelDb, expected) << voicedCount;
        EXPECT_EQ (r.noiseFloorDb, std::min (expected - 40.0f, all[(size_t) ((all.size() - 1) * 0.03)]));
    }
}

TEST (AnalyzerContext, FieldsAroundVoicedFrames)
{
    // 300 frames at -50 dB; frames 100 .. 119 voiced at -20 dB, frame 110 loudest at -12 dB.
    auto r = syntheticFrames (300, -50.0f);
    for (int i = 100; i < 120; ++i)
        makeVoiced (r.frames[(size_t) i], i == 110 ? -12.0f : -20.0f);
    r.frames[95].periodicity = 0.7f;   // periodic but not voiced (no cepstral peak)
    r.frames[96].periodicity = 0.7f;   // nor with a cepstral peak of 3, which is not above 3
    r.frames[96].cepstralPeak = 3.0f;
    makeVoiced (r.frames[200], -56.0f);   // periodic with a cepstral peak, but not above -55 dB: not voiced
    makeVoiced (r.frames[220], -55.0f);   // nor at -55 dB exactly
    makeVoiced (r.frames[250], -20.0f);
    r.frames[250].periodicity = 0.6f;     // loud with a cepstral peak, but periodic only up to 0.6: not voiced
    r.voiceLevelDb = -25.0f;   // voiced frames must lie above -55 dB
    Analyzer::computeContextFeatures (r);

    const double msPerFrame = 256 * 1000.0 / 48000.0;
    const auto& f = r.frames;

    EXPECT_EQ (f[105].msSinceVoiced, 0.0f);
    EXPECT_EQ (f[105].msUntilVoiced, 0.0f);
    EXPECT_EQ (f[125].msSinceVoiced, (float) (6 * msPerFrame));
    EXPECT_EQ (f[90].msUntilVoiced, (float) (10 * msPerFrame));
    EXPECT_EQ (f[90].msSinceVoiced, 1000.0f);        // nothing voiced before
    EXPECT_EQ (f[299].msSinceVoiced, (float) (180 * msPerFrame));   // 960 ms
    EXPECT_EQ (f[200].msSinceVoiced, (float) (81 * msPerFrame));
    EXPECT_EQ (r.frames.size(), 300u);
    EXPECT_EQ (f[299].msUntilVoiced, 1000.0f);

    // localMaxPeriodicity: window of 9 frames either side, at least 0.
    EXPECT_EQ (f[86].localMaxPeriodicity, 0.7f);     // reaches frame 95
    EXPECT_EQ (f[85].localMaxPeriodicity, 0.0f);
    EXPECT_EQ (f[91].localMaxPeriodicity, 0.9f);     // reaches frame 100

    // voicedFraction: 56 frames either side; cut at the start of the capture.
    EXPECT_EQ (f[0].voicedFraction, 0.0f);
    EXPECT_EQ (f[110].voicedFraction, 20.0f / 113.0f);
    EXPECT_EQ (f[50].voicedFraction, 7.0f / 107.0f);   // frames 0 .. 106 hold voiced 100 .. 106

    // localVoiceLevelDb: loudest voiced frame within 75 frames, else the capture's level.
    EXPECT_EQ (f[180].localVoiceLevelDb, -12.0f);
    EXPECT_EQ (f[186].localVoiceLevelDb, -20.0f);     // 110 out of reach, 111 .. 119 in
    EXPECT_EQ (f[195].localVoiceLevelDb, -25.0f);     // nothing in reach: the capture's level
    EXPECT_EQ (f[10].localVoiceLevelDb, -25.0f);
    {
        // A voiced frame at exactly -119 dB is no nearby voice level either.
        auto faint = syntheticFrames (3, -130.0f);
        makeVoiced (faint.frames[1], -119.0f);
        faint.voiceLevelDb = -100.0f;
        Analyzer::computeContextFeatures (faint);
        EXPECT_EQ (faint.frames[1].msSinceVoiced, 0.0f);   // voiced: above -130 dB
        EXPECT_EQ (faint.frames[1].localVoiceLevelDb, -100.0f);
    }

    // energySlopeDb: frame i + 3 minus frame i - 3, clamped at the ends.
    EXPECT_EQ (f[98].energySlopeDb, 30.0f);
    EXPECT_EQ (f[0].energySlopeDb, 0.0f);
    EXPECT_EQ (f[118].energySlopeDb, -30.0f);
}

TEST (AnalyzerContext, HighFrequencyRatioWindows)
{
    // Six blocks, energy 1 each; high-frequency energy only in block 3.
    const std::vector<float> full (6, 1.0f), high { 0, 0, 0, 1, 0, 0 };
    const auto ratio = Analyzer::highFrequencyRatio (full, high, 48);
    const std::vector<float> expected { 0.0f, 1.0f / 4, 1.0f / 5, 1.0f / 6, 1.0f / 5, 1.0f / 4 };   // b - 3 .. b + 2
    EXPECT_EQ (ratio, expected);

    const std::vector<float> quiet (4, 1.0e-12f);   // below 48e-12 in every window
    EXPECT_EQ (Analyzer::highFrequencyRatio (quiet, quiet, 48), std::vector<float> (4, 0.0f));
}

// The high-frequency ratio of a steady sine is the power response of the
// 2500 Hz fourth-order Butterworth high-pass at its frequency (the design is
// prewarped to the corner, where the power halves).
TEST (AnalyzerContext, HighFrequencyRatioOfASineFollowsTheButterworth)
{
    for (double rate : { 44100.0, 96000.0 })
        for (double hz : { 1250.0, 2500.0, 5000.0 })
        {
            std::vector<float> x ((size_t) (rate * 0.5));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float) (0.5 * std::sin (2.0 * kPi * hz * (double) i / rate));
            const auto r = analyse (x, rate);

            // Blocks after the filters have settled, away from the end.
            double sum = 0.0;
            const size_t from = r->hfRatio.size() / 5, to = r->hfRatio.size() - 10;
            for (size_t b = from; b < to; ++b)
                sum += r->hfRatio[b];
            const double warped = std::tan (kPi * hz / rate) / std::tan (kPi * 2500.0 / rate);
            const double expected = 1.0 / (1.0 + std::pow (warped, -8.0));
            EXPECT_NEAR (sum / (double) (to - from), expected, 0.03 * expected) << hz << " Hz at " << rate;
        }
}

//==============================================================================
TEST (AnalyzerBadInput, NonFiniteSamplesEnterAsSilence)
{
    const auto clean = vocalLike (48000.0, 1.0);
    auto dirty = clean;
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 2.0e9f };
    for (size_t i = 0; i < dirty.size(); i += 997)
        dirty[i] = bad[(i / 997) % 6];

    auto zeroed = clean;
    for (size_t i = 0; i < zeroed.size(); i += 997)
        zeroed[i] = 0.0f;

    const auto r = analyse (dirty, 48000.0, 300);
    EXPECT_TRUE (allFinite (*r));
    expectIdentical (*r, *analyse (zeroed, 48000.0));

    // One channel of NaN among two: the mix is NaN, so those samples are silent.
    const std::vector<float> nan (clean.size(), std::numeric_limits<float>::quiet_NaN());
    Analyzer a;
    const auto mixed = analyse (a, { clean.data(), nan.data() }, clean.size(), 48000.0, 4096);
    EXPECT_TRUE (allFinite (*mixed));
    EXPECT_EQ (mixed->voiceLevelDb, -40.0f);
}

TEST (AnalyzerBadInput, EveryRateAnalysesToFiniteValues)
{
    // The 2500 Hz corner lies at or above Nyquist below 5 kHz and the 60 Hz one
    // below 120 Hz; JUCE's filter design asserts there (a test failure here).
    for (double rate : { 100.0, 2000.0, 4000.0, 5000.0, 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0,
                         48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        const auto r = analyse (vocalLike (rate, 0.7), rate);
        EXPECT_TRUE (allFinite (*r));
        ASSERT_FALSE (r->hfRatio.empty());
        for (float v : r->hfRatio)
            EXPECT_GE (v, 0.0f);
        if (rate >= 8000.0)
        {
            EXPECT_GT (r->voiceLevelDb, -40.0f);   // the phrases are found
        }
    }
}

TEST (AnalyzerBadInput, UnusableRateFallsBackTo48k)
{
    for (double rate : { 0.0, -44100.0, 0.5, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity() })
    {
        Analyzer a;
        a.prepare (rate, 1, 0);
        const auto r = a.finish();
        EXPECT_EQ (r->sampleRate, 48000.0) << rate;
        EXPECT_EQ (r->frameSize, 1024);
    }
}

TEST (AnalyzerBadInput, AllocationFailureReachesTheCallerAndLeavesItEmpty)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the program on a failed operator new instead of throwing";
#endif
    Analyzer a;
    EXPECT_THROW (a.prepare (48000.0, 1, std::numeric_limits<int64_t>::max()), std::bad_alloc);
    EXPECT_FALSE (a.isPrepared());
    EXPECT_EQ (a.finish(), nullptr);

    // The analyser is usable again afterwards.
    const auto x = vocalLike (48000.0, 0.3);
    expectIdentical (*analyse (a, { x.data() }, x.size(), 48000.0, 100), *analyse (x, 48000.0));
}
