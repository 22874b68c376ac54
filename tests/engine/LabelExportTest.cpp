#include "engine/LabelExport.h"
#include "tests/engine/SessionTestSupport.h"
#include "support/FileSizeLimit.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

using tv::Label;
using tv::Session;
namespace LabelExport = tv::LabelExport;

namespace
{
constexpr double kRate = 16000.0;

juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addTokens (file.loadFileAsString(), "\n", "");
    lines.removeEmptyStrings (false);   // the empty piece after the last line end
    return lines;
}

juce::String csvLine (int64_t start, int64_t end, double rate, const char* label)
{
    return juce::String ((double) start / rate, 4) + "," + juce::String ((double) end / rate, 4) + "," + label + "\r";
}

class LabelExportTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::TemporaryFile tempDir;
    juce::File base;
    Session session;
    juce::AudioBuffer<float> take = tv::testing::makeTake (kRate, 4.0, 2);

    void SetUp() override
    {
        base = tempDir.getFile();
        ASSERT_TRUE (base.createDirectory().wasOk());
    }

    void TearDown() override { base.deleteRecursively(); }

    void publishTake() { tv::testing::capturePass (session, take, kRate); }
};
} // namespace

TEST_F (LabelExportTest, NothingWithoutACapture)
{
    juce::File folder;
    EXPECT_FALSE (LabelExport::update (session, base, folder));
    EXPECT_EQ (folder, juce::File());
    EXPECT_EQ (base.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (LabelExport::writeSplitRequest (session, base), juce::File());
}

TEST_F (LabelExportTest, AFailedWriteRemovesTheFolderItMade)
{
    publishTake();
    juce::File folder;
    {
        const tvtest::FileSizeLimit full (20000);   // capture.wav needs 384 KB
        ASSERT_TRUE (full.active);
        EXPECT_FALSE (LabelExport::update (session, base, folder));
    }
    EXPECT_EQ (folder, juce::File());
    EXPECT_EQ (base.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The next call makes a new folder and fills it.
    EXPECT_TRUE (LabelExport::update (session, base, folder));
    EXPECT_TRUE (folder.getChildFile ("capture.wav").existsAsFile());
}

TEST_F (LabelExportTest, WritesTheFolder)
{
    publishTake();
    // Values that differ per class, so that a swapped field shows in meta.json.
    session.updateSettings ([] (tv::DetectionSettings& s) {
        s.essSensitivity = 0.75f;
        s.breathSensitivity = 0.25f;
        s.breathPadMs = -2.0f;
    });
    ASSERT_TRUE (session.teach (Label::VOICE, 4000, 8000, false));
    ASSERT_TRUE (session.teach (Label::ESS, 20000, 21000, false));
    ASSERT_TRUE (session.teach (Label::BREATH, 40000, 44000, false));
    ASSERT_TRUE (session.teach (Label::ESS, 56000, 57000, false));

    juce::File folder;
    ASSERT_TRUE (LabelExport::update (session, base, folder));
    EXPECT_EQ (folder.getParentDirectory(), base);
    EXPECT_TRUE (folder.getFileName().matchesWildcard ("\?\?\?\?\?\?\?\?-\?\?\?\?\?\?_capture", false)) << folder.getFileName();

    // Every CSV line ends in CR LF, the header included.
    for (const char* name : { "labels.csv", "detected.csv" })
    {
        const auto text = folder.getChildFile (name).loadFileAsString();
        EXPECT_TRUE (text.startsWith ("start_sec,end_sec,label\r\n")) << name;
        EXPECT_TRUE (text.endsWith ("\r\n")) << name;
        EXPECT_FALSE (text.contains ("\r\r")) << name;
        EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << name;
    }

    const auto labels = linesOf (folder.getChildFile ("labels.csv"));
    ASSERT_EQ (labels.size(), 5);
    EXPECT_EQ (labels[1], csvLine (4000, 8000, kRate, "NEITHER"));
    EXPECT_EQ (labels[2], "1.2500,1.3125,ESS\r");
    EXPECT_EQ (labels[3], "2.5000,2.7500,BREATH\r");
    EXPECT_EQ (labels[4], "3.5000,3.5625,ESS\r");

    // The fixed ranges are detected as their labels, so both classes reach
    // detected.csv, in counts that tell them apart in meta.json.
    const auto seg = session.segmentation();
    ASSERT_GT (seg->count (Label::BREATH), 0);
    ASSERT_GT (seg->count (Label::ESS), seg->count (Label::BREATH));
    const auto detected = linesOf (folder.getChildFile ("detected.csv"));
    juce::StringArray expected { "start_sec,end_sec,label\r" };
    for (const auto& s : seg->segments)
        if (s.label != Label::VOICE)
            expected.add (csvLine (s.start, s.end, kRate, s.label == Label::ESS ? "ESS" : "BREATH"));
    EXPECT_EQ (detected, expected);

    const auto split = LabelExport::writeSplitRequest (session, base.getChildFile ("split"));
    EXPECT_EQ (split, base.getChildFile ("split").getChildFile ("split_request.csv"));
    EXPECT_EQ (split.loadFileAsString(), folder.getChildFile ("detected.csv").loadFileAsString());

    const auto meta = juce::JSON::parse (folder.getChildFile ("meta.json"));
    auto* obj = meta.getDynamicObject();
    ASSERT_NE (obj, nullptr);
    const char* keys[] = { "version", "written", "source", "sampleRate", "channels", "lengthSec", "essSensitivity",
                           "breathSensitivity", "essPadMs", "breathPadMs", "numPins", "numExamples",
                           "detectedEss", "detectedBreath", "fullyLabelled" };
    ASSERT_EQ (obj->getProperties().size(), (int) std::size (keys));
    for (int i = 0; i < (int) std::size (keys); ++i)
        EXPECT_EQ (obj->getProperties().getName (i).toString(), keys[i]);
    EXPECT_EQ (meta["version"].toString(), "1.0.5");
    EXPECT_EQ (meta["source"].toString(), "");
    EXPECT_EQ ((double) meta["sampleRate"], kRate);
    EXPECT_EQ ((int) meta["channels"], 2);
    EXPECT_EQ ((double) meta["lengthSec"], 4.0);
    EXPECT_EQ ((double) meta["essSensitivity"], 0.75);
    EXPECT_EQ ((double) meta["breathSensitivity"], 0.25);
    EXPECT_EQ ((double) meta["essPadMs"], 5.0);
    EXPECT_EQ ((double) meta["breathPadMs"], -2.0);
    EXPECT_EQ ((int) meta["numPins"], 4);
    EXPECT_EQ ((int) meta["numExamples"], 0);
    EXPECT_EQ ((int) meta["detectedEss"], seg->count (Label::ESS));
    EXPECT_EQ ((int) meta["detectedBreath"], seg->count (Label::BREATH));
    EXPECT_TRUE ((bool) meta["fullyLabelled"]);
    EXPECT_TRUE (juce::Time::fromISO8601 (meta["written"].toString()).toMilliseconds() > 0);

    // The WAV file: 24-bit PCM of the whole capture.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("capture.wav")), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->sampleRate, kRate);
    EXPECT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, take.getNumSamples());
    juce::AudioBuffer<float> back (2, take.getNumSamples());
    reader->read (&back, 0, take.getNumSamples(), 0, true, true);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < take.getNumSamples(); i += 7)
            ASSERT_NEAR (back.getSample (c, i), take.getSample (c, i), 1.0e-6f) << c << " " << i;
}

