// The main job end to end on small files: WAV formats kept, stems that add up
// to the input, the label export, the parameters taken from the options, and
// the refusals of bad input.

#include "testhost/SplitJob.h"

#include "engine/Analysis.h"
#include "engine/Segmentation.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
using tv::testhost::SplitOptions;

// Gives each format pass its own folder: the input, the `out` folder and the export are all
// written inside it, and all of them are removed at scope end.
struct TempFolder
{
    // `createTempFile` only picks an unused name in the temp directory. The folder exists once
    // `createDirectory` has run on that name.
    TempFolder() : folder (juce::File::createTempFile ("tv-splitjob"))
    {
        folder.createDirectory();
    }
    // `deleteRecursively` takes the stems and export files with it, so no pass sees files left by
    // an earlier format.
    ~TempFolder()   { folder.deleteRecursively(); }
    juce::File folder;
};

// Vowels, hiss and breaths in a 1.2 s cycle.
void writeTake (const juce::File& file, double rate, int channels, int bits, double seconds)
{
    // At 48 kHz for 4 s this gives 192000 samples, the length checked against each stem further
    // down.
    const int n = (int) std::lround (rate * seconds);
    juce::AudioBuffer<float> audio (channels, n);
    // A fixed seed writes the same noise on every run and for every format, so the regions found
    // do not vary between runs.
    juce::Random random (3);
    float low = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // The 1.2 s cycle runs voiced from 0 to 0.4 s, hiss from 0.4 to 0.55 s, voiced from 0.55
        // to 0.95 s and breath from 0.95 to 1.2 s.
        const double t = i / rate, phase = std::fmod (t, 1.2);
        float v = 0.0f;
        // Harmonics 1 to 6 of 150 Hz at 0.2/h add up to at most 0.2 × 2.45 = 0.49, so the voiced
        // parts stay below full scale in every bit depth.
        if (phase < 0.4 || (phase >= 0.55 && phase < 0.95))
            for (int h = 1; h <= 6; ++h)
                v += (float) (0.2 / h * std::sin (2.0 * M_PI * 150.0 * h * t));
        const float white = random.nextFloat() * 2.0f - 1.0f;
        if (phase >= 0.4 && phase < 0.55)
            v += 0.2f * white;
        // The one-pole low-pass (coefficient 0.05) runs on every sample, not only during breaths,
        // so it is already settled when a breath begins.
        low += 0.05f * (white - low);
        if (phase >= 0.95)
            v += 0.5f * low;
        // Each later channel is 10% quieter, so the channels of a stereo take differ.
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, v * (1.0f - 0.1f * (float) c));
    }
    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // `createWriterFor` takes over the stream only when it succeeds. Until the writer is known to
    // be non-null, the `unique_ptr` still owns the stream and frees it if the assertion returns
    // early.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer now owns the stream; releasing it here avoids deleting it twice.
    stream.release();
    // The writer is destroyed when the function returns, and that is when the WAV header is
    // completed and the file closed.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, n));
}

std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // With `true` the reader owns the raw stream and deletes it when opening fails.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    auto reader = open (file);
    juce::AudioBuffer<float> audio;
    // An unreadable file gives an empty buffer, which then fails the sample-count assertions in
    // the caller.
    if (reader == nullptr)
        return audio;
    audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Each stem file holds its own class: well inside an ESS or BREATH region of
// the export, that stem is the take and the other two are silent; well away
// from every region, VOICE is the take. (The three add up to the take whichever
// file holds which stem, so the sum alone cannot tell.)
void expectEachStemHoldsItsClass (const juce::File& input, const tv::testhost::SplitReport& report)
{
    const auto take = readAll (input);
    const juce::AudioBuffer<float> stems[3] = { readAll (report.stems[0]), readAll (report.stems[1]), readAll (report.stems[2]) };
    for (const auto& stem : stems)
        ASSERT_EQ (stem.getNumSamples(), take.getNumSamples());

    const double rate = open (input)->sampleRate;
    // At 48 kHz the margin is 480 samples, keeping checked samples clear of every crossfade.
    const auto margin = (int64_t) (0.01 * rate);   // beyond the longest crossfade's half (7.5 ms)
    struct Region { int64_t start, end; int label; };
    std::vector<Region> regions;
    juce::StringArray lines;
    lines.addLines (report.exportFolder.getChildFile ("detected.csv").loadFileAsString());
    for (int l = 1; l < lines.size(); ++l)
    {
        const auto fields = juce::StringArray::fromTokens (lines[l], ",", "");
        if (fields.size() == 3)
            regions.push_back ({ (int64_t) std::lround (fields[0].getDoubleValue() * rate),
                                 (int64_t) std::lround (fields[1].getDoubleValue() * rate), fields[2] == "ESS" ? 1 : 2 });
    }

    // Counts the checked samples per stem, so that the test cannot pass by checking nothing.
    int checked[3] = {};
    // Checks every 97th sample to keep the scan short.
    for (int64_t i = 0; i < take.getNumSamples(); i += 97)
    {
        // Inside a region shrunk by the margin, the sample belongs to that region's label. Within
        // the margin of any region edge it counts as near, and such a sample is skipped unless
        // another region owns it outright.
        int owner = 0;   // VOICE, unless a region is near
        bool clear = true;
        for (const auto& r : regions)
        {
            if (i >= r.start + margin && i < r.end - margin)
                owner = r.label;
            else if (i >= r.start - margin && i < r.end + margin)
                clear = false;
        }
        if (owner == 0 && ! clear)
            continue;
        const float x = take.getSample (0, (int) i);
        // Here all three stems are near zero whichever holds the take.
        if (std::abs (x) < 0.01f)
            continue;   // silence cannot tell the stems apart
        ++checked[owner];
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR (stems[k].getSample (0, (int) i), k == owner ? x : 0.0f, 1.0e-6f)
                << tv::labelName ((tv::Label) k) << " stem at sample " << i;
    }
    // At least 11 VOICE samples and 11 ESS or BREATH samples must have been compared.
    EXPECT_GT (checked[0], 10);
    EXPECT_GT (checked[1] + checked[2], 10);
}
} // namespace

