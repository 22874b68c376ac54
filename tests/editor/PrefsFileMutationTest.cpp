// The preferences file as the disk gives it back, damaged: seeded mutations of
// a written file. Every value the editor reads stays in its range, opening and
// closing the preferences without a change never rewrites the file, and a
// change is saved.

#include "editor/Prefs.h"

#include "EditorTestSupport.h"
#include "PrefsFileCheck.h"
#include "support/AllowedJuceAssertions.h"
#include "support/ByteMutator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace
{
using tv::Prefs;

const std::vector<std::string> xmlWords {
    "<", ">", "/>", "\"", "=", "&amp;", "&#0;", "&#xD800;", "&#x110000;", "&unknown;", "<![CDATA[", "]]>",
    "<!DOCTYPE x [<!ENTITY a \"aaaa\">]>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "</PROPERTIES>",
    "<VALUE name=\"uiWidth\" val=\"", "<VALUE name=\"teachStrength\" val=\"", "name=\"playbackDb\"", "val=\"",
    "1e400", "-1e400", "1e39", "nan", "inf", "-inf", "2147483648", "-2147483649", "99999999999999999999",
    "true", "false", "\xc3", "\xff\xfe", "&lt;", "&gt;", "&lt;?", "?&gt;", std::string (200, '<'),
};

// The preferences file, holding exactly these bytes.
juce::File prefsFileHolding (const std::string& bytes)
{
    const auto file = Prefs::options().getDefaultFile();
    EXPECT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithData (bytes.data(), bytes.size()));
    return file;
}
} // namespace

TEST (PrefsFileMutation, DamagedFilesReadInRangeAreNotRewrittenAndSaveAChange)
{
    tvtest::TempHome home;
    const auto file = Prefs::options().getDefaultFile();
    {
        Prefs prefs;
        prefs.file->setValue (Prefs::teachStrengthKey, 0.8);
        prefs.file->setValue (Prefs::playbackDbKey, -6.5);
        prefs.file->setValue (Prefs::splitToTracksKey, true);
        prefs.file->setValue (Prefs::showTipsKey, false);
        prefs.setUiSize (1280, 720);
    }
    const auto written = file.loadFileAsString().toStdString();
    ASSERT_NE (written.find ("uiWidth"), std::string::npos);

    // JUCE's XML reader asserts on a tag name that is no XML name, on a root
    // tag in another case and on bytes that are no UTF-8, and goes on soundly.
    const tvtest::AllowedJuceAssertions allowed { "juce_XmlElement.cpp", "juce_CharPointer_UTF8.h" };
    tvtest::ByteMutator mutator (20261218u, xmlWords);
    for (int round = 0; round < 1500; ++round)
    {
        const auto mutant = mutator.mutate (written);
        ASSERT_EQ (tvtest::checkPrefsBytes (mutant.data(), mutant.size(), round % 20 == 0 ? 1000 + round / 20 : 0), "")
            << "round " << round << ":\n" << mutant;
    }
}

