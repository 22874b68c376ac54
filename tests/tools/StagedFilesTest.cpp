// Placing staged files is all or nothing: when one of them cannot be moved into
// place, the ones already placed go back and the previous files are as they
// were, whether or not a previous file stood under each name.

#include "ScratchFolder.h"
#include "tools/io/StagedFiles.h"

#include <gtest/gtest.h>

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
