// Two plug-in instances alive at once in one host process, each with its
// editor open: they share the message thread, the home folder with its
// preferences file, the temporary folder and the split helper program, and
// nothing of one may reach the other.

#include "WindowTestSupport.h"

namespace
{
using namespace tv::plugintest;
using tvtest::pumpUntil;

int regionsOf (const tv::Session& session)
{
    const auto segmentation = session.segmentation();
    return segmentation->count (tv::Label::ESS) + segmentation->count (tv::Label::BREATH);
}

// What one editor's split runner reports.
struct SplitWatch
{
    explicit SplitWatch (tv::MainView& e) : editor (e)
    {
        editor.splitRunner.onStatus = [this] (const juce::String& text) { texts.add (text); };
        editor.splitRunner.onFinished = [this] (bool ok) { editor.splitFinished (ok); results.push_back (ok); };
    }

    tv::MainView& editor;
    juce::StringArray texts;
    std::vector<bool> results;
};
} // namespace

TEST (TwoInstances, EachKeepsItsOwnCaptureTeachingOutputSplitAndPreferences)
{
    tvtest::TempHome home;
    tv::testhost::X11Connection x;
    ASSERT_TRUE (x.isOpen());
    const auto takeA = makeTake (48000.0, 1, 3.0, 1);
    const auto takeB = makeTake (48000.0, 2, 2.0, 7);
    constexpr int64_t taughtStart = 24000, taughtEnd = 40000;

    // What each instance gives alone.
    std::vector<float> aloneA, aloneB;
    {
        PluginHost a;
        ASSERT_EQ (a.instance->analyze (takeA.ref(), 4096), AAX_SUCCESS);
        ASSERT_TRUE (a.session()->teach (tv::Label::ESS, taughtStart, taughtEnd, true));
        aloneA = renderStem (*a.instance, takeA, 1, 1).channels[0];
        PluginHost b;
        ASSERT_EQ (b.instance->analyze (takeB.ref(), 4096), AAX_SUCCESS);
        aloneB = renderStem (*b.instance, takeB, 2, 2).channels[1];
    }

    auto a = std::make_unique<PluginHost>();
    auto b = std::make_unique<PluginHost>();
    HostView viewA (x), viewB (x);
    auto* editorA = openEditor (*a->instance, viewA);
    auto* editorB = openEditor (*b->instance, viewB);
    ASSERT_NE (editorA, nullptr);
    ASSERT_NE (editorB, nullptr);
    const auto sessionA = a->session(), sessionB = b->session();

    ASSERT_EQ (a->instance->analyze (takeA.ref(), 4096), AAX_SUCCESS);
    ASSERT_EQ (b->instance->analyze (takeB.ref(), 4096), AAX_SUCCESS);
    tvtest::pumpMessages();
    ASSERT_TRUE (sessionA->teach (tv::Label::ESS, taughtStart, taughtEnd, true));
    tvtest::pumpMessages();
    EXPECT_EQ (renderStem (*a->instance, takeA, 1, 1).channels[0], aloneA);
    EXPECT_EQ (renderStem (*b->instance, takeB, 2, 2).channels[1], aloneB);
    EXPECT_EQ (sessionA->outputMode(), 1);
    EXPECT_EQ (sessionB->outputMode(), 2);
    EXPECT_TRUE (sessionB->calibration().examples.empty());
    EXPECT_TRUE (sessionB->calibration().pins.empty());

    // The user changes a preference in each editor.
    editorA->amountSlider.setValue (80.0, juce::sendNotificationSync);
    editorB->threeTracksButton.triggerClick();
    tvtest::pumpMessages();

    // SPLIT in both at the same moment: two requests, two helpers, and each
    // editor hears only its own. The helpers split only once both requests
    // are read: a split that has ended has deleted its request, and on a
    // loaded machine A's could end before B's starts or before they are read.
    const HeldSplits held (home);
    SplitWatch splitA (*editorA), splitB (*editorB);
    editorA->startSplit();
    editorB->startSplit();
    const auto requestA = juce::JSON::parse (editorA->splitRunner.getRequestFile());
    const auto requestB = juce::JSON::parse (editorB->splitRunner.getRequestFile());
    EXPECT_NE (editorA->splitRunner.getRequestFile(), editorB->splitRunner.getRequestFile());
    EXPECT_EQ ((juce::int64) requestA["captureSamples"], takeA.length());
    EXPECT_EQ ((juce::int64) requestB["captureSamples"], takeB.length());
    EXPECT_EQ (requestA["mode"].toString(), "same");
    EXPECT_EQ (requestB["mode"].toString(), "tracks");
    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return splitA.results.size() == 1 && splitB.results.size() == 1; }));
    EXPECT_EQ (splitA.results, std::vector<bool> { true });
    EXPECT_EQ (splitB.results, std::vector<bool> { true });
    EXPECT_EQ (splitA.texts[splitA.texts.size() - 1], "Split done: " + juce::String (regionsOf (*sessionA)) + " clips");
    EXPECT_EQ (splitB.texts[splitB.texts.size() - 1], "Split done: " + juce::String (regionsOf (*sessionB)) + " clips");

    // A's saved state restored into B while B splits; then A goes, editor
    // first, while B's split still runs.
    std::vector<tv::testhost::SavedChunk> savedA;
    ASSERT_EQ (a->instance->saveChunks (savedA), AAX_SUCCESS);
    editorB->startSplit();
    ASSERT_EQ (b->instance->restoreChunks (savedA), AAX_SUCCESS);
    EXPECT_EQ (sessionB->calibration().examples.size(), sessionA->calibration().examples.size());
    EXPECT_EQ (sessionB->outputMode(), 1);
    EXPECT_EQ (sessionB->capture()->audio.getNumSamples(), takeB.length());
    a->instance->closeWindow();
    a.reset();
    ASSERT_TRUE (pumpUntil ([&] { return splitB.results.size() == 2; }));
    EXPECT_TRUE (splitB.results.back());
    b.reset();

    // The preferences file holds the change made in each editor.
    tv::Prefs prefs;
    EXPECT_FLOAT_EQ (prefs.teachStrength(), 0.8f);
    EXPECT_TRUE (prefs.splitToTracks());
}