// JUCE's XML reader never finishes on a processing instruction followed by
// text inside an element, and recurses once per nested element; its reader of
// the binary form ("PROP", or "CPRP" and gzip), which it tries first, looks
// each value up among all read before. Such files are moved aside untouched,
// their values read as missing, and the first change writes a new file.
TEST (PrefsFileMutation, FilesTheXmlReaderCannotGetThroughAreMovedAside)
{
    const std::string header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>");
    std::string deep = header;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // 200000 values in the binary form (2.3 MB), plain and compressed.
    juce::MemoryOutputStream values;
    values.writeInt (200000);
    for (int i = 0; i < 200000; ++i)
    {
        values.writeString ("key" + juce::String (i));
        values.writeString ("1");
    }
    juce::MemoryOutputStream compressed;
    compressed.write ("CPRP", 4);
    juce::GZIPCompressorOutputStream (compressed, 9).write (values.getData(), values.getDataSize());

    const std::pair<const char*, std::string> cases[] = {
        { "processing instruction", header + "<?x?>a<VALUE name=\"uiWidth\" val=\"1280\"/></PROPERTIES>\n" },
        { "200000 nested elements", deep },
        { "200000 values in the binary form", "PROP" + std::string (static_cast<const char*> (values.getData()), values.getDataSize()) },
        { "200000 values in the compressed binary form",
          std::string (static_cast<const char*> (compressed.getData()), compressed.getDataSize()) },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        tvtest::TempHome home;
        const auto file = prefsFileHolding (bytes);

        // Opened on a thread of its own, so that a reader that never finishes
        // fails the test instead of hanging it.
        auto width = std::make_shared<std::promise<int>>();
        auto read = width->get_future();
        std::thread ([width] { width->set_value (Prefs().uiWidth()); }).detach();
        ASSERT_EQ (read.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the preferences never opened";
        EXPECT_EQ (read.get(), Prefs::minWidth);
        juce::MemoryBlock aside;
        ASSERT_TRUE (file.getSiblingFile ("TALVERO.prefs.unreadable").loadFileAsData (aside));
        EXPECT_TRUE (aside == juce::MemoryBlock (bytes.data(), bytes.size()));

        {
            Prefs prefs;
            prefs.setUiSize (1300, 700);
        }
        EXPECT_EQ (Prefs().uiWidth(), 1300);

        // Damaged while an editor holds the file open: its save reads the file
        // again (another editor may have saved), moves it aside and writes
        // what the editor holds.
        ASSERT_TRUE (file.getSiblingFile ("TALVERO.prefs.unreadable").deleteFile());
        auto saved = std::make_shared<std::promise<void>>();
        auto done = saved->get_future();
        std::thread ([saved, file, bytes = bytes]
        {
            {
                Prefs prefs;
                file.replaceWithData (bytes.data(), bytes.size());
                prefs.file->setValue (Prefs::showTipsKey, false);
            }
            saved->set_value();
        }).detach();
        ASSERT_EQ (done.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the preferences never saved";
        juce::MemoryBlock movedWhileOpen;
        ASSERT_TRUE (file.getSiblingFile ("TALVERO.prefs.unreadable").loadFileAsData (movedWhileOpen));
        EXPECT_TRUE (movedWhileOpen == juce::MemoryBlock (bytes.data(), bytes.size()));
        Prefs reopened;
        EXPECT_FALSE (reopened.showTips());
        EXPECT_EQ (reopened.uiWidth(), 1300);
    }
}

// A file that a text editor saved with a byte-order mark or blank lines before
// the declaration is one JUCE's reader gets through: it is read in place.
TEST (PrefsFileMutation, AByteOrderMarkOrBlanksBeforeTheDeclarationAreReadInPlace)
{
    const std::string xml ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                           "  <VALUE name=\"uiWidth\" val=\"1280\"/>\n</PROPERTIES>\n");
    const std::pair<const char*, std::string> cases[] = {
        { "byte-order mark", "\xef\xbb\xbf" + xml },
        { "blank lines", "\r\n\n  " + xml },
    };
    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        tvtest::TempHome home;
        const auto file = prefsFileHolding (bytes);
        EXPECT_EQ (Prefs().uiWidth(), 1280);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_FALSE (file.getSiblingFile ("TALVERO.prefs.unreadable").exists());
    }
}

// A file in JUCE's binary form with as many values as a properties file holds
// is read as before, plain or compressed, and left in place.
TEST (PrefsFileMutation, FewValuesInTheBinaryFormAreReadAndKept)
{
    juce::MemoryOutputStream values;
    values.writeInt (Prefs::maxXmlElements);
    values.writeString (Prefs::uiWidthKey);
    values.writeString ("1280");
    for (int i = 1; i < Prefs::maxXmlElements; ++i)
    {
        values.writeString ("key" + juce::String (i));
        values.writeString ("1");
    }
    juce::MemoryOutputStream compressed;
    compressed.write ("CPRP", 4);
    juce::GZIPCompressorOutputStream (compressed, 9).write (values.getData(), values.getDataSize());
    juce::MemoryOutputStream plain;
    plain.write ("PROP", 4);
    plain << values.getMemoryBlock();

    for (const auto* form : { &plain, &compressed })
    {
        tvtest::TempHome home;
        const auto file = Prefs::options().getDefaultFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (form->getData(), form->getDataSize()));
        EXPECT_EQ (Prefs().uiWidth(), 1280);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_FALSE (file.getSiblingFile ("TALVERO.prefs.unreadable").exists());
    }
}

