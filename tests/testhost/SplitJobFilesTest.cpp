// The main job's files in and out: every bad file of the folder refused plainly
// or read right, 32-bit integer stems, a sum check that sees non-numbers, a
// write that fails at the end of a stem, and a folder where a stem goes.

#include "support/BadWavFiles.h"
#include "support/FileSizeLimit.h"
#include "testhost/SplitJob.h"
#include "tools/io/WavFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using tv::testhost::SplitOptions;

struct SplitJobFiles : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("tv-splitfiles");
    void SetUp() override      { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override   { folder.deleteRecursively(); }

    tv::testhost::SplitReport run (const juce::File& input, const juce::File& out)
    {
        SplitOptions options;
        options.input = input;
        options.outputFolder = out;
        options.showProgress = false;
        options.windowSize = 1000;
        std::ostringstream progress;
        return tv::testhost::runSplit (options, progress);
    }
};

// The stems and the export folder with its five files, nothing else (no hidden
// temporaries).
void expectWholeSet (const juce::File& out, const tv::testhost::SplitReport& report)
{
    auto names = tvtest::everythingUnder (out);
    juce::StringArray expected;
    for (const auto& stem : report.stems)
        expected.add (stem.getFileName());
    for (const char* name : { "", "/capture.wav", "/labels.csv", "/detected.csv", "/meta.json", "/split_request.csv" })
        expected.add (report.exportFolder.getFileName() + name);
    expected.sort (false);
    EXPECT_EQ (names.joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

bool writeFloatWav (const juce::File& f, const std::vector<float>& x)
{
    tv::wav::Writer w (f, { 48000.0, 1, 32, true });
    const float* ch[] = { x.data() };
    return w.writeFloats (ch, (int) x.size()) && w.close();
}
} // namespace

TEST_F (SplitJobFiles, EveryBadFileIsRefusedPlainlyOrReadForWhatItHolds)
{
    const auto cases = tvtest::badWavCases();
    const auto bad = folder.getChildFile ("bad");
    ASSERT_TRUE (tvtest::writeBadWavFolder (bad, cases));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto out = folder.getChildFile ("out").getChildFile (c.name);
        const auto report = run (bad.getChildFile (c.name), out);
        if (c.refusal != nullptr)
        {
            EXPECT_FALSE (report.ok);
            EXPECT_TRUE (report.error.contains (c.refusal)) << report.error;
            EXPECT_FALSE (out.exists()) << tvtest::everythingUnder (out).joinIntoString (" ");
            continue;
        }
        ASSERT_TRUE (report.ok) << report.error;
        EXPECT_EQ (report.warnings.joinIntoString ("|").contains (c.warning != nullptr ? c.warning : "claims"), c.warning != nullptr)
            << report.warnings.joinIntoString ("|");
        EXPECT_TRUE (report.stemsSumToInput);
        expectWholeSet (out, report);
        juce::String error, warning;
        auto reader = tv::wav::Reader::open (report.stems[2], "stem", error, warning);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_TRUE (warning.isEmpty()) << warning;
    }
}

TEST_F (SplitJobFiles, ThirtyTwoBitIntegerStemsStayIntegerAndSumToTheTake)
{
    const auto take = folder.getChildFile ("take32.wav");
    tvtest::RawWav wav;
    wav.bits = 32;
    wav.data = tvtest::toneData (48000, 1, 32, false);
    ASSERT_TRUE (wav.write (take));

    const auto report = run (take, folder.getChildFile ("out"));
    ASSERT_TRUE (report.ok) << report.error;
    EXPECT_LE (report.maxSumDeviation, tv::testhost::sumTolerance);
    for (const auto& stem : report.stems)
    {
        juce::String error, warning;
        auto reader = tv::wav::Reader::open (stem, stem.getFileName(), error, warning);
        ASSERT_NE (reader, nullptr) << error;
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_FALSE (reader->usesFloatingPointData) << stem.getFileName();
    }
}

TEST_F (SplitJobFiles, TheSumCheckCountsNonNumbersAsFailures)
{
    // A float take and three stems that add up to it but for one NaN in ESS and
    // one infinity in BREATH (which std::max would have let pass).
    const int n = 2000;
    std::vector<float> take (n), zero (n, 0.0f), ess (n, 0.0f), breath (n, 0.0f);
    for (int i = 0; i < n; ++i)
        take[(size_t) i] = 0.25f * std::sin ((float) i * 0.05f);
    const juce::File files[] = { folder.getChildFile ("take.wav"), folder.getChildFile ("v.wav"),
                                 folder.getChildFile ("e.wav"), folder.getChildFile ("b.wav") };
    const auto write = writeFloatWav;
    ASSERT_TRUE (write (files[0], take) && write (files[1], take) && write (files[2], zero) && write (files[3], zero));
    double deviation = -1.0;
    ASSERT_EQ (tv::testhost::measureStemSum (files[0], files + 1, deviation), "");
    EXPECT_EQ (deviation, 0.0);

    for (auto* broken : { &ess, &breath })
    {
        *broken = zero;
        (*broken)[700] = broken == &ess ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        ASSERT_TRUE (write (files[2], ess) && write (files[3], breath));
        ASSERT_EQ (tv::testhost::measureStemSum (files[0], files + 1, deviation), "");
        EXPECT_GT (deviation, tv::testhost::sumTolerance);
        ess = zero;
        breath = zero;
    }

    // A stem in another format than the take's does not pass either: integers
    // for a float take, or integers of another depth than the take's.
    tvtest::RawWav pcm;
    pcm.data = tvtest::toneData (n, 1, 16, false);
    ASSERT_TRUE (pcm.write (files[3]));
    EXPECT_TRUE (tv::testhost::measureStemSum (files[0], files + 1, deviation).contains ("format"));
    tvtest::RawWav pcm24;
    pcm24.bits = 24;
    pcm24.data = tvtest::toneData (n, 1, 24, false);
    ASSERT_TRUE (pcm24.write (files[0]) && pcm24.write (files[1]) && pcm24.write (files[2]));
    EXPECT_TRUE (tv::testhost::measureStemSum (files[0], files + 1, deviation).contains ("format"));
}