TEST (SplitJob, StemsKeepTheInputFormatAndSumToIt)
{
    struct Format
    {
        double rate;
        int channels, bits;
    };
    // Covers 16-bit stereo at 48 kHz, 24-bit mono at 44.1 kHz and 32-bit stereo at 48 kHz.
    for (const Format f : { Format { 48000.0, 2, 16 }, Format { 44100.0, 1, 24 }, Format { 48000.0, 2, 32 } })
    {
        SCOPED_TRACE (juce::String (f.bits) + " bit, " + juce::String (f.channels) + " channels");
        TempFolder temp;
        const auto input = temp.folder.getChildFile ("take.wav");
        writeTake (input, f.rate, f.channels, f.bits, 4.0);

        SplitOptions options;
        options.input = input;
        options.outputFolder = temp.folder.getChildFile ("out");
        options.showProgress = false;
        // The percentage 80 is checked below as 0.8 in `meta.json`, and the breath extend of -20
        // ms as `breathPadMs` -20.
        options.essSensitivity = 80.0f;
        options.breathExtendMs = -20.0f;
        options.windowSize = 5000;
        // Takes the job's progress text so that it does not reach the console.
        std::ostringstream progress;
        const auto report = tv::testhost::runSplit (options, progress);
        ASSERT_TRUE (report.ok) << report.error;

        EXPECT_TRUE (report.stemsSumToInput);
        // Only the integer formats must add up with zero deviation. 32-bit stems are held to
        // `sumTolerance` alone.
        if (f.bits < 32)
        {
            EXPECT_EQ (report.maxSumDeviation, 0.0);   // integer stems add up exactly
        }
        EXPECT_LE (report.maxSumDeviation, tv::testhost::sumTolerance);

        for (const auto& stem : report.stems)
        {
            auto reader = open (stem);
            ASSERT_NE (reader, nullptr) << stem.getFullPathName();
            EXPECT_EQ (reader->sampleRate, f.rate);
            EXPECT_EQ ((int) reader->numChannels, f.channels);
            EXPECT_EQ ((int) reader->bitsPerSample, f.bits);
            // 192000 samples at 48 kHz and 176400 at 44.1 kHz.
            EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::lround (f.rate * 4.0));
        }
        // Stem 1 is named after the input's base name with `_ESS`.
        EXPECT_EQ (report.stems[1].getFileName(), "take_ESS.wav");
        expectEachStemHoldsItsClass (input, report);

        for (const char* name : { "capture.wav", "labels.csv", "detected.csv", "meta.json", "split_request.csv" })
            EXPECT_TRUE (report.exportFolder.getChildFile (name).existsAsFile()) << name;
        const auto meta = juce::JSON::parse (report.exportFolder.getChildFile ("meta.json"));
        EXPECT_NEAR ((double) meta["essSensitivity"], 0.8, 1e-6);
        EXPECT_EQ ((double) meta["breathPadMs"], -20.0);

        double seconds = 0.0;
        // The per-class durations must cover the 4 s take exactly once.
        for (double s : report.seconds)
            seconds += s;
        EXPECT_NEAR (seconds, 4.0, 1e-9);
        EXPECT_GE (report.regions[0], 1);
        EXPECT_TRUE (tv::testhost::summaryLine (report).contains ("x real time"));
    }
}

