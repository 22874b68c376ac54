/*
 * Checks the segment and render parts of the command-line tools, working on WAV files in a scratch
 * folder. The first two tests need no files: they check writeSegmentCsv text and
 * readDetectionOption parsing. The fixture tests write noise with writeWav, run renderStem or the
 * runSegment and runRender subcommands, and read the results back with readWav to compare them
 * with the input. runCaptured keeps command output out of the log.
 */
#include "ScratchFolder.h"
#include "support/FileSizeLimit.h"
#include "tools/cli/AudioInput.h"
#include "tools/cli/Command.h"
#include "tools/cli/Detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
using namespace tv::cli;
using tv::Label;

struct SegmentAndRender : tvtest::ScratchFolderTest
{
};

// Runs a subcommand with standard output captured.
int runCaptured (int (*command) (const Args&), const Args& args, std::string& output)
{
    std::ostringstream captured;
    auto* previous = std::cout.rdbuf (captured.rdbuf());
    // The old buffer is put back before output is set, whatever the command returns.
    const int result = command (args);
    std::cout.rdbuf (previous);
    output = captured.str();
    return result;
}

juce::AudioBuffer<float> noise (int channels, int length, float gain)
{
    juce::AudioBuffer<float> audio (channels, length);
    // Fixed seed 5, so equal arguments give the same buffer on every call and every run; samples
    // lie in [-gain, gain).
    juce::Random random (5);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, gain * (random.nextFloat() * 2.0f - 1.0f));
    return audio;
}
} // namespace

TEST (SegmentCsv, EssAndBreathRowsWithFourDecimals)
{
    tv::Segmentation s;
    s.sampleRate = 48000.0;
    s.numSamples = 96000;
    // Only ESS and BREATH rows are written, in seconds: 60000/48000 = 1.25, 63000/48000 = 1.3125,
    // 70000/48000 = 1.458333 rounds to 1.4583, and 96000/48000 = 2.0.
    s.segments = { { Label::VOICE, 0, 60000 }, { Label::ESS, 60000, 63000 }, { Label::VOICE, 63000, 70000 },
                   { Label::BREATH, 70000, 96000 } };
    std::ostringstream out;
    ASSERT_TRUE (writeSegmentCsv (s, out));
    EXPECT_EQ (out.str(), "start_sec,end_sec,label\n1.2500,1.3125,ESS\n1.4583,2.0000,BREATH\n");

    tv::Segmentation voice;
    // With only VOICE, no row is written, so the unset sample rate is never used.
    voice.segments = { { Label::VOICE, 0, 1000 } };
    std::ostringstream headerOnly;
    ASSERT_TRUE (writeSegmentCsv (voice, headerOnly));
    EXPECT_EQ (headerOnly.str(), "start_sec,end_sec,label\n");
}

