// The callers that use the session's capture together with its segmentation,
// while the host publishes the next capture right after their first read of
// the session. This program is linked with the session's four readers
// (capture, segmentation, snapshot, fullSnapshot) wrapped by the functions below
// (tests/editor/CMakeLists.txt), so the publication lands exactly between two
// reads without the product waiting for a test anywhere.
//
// Whatever a caller hands on (split request, label export, editor view) must
// then belong to one capture: its rate, length and place in the timeline with
// the regions found in that same capture.

#include "EditorTestSupport.h"
#include "WaveformTestSupport.h"

#include "editor/MainView.h"
#include "editor/SplitRunner.h"
#include "engine/LabelExport.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

using CapturePtr = std::shared_ptr<const tv::CapturedAudio>;
using SegmentationPtr = std::shared_ptr<const tv::Segmentation>;

extern "C"
{
CapturePtr __real__ZNK2tv7Session7captureEv (const tv::Session*);
SegmentationPtr __real__ZNK2tv7Session12segmentationEv (const tv::Session*);
tv::Session::Snapshot __real__ZNK2tv7Session8snapshotEv (const tv::Session*);
tv::Session::FullSnapshot __real__ZNK2tv7Session12fullSnapshotEv (const tv::Session*);
}

namespace
{
// Run once, right after the next read of the session that finds it set.
std::function<void()> afterNextRead;
std::atomic<bool> armed { false };

void readDone()
{
    if (armed.exchange (false))
    {
        auto action = std::move (afterNextRead);
        afterNextRead = nullptr;
        action();
    }
}
} // namespace

extern "C"
{
CapturePtr __wrap__ZNK2tv7Session7captureEv (const tv::Session* session)
{
    auto result = __real__ZNK2tv7Session7captureEv (session);
    readDone();
    return result;
}

SegmentationPtr __wrap__ZNK2tv7Session12segmentationEv (const tv::Session* session)
{
    auto result = __real__ZNK2tv7Session12segmentationEv (session);
    readDone();
    return result;
}

tv::Session::Snapshot __wrap__ZNK2tv7Session8snapshotEv (const tv::Session* session)
{
    auto result = __real__ZNK2tv7Session8snapshotEv (session);
    readDone();
    return result;
}

tv::Session::FullSnapshot __wrap__ZNK2tv7Session12fullSnapshotEv (const tv::Session* session)
{
    auto result = __real__ZNK2tv7Session12fullSnapshotEv (session);
    readDone();
    return result;
}
}

namespace
{
using tv::Label;

CapturePtr makeTake (double seconds, double rate, int channels)
{
    return tvtest::makeSungTake (seconds, rate, channels);
}

// What a caller hands on about one capture: its rate and length, and its ESS
// and BREATH regions in seconds.
struct Handed
{
    double rate = 0.0;
    juce::int64 samples = 0;
    std::vector<std::tuple<double, double, juce::String>> regions;
};

Handed handedFor (const tv::CapturedAudio& capture, const tv::Segmentation& seg)
{
    Handed h { capture.sampleRate, capture.audio.getNumSamples(), {} };
    for (const auto& s : seg.segments)
        if (s.label != Label::VOICE)
            h.regions.emplace_back ((double) s.start / capture.sampleRate, (double) s.end / capture.sampleRate,
                                    tv::labelName (s.label));
    return h;
}

bool same (const Handed& a, const Handed& b, double tolerance)
{
    if (a.rate != b.rate || a.samples != b.samples || a.regions.size() != b.regions.size())
        return false;
    for (size_t i = 0; i < a.regions.size(); ++i)
        if (std::abs (std::get<0> (a.regions[i]) - std::get<0> (b.regions[i])) > tolerance
            || std::abs (std::get<1> (a.regions[i]) - std::get<1> (b.regions[i])) > tolerance
            || std::get<2> (a.regions[i]) != std::get<2> (b.regions[i]))
            return false;
    return true;
}

Handed fromRequest (const juce::var& request)
{
    Handed h { (double) request["sampleRate"], (juce::int64) request["captureSamples"], {} };
    if (auto* regions = request["regions"].getArray())
        for (const auto& r : *regions)
            h.regions.emplace_back ((double) r["start"], (double) r["end"], r["label"].toString());
    return h;
}

// The regions of a CSV file ("start_sec,end_sec,label" lines).
std::vector<std::tuple<double, double, juce::String>> fromCsv (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    std::vector<std::tuple<double, double, juce::String>> regions;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", "");
        regions.emplace_back (fields[0].getDoubleValue(), fields[1].getDoubleValue(),
                              fields[2] == "ESS" || fields[2] == "BREATH" ? fields[2] : juce::String());
    }
    return regions;
}