TEST (SplitJob, TheOptionsReachTheSessionAsGivenAndSegmentAsTalveroCliDoes)
{
    // Values with more significant digits than a short decimal text keeps. An
    // ESS extend of 1.01041666 ms is 48.49999968 samples at 48 kHz: rounded to
    // "1.01042" it became 48.50016, and the ESS edges moved by a sample against
    // talvero-cli's segmentation of the same take with the same options.
    TempFolder temp;
    const auto input = temp.folder.getChildFile ("take.wav");
    writeTake (input, 48000.0, 1, 24, 3.0);

    SplitOptions options;
    options.input = input;
    options.outputFolder = temp.folder.getChildFile ("out");
    options.showProgress = false;
    options.essSensitivity = 66.666664f;
    options.breathSensitivity = 33.333332f;
    options.essExtendMs = 1.01041666f;
    options.breathExtendMs = -199.99998f;
    std::ostringstream progress;
    const auto report = tv::testhost::runSplit (options, progress);
    ASSERT_TRUE (report.ok) << report.error;

    tv::DetectionSettings settings;
    // Percentages go to the settings as fractions, the same division the job makes, so 66.666664
    // becomes 0.66666664.
    settings.essSensitivity = *options.essSensitivity / 100.0f;
    settings.breathSensitivity = *options.breathSensitivity / 100.0f;
    settings.essPadMs = *options.essExtendMs;
    settings.breathPadMs = *options.breathExtendMs;

    // meta.json keeps enough digits to read back as the session's float.
    const auto meta = juce::JSON::parse (report.exportFolder.getChildFile ("meta.json"));
    // Reading through double and back to float must give the session's float bit for bit.
    EXPECT_EQ ((float) (double) meta["essSensitivity"], settings.essSensitivity);
    EXPECT_EQ ((float) (double) meta["breathSensitivity"], settings.breathSensitivity);
    EXPECT_EQ ((float) (double) meta["essPadMs"], settings.essPadMs);
    EXPECT_EQ ((float) (double) meta["breathPadMs"], settings.breathPadMs);

    // The regions of the export against the take analysed and segmented directly.
    auto reader = open (input);
    ASSERT_NE (reader, nullptr);
    // The take is mono, so channel 0 holds all of it.
    juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, false));
    tv::Analyzer analyzer;
    // Prepared for the whole length and fed in a single push before `finish`.
    analyzer.prepare (48000.0, 1, audio.getNumSamples());
    analyzer.push (audio.getArrayOfReadPointers(), 1, audio.getNumSamples());
    const auto segmentation = tv::segmentAnalysis (*analyzer.finish(), settings, nullptr);
    // `detected.csv` uses CRLF line ends, four decimals and no VOICE rows. For example, a start at
    // sample 24000 is written as "0.5000".
    juce::String expected ("start_sec,end_sec,label\r\n");
    for (const auto& s : segmentation->segments)
        if (s.label != tv::Label::VOICE)
            expected << juce::String (s.start / 48000.0, 4) << "," << juce::String (s.end / 48000.0, 4) << ","
                     << tv::labelName (s.label) << "\r\n";
    // Makes sure the compared files hold at least one region, not just the header.
    ASSERT_TRUE (expected.contains ("ESS"));
    EXPECT_EQ (report.exportFolder.getChildFile ("detected.csv").loadFileAsString(), expected);
}

TEST (SplitJob, RefusesWhatItCannotUse)
{
    TempFolder temp;
    const auto notAudio = temp.folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not a wave file");

    // A missing file and a text file named `.wav` must both fail with the file's name in the
    // error.
    for (const auto& input : { temp.folder.getChildFile ("missing.wav"), notAudio })
    {
        SplitOptions options;
        options.input = input;
        options.outputFolder = temp.folder.getChildFile ("out");
        options.showProgress = false;
        std::ostringstream progress;
        const auto report = tv::testhost::runSplit (options, progress);
        EXPECT_FALSE (report.ok);
        EXPECT_TRUE (report.error.contains (input.getFileName())) << report.error;
    }

    struct Case
    {
        juce::StringArray args;
        const char* error;   // start of the message; empty: accepted
    };
    const Case cases[] = {
        { { "take.wav", "--ess-sens", "75", "--breath-extend", "-12.5", "-o", "x" }, "" },
        { { "--ess-sens" }, "--ess-sens needs a value: percent from 0 to 100" },
        { { "--ess-sens", "loud" }, "--ess-sens takes a number" },
        { { "--ess-sens", "5-3" }, "--ess-sens takes a number" },
        { { "--ess-sens", "0.8" }, "--ess-sens takes percent from 0 to 100 as on screen" },
        { { "--breath-sens", "101" }, "--breath-sens takes percent from 0 to 100" },
        { { "--ess-extend", "-201" }, "--ess-extend takes milliseconds from -200 to 200" },
        { { "--wat" }, "Unknown option" },
        { { "a.wav", "b.wav" }, "Only one input file" },
        { { "-o" }, "-o needs a folder" },
    };
    for (const auto& c : cases)
    {
        SplitOptions options;
        const auto error = tv::testhost::parseSplitArguments (c.args, options);
        EXPECT_TRUE (error.startsWith (c.error)) << c.args.joinIntoString (" ") << ": " << error;
        // Only the accepted case checks the parsed values. `--breath-sens` was not given, so it
        // stays unset.
        if (juce::String (c.error).isEmpty())
        {
            EXPECT_EQ (*options.essSensitivity, 75.0f);
            EXPECT_EQ (*options.breathExtendMs, -12.5f);
            EXPECT_FALSE (options.breathSensitivity.has_value());
            EXPECT_EQ (options.input.getFileName(), "take.wav");
        }
    }
}
