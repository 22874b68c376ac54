// Subcommands whose result is what they print: when standard output cannot be
// written (a full disk behind a redirection), they fail instead of reporting
// success with the result lost.

#include "ScratchFolder.h"
#include "tools/cli/Command.h"

#include <gtest/gtest.h>

#include <streambuf>

namespace
{
using namespace tv::cli;

// A stream buffer that takes nothing, as a file on a full disk.
struct FullDisk : std::streambuf
{
    int overflow (int) override   { return traits_type::eof(); }
    std::streamsize xsputn (const char*, std::streamsize) override   { return 0; }
};

struct FailedStandardOutput : tvtest::ScratchFolderTest
{
};
} // namespace

TEST_F (FailedStandardOutput, SubcommandsThatPrintTheirResultFail)
{
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    const auto take = writeWav ("in.wav", silence, 48000.0);
    struct Case { const char* name; int (*run) (const Args&); Args args; const char* message; };
    const Case cases[] = {
        { "segment", runSegment, { take }, "writing to standard output failed" },
        { "analyse", runAnalyse, { take }, "writing the summary to standard output failed" },
        { "analyse --csv -", runAnalyse, { take, "--csv", "-" }, "writing the features to standard output failed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FullDisk full;
        auto* previous = std::cout.rdbuf (&full);
        ::testing::internal::CaptureStderr();
        const int code = c.run (c.args);
        const auto errors = ::testing::internal::GetCapturedStderr();
        std::cout.rdbuf (previous);
        std::cout.clear();

        EXPECT_EQ (code, exitFailed);
        EXPECT_NE (errors.find (c.message), std::string::npos) << errors;
    }
}
