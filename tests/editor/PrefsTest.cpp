/*
 * Tests tv::Prefs against a settings file under a temporary home folder from tvtest::TempHome. A
 * Prefs writes its file when it is destroyed and, while open, from a timer about 3 s after the
 * last change, so most tests set values in one scoped instance and read them through a new one.
 * The tests cover defaults when no file exists, an empty HOME, clamping and fallback of stored
 * values through a parameter table, and persistence as XML. Two instances open on one file replay
 * a table of steps, and the file's final contents are then compared with that case's expected
 * values.
 */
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

    // The path every Prefs in these tests is expected to use, built from the temporary home so
    // that no test touches the real one.
    juce::File prefsFile() const { return home.folder.getChildFile ("velmorandi/TALVERO.prefs"); }
};

TEST_F (PrefsTest, MissingFileGivesEveryDefault)
{
    Prefs prefs;
    // Constructing a Prefs only picks the path; the next line checks that nothing has been written
    // yet.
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

// An empty HOME must not make Prefs fall back to a path at the filesystem root.
TEST (PrefsWithoutHome, NothingIsWrittenAtTheFilesystemRoot)
{
    // Declared before the ScopedEnv, so C++ destroys it last and the emptied HOME is undone first.
    tvtest::TempHome restoresHome;
    tvtest::ScopedEnv emptyHome ("HOME", {});
    const juce::File rootFolder ("/velmorandi");
    // If this folder were already there, the final check could not show that Prefs left it alone.
    ASSERT_FALSE (rootFolder.exists());
    {
        Prefs prefs;
        prefs.setUiSize (1200, 800);
        prefs.file->setValue (Prefs::showTipsKey, false);
        // Forces a write attempt here rather than leaving it to the destructor.
        prefs.file->saveIfNeeded();
        EXPECT_EQ (prefs.uiWidth(), 1200) << "the values hold for this run";
    }
    EXPECT_FALSE (rootFolder.exists());
}

// A stored value and what the editor reads back for it.
struct ClampCase
{
    // Must match one of Prefs' key strings, or the test reads nothing and compares 0.
    const char* key;
    // A var, so a case can store a string such as "nan" as well as a number.
    juce::var stored;
    double expected;
};

// Gives gtest a readable name for each case in failure messages.
void PrintTo (const ClampCase& c, std::ostream* os) { *os << c.key << " = " << c.stored.toString(); }

class PrefsClampTest : public PrefsTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P (PrefsClampTest, StoredValueReadsClamped)
{
    const auto& c = GetParam();
    {
        // Scoped so that its destructor writes the file before the reading instance below opens
        // it.
        Prefs writer;
        writer.file->setValue (c.key, c.stored);
    }   // closing writes the file

    Prefs prefs;
    const juce::String key (c.key);
    // Stays 0 when the key matches none of the four readers.
    double read = 0;
    if (key == Prefs::teachStrengthKey)   read = prefs.teachStrength();
    else if (key == Prefs::playbackDbKey) read = prefs.playbackDb();
    else if (key == Prefs::uiWidthKey)    read = prefs.uiWidth();
    else if (key == Prefs::uiHeightKey)   read = prefs.uiHeight();
    // Compared as float because teachStrength() and playbackDb() return float, and a double
    // comparison would fail on rounding.
    EXPECT_FLOAT_EQ ((float) read, (float) c.expected) << c.key << " = " << c.stored.toString();
}

// Numeric out-of-range values are handled per key. teachStrength and playbackDb clamp to their
// bounds, so 1.7 reads 1.0 and -50 reads -36. A width above 2400 reads 2400, but widths of 100, 0
// or -30 read the default 960 rather than a floor. Heights behave the same way, with 1500 and 640.
INSTANTIATE_TEST_SUITE_P (Table, PrefsClampTest, ::testing::Values (
    ClampCase { "teachStrength", 1.7, 1.0 },
    ClampCase { "teachStrength", -0.2, 0.0 },
    ClampCase { "teachStrength", 0.25, 0.25 },
    ClampCase { "teachStrength", "junk", 0.0 },    // converted as PropertySet does: 0
    ClampCase { "teachStrength", "nan", 0.5 },     // no number: the default
    ClampCase { "playbackDb", "nan", 0.0 },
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
        // The UI size is written through setUiSize rather than through the file directly.
        prefs.setUiSize (1280, 720);
    }

    ASSERT_TRUE (prefsFile().existsAsFile());
    const auto xml = juce::parseXML (prefsFile());
    ASSERT_NE (xml, nullptr);
    // PROPERTIES is the root tag of JUCE's XML properties format.
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");

    Prefs prefs;
    EXPECT_FLOAT_EQ (prefs.teachStrength(), 0.8f);
    EXPECT_TRUE (prefs.splitToTracks());
    EXPECT_FALSE (prefs.showTips());
    EXPECT_TRUE (prefs.showTooltips());
    EXPECT_EQ (prefs.uiWidth(), 1280);
    EXPECT_EQ (prefs.uiHeight(), 720);
    // A value stored as a number still reads back as text through getValue.
    EXPECT_EQ (prefs.file->getValue (Prefs::uiWidthKey), "1280");
    // Key names are case-sensitive.
    EXPECT_FALSE (prefs.file->containsKey ("UIWIDTH"));
}

TEST_F (PrefsTest, AChangeIsSavedSoonAfterWhileTheFileIsOpen)
{
    Prefs prefs;
    prefs.file->setValue (Prefs::showTipsKey, false);
    // Right after a change the file is still absent, because the write is deferred.
    EXPECT_FALSE (prefsFile().exists()) << "written at once";

    // Saved by the file's own timer (3 s after the last change), not only on close.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Pumps the message loop for up to 15 s so that the file's timer can fire.
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return prefsFile().existsAsFile(); }, 15000));
    // A lower bound of 2.5 s, not 3 s, leaves slack for timer jitter and proves that the save was
    // not immediate.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
    // A fresh instance sees the saved value while the first one is still open.
    EXPECT_FALSE (Prefs().showTips());
}

} // namespace