TEST_F (LabelExportTest, CaptureWavHoldsEachSampleAtTheNearest24BitStep)
{
    // Samples of 8, 16 and 24-bit takes are whole 24-bit steps and come back
    // as they were, above half scale too; others take the nearest step, and
    // the full-scale limits hold.
    constexpr double step = 1.0 / 8388608.0;
    const struct { double value; int steps; } cases[] = {
        { 0.0, 0 }, { step, 1 }, { -step, -1 }, { 4194303 * step, 4194303 }, { 4194304 * step, 4194304 },
        { 4194305 * step, 4194305 }, { 4195177 * step, 4195177 }, { 8388607 * step, 8388607 },
        { -8388608 * step, -8388608 }, { -4194305 * step, -4194305 },
        { 127.0 / 128.0, 127 << 16 }, { 32767.0 / 32768.0, 32767 << 8 }, { -32768.0 / 32768.0, -8388608 },
        { 1000.25 * step, 1000 }, { 1000.75 * step, 1001 }, { -1000.75 * step, -1001 }, { 3000000.75 * step, 3000001 },
        { 1.5, 8388607 }, { -1.5, -8388608 }, { std::nan (""), 0 },
    };
    const int n = (int) std::size (cases);
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        audio.setSample (0, i, (float) cases[i].value);
        audio.setSample (1, i, (float) -cases[i].value);
    }
    tv::testing::capturePass (session, audio, kRate);

    juce::File folder;
    ASSERT_TRUE (LabelExport::update (session, base, folder));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (folder.getChildFile ("capture.wav")), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, n);
    std::vector<int> words[2] = { std::vector<int> ((size_t) n), std::vector<int> ((size_t) n) };
    int* destination[2] = { words[0].data(), words[1].data() };
    ASSERT_TRUE (reader->read (destination, 2, 0, n, false));
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (words[0][(size_t) i] >> 8, cases[i].steps) << "sample " << i << " = " << cases[i].value;
        if (std::abs (cases[i].value) < 1.0)   // the second channel holds the sample negated
        {
            EXPECT_EQ (words[1][(size_t) i] >> 8, -cases[i].steps) << "sample " << i << " = " << -cases[i].value;
        }
    }
}

