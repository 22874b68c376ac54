#include "editor/Prefs.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using tv::Prefs;

class PrefsTest : public ::testing::Test
{
protected:
    tvtest::TempHome home;

    juce::File prefsFile() const { return home.folder.getChildFile ("velmorandi/TALVERO.prefs"); }
};

TEST_F (PrefsTest, MissingFileGivesEveryDefault)
{
    Prefs prefs;
    EXPECT_EQ (prefs.file->getFile(), prefsFile());
    EXPECT_FALSE (prefsFile().exists());
    EXPECT_FLOAT_EQ (prefs.teachStrength(), 0.5f);
    EXPECT_FLOAT_EQ (prefs.playbackDb(), 0.0f);
    EXPECT_FALSE (prefs.splitToTracks());
    EXPECT_TRUE (prefs.showTips());
    EXPECT_TRUE (prefs.showTooltips());
    EXPECT_EQ (prefs.uiWidth(), 960);
    EXPECT_EQ (prefs.uiHeight(), 640);
}

TEST (PrefsWithoutHome, NothingIsWrittenAtTheFilesystemRoot)
{
    tvtest::TempHome restoresHome;
    tvtest::ScopedEnv emptyHome ("HOME", {});
    const juce::File rootFolder ("/velmorandi");
    ASSERT_FALSE (rootFolder.exists());
    {
        Prefs prefs;
        prefs.setUiSize (1200, 800);
        prefs.file->setValue (Prefs::showTipsKey, false);
        prefs.file->saveIfNeeded();
        EXPECT_EQ (prefs.uiWidth(), 1200) << "the values hold for this run";
    }
    EXPECT_FALSE (rootFolder.exists());
}

// A stored value and what the editor reads back for it.
struct ClampCase
{
    const char* key;
    juce::var stored;
    double expected;
};

void PrintTo (const ClampCase& c, std::ostream* os) { *os << c.key << " = " << c.stored.toString(); }

class PrefsClampTest : public PrefsTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P (PrefsClampTest, StoredValueReadsClamped)
{
    const auto& c = GetParam();
    {
        Prefs writer;
        writer.file->setValue (c.key, c.stored);
    }   // closing writes the file

    Prefs prefs;
    const juce::String key (c.key);
    double read = 0;
    if (key == Prefs::teachStrengthKey)   read = prefs.teachStrength();
    else if (key == Prefs::playbackDbKey) read = prefs.playbackDb();
    else if (key == Prefs::uiWidthKey)    read = prefs.uiWidth();
    else if (key == Prefs::uiHeightKey)   read = prefs.uiHeight();
    EXPECT_FLOAT_EQ ((float) read, (float) c.expected) << c.key << " = " << c.stored.toString();
}

INSTANTIATE_TEST_SUITE_P (Table, PrefsClampTest, ::testing::Values (
    ClampCase { "teachStrength", 1.7, 1.0 },
    ClampCase { "teachStrength", -0.2, 0.0 },
    ClampCase { "teachStrength", 0.25, 0.25 },
    ClampCase { "teachStrength", "junk", 0.0 },    // converted as PropertySet does: 0
    ClampCase { "playbackDb", -50.0, -36.0 },
    ClampCase { "playbackDb", 25.0, 10.0 },
    ClampCase { "playbackDb", -6.5, -6.5 },
    ClampCase { "uiWidth", 5000, 2400 },
    ClampCase { "uiWidth", 100, 960 },
    ClampCase { "uiWidth", 0, 960 },
    ClampCase { "uiWidth", -30, 960 },
    ClampCase { "uiWidth", 1200, 1200 },
    ClampCase { "uiHeight", 9000, 1500 },
    ClampCase { "uiHeight", 10, 640 },
    ClampCase { "uiHeight", 800, 800 }));

TEST_F (PrefsTest, ValuesPersistAcrossInstancesAsTypedXml)
{
    {
        Prefs prefs;
        prefs.file->setValue (Prefs::teachStrengthKey, 0.8);
        prefs.file->setValue (Prefs::splitToTracksKey, true);
        prefs.file->setValue (Prefs::showTipsKey, false);
        prefs.setUiSize (1280, 720);
    }

    ASSERT_TRUE (prefsFile().existsAsFile());
    const auto xml = juce::parseXML (prefsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    Prefs prefs;
    EXPECT_FLOAT_EQ (prefs.teachStrength(), 0.8f);
    EXPECT_TRUE (prefs.splitToTracks());
    EXPECT_FALSE (prefs.showTips());
    EXPECT_TRUE (prefs.showTooltips());
    EXPECT_EQ (prefs.uiWidth(), 1280);
    EXPECT_EQ (prefs.uiHeight(), 720);
    EXPECT_EQ (prefs.file->getValue (Prefs::uiWidthKey), "1280");
    // Key names are case-sensitive.
    EXPECT_FALSE (prefs.file->containsKey ("UIWIDTH"));
}

TEST_F (PrefsTest, AChangeIsSavedSoonAfterWhileTheFileIsOpen)
{
    Prefs prefs;
    prefs.file->setValue (Prefs::showTipsKey, false);
    EXPECT_FALSE (prefsFile().exists()) << "written at once";

    // Saved by the file's own timer (3 s after the last change), not only on close.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return prefsFile().existsAsFile(); }, 15000));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
    EXPECT_FALSE (Prefs().showTips());
}

} // namespace
