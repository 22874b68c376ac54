/*
 * Tests for the analyse command and the audio input it reads through. The demo take is analysed in
 * blocks and written as feature CSV, and the header and every value of every row must match the
 * analyser's frames bit for bit. A stereo file run through runAnalyse must give the same rows as
 * pushing both channels straight into an Analyzer. Unreadable inputs, unwritable CSV targets and
 * bad arguments must each give the expected exit code and leave the folder as it was. A WAV cut
 * short is read only as far as its data goes, not as far as its header claims.
 */
#include "ScratchFolder.h"
#include "tools/cli/AudioInput.h"
#include "tools/cli/Command.h"
#include "tools/cli/FeatureCsv.h"

#include "engine/Analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
using namespace tv::cli;

struct AnalyseCommand : tvtest::ScratchFolderTest
{
};

// Builds n samples of a sine at hz for the given sample rate, scaled by gain. Each sample's phase
// comes from its own index in double precision, so no error builds up along the tone. For example,
// 440 Hz at 96000 Hz repeats about every 218 samples.
std::vector<float> tone (size_t n, double hz, double rate, float gain)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = gain * (float) std::sin (2.0 * 3.14159265358979 * hz * (double) i / rate);
    return x;
}
} // namespace

TEST_F (AnalyseCommand, CsvHoldsEveryFieldOfEveryFrameExactly)
{
    AudioInput input;
    std::string error;
    ASSERT_TRUE (openAudio ({}, input, error)) << error;   // the embedded demo take
    EXPECT_EQ (input.reader->sampleRate, 48000.0);
    // 480000 samples at 48000 Hz is ten seconds.
    EXPECT_EQ (input.length, 480000);

    tv::Analyzer analyzer;
    analyzer.prepare (input.reader->sampleRate, (int) input.reader->numChannels, input.length);
    // Blocks of 1000 divide the 480000 samples exactly, giving 480 pushes of every channel.
    ASSERT_TRUE (readBlocks (input, 1000, [&] (const float* const* ch, int n, int count) { analyzer.push (ch, n, count); }, error));
    const auto result = analyzer.finish();

    std::stringstream csv;
    ASSERT_TRUE (writeFeatureCsv (*result, csv));

    std::string line;
    std::getline (csv, line);
    EXPECT_EQ (line, featureCsvHeader());
    // One comma fewer than the field count means one column per field.
    EXPECT_EQ (std::count (line.begin(), line.end(), ','), tv::FrameFeatures::numFields - 1);
    // rfind from position 0 only matches a prefix, so the header must begin with these two
    // columns.
    EXPECT_EQ (line.rfind ("energyDb,lowDb,", 0), 0u);

    size_t row = 0;
    for (; std::getline (csv, line); ++row)
    {
        // This is an ASSERT so that a surplus row stops the test before frames is indexed past its
        // end.
        ASSERT_LT (row, result->frames.size());
        std::istringstream fields (line);
        std::string value;
        for (int k = 0; k < tv::FrameFeatures::numFields; ++k)
        {
            ASSERT_TRUE (std::getline (fields, value, ',')) << row << " " << k;
            const float parsed = std::strtof (value.c_str(), nullptr);
            const float original = result->frames[row].field (k);
            // The bytes are compared rather than the float values, so -0 against 0 and any NaN
            // must come back identical. This holds only if the writer prints enough digits for
            // strtof to rebuild the exact float.
            ASSERT_EQ (std::memcmp (&parsed, &original, sizeof (float)), 0) << row << " " << k << " " << value;
        }
    }
    // This catches a CSV that ends before the last frame.
    EXPECT_EQ (row, result->frames.size());
}

TEST_F (AnalyseCommand, ReadsEveryChannelOfAFile)
{
    const double rate = 96000.0;
    const auto left = tone (50000, 440.0, rate, 0.5f);
    const auto right = tone (50000, 3000.0, rate, 0.25f);
    const auto file = writeWav ("stereo.wav", { left, right }, rate);
    const auto csv = path ("features.csv");

    EXPECT_EQ (runAnalyse ({ file, "--csv", csv }), exitOk);

    tv::Analyzer direct;
    direct.prepare (rate, 2, (int64_t) left.size());
    const float* ch[] = { left.data(), right.data() };
    // The whole signal goes in as one block, and the command's rows must still match it.
    direct.push (ch, 2, (int) left.size());
    const auto expected = direct.finish();

    const auto rows = lines (csv);
    // The extra row is the header.
    ASSERT_EQ (rows.size(), expected->frames.size() + 1);
    std::string line;
    appendFeatureCsvRow (expected->frames[20], line);
    // Row 0 is the header, so rows[21] holds frame 20.
    EXPECT_EQ (rows[21], line);
}

TEST_F (AnalyseCommand, RefusesWhatItCannotRead)
{
    // The name ends in .wav, so only the contents can show it is not audio.
    const auto text = folder.getChildFile ("notes.wav");
    ASSERT_TRUE (text.replaceWithText ("not audio at all"));
    const auto good = writeWav ("good.wav", { tone (4800, 200.0, 48000.0, 0.5f) }, 48000.0);

    // Missing, unreadable and unwritable paths give exitFailed. A flag without its value or a
    // second input gives exitUsage.
    struct Case { Args args; int exitCode; };
    const Case cases[] = {
        { { path ("missing.wav") }, exitFailed },
        { { folder.getFullPathName().toStdString() }, exitFailed },              // a folder
        { { text.getFullPathName().toStdString() }, exitFailed },                // not a WAV
        { { good, "--csv", path ("no/such/folder/out.csv") }, exitFailed },      // nowhere to write
        { { good, "--csv", folder.getFullPathName().toStdString() }, exitFailed },
        { { good, "--csv", good }, exitFailed },                                  // the take itself
        { { good, "--csv" }, exitUsage },
        { { good, "--frames" }, exitUsage },
        { { good, good }, exitUsage },
    };
    for (const auto& c : cases)
        EXPECT_EQ (runAnalyse (c.args), c.exitCode) << ::testing::PrintToString (c.args);

    // Nothing was left behind by the failed writes, and the take is untouched.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    // The run that named the take as its own CSV target must not have overwritten it.
    EXPECT_EQ (readWav (good).getNumSamples(), 4800);
}

TEST_F (AnalyseCommand, ReadsNoMoreThanACutOffFileHolds)
{
    // A WAV whose data was cut short: the header still claims 48000 samples.
    const auto file = writeWav ("full.wav", { tone (48000, 200.0, 48000.0, 0.5f) }, 48000.0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (juce::File (file).loadFileAsData (bytes));
    const auto cut = folder.getChildFile ("cut.wav");
    // Only the first half of the bytes is kept, and the header is left unchanged.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    AudioInput input;
    std::string error;
    ASSERT_TRUE (openAudio (cut.getFullPathName().toStdString(), input, error)) << error;
    // The header still reports the full 48000.
    EXPECT_EQ (input.reader->claimedLength(), 48000);
    // The length used is bounded by what the kept bytes can hold, not by the header.
    EXPECT_LE (input.length, (int64_t) bytes.getSize() / 2 / 4);
    // The samples that are present must still be read, not dropped altogether.
    EXPECT_GT (input.length, 23000);
}
