// The names the main job and talvero-cli take from their command lines. Names
// that begin with "~" and lead to no home folder ("~take.wav", "-o ~out") are
// names in the working folder, and so is a take named after a user
// ("~root.wav"): its stems go beside the other outputs, not into that user's
// home folder. Names that are not UTF-8 are refused. Each program runs as a
// process in a folder of its own, with a time limit (a "~" name once made the
// main job and the export loop for ever, deaf to Ctrl-C).

#include "support/BadWavFiles.h"
#include "tools/io/WavFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
struct CommandLinePaths : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("tv-paths");
    juce::File errors = juce::File::createTempFile ("tv-paths-errors");
    void SetUp() override      { ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override
    {
        folder.deleteRecursively();
        errors.deleteFile();
    }

    // Runs args in folder, its error output into errors; its wait status, or
    // -1 when it had to be killed after the time limit. The standard streams
    // named in closed are closed in the program, as "<&-" or ">&-" leave them;
    // its standard output goes to output.
    int run (const std::vector<std::string>& args, const std::vector<int>& closed = {},
             const std::string& output = "/dev/null") const
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addchdir_np (&actions, folder.getFullPathName().toRawUTF8());
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const int fd : closed)
            posix_spawn_file_actions_addclose (&actions, fd);
        pid_t pid = -1;
        const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (spawned != 0)
            return -2;

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        for (int status = 0;;)
        {
            if (waitpid (pid, &status, WNOHANG) == pid)
                return status;
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }
};
} // namespace

TEST_F (CommandLinePaths, NamesBeginningWithATildeAreNamesInTheWorkingFolder)
{
    const auto* user = getpwuid (getuid());
    ASSERT_NE (user, nullptr);
    const std::string userTake = std::string ("~") + user->pw_name;

    tvtest::RawWav wav;
    wav.data = tvtest::toneData (48000, 1, 16, false);
    for (const auto& name : { std::string ("take"), std::string ("~take"), userTake })
        ASSERT_TRUE (wav.write (folder.getChildFile ("./" + name + ".wav")));

    const std::string host = TV_TALVERO_HOST, cli = TV_TALVERO_CLI;
    struct Case
    {
        std::vector<std::string> args;
        std::string made;   // what the run makes in its working folder
    };
    const Case cases[] = {
        { { host, "split", "take.wav", "-o", "~out", "--quiet" }, "~out/take_VOICE.wav" },
        { { host, "split", "~take.wav", "--quiet" }, "talvero-out/~take/~take_ESS.wav" },
        { { host, "split", userTake + ".wav", "--quiet" }, "talvero-out/" + userTake + "/" + userTake + "_BREATH.wav" },
        { { cli, "export", "~take.wav", "-o", "~exports" }, "~exports" },
        { { cli, "render", "~take.wav", "--stem", "ess", "-o", "~ess.wav" }, "~ess.wav" },
        { { cli, "analyse", "~take.wav", "--csv", "~frames.csv" }, "~frames.csv" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[1] + " making " + c.made);
        const int status = run (c.args);
        if (status == -1)
        {
            ADD_FAILURE() << "the run did not end";
            continue;
        }
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "wait status " << status;
        // "./": the test reads the name as it is, too.
        const auto made = folder.getChildFile ("./" + juce::String::fromUTF8 (c.made.c_str()));
        EXPECT_TRUE (made.existsAsFile() || made.getNumberOfChildFiles (juce::File::findDirectories) == 1)
            << tvtest::everythingUnder (folder).joinIntoString (" ");
    }
}

