#include "ScratchFolder.h"
#include "support/FileSizeLimit.h"
#include "tools/cli/Command.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

namespace
{
using namespace tv::cli;

struct ExportCommand : tvtest::ScratchFolderTest
{
};
} // namespace

TEST_F (ExportCommand, WritesTheExportFolderOfTheDemoTake)
{
    const auto out = folder.getChildFile ("exports");
    ASSERT_EQ (runExport ({ "-o", out.getFullPathName().toStdString() }), exitOk);

    const auto made = out.findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (made.size(), 1);
    EXPECT_TRUE (made[0].getFileName().endsWith ("_capture"));
    for (const char* name : { "capture.wav", "labels.csv", "detected.csv", "meta.json", "split_request.csv" })
        EXPECT_TRUE (made[0].getChildFile (name).existsAsFile()) << name;

    EXPECT_EQ (made[0].getChildFile ("split_request.csv").loadFileAsString(),
               made[0].getChildFile ("detected.csv").loadFileAsString());
    EXPECT_EQ (made[0].getChildFile ("labels.csv").loadFileAsString(), "start_sec,end_sec,label\r\n");
    EXPECT_GT (made[0].getChildFile ("capture.wav").getSize(), 10000);

    // A second run never writes into the first run's folder.
    ASSERT_EQ (runExport ({ "-o", out.getFullPathName().toStdString() }), exitOk);
    EXPECT_EQ (out.findChildFiles (juce::File::findDirectories, false).size(), 2);
}

TEST_F (ExportCommand, ReportsProblems)
{
    EXPECT_EQ (runExport ({ "--bogus" }), exitUsage);
    EXPECT_EQ (runExport ({ "-o" }), exitUsage);
    EXPECT_EQ (runExport ({ "a.wav", "b.wav" }), exitUsage);
    EXPECT_EQ (runExport ({ folder.getChildFile ("missing.wav").getFullPathName().toStdString() }), exitFailed);

    // The output "folder" is a file: nothing can be written under it.
    const auto blocker = folder.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_EQ (runExport ({ "-o", blocker.getFullPathName().toStdString() }), exitFailed);
}

TEST_F (ExportCommand, AFailedWriteLeavesNoExportBehind)
{
    // The demo take's capture.wav is 1.4 MB: the disk fills up in the middle of it.
    const auto out = folder.getChildFile ("exports");
    int result = exitOk;
    {
        const tvtest::FileSizeLimit full (200000);
        ASSERT_TRUE (full.active);
        ::testing::internal::CaptureStderr();
        result = runExport ({ "-o", out.getFullPathName().toStdString() });
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ (result, exitFailed);
    EXPECT_FALSE (out.exists());   // the folder this run made goes as well

    // So do the parents of the folder that this run made.
    {
        const tvtest::FileSizeLimit full (200000);
        ::testing::internal::CaptureStderr();
        result = runExport ({ "-o", out.getChildFile ("deeper").getChildFile ("still").getFullPathName().toStdString() });
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ (result, exitFailed);
    EXPECT_FALSE (out.exists());

    // Into a folder that was there before: it stays, empty.
    ASSERT_TRUE (out.createDirectory().wasOk());
    {
        const tvtest::FileSizeLimit full (200000);
        ::testing::internal::CaptureStderr();
        result = runExport ({ "-o", out.getFullPathName().toStdString() });
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ (result, exitFailed);
    EXPECT_TRUE (out.isDirectory());
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