TEST_F (LabelExportTest, WavIsKeptForTheSameCaptureAndWrittenAgainForANewOne)
{
    publishTake();
    juce::File folder;
    ASSERT_TRUE (LabelExport::update (session, base, folder));
    const auto wavFile = folder.getChildFile ("capture.wav");

    // The same capture: the WAV is not written again (a marker in its place stays).
    ASSERT_TRUE (wavFile.replaceWithText ("kept"));
    ASSERT_TRUE (session.teach (Label::ESS, 1000, 9000, false));
    ASSERT_TRUE (LabelExport::update (session, base, folder));
    EXPECT_EQ (wavFile.loadFileAsString(), "kept");
    EXPECT_EQ (linesOf (folder.getChildFile ("labels.csv")).size(), 2);

    // A new capture: everything in the folder describes it, the WAV included.
    tv::testing::capturePass (session, tv::testing::makeTake (kRate, 2.0, 1, 4), kRate);
    ASSERT_TRUE (session.teach (Label::BREATH, 1000, 9000, false));
    const auto sameFolder = folder;
    ASSERT_TRUE (LabelExport::update (session, juce::File ("/nonexistent/ignored"), folder));
    EXPECT_EQ (folder, sameFolder);
    EXPECT_EQ ((double) juce::JSON::parse (folder.getChildFile ("meta.json"))["lengthSec"], 2.0);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, kRate);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (2.0 * kRate));
}

TEST_F (LabelExportTest, EmptyFoldersAreRefusedInsteadOfTheRoot)
{
    publishTake();
    juce::File folder;
    EXPECT_FALSE (LabelExport::update (session, juce::File(), folder));
    EXPECT_EQ (folder, juce::File());
    EXPECT_EQ (LabelExport::writeSplitRequest (session, juce::File()), juce::File());
    EXPECT_FALSE (juce::File ("/split_request.csv").exists());
}

TEST_F (LabelExportTest, NeverMixesWithAnExistingFolder)
{
    publishTake();

    // Folders of the names that this second and the next few would give, each
    // holding a file of some other capture.
    const auto now = juce::Time::getCurrentTime();
    for (int s = -1; s < 5; ++s)
    {
        const auto name = (now + juce::RelativeTime::seconds (s)).formatted ("%Y%m%d-%H%M%S") + "_capture";
        ASSERT_TRUE (base.getChildFile (name).createDirectory().wasOk());
        ASSERT_TRUE (base.getChildFile (name).getChildFile ("capture.wav").replaceWithText ("old"));
    }

    juce::File folder;
    ASSERT_TRUE (LabelExport::update (session, base, folder));
    EXPECT_TRUE (folder.getFileName().contains ("_capture"));
    EXPECT_NE (folder.getChildFile ("capture.wav").loadFileAsString(), "old");
    EXPECT_GT (folder.getChildFile ("capture.wav").getSize(), 1000);
    EXPECT_EQ (base.getNumberOfChildFiles (juce::File::findDirectories), 7);
}

TEST_F (LabelExportTest, FailedWritesAreReported)
{
    publishTake();

    // The base "folder" is a file: no export folder can be made.
    const auto blocker = base.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    juce::File folder;
    EXPECT_FALSE (LabelExport::update (session, blocker, folder));
    EXPECT_EQ (folder, juce::File());

    // A file that cannot be written: a folder that is not empty stands in its place.
    const auto blockWith = [] (const juce::File& file)
    {
        return file.createDirectory().wasOk() && file.getChildFile ("keep").replaceWithText ("x");
    };
    for (const char* name : { "labels.csv", "detected.csv", "meta.json" })
    {
        juce::File target = base.getChildFile (juce::String ("blocked-") + name);
        ASSERT_TRUE (blockWith (target.getChildFile (name)));
        EXPECT_FALSE (LabelExport::update (session, base, target)) << name;
    }

    // The WAV file cannot be written (its folder is gone): nothing else is written.
    juce::File gone = base.getChildFile ("gone");
    EXPECT_FALSE (LabelExport::update (session, base, gone));
    EXPECT_FALSE (gone.exists());

    const auto blockedSplit = base.getChildFile ("split-blocked");
    ASSERT_TRUE (blockWith (blockedSplit.getChildFile ("split_request.csv")));
    EXPECT_EQ (LabelExport::writeSplitRequest (session, blockedSplit), juce::File());
}

// A disk that fills up during the small text files: JUCE's text writing drops
// the result of its last buffered write, so a cut-off file would pass for a
// written one. The export of a very short capture, whose capture.wav fits,
// fails when meta.json is cut off.
TEST_F (LabelExportTest, ATextFileCutOffByAFullDiskFailsTheExport)
{
    Session shortSession;
    juce::AudioBuffer<float> oneSample (1, 1);
    oneSample.setSample (0, 0, 0.25f);
    tv::testing::capturePass (shortSession, oneSample, kRate);
    ASSERT_NE (shortSession.capture(), nullptr);

    juce::File folder;
    {
        const tvtest::FileSizeLimit full (300);   // capture.wav and the CSV files fit, meta.json does not
        ASSERT_TRUE (full.active);
        EXPECT_FALSE (LabelExport::update (shortSession, base, folder));
    }
    EXPECT_EQ (folder, juce::File());
    EXPECT_EQ (base.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Without the limit the same export is written whole.
    ASSERT_TRUE (LabelExport::update (shortSession, base, folder));
    EXPECT_NE (juce::JSON::parse (folder.getChildFile ("meta.json")).getDynamicObject(), nullptr);
}