// A name that is not UTF-8 (a Latin-1 "t\xe9.wav") cannot be held whole by
// the strings the programs keep names in: it is refused with its bytes shown,
// before anything is read or written, instead of being read as another name.
TEST_F (CommandLinePaths, NamesThatAreNotUtf8AreRefusedBeforeAnythingIsWritten)
{
    const std::string latin1 = "t\xe9";
    tvtest::RawWav wav;
    wav.data = tvtest::toneData (48000, 1, 16, false);
    ASSERT_TRUE (wav.write (folder.getChildFile ("take.wav")));
    // The same take under the Latin-1 name, made with the name's own bytes.
    const auto here = folder.getFullPathName().toStdString() + "/";
    ASSERT_TRUE (std::filesystem::copy_file (here + "take.wav", here + latin1 + ".wav"));

    const std::string host = TV_TALVERO_HOST, cli = TV_TALVERO_CLI;
    const std::vector<std::string> cases[] = {
        { host, latin1, "--quiet" },   // the command's own word too: its bytes are shown, never written raw
        { host, "split", latin1 + ".wav", "--quiet" },
        { host, "split", "take.wav", "-o", "out" + latin1, "--quiet" },
        { cli, "export", latin1 + ".wav", "-o", "exports" },
        { cli, "render", "take.wav", "--stem", "ess", "-o", latin1 + "-ess.wav" },
    };
    const auto before = tvtest::everythingUnder (folder);
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args[1] + " " + args[2]);
        const int status = run (args);
        ASSERT_NE (status, -1) << "the run did not end";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 2) << "wait status " << status;
        const auto said = errors.loadFileAsString();
        EXPECT_TRUE (said.contains ("t\\xe9") && said.contains ("\" is not UTF-8 text")) << said;
        EXPECT_EQ (tvtest::everythingUnder (folder).joinIntoString (" "), before.joinIntoString (" "));
    }
}

// A name left empty (an unset variable in "$take") or an option where a name
// belongs (a forgotten value: "-o --quiet") is refused before anything is read
// or written. An empty input name once ran on the demo take and reported
// success; an option taken as a name made a file or folder called "--quiet".
TEST_F (CommandLinePaths, EmptyNamesAndOptionsInPlaceOfNamesAreRefused)
{
    tvtest::RawWav wav;
    wav.data = tvtest::toneData (48000, 1, 16, false);
    ASSERT_TRUE (wav.write (folder.getChildFile ("take.wav")));

    const std::string host = TV_TALVERO_HOST, cli = TV_TALVERO_CLI;
    struct Case
    {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        { { cli, "segment", "" }, "the name of the input file is empty" },
        { { cli, "analyse", "", "--csv", "frames.csv" }, "the name of the input file is empty" },
        { { cli, "render", "", "--stem", "ess", "-o", "ess.wav" }, "the name of the input file is empty" },
        { { cli, "export", "", "-o", "exports" }, "the name of the input file is empty" },
        { { host, "split", "", "--quiet" }, "the name of the input file is empty" },
        { { cli, "analyse", "take.wav", "--csv", "" }, "--csv needs a file name" },
        { { cli, "export", "take.wav", "-o", "" }, "-o needs a folder" },
        { { host, "split", "take.wav", "-o", "", "--quiet" }, "-o needs a folder" },
        { { cli, "analyse", "take.wav", "--csv", "--help" }, "--csv needs a file name (or - for standard output), not the option \"--help\"" },
        { { cli, "render", "take.wav", "--stem", "ess", "-o", "-h" }, "-o needs the name of the WAV file to write, not the option \"-h\"" },
        { { cli, "export", "take.wav", "-o", "--output" }, "-o needs a folder, not the option \"--output\"" },
        { { host, "split", "take.wav", "--output", "--quiet" }, "--output needs a folder, not the option \"--quiet\"" },
    };
    const auto before = tvtest::everythingUnder (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (std::vector<std::string> (c.args.begin() + 1, c.args.end())));
        const int status = run (c.args);
        ASSERT_NE (status, -1) << "the run did not end";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 2) << "wait status " << status;
        const auto said = errors.loadFileAsString();
        EXPECT_TRUE (said.contains (c.said)) << said;
        EXPECT_EQ (tvtest::everythingUnder (folder).joinIntoString (" "), before.joinIntoString (" "));
    }
}