struct PublishBetweenReadsTest : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    // The capture the caller starts on, and the one the host publishes after
    // the caller's first read: another rate, length and channel count.
    CapturePtr first = makeTake (3.0, 48000.0, 1);
    CapturePtr next = makeTake (2.2, 96000.0, 2);
    Handed firstHanded, nextHanded;

    void SetUp() override
    {
        session.loadCapture (next);
        nextHanded = handedFor (*next, *session.segmentation());
        session.loadCapture (first);
        firstHanded = handedFor (*first, *session.segmentation());
        ASSERT_FALSE (firstHanded.regions.empty());
        ASSERT_FALSE (nextHanded.regions.empty());
    }

    void TearDown() override
    {
        armed = false;
        afterNextRead = nullptr;
        tvtest::pumpMessages();
    }

    // The host publishes `next` right after the caller's next read of the session.
    void publishAfterNextRead()
    {
        afterNextRead = [this] { session.loadCapture (next); };
        armed = true;
    }

    // Publishes a copy of the first capture (a capture the editor has not
    // seen) and lets the editor take it in.
    void showFreshFirst (tv::MainView& view)
    {
        first = makeTake (3.0, 48000.0, 1);
        session.loadCapture (first);
        view.syncFromSession();
        firstHanded = handedFor (*first, *session.segmentation());
    }

    // Names the capture whose rate, length and regions the caller handed on,
    // or "mixed" when they belong to none.
    std::string whose (const Handed& handed, double tolerance) const
    {
        if (same (handed, firstHanded, tolerance))
            return "first";
        if (same (handed, nextHanded, tolerance))
            return "next";
        return "mixed";
    }
};

TEST_F (PublishBetweenReadsTest, SplitRequestCarriesTheRegionsOfTheCaptureWhoseRateAndLengthItSends)
{
    const auto helper = tv::SplitRunner::findHelper();
    if (helper == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";
    tvtest::ScopedEnv scenario ("TALVEX_PTSL_SCENARIO", "hang");   // the request stays while the test reads it

    tv::SplitRunner runner;
    publishAfterNextRead();
    ASSERT_TRUE (runner.start (session, helper, {}));
    EXPECT_FALSE (armed.load()) << "the runner never read the session";

    const auto request = juce::JSON::parse (runner.getRequestFile());
    EXPECT_EQ (whose (fromRequest (request), 1.0e-9), "first");
}

TEST_F (PublishBetweenReadsTest, EditorSplitSendsRegionsRateAndOriginOfOneCapture)
{
    if (tv::SplitRunner::findHelper() == juce::File())
        GTEST_SKIP() << "the stand-in split helper is not placed beside this test program";

    // The editor shows the first capture and knows its place in the timeline
    // (the stand-in answers the origin query with sample 480000 on "Vox").
    auto view = std::make_unique<tv::MainView> (session);
    view->originCheckEnabled = true;
    showFreshFirst (*view);
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return view->getOriginStart() >= 0; }));

    tvtest::ScopedEnv scenario ("TALVEX_PTSL_SCENARIO", "hang");
    publishAfterNextRead();
    view->startSplit();
    ASSERT_EQ (view->statusLabel.getText(), "Connecting to Pro Tools...");

    const auto request = juce::JSON::parse (view->splitRunner.getRequestFile());
    const auto owner = whose (fromRequest (request), 1.0e-9);
    EXPECT_EQ (owner, "first");
    // The origin goes only with the regions of the capture it was asked for.
    if (owner == "first")
        EXPECT_EQ ((juce::int64) request["offsetSamples"], 480000);
    else
        EXPECT_FALSE (request.hasProperty ("offsetSamples"));
    view.reset();
}

