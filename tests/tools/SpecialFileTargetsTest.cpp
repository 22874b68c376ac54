// An output named after something that is not a regular file (a named pipe,
// or as root a device such as /dev/null), or after a symbolic link to one
// (/dev/stdout), is refused and left as it is: a finished file is moved into
// place by renaming, which would delete the device, pipe or link and leave a
// plain file under its name. Such an input is
// refused too: a take is read by seeking in it, and opening a named pipe that
// nothing writes to would wait for ever.

#include "ScratchFolder.h"
#include "tools/cli/Command.h"
#include "tools/io/StagedFiles.h"
#include "tools/io/WavFile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

namespace
{
using namespace tv::cli;

struct SpecialFileTargets : tvtest::ScratchFolderTest
{
    juce::File pipe, link;

    void SetUp() override
    {
        tvtest::ScratchFolderTest::SetUp();
        pipe = folder.getChildFile ("pipe");
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0644), 0);
        // As /dev/stdout leads to the standard output's pipe or device.
        link = folder.getChildFile ("link");
        ASSERT_EQ (::symlink ("pipe", link.getFullPathName().toRawUTF8()), 0);
    }

    bool pipeIsIntact() const
    {
        struct stat s {}, l {};
        return ::lstat (pipe.getFullPathName().toRawUTF8(), &s) == 0 && S_ISFIFO (s.st_mode)
            && ::lstat (link.getFullPathName().toRawUTF8(), &l) == 0 && S_ISLNK (l.st_mode);
    }
};
} // namespace

TEST_F (SpecialFileTargets, SubcommandsRefuseToWriteOverThem)
{
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    const auto take = writeWav ("in.wav", silence, 48000.0);
    struct Case { const char* name; int (*run) (const Args&); std::string target; };
    const Case cases[] = {
        { "analyse --csv", runAnalyse, pipe.getFullPathName().toStdString() },
        { "render -o", runRender, pipe.getFullPathName().toStdString() },
        { "analyse --csv through a link", runAnalyse, link.getFullPathName().toStdString() },
        { "render -o through a link", runRender, link.getFullPathName().toStdString() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const Args args = c.run == runAnalyse ? Args { take, "--csv", c.target } : Args { take, "--stem", "ess", "-o", c.target };
        std::string errors;
        const int code = runCapturingErrors (c.run, args, errors);

        EXPECT_EQ (code, exitFailed);
        EXPECT_NE (errors.find (c.target + " is not a regular file"), std::string::npos) << errors;
        EXPECT_TRUE (pipeIsIntact());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "a temporary stayed";
    }
}

TEST_F (SpecialFileTargets, StagedFilesAreNotPlacedOverThem)
{
    // The main job's stems and exports go through the same placing.
    const auto other = folder.getChildFile ("other.wav");
    ASSERT_TRUE (other.replaceWithText ("previous"));
    for (const auto& special : { pipe, link })
    {
        SCOPED_TRACE (special.getFileName());
        {
            tv::io::StagedFiles staged;
            ASSERT_TRUE (staged.stage (other).replaceWithText ("new"));
            ASSERT_TRUE (staged.stage (special).replaceWithText ("new"));
            juce::String error;
            EXPECT_FALSE (staged.placeAll (error));
            EXPECT_EQ (error, special.getFullPathName() + " is not a regular file; it was left alone");
        }
        EXPECT_TRUE (pipeIsIntact());
        EXPECT_EQ (other.loadFileAsString(), "previous");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "a temporary stayed";
    }
}

TEST_F (SpecialFileTargets, TakesAreNotReadFromThem)
{
    const auto input = pipe.getFullPathName().toStdString();
    const auto refusal = input + " is not a regular file (a pipe or a device): save the take to a file first";
    juce::String error, warning;
    EXPECT_EQ (tv::wav::Reader::open (pipe, pipe.getFullPathName(), error, warning), nullptr);
    EXPECT_EQ (error.toStdString(), refusal);

    const auto out = folder.getChildFile ("out").getFullPathName().toStdString();
    struct Case { const char* name; int (*run) (const Args&); Args args; };
    const Case cases[] = {
        { "analyse", runAnalyse, { input } },
        { "segment", runSegment, { input } },
        { "render", runRender, { input, "--stem", "ess", "-o", out } },
        { "export", runExport, { input, "-o", folder.getFullPathName().toStdString() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ (c.run (c.args), exitFailed);
        const auto errors = ::testing::internal::GetCapturedStderr();
        EXPECT_NE (errors.find (refusal), std::string::npos) << errors;
        EXPECT_TRUE (pipeIsIntact());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "something was written";
    }
}
