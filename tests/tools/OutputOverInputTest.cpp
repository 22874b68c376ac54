// An output named after the input take is refused, however the two names
// reach the one file: the same path spelt another way, a symbolic link on
// either side, or a second hard link. Writing the output would destroy the
// take the user asked to read.

#include "ScratchFolder.h"
#include "tools/cli/Command.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace
{
using namespace tv::cli;
using OutputOverInput = tvtest::ScratchFolderTest;
} // namespace

TEST_F (OutputOverInput, IsRefusedAndTheTakeStaysAsItWas)
{
    juce::AudioBuffer<float> tone (1, 4800);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));
    const auto take = writeWav ("take.wav", tone, 48000.0);
    juce::MemoryBlock original;
    ASSERT_TRUE (juce::File (take).loadFileAsData (original));

    const auto link = path ("link.wav"), hard = path ("hard.wav"), dotted = path (".") + "/take.wav";
    ASSERT_EQ (::symlink ("take.wav", link.c_str()), 0);
    ASSERT_EQ (::link (take.c_str(), hard.c_str()), 0);

    struct Names { const char* name; std::string input, output; };
    const Names names[] = {
        { "the same path", take, take },
        { "the same path spelt another way", take, dotted },
        { "input through a symbolic link", link, take },
        { "output through a symbolic link", take, link },
        { "a second hard link", hard, take },
    };
    for (const auto& n : names)
    {
        struct Case { const char* name; int (*run) (const Args&); Args args; };
        const Case cases[] = {
            { "analyse --csv", runAnalyse, { n.input, "--csv", n.output } },
            { "render -o", runRender, { n.input, "--stem", "ess", "-o", n.output } },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (n.name) + ", " + c.name);
            std::string errors;
            const int code = runCapturingErrors (c.run, c.args, errors);

            EXPECT_EQ (code, exitFailed);
            EXPECT_NE (errors.find ("the output would replace the input"), std::string::npos) << errors;
            juce::MemoryBlock now;
            juce::File (take).loadFileAsData (now);
            EXPECT_TRUE (now == original) << "the take was written over";
            EXPECT_TRUE (juce::File (link).isSymbolicLink()) << "the link was replaced";
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "something was written";

            // Put the take back as it was for the next case, keeping its links.
            juce::File (link).deleteFile();
            juce::File (hard).deleteFile();
            ASSERT_TRUE (juce::File (take).replaceWithData (original.getData(), original.getSize()));
            ASSERT_EQ (::symlink ("take.wav", link.c_str()), 0);
            ASSERT_EQ (::link (take.c_str(), hard.c_str()), 0);
        }
    }
}