TEST_F (PublishBetweenReadsTest, LabelExportWritesTheRegionsInSecondsOfTheCaptureItDescribes)
{
    struct Case
    {
        const char* name;
        std::function<juce::File (const juce::File& folder)> write;   // the CSV file written
        std::function<Handed (const juce::File& folder)> described;  // rate and length that go with it
    };
    const Case cases[] = {
        { "update",
          [this] (const juce::File& folder) {
              juce::File exportFolder = folder;
              return tv::LabelExport::update (session, {}, exportFolder) ? folder.getChildFile ("detected.csv") : juce::File();
          },
          [] (const juce::File& folder) {
              const auto meta = juce::JSON::parse (folder.getChildFile ("meta.json"));
              juce::AudioFormatManager formats;
              formats.registerBasicFormats();
              std::unique_ptr<juce::AudioFormatReader> wav (formats.createReaderFor (folder.getChildFile ("capture.wav")));
              EXPECT_NEAR ((double) meta["lengthSec"] * (double) meta["sampleRate"], wav != nullptr ? (double) wav->lengthInSamples : -1.0, 0.5);
              return Handed { (double) meta["sampleRate"], wav != nullptr ? wav->lengthInSamples : -1, {} };
          } },
        { "writeSplitRequest",
          [this] (const juce::File& folder) { return tv::LabelExport::writeSplitRequest (session, folder); },
          // The file names no rate: its seconds must be those of the capture published before the call.
          [this] (const juce::File&) { return Handed { firstHanded.rate, firstHanded.samples, {} }; } },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        session.loadCapture (first);
        const auto folder = home.folder.getChildFile ("export" + juce::String (index++));
        ASSERT_TRUE (folder.createDirectory().wasOk());

        publishAfterNextRead();
        const auto csv = c.write (folder);
        ASSERT_NE (csv, juce::File());
        EXPECT_FALSE (armed.load());

        auto handed = c.described (folder);
        handed.regions = fromCsv (csv);
        EXPECT_EQ (whose (handed, 0.5e-4 + 1.0e-9), "first");
    }
}

// labels.csv holds the user's fixed ranges in seconds of the capture written
// beside it. When the host publishes the next capture during the export and
// the user fixes a range in it, the ranges of the exported capture are the
// ones written, and meta.json counts them.
TEST_F (PublishBetweenReadsTest, LabelExportWritesThePinsOfTheCaptureItWrites)
{
    ASSERT_TRUE (session.teach (Label::ESS, 24000, 36000, false));
    ASSERT_TRUE (session.teach (Label::BREATH, 96000, 120000, false));
    const juce::StringArray firstPins { "start_sec,end_sec,label", "0.5000,0.7500,ESS", "2.0000,2.5000,BREATH" };

    afterNextRead = [this] {
        session.loadCapture (next);
        session.teach (Label::ESS, 9600, 19200, false);
    };
    armed = true;
    juce::File folder = home.folder.getChildFile ("export");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (tv::LabelExport::update (session, {}, folder));
    EXPECT_FALSE (armed.load());

    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("labels.csv").loadFileAsString());
    lines.removeEmptyStrings();
    EXPECT_EQ (lines.joinIntoString (" | "), firstPins.joinIntoString (" | "));
    const auto meta = juce::JSON::parse (folder.getChildFile ("meta.json"));
    EXPECT_EQ ((int) meta["numPins"], 2);
    EXPECT_EQ ((double) meta["sampleRate"], 48000.0);
}

// The editor's re-read hands the waveform view and the player the segmentation
// of the capture it hands them, also when the next capture is published during
// the re-read (its own change message brings it afterwards).
TEST_F (PublishBetweenReadsTest, EditorReReadShowsTheCaptureWithItsOwnRegions)
{
    auto view = std::make_unique<tv::MainView> (session);
    view->syncFromSession();
    first = makeTake (3.0, 48000.0, 1);   // a capture the editor has not seen
    session.loadCapture (first);
    const auto firstSegmentation = session.segmentation();

    publishAfterNextRead();
    view->syncFromSession();
    EXPECT_FALSE (armed.load());
    EXPECT_EQ (view->waveform.getSegmentation(), firstSegmentation);
    EXPECT_TRUE (view->infoLabel.getText().startsWith ("ESS " + juce::String (firstSegmentation->count (Label::ESS))
                                                       + tv::MainView::separator() + "BREATH "
                                                       + juce::String (firstSegmentation->count (Label::BREATH))))
        << view->infoLabel.getText();

    tvtest::pumpMessages();
    view->syncFromSession();
    EXPECT_EQ (view->waveform.getSegmentation(), session.segmentation());
    view.reset();
}

} // namespace