//==============================================================================
// Two editors open at once, as with two plug-in instances in one host: each
// holds the shared file open with its own copy of the values.

// One user action in one of the two editors.
struct PrefsStep
{
    // set and remove use key and value, waitForSave uses both to poll the file, and close ignores
    // them.
    enum Kind { set, remove, close, waitForSave } kind;
    int editor;            // 0 or 1
    const char* key = nullptr;
    juce::var value {};
};

struct TwoEditorsCase
{
    const char* name;
    std::vector<PrefsStep> steps;   // the editors are opened before them and closed after them
    // A default-constructed var marks a key that the case expects to be removed.
    std::vector<std::pair<const char*, juce::var>> expected;   // what the file holds in the end
};

// Prints only the case name, so failure messages stay short.
void PrintTo (const TwoEditorsCase& c, std::ostream* os) { *os << c.name; }

class PrefsTwoEditorsTest : public PrefsTest, public ::testing::WithParamInterface<TwoEditorsCase> {};

TEST_P (PrefsTwoEditorsTest, TheFileHoldsEachEditorsLastChange)
{
    {
        // Both editors find values stored by an earlier session.
        Prefs earlier;
        // These seed values let cases check that a key neither editor touched survives both saves.
        earlier.file->setValue (Prefs::teachStrengthKey, 0.3);
        earlier.file->setValue (Prefs::playbackDbKey, -3.0);
    }

    // Held by unique_ptr so that a close step can destroy one editor while the other stays open.
    std::unique_ptr<Prefs> editors[2] = { std::make_unique<Prefs>(), std::make_unique<Prefs>() };
    // Each call opens a new Prefs, so it reads the file as saved on disk, not either editor's
    // copy.
    const auto stored = [this] (const char* key) { return Prefs().file->getValue (key); };

    for (const auto& step : GetParam().steps)
    {
        auto& editor = editors[step.editor];
        // A step aimed at an editor that is already closed fails the case.
        ASSERT_NE (editor, nullptr);
        if (step.kind == PrefsStep::set)
        {
            editor->file->setValue (step.key, step.value);
        }
        else if (step.kind == PrefsStep::remove)
        {
            editor->file->removeValue (step.key);
        }
        else if (step.kind == PrefsStep::close)
        {
            editor.reset();
        }
        else
        {
            // The file's own timer saves the change, the editor stays open.
            ASSERT_TRUE (tvtest::pumpUntil ([&] { return stored (step.key) == step.value.toString(); }, 15000))
                << step.key << " never saved by editor " << step.editor;
        }
    }
    // Closes any editor still open, so its pending changes are written before the checks.
    for (auto& editor : editors)
        editor.reset();

    for (const auto& [key, value] : GetParam().expected)
        EXPECT_EQ (stored (key), value.toString()) << key;
}