// A named pipe where the preferences file goes (there before the editor
// opens, or made while it is open) would make every read wait for a writer
// for ever: it is moved aside unread, the editor opens with the defaults, and
// its change is saved in a new file.
TEST (PrefsFileMutation, ANamedPipeInPlaceOfTheFileIsMovedAsideUnread)
{
    for (const bool whileOpen : { false, true })
    {
        SCOPED_TRACE (whileOpen ? "made while the editor is open" : "there before the editor opens");
        tvtest::TempHome home;
        const auto file = Prefs::options().getDefaultFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        const auto makePipe = [file] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; };
        if (! whileOpen)
        {
            ASSERT_TRUE (makePipe());
        }

        auto width = std::make_shared<std::promise<int>>();
        auto done = width->get_future();
        std::thread ([width, whileOpen, makePipe]
        {
            int read = 0;
            {
                Prefs prefs;
                read = prefs.uiWidth();
                if (whileOpen && ! makePipe())
                    read = -1;
                prefs.setUiSize (1300, 700);
            }   // saves
            width->set_value (read);
        }).detach();
        ASSERT_EQ (done.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the preferences waited on the pipe";
        EXPECT_EQ (done.get(), Prefs::minWidth);
        struct stat status {};
        const auto aside = file.getSiblingFile ("TALVERO.prefs.unreadable");
        EXPECT_TRUE (::lstat (aside.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode));
        EXPECT_EQ (Prefs().uiWidth(), 1300);
    }
}

// Stored values holding XML that the reader loops or recurses too deep on
// (escaped in the file, so the file itself reads) are dropped when the file
// opens: JUCE parses every value again when it saves. The other values are kept.
TEST (PrefsFileMutation, ValuesTheXmlReaderCannotGetThroughAreDroppedAndTheRestKept)
{
    tvtest::TempHome home;
    const auto file = home.folder.getChildFile ("velmorandi/TALVERO.prefs");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // Deeper than any properties file holds (a value some hundred thousand
    // deep would exhaust the stack at the save).
    juce::String deepValue;
    for (int i = 0; i < 2 * Prefs::maxXmlElements; ++i)
        deepValue << "&lt;a&gt;";
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                       "  <VALUE name=\"teachStrength\" val=\"0.25\"/>\n"
                                       "  <VALUE name=\"note\" val=\"&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/>\n"
                                       "  <VALUE name=\"deep\" val=\"" + deepValue + "\"/>\n"
                                       "</PROPERTIES>\n"));

    auto saved = std::make_shared<std::promise<float>>();
    auto done = saved->get_future();
    std::thread ([saved]
    {
        float teach = 0.0f;
        {
            Prefs prefs;
            teach = prefs.teachStrength();
            prefs.setUiSize (1300, 700);
        }   // saves
        saved->set_value (teach);
    }).detach();
    ASSERT_EQ (done.wait_for (std::chrono::seconds (10)), std::future_status::ready) << "the preferences never saved";
    EXPECT_FLOAT_EQ (done.get(), 0.25f);

    Prefs prefs;
    EXPECT_FLOAT_EQ (prefs.teachStrength(), 0.25f);
    EXPECT_EQ (prefs.uiWidth(), 1300);
    EXPECT_FALSE (prefs.file->containsKey ("note"));
    EXPECT_FALSE (prefs.file->containsKey ("deep"));
}