TEST (DetectionOptions, ValuesAndRanges)
{
    // taken means readDetectionOption claimed the option, and ok means it left no error. When a
    // value is refused, the settings keep their defaults: 0.5, 0.5, 5 ms and 0 ms.
    struct Case { Args args; bool taken; bool ok; float ess, breath, essPad, breathPad; };
    const Case cases[] = {
        // Sensitivities in percent, as on screen and in talvero-host.
        { { "--ess-sens", "25" }, true, true, 0.25f, 0.5f, 5.0f, 0.0f },
        { { "--breath-sens", "100" }, true, true, 0.5f, 1.0f, 5.0f, 0.0f },
        { { "--ess-extend", "-200" }, true, true, 0.5f, 0.5f, -200.0f, 0.0f },
        { { "--breath-extend", "12.5" }, true, true, 0.5f, 0.5f, 5.0f, 12.5f },
        { { "--ess-sens", "101" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--ess-sens", "0.8" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--ess-sens", "5-3" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--ess-sens", "0,5" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--ess-sens", "nan" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--breath-extend", "201" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--breath-extend" }, true, false, 0.5f, 0.5f, 5.0f, 0.0f },
        { { "--stem", "ess" }, false, true, 0.5f, 0.5f, 5.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        tv::DetectionSettings s;
        std::string error;
        // The index starts at the option name, so the parser reads its value from the next
        // element.
        size_t i = 0;
        EXPECT_EQ (readDetectionOption (c.args, i, s, error), c.taken) << c.args[0];
        EXPECT_EQ (error.empty(), c.ok) << c.args[0] << " " << error;
        EXPECT_EQ (s.essSensitivity, c.ess);
        EXPECT_EQ (s.breathSensitivity, c.breath);
        EXPECT_EQ (s.essPadMs, c.essPad);
        EXPECT_EQ (s.breathPadMs, c.breathPad);
    }
}

TEST_F (SegmentAndRender, StemsAddUpToTheInput)
{
    const auto input = noise (2, 20000, 0.5f);
    const auto file = writeWav ("in.wav", input, 48000.0);

    auto s = std::make_shared<tv::Segmentation>();
    s->sampleRate = 48000.0;
    s->numSamples = 20000;
    s->essFadeSamples = 240.0f;
    s->breathFadeSamples = 720.0f;
    s->segments = { { Label::VOICE, 0, 5000 }, { Label::ESS, 5000, 9000 }, { Label::VOICE, 9000, 12000 },
                    { Label::BREATH, 12000, 20000 } };

    // stems is indexed by (int) stem, so the checks below take index 0 as VOICE, 1 as ESS and 2 as
    // BREATH.
    juce::AudioBuffer<float> stems[3];
    for (const Label stem : { Label::VOICE, Label::ESS, Label::BREATH })
    {
        // The input is opened afresh for each stem, so no render starts on a half-read source.
        AudioInput audio;
        std::string error;
        ASSERT_TRUE (openAudio (file, audio, error)) << error;
        const auto out = path ((std::string (tv::labelName (stem)) + ".wav").c_str());
        ASSERT_TRUE (renderStem (audio, s, stem, juce::File (out), error)) << error;
        stems[(int) stem] = readWav (out);
        ASSERT_EQ (stems[(int) stem].getNumChannels(), 2);
        ASSERT_EQ (stems[(int) stem].getNumSamples(), 20000);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 20000; ++i)
        {
            const float x = input.getSample (c, i);
            // At every sample, crossfades included, the three stems add up to the input to within
            // 1e-6.
            ASSERT_NEAR (stems[0].getSample (c, i) + stems[1].getSample (c, i) + stems[2].getSample (c, i), x, 1e-6f) << i;
        }

    // Inside the ESS region, away from its crossfades, the ESS stem is the input.
    EXPECT_EQ (stems[1].getSample (1, 7000), input.getSample (1, 7000));
    // Sample 1000 is inside the first VOICE region (0 to 5000), so the ESS stem is silent there.
    EXPECT_EQ (stems[1].getSample (1, 1000), 0.0f);
    // Sample 19999 is the last one in the BREATH region (12000 to 20000), so the breath stem
    // equals the input there.
    EXPECT_EQ (stems[2].getSample (0, 19999), input.getSample (0, 19999));
}

TEST_F (SegmentAndRender, CommandsOnAFile)
{
    const auto file = writeWav ("in.wav", noise (1, 24000, 0.1f), 48000.0);

    std::string out;
    EXPECT_EQ (runCaptured (runSegment, { file, "--ess-sens", "70" }, out), exitOk);
    // Only the 24-character header is compared, since the rows depend on what detection finds in
    // the noise.
    EXPECT_EQ (out.substr (0, 24), "start_sec,end_sec,label\n");

    // The stem is given here as VOICE and elsewhere as ess, and the command accepts both
    // spellings.
    EXPECT_EQ (runCaptured (runRender, { file, "--stem", "VOICE", "-o", path ("voice.wav") }, out), exitOk);
    const auto voice = readWav (path ("voice.wav"));
    EXPECT_EQ (voice.getNumSamples(), 24000);
}

TEST_F (SegmentAndRender, ARenderThatCannotBeWrittenFailsAndKeepsThePreviousFile)
{
    // 2 channels × 48000 samples × 4 bytes = 384000 bytes, far above the 100000-byte limit set
    // below, so writing the stem must fail.
    const auto file = writeWav ("in.wav", noise (2, 48000, 0.1f), 48000.0);
    const auto out = folder.getChildFile ("ess.wav");
    ASSERT_TRUE (out.replaceWithText ("previous render"));

    std::string printed;
    {
        // The 32-bit float stem needs 384 KB.
        const tvtest::FileSizeLimit full (100000);
        // The limit holds only inside this block, so the files read below are read without it.
        ASSERT_TRUE (full.active);
        EXPECT_EQ (runCaptured (runRender, { file, "--stem", "ess", "-o", out.getFullPathName().toStdString() }, printed),
                   exitFailed);
    }
    EXPECT_EQ (out.loadFileAsString(), "previous render");
    // Only in.wav and ess.wav may remain; a leftover temporary file would make three.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "a temporary stayed";
}

TEST_F (SegmentAndRender, RefusesWhatItCannotDo)
{
    const auto file = writeWav ("in.wav", noise (1, 4800, 0.1f), 48000.0);
    // With a directory named sub, the -o path names a directory and not a file.
    folder.getChildFile ("sub").createDirectory();

    struct Case { int (*command) (const Args&); Args args; int exitCode; };
    // Bad arguments exit with exitUsage: a missing value, an unknown option, a second input, no
    // stem, an unknown stem or no -o. Arguments that are well formed but cannot be carried out
    // exit with exitFailed: a missing input, output over the input, output to a directory, or a
    // parent folder that does not exist.
    const Case cases[] = {
        { runSegment, { file, "--ess-sens" }, exitUsage },
        { runSegment, { file, "--loud" }, exitUsage },
        { runSegment, { file, file }, exitUsage },
        { runSegment, { path ("missing.wav") }, exitFailed },
        { runRender, { file, "-o", path ("x.wav") }, exitUsage },
        { runRender, { file, "--stem", "hiss", "-o", path ("x.wav") }, exitUsage },
        { runRender, { file, "--stem", "ess" }, exitUsage },
        { runRender, { file, "--stem", "ess", "-o", file }, exitFailed },
        { runRender, { file, "--stem", "ess", "-o", path ("sub") }, exitFailed },
        { runRender, { file, "--stem", "ess", "-o", path ("no/such/folder.wav") }, exitFailed },
    };

    for (const auto& c : cases)
    {
        std::string out;
        // The printed arguments show which case failed.
        EXPECT_EQ (runCaptured (c.command, c.args, out), c.exitCode) << ::testing::PrintToString (c.args);
    }

    // The input is untouched.
    EXPECT_EQ (readWav (file).getNumSamples(), 4800);
}