TEST_F (SplitJobFiles, AFloatTakeAboveFullScaleSumsWithinTheRoundingOfItsOwnLevel)
{
    // A float take peaking at +60 dBFS: each stem rounds to float at the take's
    // level, so the sum differs from it by a few units in the last place of
    // 1000, far above 1e-6 of full scale. The job passes it, and the check
    // still fails stems that are off by a part in ten thousand of that level.
    // Sung notes with hiss between them, so that the stems cross-fade.
    const int n = 96000;
    std::vector<float> take (n);
    uint32_t noise = 1;
    for (int i = 0; i < n; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float hiss = (float) (noise >> 8) / 8388608.0f - 1.0f;
        take[(size_t) i] = i % 24000 < 16000 ? 1000.0f * std::sin ((float) i * 0.03f) : 300.0f * hiss;
    }
    const juce::File files[] = { folder.getChildFile ("hot.wav"), folder.getChildFile ("v.wav"),
                                 folder.getChildFile ("e.wav"), folder.getChildFile ("b.wav") };
    ASSERT_TRUE (writeFloatWav (files[0], take));
    const auto report = run (files[0], folder.getChildFile ("out"));
    ASSERT_TRUE (report.ok) << report.error;
    EXPECT_TRUE (report.stemsSumToInput);

    std::vector<float> voice (take), off (take.size(), 0.0f);
    voice[5000] *= 1.0001f;
    ASSERT_TRUE (writeFloatWav (files[1], voice) && writeFloatWav (files[2], off) && writeFloatWav (files[3], off));
    double deviation = 0.0;
    ASSERT_EQ (tv::testhost::measureStemSum (files[0], files + 1, deviation), "");
    EXPECT_GT (deviation, tv::testhost::sumTolerance);
}

TEST_F (SplitJobFiles, AWriteThatFailsAtTheEndFailsTheRunAndLeavesThePreviousSet)
{
    // A float take of 2 s: each stem is 384,044 bytes. A file size limit a little
    // below that lets every write but the last of each stem through.
    const auto take = folder.getChildFile ("take.wav");
    tvtest::RawWav wav;
    wav.tag = 3;
    wav.bits = 32;
    wav.data = tvtest::toneData (96000, 1, 32, true);
    ASSERT_TRUE (wav.write (take));
    const auto out = folder.getChildFile ("out");
    const auto first = run (take, out);
    ASSERT_TRUE (first.ok) << first.error;
    const auto before = tvtest::everythingUnder (out);
    juce::MemoryBlock voiceBefore;
    ASSERT_TRUE (first.stems[0].loadFileAsData (voiceBefore));

    // A louder take into the same folder, under the limit.
    wav.data = tvtest::toneData (96000, 1, 32, true);
    for (size_t i = 0; i < wav.data.size(); i += 4)
        wav.data[i] ^= 1;   // a different take of the same length
    ASSERT_TRUE (wav.write (take));
    tv::testhost::SplitReport report;
    {
        const tvtest::FileSizeLimit full (384044 - 100);
        ASSERT_TRUE (full.active);
        report = run (take, out);
    }

    EXPECT_FALSE (report.ok);
    EXPECT_TRUE (report.error.startsWith ("Cannot write")) << report.error;
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString ("\n"), before.joinIntoString ("\n"));
    juce::MemoryBlock voiceAfter;
    ASSERT_TRUE (first.stems[0].loadFileAsData (voiceAfter));
    EXPECT_TRUE (voiceAfter == voiceBefore);

    // Into a folder whose parents this run makes too: none of them stays.
    const auto fresh = folder.getChildFile ("fresh");
    {
        const tvtest::FileSizeLimit full (384044 - 100);
        report = run (take, fresh.getChildFile ("deeper").getChildFile ("out"));
    }
    EXPECT_FALSE (report.ok);
    EXPECT_FALSE (fresh.exists()) << tvtest::everythingUnder (fresh).joinIntoString (" ");
}

TEST_F (SplitJobFiles, AFolderWhereAStemGoesIsLeftAloneAndTheRunFails)
{
    const auto take = folder.getChildFile ("take.wav");
    tvtest::RawWav wav;
    wav.data = tvtest::toneData (48000, 1, 16, false);
    ASSERT_TRUE (wav.write (take));
    const auto out = folder.getChildFile ("out");
    const auto kept = out.getChildFile ("take_ESS.wav").getChildFile ("notes.txt");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (kept.replaceWithText ("mine"));

    const auto report = run (take, out);
    EXPECT_FALSE (report.ok);
    EXPECT_TRUE (report.error.contains ("is a folder")) << report.error;
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString (" "), "take_ESS.wav take_ESS.wav/notes.txt");
    EXPECT_EQ (kept.loadFileAsString(), "mine");
}
