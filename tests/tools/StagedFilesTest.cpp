// Placing staged files is all or nothing: when one of them cannot be moved into
// place, the ones already placed go back and the previous files are as they
// were, whether or not a previous file stood under each name.

#include "ScratchFolder.h"
#include "tools/io/StagedFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
struct StagedFiles : tvtest::ScratchFolderTest {};
} // namespace

TEST_F (StagedFiles, APlacingThatFailsPartWayPutsBackEveryFileItPlaced)
{
    struct Case
    {
        const char* name;
        bool previousFirst, previousSecond;   // a previous file under that name
    };
    const Case cases[] = {
        { "no previous files", false, false },
        { "a previous second file", false, true },
        { "both previous", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto first = folder.getChildFile ("first.wav"), second = folder.getChildFile ("second.wav"),
                   third = folder.getChildFile ("third.wav");
        for (const auto& f : { first, second, third })
            f.deleteFile();
        if (c.previousFirst)
        {
            ASSERT_TRUE (first.replaceWithText ("previous first"));
        }
        if (c.previousSecond)
        {
            ASSERT_TRUE (second.replaceWithText ("previous second"));
        }

        {
            tv::io::StagedFiles staged;
            ASSERT_TRUE (staged.stage (first).replaceWithText ("new"));
            ASSERT_TRUE (staged.stage (second).replaceWithText ("new"));
            staged.stage (third);   // never written: its move fails, after the other two
            juce::String error;
            EXPECT_FALSE (staged.placeAll (error));
            EXPECT_EQ (error, "Cannot move " + third.getFullPathName() + " into place");
        }

        EXPECT_EQ (first.existsAsFile() ? first.loadFileAsString() : "(none)", c.previousFirst ? "previous first" : "(none)");
        EXPECT_EQ (second.existsAsFile() ? second.loadFileAsString() : "(none)", c.previousSecond ? "previous second" : "(none)");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"),
                   (c.previousFirst ? 1 : 0) + (c.previousSecond ? 1 : 0)) << "a temporary or moved-aside file stayed";
    }
}

TEST_F (StagedFiles, APlacedFolderHoldsOnlyTheNewFilesAndNothingElseStays)
{
    // A folder of results, as an export is: a previous one in its place, a
    // temporary that an earlier run under the same process id left, or one that
    // another run made meanwhile where nothing may be replaced.
    struct Case
    {
        const char* name;
        bool mayReplace, previous, staleTemporary, appearsMeanwhile;
        bool placed;
        const char* holds;   // the text of the one file in the target afterwards
    };
    const Case cases[] = {
        { "a previous folder is replaced", true, true, false, false, true, "new" },
        { "a temporary an earlier run left is cleared when staging", true, false, true, false, true, "new" },
        { "a folder that appears meanwhile where nothing may be replaced stays", false, false, false, true, false, "other run" },
    };
    const auto target = folder.getChildFile ("export");
    const auto stale = folder.getChildFile (".export." + juce::String ((int) ::getpid()) + ".part");
    const auto makeFolder = [] (const juce::File& f, const char* file, const char* text) {
        return f.createDirectory() && f.getChildFile (file).replaceWithText (text);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        target.deleteRecursively();
        stale.deleteRecursively();
        if (c.previous)
        {
            ASSERT_TRUE (makeFolder (target, "take.txt", "previous"));
        }
        if (c.staleTemporary)
        {
            ASSERT_TRUE (makeFolder (stale, "stale.txt", "stale"));
        }

        {
            tv::io::StagedFiles staged;
            ASSERT_TRUE (makeFolder (staged.stage (target, c.mayReplace), "take.txt", "new"));
            if (c.appearsMeanwhile)
            {
                ASSERT_TRUE (makeFolder (target, "take.txt", "other run"));
            }
            juce::String error;
            EXPECT_EQ (staged.placeAll (error), c.placed) << error;
            if (! c.placed)
            {
                EXPECT_EQ (error, target.getFullPathName() + " appeared meanwhile; it was left alone");
            }
        }

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1)
            << "a temporary or moved-aside folder stayed";
        EXPECT_EQ (target.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
        EXPECT_EQ (target.getChildFile ("take.txt").loadFileAsString(), c.holds);
    }
}
