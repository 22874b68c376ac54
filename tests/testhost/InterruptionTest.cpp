// Ctrl-C, kill, a closed terminal and a closed output pipe with real signals:
// the main job, talvero-cli render and talvero-cli export, each interrupted in
// the middle of writing, end by the signal, leave the previous files exactly
// as they were and remove their temporaries. Runs that meet in one folder keep
// what each other placed.

#include "support/BadWavFiles.h"
#include "tools/io/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
struct Interruption : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("tv-interrupt");
    juce::File take = folder.getChildFile ("take.wav");

    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // Four minutes of 48 kHz stereo: long enough to be caught in the middle.
        const int n = 48000 * 240;
        std::vector<float> left ((size_t) n), right ((size_t) n);
        juce::Random random (7);
        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = 0.3f * std::sin ((float) (i % 4800) * 0.0262f) + 0.05f * (random.nextFloat() - 0.5f);
            right[(size_t) i] = 0.8f * left[(size_t) i];
        }
        tv::wav::Writer writer (take, { 48000.0, 2, 32, true });
        const float* channels[] = { left.data(), right.data() };
        ASSERT_TRUE (writer.writeFloats (channels, n) && writer.close());
    }
    void TearDown() override   { folder.deleteRecursively(); }

    // Its standard output and error go to output, or to /dev/null.
    static pid_t start (const std::vector<std::string>& args, int output = -1)
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        for (const int fd : { 1, 2 })
            if (output >= 0)
                posix_spawn_file_actions_adddup2 (&actions, output, fd);
            else
                posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        const int result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return result == 0 ? pid : -1;
    }

    static int finish (pid_t pid)
    {
        int status = 0;
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        return status;
    }

    // Runs to the end; true when it succeeded.
    static bool runToEnd (const std::vector<std::string>& args)
    {
        const int status = finish (start (args));
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    // Starts a run, waits until something whose name starts with hiddenPrefix
    // appears in where, then sends the signal. The wait status of the run, or -1
    // when the run ended before that was seen.
    static int interrupt (const std::vector<std::string>& args, const juce::File& where, const juce::String& hiddenPrefix,
                          int signal)
    {
        return interrupt (start (args), where, hiddenPrefix, [signal] (pid_t pid) { kill (pid, signal); });
    }

    // The same for a started run, which stop interrupts.
    template <typename Stop>
    static int interrupt (pid_t pid, const juce::File& where, const juce::String& hiddenPrefix, Stop stop)
    {
        if (pid < 0)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        for (;;)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
                return -1;
            for (const auto& entry : juce::RangedDirectoryIterator (where, false, "*", juce::File::findFilesAndDirectories))
                if (entry.getFile().getFileName().startsWith (hiddenPrefix))
                {
                    stop (pid);
                    return finish (pid);
                }
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (pid, SIGKILL);
                finish (pid);
                return -1;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    // The folder the render tests write their stem into.
    juce::File out = folder.getChildFile ("out");

    // talvero-cli rendering the take's ESS stem to stem.
    std::vector<std::string> renderEss (const juce::File& stem) const
    {
        return { TV_TALVERO_CLI, "render", take.getFullPathName().toStdString(), "--stem", "ess", "-o",
                 stem.getFullPathName().toStdString() };
    }
};

void expectEndedBy (int status, int signal)
{
    ASSERT_NE (status, -1) << "the run ended before it could be interrupted";
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signal) << "wait status " << status;
}

// A file's content as a hash (the stems are tens of megabytes).
size_t contentHash (const juce::File& f)
{
    juce::MemoryBlock bytes;
    if (! f.loadFileAsData (bytes))
        return 0;
    return std::hash<std::string_view> {} (std::string_view ((const char*) bytes.getData(), bytes.getSize()));
}
} // namespace

TEST_F (Interruption, MainJobInterruptedDuringTheEssPassKeepsThePreviousSet)
{
    const std::vector<std::string> args { TV_TALVERO_HOST, "split", take.getFullPathName().toStdString(), "-o",
                                          out.getFullPathName().toStdString(), "--quiet" };
    ASSERT_TRUE (runToEnd (args));
    const auto names = tvtest::everythingUnder (out);
    const auto voice = contentHash (out.getChildFile ("take_VOICE.wav")), ess = contentHash (out.getChildFile ("take_ESS.wav"));

    expectEndedBy (interrupt (args, out, ".take_ESS.wav.", SIGINT), SIGINT);
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString ("\n"), names.joinIntoString ("\n"));
    EXPECT_EQ (contentHash (out.getChildFile ("take_VOICE.wav")), voice);
    EXPECT_EQ (contentHash (out.getChildFile ("take_ESS.wav")), ess);

    expectEndedBy (interrupt (args, out, ".take_VOICE.wav.", SIGTERM), SIGTERM);
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString ("\n"), names.joinIntoString ("\n"));

    // The terminal it runs in is closed (or the remote session drops).
    expectEndedBy (interrupt (args, out, ".take_BREATH.wav.", SIGHUP), SIGHUP);
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString ("\n"), names.joinIntoString ("\n"));
}