// Started with standard input closed ("<&-", as some schedulers start
// programs), the programs read their takes and write their outputs. The take
// they opened first got descriptor 0, which JUCE's file streams take for "not
// open": every take was refused as "not a WAV file", and an export of the demo
// take failed. Closed output streams must not be taken by the files written
// either, or what the programs print could land in them.
TEST_F (CommandLinePaths, ProgramsStartedWithClosedStandardStreamsReadAndWriteTheirFiles)
{
    tvtest::RawWav wav;
    wav.channels = 2;
    wav.bits = 24;
    wav.data = tvtest::toneData (48000, 2, 24, false);
    ASSERT_TRUE (wav.write (folder.getChildFile ("take.wav")));

    const std::string host = TV_TALVERO_HOST, cli = TV_TALVERO_CLI;
    struct Case
    {
        std::vector<std::string> args;
        std::vector<int> closed;
        std::string made;   // what the run makes in its working folder
    };
    const Case cases[] = {
        { { cli, "segment", "take.wav" }, { 0 }, "" },
        { { cli, "analyse", "take.wav", "--csv", "frames.csv" }, { 0 }, "frames.csv" },
        { { cli, "render", "take.wav", "--stem", "ess", "-o", "ess.wav" }, { 0 }, "ess.wav" },
        { { cli, "export", "take.wav", "-o", "exports" }, { 0 }, "exports" },
        { { cli, "export", "-o", "demo-exports" }, { 0 }, "demo-exports" },
        { { host, "split", "take.wav", "-o", "split", "--quiet" }, { 0 }, "split/take_ESS.wav" },
        { { host, "split", "take.wav", "-o", "all-closed" }, { 0, 1, 2 }, "all-closed/take_BREATH.wav" },
        { { cli, "render", "take.wav", "--stem", "voice", "-o", "voice.wav" }, { 0, 1, 2 }, "voice.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[1] + " " + c.args.back());
        const int status = run (c.args, c.closed);
        ASSERT_NE (status, -1) << "the run did not end";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0)
            << "wait status " << status << ": " << errors.loadFileAsString();
        if (c.made.empty())
            continue;
        const auto made = folder.getChildFile (c.made);
        EXPECT_TRUE (made.existsAsFile() || made.getNumberOfChildFiles (juce::File::findDirectories) == 1)
            << tvtest::everythingUnder (folder).joinIntoString (" ");
    }
    // What the run with every stream closed wrote is whole.
    for (const auto* stem : { "all-closed/take_VOICE.wav", "all-closed/take_ESS.wav", "all-closed/take_BREATH.wav" })
        EXPECT_EQ (tv::wav::checkComplete (folder.getChildFile (stem), 48000, 2), juce::String()) << stem;
}

// "-o /dev/stdout > ess.wav": /dev/stdout is a link to the program's own
// standard output (/proc/self/fd/1), here a regular file. The output was
// renamed over the link: the stem went nowhere the user could see (ess.wav
// stayed empty), success was reported, and as root the system's /dev/stdout
// became a plain file. A link into /proc is refused like a device, and left
// as it is. The link here stands in a folder of the test's own, as
// /dev/stdout stands in /dev.
TEST_F (CommandLinePaths, AnOutputLinkedToAStandardStreamIsRefused)
{
    tvtest::RawWav wav;
    wav.data = tvtest::toneData (48000, 1, 16, false);
    ASSERT_TRUE (wav.write (folder.getChildFile ("take.wav")));
    ASSERT_TRUE (folder.getChildFile ("split").createDirectory().wasOk());
    for (const auto* name : { "stdout", "split/take_ESS.wav" })
        ASSERT_EQ (::symlink ("/proc/self/fd/1", folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);

    const std::string host = TV_TALVERO_HOST, cli = TV_TALVERO_CLI;
    const std::vector<std::string> cases[] = {
        { cli, "render", "take.wav", "--stem", "ess", "-o", "stdout" },
        { cli, "analyse", "take.wav", "--csv", "stdout" },
        { host, "split", "take.wav", "-o", "split", "--quiet" },
    };
    const auto printed = folder.getChildFile ("printed.txt");
    for (const auto& args : cases)
    {
        SCOPED_TRACE (args[1]);
        const int status = run (args, {}, printed.getFullPathName().toStdString());
        ASSERT_NE (status, -1) << "the run did not end";
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << "wait status " << status;
        EXPECT_TRUE (errors.loadFileAsString().contains ("is not a regular file")) << errors.loadFileAsString();
        EXPECT_TRUE (folder.getChildFile ("stdout").isSymbolicLink());
        EXPECT_TRUE (folder.getChildFile ("split/take_ESS.wav").isSymbolicLink());
        printed.deleteFile();
        EXPECT_EQ (tvtest::everythingUnder (folder).joinIntoString (" "),
                   "split split/take_ESS.wav stdout take.wav");
    }
}
