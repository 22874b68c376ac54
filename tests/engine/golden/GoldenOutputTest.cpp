// The engine's outputs for a few short takes, compared to the bit against the
// outputs recorded in this folder. Speed work on the analyser, the detector, the
// segmentation or the gain envelope must leave every one of them unchanged.
//
// Two files:
//   features.txt  what does not depend on the trained detector tables: frame
//                 fields 0 to 45, capture levels and the high-frequency ratio
//                 of analysed audio; evidence, segmentation and stem gains of
//                 synthetic analyses whose scores and embeddings are given.
//   detector.txt  what does: scores, embeddings and the segmentation of the
//                 analysed audio, with a fingerprint of the tables they came
//                 from.
//
// After new detector tables, rewrite detector.txt with
//   TV_WRITE_GOLDENS=detector build/tests/engine/engine_golden_tests
// (TV_WRITE_GOLDENS=all also rewrites features.txt: only for a deliberate
// change of the analysis or the segmentation).

#include "engine/Analysis.h"
#include "engine/Calibration.h"
#include "engine/Detector.h"
#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"
#include "tests/support/SyntheticTake.h"
#include "tools/synth/VocalSynth.h"

#include <gtest/gtest.h>

#if defined(__linux__)
 #include <sched.h>
#endif

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace
{
// Printed when the tables fingerprint in detector.txt no longer matches the compiled tables.
constexpr const char* regenerateCommand = "TV_WRITE_GOLDENS=detector build/tests/engine/engine_golden_tests";

// FNV-1a over raw bytes: equal bytes, equal hash.
struct Hash
{
    uint64_t h = 14695981039346656037ull;

    // XORs each byte into the state and then multiplies, so the result depends on byte order as
    // well as on the bytes. A float that changes in any bit, including 0 against -0, changes the
    // hash.
    void add (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 1099511628211ull;
    }
    // Hashes the bytes of the argument's own type, so the width matters. Casting the label to
    // uint8_t hashes one byte per label.
    template <typename T> void value (T v)   { add (&v, sizeof (v)); }

    // Sixteen zero-padded hex digits, which the 20-byte buffer holds with its terminator.
    std::string text() const
    {
        char s[20];
        std::snprintf (s, sizeof (s), "%016" PRIx64, h);
        return s;
    }
};

std::string hexFloat (float v)
{
    char s[40];
    // %a prints the exact binary value, and float to double is exact, so a recorded value differs
    // whenever the bits differ.
    std::snprintf (s, sizeof (s), "%a", (double) v);
    return s;
}

using Entries = std::map<std::string, std::string>;

// Hashes every detector table in a fixed order. A change to any weight changes this value, and
// DetectorOutputsAreUnchanged stops on it with the regenerate command instead of reporting every
// derived key.
std::string tablesFingerprint()
{
    namespace W = tv::DetectorWeights;
    Hash h;
    h.add (W::mu, sizeof (W::mu));
    h.add (W::sd, sizeof (W::sd));
    for (int n = 0; n < W::numNetworks; ++n)
    {
        h.add (W::w1Ess[n], sizeof (float) * W::numInputs * W::numHidden);
        h.add (W::b1Ess[n], sizeof (float) * W::numHidden);
        h.add (W::w2Ess[n], sizeof (float) * W::numHidden);
        h.value (W::b2Ess[n]);
        h.add (W::w1Breath[n], sizeof (float) * W::numInputs * W::numHidden);
        h.add (W::b1Breath[n], sizeof (float) * W::numHidden);
        h.add (W::w2Breath[n], sizeof (float) * W::numHidden);
        h.value (W::b2Breath[n]);
    }
    h.add (W::embeddingMean, sizeof (W::embeddingMean));
    h.add (W::embeddingStd, sizeof (W::embeddingStd));
    return h.text();
}

//==============================================================================
// Analysed audio.

struct AudioTake
{
    const char* name;
    double rate;
    int channels;
    double seconds;
    uint64_t seed;
    // Blocks that do not divide the total end with a short push. For example, 48 kHz for 20 s is
    // 960000 samples, which is 937.5 blocks of 1024.
    int block;                 // samples per push
    // Samples in [silentFrom*rate, silentTo*rate) of the rendered voice are zeroed. 0.0, 0.0 gives
    // no gap.
    double silentFrom, silentTo;   // seconds of digital silence
};

// Covers four sample rates, stereo and mono, a silent gap and several push sizes. Only 192 kHz
// with 512 divides evenly (192000 = 375 × 512).
const AudioTake audioTakes[] = {
    { "48k-stereo-20s", 48000.0, 2, 20.0, 3, 1024, 0.0, 0.0 },
    { "44k1-stereo-4s-gap", 44100.0, 2, 4.0, 9, 4096, 1.5, 2.5 },
    { "96k-mono-3s", 96000.0, 1, 3.0, 5, 997, 0.0, 0.0 },
    { "192k-mono-1s", 192000.0, 1, 1.0, 11, 512, 0.0, 0.0 },
};

// Renders one voice into left, then builds right from it as 0.7 × the sample plus 0.2 × the sample
// before it. This makes right related to left but not equal. Mono takes read only left.
std::shared_ptr<tv::AnalysisResult> analyse (const AudioTake& t)
{
    tv::synth::VocalTake::Options options;
    options.sampleRate = t.rate;
    options.seed = t.seed;
    tv::synth::VocalTake voice (options);

    const auto total = (int) (t.rate * t.seconds);
    std::vector<float> left ((size_t) total), right ((size_t) total);
    voice.render (left.data(), total);
    for (int i = 0; i < total; ++i)
    {
        // Zeroing happens before right is built, so right is silent in the gap too, apart from its
        // first sample, which still takes 0.2 × the last sample before the gap.
        if (i >= (int) (t.silentFrom * t.rate) && i < (int) (t.silentTo * t.rate))
            left[(size_t) i] = 0.0f;
        right[(size_t) i] = 0.7f * left[(size_t) i] + (i > 0 ? 0.2f * left[(size_t) i - 1] : 0.0f);
    }

    tv::Analyzer analyzer;
    analyzer.prepare (t.rate, t.channels, total);
    for (int pos = 0; pos < total; pos += t.block)
    {
        // Always two pointers, and push reads only the first t.channels of them.
        const float* channels[] = { left.data() + pos, right.data() + pos };
        // The last push takes only the samples left, for example 960000 − 937 × 1024 = 512 for the
        // 20 s take.
        analyzer.push (channels, t.channels, std::min (t.block, total - pos));
    }
    return analyzer.finish();
}

// Hash of one segmentation's segments and fades.
std::string segmentationHash (const tv::Segmentation& s)
{
    Hash h;
    h.value (s.numSamples);
    h.value (s.essFadeSamples);
    h.value (s.breathFadeSamples);
    for (const auto& seg : s.segments)
    {
        h.value ((uint8_t) seg.label);
        h.value (seg.start);
        h.value (seg.end);
    }
    // The segment count is appended in plain digits, so a mismatch shows at once whether the
    // number of segments changed.
    return h.text() + " " + std::to_string (s.segments.size());
}

// Hash of the three stems' gains over the capture and a little beyond, in calls
// of the given size.
std::string stemsHash (const std::shared_ptr<const tv::Segmentation>& s, int block)
{
    const tv::GainEnvelope envelope (s);
    std::vector<float> gains ((size_t) block);
    Hash h;
    for (auto stem : { tv::Label::VOICE, tv::Label::ESS, tv::Label::BREATH })
        for (int64_t pos = -700, end = s->numSamples + 700; pos < end; pos += block)
        {
            const int count = (int) std::min<int64_t> (block, end - pos);
            envelope.compute (stem, pos, count, gains.data());
            h.add (gains.data(), (size_t) count * sizeof (float));
        }
    return h.text();
}

// Examples and pins on analysed audio: statistics of fixed stretches.
tv::Calibration calibrationFor (const tv::AnalysisResult& a)
{
    tv::Calibration c;
    const int64_t n = a.numSamples;
    const tv::Label labels[] = { tv::Label::ESS, tv::Label::BREATH, tv::Label::VOICE };
    for (int i = 0; i < 6; ++i)
    {
        const int64_t start = n * (2 * i + 1) / 14;
        const auto stats = tv::Calibration::statsFor (a, start, start + n / 20);
        if (stats.frameCount >= 2)
            c.examples.push_back ({ labels[i % 3], stats });
    }
    c.pins.push_back ({ tv::Label::BREATH, n / 3, n / 3 + n / 40, false, -1 });
    return c;
}

// Keys are the take name, a space and what was measured. Each take is segmented once with default
// settings and no calibration, and once taught by calibrationFor.
Entries detectorEntries()
{
    Entries e;
    e["tables"] = tablesFingerprint();
    for (const auto& t : audioTakes)
    {
        const std::shared_ptr<const tv::AnalysisResult> a = analyse (t);
        Hash scores, embeddings;
        for (const auto& f : a->frames)
        {
            scores.value (f.essScore);
            scores.value (f.breathScore);
            embeddings.add (f.embedding, sizeof (f.embedding));
        }
        const std::string k = std::string (t.name) + " ";
        e[k + "scores"] = scores.text();
        e[k + "embeddings"] = embeddings.text();
        const auto mid = a->frames.size() / 2;
        // Stored as exact hex floats rather than a hash, so a mismatch shows how far the middle
        // frame's scores moved.
        e[k + "middle-frame-scores"] = hexFloat (a->frames[mid].essScore) + " " + hexFloat (a->frames[mid].breathScore);

        const auto plain = tv::segmentAnalysis (*a, tv::DetectionSettings(), nullptr);
        e[k + "segmentation"] = segmentationHash (*plain);
        e[k + "stems"] = stemsHash (plain, 512);

        const auto calibration = calibrationFor (*a);
        const auto taught = tv::segmentAnalysis (*a, tv::DetectionSettings(), &calibration);
        e[k + "segmentation-taught"] = segmentationHash (*taught);
    }
    return e;
}

//==============================================================================
// Model-independent outputs.

struct SegmentationCase
{
    const char* name;
    // Passed as the count to examplesFromTake, so the examples come from the synthetic take's own
    // analysis.
    int examples;      // taken from the take's own frames
    int pins;
    // Each case uses a capture-free lambda, which converts to this function pointer and changes
    // the default settings.
    void (*adjust) (tv::DetectionSettings&);
};

// The cases vary the example count (0, 8, 32, 200), the pin count, teach strength, sensitivities,
// negative and positive pads, a longer breath fade, and breath snap and ess refine turned off.
const SegmentationCase segmentationCases[] = {
    { "defaults", 0, 0, [] (tv::DetectionSettings&) {} },
    { "taught-32", 32, 0, [] (tv::DetectionSettings&) {} },
    { "taught-32-pins-strong", 32, 3, [] (tv::DetectionSettings& s)
      { s.teachStrength = 1.0f; s.essSensitivity = 0.8f; s.breathSensitivity = 0.3f; } },
    { "taught-8-no-snap-no-refine", 8, 1, [] (tv::DetectionSettings& s)
      { s.breathSnap = false; s.essRefine = false; s.essPadMs = -10.0f; s.breathPadMs = 30.0f; } },
    { "taught-200-pads", 200, 2, [] (tv::DetectionSettings& s)
      { s.teachStrength = 0.3f; s.essPadMs = 12.0f; s.breathPadMs = -20.0f; s.breathFadeMs = 40.0f; } },
};

tv::Calibration syntheticCalibration (const tvtest::SyntheticTake& take, int examples, int pins)
{
    tv::Calibration c;
    if (examples > 0)
        c.examples = tvtest::examplesFromTake (take, examples, 7);
    const int64_t n = take.analysis.numSamples;
    const tv::Label labels[] = { tv::Label::ESS, tv::Label::VOICE, tv::Label::BREATH };
    for (int i = 0; i < pins; ++i)
        c.pins.push_back ({ labels[i % 3], n * (i + 1) / (pins + 2), n * (i + 1) / (pins + 2) + 9000, false, -1 });
    return c;
}

Entries featureEntries()
{
    Entries e;
    for (const auto& t : audioTakes)
    {
        const auto a = analyse (t);
        Hash features, hf;
        for (const auto& f : a->frames)
            features.add (f.asArray(), 46 * sizeof (float));
        hf.add (a->hfRatio.data(), a->hfRatio.size() * sizeof (float));

        const std::string k = std::string (t.name) + " ";
        e[k + "frames"] = std::to_string (a->frames.size()) + " " + std::to_string (a->numSamples);
        e[k + "features"] = features.text();
        e[k + "hf-ratio"] = hf.text();
        e[k + "levels"] = hexFloat (a->voiceLevelDb) + " " + hexFloat (a->noiseFloorDb);
        const auto& mid = a->frames[a->frames.size() / 2];
        e[k + "middle-frame"] = hexFloat (mid.energyDb) + " " + hexFloat (mid.cepstralPeak) + " "
                              + hexFloat (mid.melDb[7]) + " " + hexFloat (mid.localVoiceLevelDb);
    }

    for (uint32_t seed : { 1u, 2u })
    {
        // Seed 1 gives a 120 s synthetic take and seed 2 a 30 s one. Their scores and embeddings
        // come with the take rather than from the detector.
        const auto take = tvtest::makeSyntheticTake (seed == 1 ? 120.0 : 30.0, seed);
        const auto shared = std::make_shared<const tv::AnalysisResult> (take.analysis);

        for (const auto& c : segmentationCases)
        {
            tv::DetectionSettings settings;
            c.adjust (settings);
            const auto calibration = syntheticCalibration (take, c.examples, c.pins);
            const std::string k = "synthetic-" + std::to_string (seed) + " " + c.name + " ";

            // The same result from a fresh analysis, from a shared one the first
            // time and again when what the first worked out is reused.
            const auto plain = tv::segmentAnalysis (take.analysis, settings, &calibration);
            const auto first = tv::segmentAnalysis (*shared, settings, &calibration);
            const auto again = tv::segmentAnalysis (*shared, settings, &calibration);
            const auto hash = segmentationHash (*plain);
            EXPECT_EQ (segmentationHash (*first), hash) << k;
            EXPECT_EQ (segmentationHash (*again), hash) << k;
            e[k + "segmentation"] = hash;

            // Stem gains do not depend on the size of the calls.
            const auto stems = stemsHash (plain, 512);
            // 333 does not divide 512 or the 700-sample margins, so call boundaries fall in
            // different places. The gains must still hash the same.
            EXPECT_EQ (stemsHash (plain, 333), stems) << k;
            e[k + "stems"] = stems;

            std::vector<float> ess, breath;
            // Fills one evidence value per frame for ess and one for breath, hashed together in
            // that order.
            tv::computeFrameEvidence (take.analysis, settings, &calibration, ess, breath);
            Hash evidence;
            evidence.add (ess.data(), ess.size() * sizeof (float));
            evidence.add (breath.data(), breath.size() * sizeof (float));
            e[k + "evidence"] = evidence.text();
        }
    }
    return e;
}

//==============================================================================
std::string goldenPath (const char* file)
{
    // TV_GOLDEN_DIR must be defined when building, as the folder holding the recorded files.
    return std::string (TV_GOLDEN_DIR) + "/" + file;
}

// Skips blank lines and lines starting with '#'. Splits each other line at its first '|' and
// ignores lines without one. A repeated key keeps its last value. A missing file gives an empty
// map, which expectSame reports.
Entries readEntries (const char* file)
{
    Entries e;
    std::ifstream in (goldenPath (file));
    std::string line;
    while (std::getline (in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const auto bar = line.find ('|');
        if (bar != std::string::npos)
            e[line.substr (0, bar)] = line.substr (bar + 1);
    }
    return e;
}

void writeEntries (const char* file, const char* heading, const Entries& e)
{
    // std::map iterates in key order, so a rewritten file lists keys sorted and stays stable
    // between runs.
    std::ofstream out (goldenPath (file));
    out << "# " << heading << "\n# key|value; rewritten by TV_WRITE_GOLDENS (see GoldenOutputTest.cpp)\n";
    for (const auto& [key, value] : e)
        out << key << '|' << value << '\n';
}

bool writing (const char* which)
{
    const char* w = std::getenv ("TV_WRITE_GOLDENS");
    // Matches only the exact word or "all", so TV_WRITE_GOLDENS=detector leaves features.txt
    // alone.
    return w != nullptr && (std::string (w) == which || std::string (w) == "all");
}

void expectSame (const Entries& expected, const Entries& actual, const char* file)
{
    // ASSERT_FALSE returns only from expectSame, which ends the comparison when nothing was
    // recorded.
    ASSERT_FALSE (expected.empty()) << goldenPath (file) << " is missing or empty";
    for (const auto& [key, value] : expected)
    {
        const auto found = actual.find (key);
        if (found == actual.end())
            ADD_FAILURE() << file << ": no longer computed: " << key;
        else
            EXPECT_EQ (found->second, value) << file << ": " << key;
    }
    // Also fails on keys computed now but never recorded, so a new take or case cannot pass
    // unrecorded.
    for (const auto& [key, value] : actual)
        EXPECT_TRUE (expected.count (key) != 0) << file << ": not recorded: " << key << " (" << value << ")";
}
} // namespace

TEST (GoldenOutput, FeaturesSegmentationAndStemsAreUnchanged)
{
    const auto actual = featureEntries();
    // When writing, the new values are saved and the test is skipped rather than compared with
    // what it just wrote.
    if (writing ("features"))
    {
        writeEntries ("features.txt", "Outputs that do not depend on the detector tables", actual);
        GTEST_SKIP() << "wrote " << goldenPath ("features.txt");
    }
    expectSame (readEntries ("features.txt"), actual, "features.txt");
}

TEST (GoldenOutput, DetectorOutputsAreUnchanged)
{
    // Writing comes before the fingerprint check, so new tables can be recorded at all.
    if (writing ("detector"))
    {
        writeEntries ("detector.txt", "Outputs of the detector tables named by 'tables'", detectorEntries());
        GTEST_SKIP() << "wrote " << goldenPath ("detector.txt");
    }

    const auto expected = readEntries ("detector.txt");
    ASSERT_EQ (expected.count ("tables"), 1u) << goldenPath ("detector.txt") << " is missing or has no tables line";
    // A table change stops here with one clear message instead of many mismatched hashes.
    ASSERT_EQ (expected.at ("tables"), tablesFingerprint())
        << "detector tables changed: regenerate with " << regenerateCommand;
    expectSame (expected, detectorEntries(), "detector.txt");
}

#if defined(__linux__)
// The capture-wide steps of a long capture run on worker threads; pinned to one
// processor the analyser does them all on the calling thread. Both must give the
// same analysis to the bit.
TEST (GoldenOutput, AnalysisOnSeveralThreadsMatchesOneThread)
{
    cpu_set_t all;
    ASSERT_EQ (sched_getaffinity (0, sizeof (all), &all), 0);
    // With a single processor there is no threaded run to compare with.
    if (CPU_COUNT (&all) < 2)
        GTEST_SKIP() << "needs two processors";

    // Long enough for every capture-wide step to be split.
    const AudioTake take { "48k-stereo-190s", 48000.0, 2, 190.0, 13, 1024, 20.0, 21.0 };
    const auto threaded = analyse (take);

    cpu_set_t one;
    CPU_ZERO (&one);
    // Pins the thread to the lowest-numbered processor it may use.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET (cpu, &all))
        {
            CPU_SET (cpu, &one);
            break;
        }
    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    const auto single = analyse (take);
    // Restores the full set so tests that run later are not left on one processor.
    ASSERT_EQ (sched_setaffinity (0, sizeof (all), &all), 0);

    ASSERT_EQ (single->frames.size(), threaded->frames.size());
    size_t differing = 0;
    for (size_t i = 0; i < single->frames.size(); ++i)
        differing += std::memcmp (&single->frames[i], &threaded->frames[i], sizeof (tv::FrameFeatures)) != 0;
    EXPECT_EQ (differing, 0u);
    ASSERT_EQ (single->hfRatio.size(), threaded->hfRatio.size());
    EXPECT_EQ (std::memcmp (single->hfRatio.data(), threaded->hfRatio.data(), single->hfRatio.size() * sizeof (float)), 0);
}
#endif