using S = PrefsStep;
// In the last case, editor 0 never sets playbackDb. Its later saves must therefore keep the -12
// that editor 1 wrote after editor 0's uiWidth save.
INSTANTIATE_TEST_SUITE_P (Table, PrefsTwoEditorsTest, ::testing::Values (
    TwoEditorsCase { "different keys, closed in the order opened",
                     { { S::set, 0, "teachStrength", 0.8 }, { S::set, 1, "playbackDb", -6.5 },
                       { S::close, 0 }, { S::close, 1 } },
                     { { "teachStrength", 0.8 }, { "playbackDb", -6.5 } } },
    TwoEditorsCase { "different keys, closed the other way round",
                     { { S::set, 0, "teachStrength", 0.8 }, { S::set, 1, "playbackDb", -6.5 },
                       { S::close, 1 }, { S::close, 0 } },
                     { { "teachStrength", 0.8 }, { "playbackDb", -6.5 } } },
    TwoEditorsCase { "different keys, each saved by its timer while both stay open",
                     { { S::set, 0, "splitToTracks", true }, { S::waitForSave, 0, "splitToTracks", true },
                       { S::set, 1, "uiWidth", 1400 }, { S::waitForSave, 1, "uiWidth", 1400 } },
                     { { "splitToTracks", true }, { "uiWidth", 1400 }, { "teachStrength", 0.3 } } },
    TwoEditorsCase { "the same key: the later change wins though its editor closes first",
                     { { S::set, 0, "playbackDb", -6.0 }, { S::set, 1, "playbackDb", -12.0 },
                       { S::close, 1 }, { S::close, 0 } },
                     { { "playbackDb", -12.0 }, { "teachStrength", 0.3 } } },
    TwoEditorsCase { "the same key: the later change wins, closed in the order opened",
                     { { S::set, 0, "playbackDb", -6.0 }, { S::set, 1, "playbackDb", -12.0 },
                       { S::close, 0 }, { S::close, 1 } },
                     { { "playbackDb", -12.0 } } },
    TwoEditorsCase { "a key changed back after the other editor's change",
                     { { S::set, 0, "playbackDb", -6.0 }, { S::set, 1, "playbackDb", -12.0 },
                       { S::set, 0, "playbackDb", -3.0 }, { S::close, 0 }, { S::close, 1 } },
                     { { "playbackDb", -3.0 } } },
    TwoEditorsCase { "a key removed by one editor stays removed when the other saves later",
                     { { S::remove, 1, "teachStrength" }, { S::close, 1 }, { S::set, 0, "playbackDb", -6.0 }, { S::close, 0 } },
                     { { "teachStrength", {} }, { "playbackDb", -6.0 } } },
    TwoEditorsCase { "a value another editor saved never returns through this editor's later save",
                     { { S::set, 1, "playbackDb", -6.0 }, { S::waitForSave, 1, "playbackDb", -6.0 },
                       { S::set, 0, "uiWidth", 1400 }, { S::waitForSave, 0, "uiWidth", 1400 },
                       { S::set, 1, "playbackDb", -12.0 }, { S::waitForSave, 1, "playbackDb", -12.0 },
                       { S::set, 0, "showTips", false }, { S::close, 0 }, { S::close, 1 } },
                     { { "playbackDb", -12.0 }, { "uiWidth", 1400 }, { "showTips", false } } }),
    [] (const auto& testCase)
    {
        // gtest parameter names allow only letters, digits and underscores. "the same key: the
        // later change wins..." becomes "the_same_key_the_later_change_wins...".
        return juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
                   .replaceCharacter (' ', '_').toStdString();
    });