// The main job's progress read through a pipe whose reader goes away in the
// middle ("2>&1 | head -3"): its next line raises SIGPIPE, which ended it where
// it stood and left the temporaries of the stems and the export (as large as
// the stems) and the folder it had made. It ends by that signal, as a program
// writing into a closed pipe does, after removing them.
TEST_F (Interruption, MainJobWhoseOutputPipeClosesLeavesNothingBehind)
{
    const std::vector<std::string> args { TV_TALVERO_HOST, "split", take.getFullPathName().toStdString(), "-o",
                                          out.getFullPathName().toStdString() };
    int ends[2] = { -1, -1 };
    ASSERT_EQ (pipe2 (ends, O_CLOEXEC), 0);
    const pid_t pid = start (args, ends[1]);
    close (ends[1]);
    const int status = interrupt (pid, out, ".take_ESS.wav.", [&] (pid_t) { close (ends[0]); });
    if (status == -1)
        close (ends[0]);

    expectEndedBy (status, SIGPIPE);
    EXPECT_FALSE (out.exists()) << tvtest::everythingUnder (out).joinIntoString (" ");
}

TEST_F (Interruption, CliRenderAndExportInterruptedLeaveNothingBehind)
{
    ASSERT_TRUE (out.createDirectory().wasOk());
    const auto stem = out.getChildFile ("ess.wav");
    const auto render = renderEss (stem);
    ASSERT_TRUE (runToEnd (render));
    const auto before = contentHash (stem);

    expectEndedBy (interrupt (render, out, ".ess.wav.", SIGINT), SIGINT);
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString (" "), "ess.wav");
    EXPECT_EQ (contentHash (stem), before);

    const auto exports = folder.getChildFile ("exports");
    const std::vector<std::string> exportArgs { TV_TALVERO_CLI, "export", take.getFullPathName().toStdString(), "-o",
                                                exports.getFullPathName().toStdString() };
    ASSERT_TRUE (runToEnd (exportArgs));
    const auto exported = tvtest::everythingUnder (exports);
    ASSERT_EQ (exported.size(), 6);

    expectEndedBy (interrupt (exportArgs, exports, ".", SIGTERM), SIGTERM);
    EXPECT_EQ (tvtest::everythingUnder (exports).joinIntoString ("\n"), exported.joinIntoString ("\n"));
}

// Two exports started together into one folder pick the same name for their
// folders (it is made from the time to the second): the one placed second must
// not take the place of the other's, so every export reported as written is
// there, whole.
TEST_F (Interruption, TwoExportsIntoOneFolderKeepEveryExportReportedAsWritten)
{
    const auto exports = folder.getChildFile ("exports");
    const std::vector<std::string> args { TV_TALVERO_CLI, "export", take.getFullPathName().toStdString(), "-o",
                                          exports.getFullPathName().toStdString() };
    const pid_t first = start (args), second = start (args);
    ASSERT_GT (first, 0);
    ASSERT_GT (second, 0);
    int written = 0;
    for (const pid_t pid : { first, second })
    {
        const int status = finish (pid);
        written += WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 1 : 0;
    }

    const auto made = exports.findChildFiles (juce::File::findDirectories, false);
    EXPECT_EQ (made.size(), written);
    for (const auto& f : made)
        EXPECT_EQ (f.findChildFiles (juce::File::findFiles, false).size(), 5) << f.getFullPathName();
    EXPECT_EQ (exports.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").size(), 0) << "temporaries left";
}

// A run started with SIGINT ignored, as a script's background job is, is not
// stopped by it: it finishes and places its stem.
TEST_F (Interruption, AnIgnoredSignalStaysIgnored)
{
    ASSERT_TRUE (out.createDirectory().wasOk());
    const auto stem = out.getChildFile ("ess.wav");
    const auto render = renderEss (stem);

    // The ignored disposition is handed down through exec.
    const auto previous = std::signal (SIGINT, SIG_IGN);
    const int status = interrupt (render, out, ".ess.wav.", SIGINT);
    std::signal (SIGINT, previous);

    ASSERT_NE (status, -1) << "the run ended before the signal was sent";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "wait status " << status;
    EXPECT_EQ (tvtest::everythingUnder (out).joinIntoString (" "), "ess.wav");
}
