// Every subcommand over the folder of bad files: a clear message or a correct
// result, the same words as the main job, and nothing left behind.

#include "ScratchFolder.h"
#include "support/BadWavFiles.h"
#include "tools/cli/Command.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using namespace tv::cli;

struct BadFiles : tvtest::ScratchFolderTest
{
};

// Holds one command's exit code and everything it wrote to standard error.
struct Run
{
    int exitCode;
    std::string errors;
};

// Sends std::cout to a local buffer so a command's printed result stays out of the test log, and
// captures stderr so its messages can be checked.
Run runQuietly (int (*command) (const Args&), const Args& args)
{
    std::ostringstream out;
    auto* previous = std::cout.rdbuf (out.rdbuf());
    ::testing::internal::CaptureStderr();
    const int code = command (args);
    const auto errors = ::testing::internal::GetCapturedStderr();
    // cout must get its old buffer back before out is destroyed at return.
    std::cout.rdbuf (previous);
    return { code, errors };
}
} // namespace

TEST_F (BadFiles, EverySubcommandRefusesPlainlyOrReadsWhatIsThere)
{
    const auto cases = tvtest::badWavCases();
    const auto bad = folder.getChildFile ("bad");
    ASSERT_TRUE (tvtest::writeBadWavFolder (bad, cases));

    for (const auto& c : cases)
    {
        const auto input = bad.getChildFile (c.name).getFullPathName().toStdString();
        // out is made fresh for each subcommand and removed at the end of the run, so whatever is
        // listed under it came from that run alone.
        const auto out = folder.getChildFile ("out");
        const auto exports = out.getChildFile ("exports");
        const auto csv = out.getChildFile ("features.csv").getFullPathName().toStdString();
        const auto stem = out.getChildFile ("ess.wav").getFullPathName().toStdString();

        struct Subcommand
        {
            const char* name;
            int (*run) (const Args&);
            Args args;
            const char* writes;   // what a successful run leaves under out
        };
        const Subcommand subcommands[] = {
            { "analyse", runAnalyse, { input, "--csv", csv }, "features.csv" },
            { "segment", runSegment, { input }, "" },
            { "render", runRender, { input, "--stem", "ess", "-o", stem }, "ess.wav" },
            { "export", runExport, { input, "-o", exports.getFullPathName().toStdString() }, "exports" },
        };
        for (const auto& s : subcommands)
        {
            SCOPED_TRACE (std::string (s.name) + " " + c.name);
            ASSERT_TRUE (out.createDirectory().wasOk());
            const auto result = runQuietly (s.run, s.args);
            const auto left = tvtest::everythingUnder (out);
            // A case with a refusal must fail, name that refusal, and leave nothing under out.
            if (c.refusal != nullptr)
            {
                EXPECT_EQ (result.exitCode, exitFailed);
                EXPECT_NE (result.errors.find (c.refusal), std::string::npos) << result.errors;
                EXPECT_TRUE (left.isEmpty()) << left.joinIntoString (" ");
            }
            else
            {
                EXPECT_EQ (result.exitCode, exitOk) << result.errors;
                // "claims" must appear in stderr exactly when the case expects a warning.
                EXPECT_EQ (result.errors.find ("claims") != std::string::npos, c.warning != nullptr) << result.errors;
                if (c.warning != nullptr)
                {
                    EXPECT_NE (result.errors.find (c.warning), std::string::npos) << result.errors;
                }
                if (std::string (s.name) == "export")
                {
                    ASSERT_EQ (left.size(), 7) << left.joinIntoString (" ");   // the folder, its dated folder, five files
                    // A path part starting with a dot would be a hidden file left behind.
                    EXPECT_FALSE (left.joinIntoString (" ").contains ("/.")) << left.joinIntoString (" ");
                }
                else
                    EXPECT_EQ (left.joinIntoString (" "), s.writes);
                if (std::string (s.name) == "render")
                {
                    // The rendered stem must hold as many samples as the case says the file really
                    // has.
                    EXPECT_EQ (readWav (stem).getNumSamples(), c.frames);
                }
            }
            out.deleteRecursively();
        }
    }
}
