// The split runner and the selection-origin query against the stand-in helper
// talvex-ptsl, whose behaviour each test picks with TALVEX_PTSL_SCENARIO.

#include "editor/SplitRunner.h"

#include "EditorTestSupport.h"
#include "support/AllowedJuceAssertions.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <pthread.h>
#include <unistd.h>
#include <memory>
#include <vector>

namespace
{
using tv::Label;
using tv::SplitRunner;

const juce::String middleDot = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
const juce::String timeoutText = "Split timed out: Pro Tools did not answer. Close any dialog in Pro Tools and try again "
                                 "(use Undo for the steps already applied).";

std::shared_ptr<const tv::CapturedAudio> makeCapture (double rate, int samples)
{
    auto c = std::make_shared<tv::CapturedAudio>();
    c->sampleRate = rate;
    c->audio.setSize (1, samples);
    c->audio.clear();
    return c;
}

std::shared_ptr<const tv::Segmentation> makeSegmentation (double rate, std::vector<tv::Segment> segments)
{
    auto s = std::make_shared<tv::Segmentation>();
    s->sampleRate = rate;
    s->numSamples = segments.empty() ? 0 : segments.back().end;
    s->segments = std::move (segments);
    return s;
}

// 2 s at 48 kHz with one ESS and one BREATH region.
std::shared_ptr<const tv::Segmentation> twoRegions()
{
    return makeSegmentation (48000, { { Label::VOICE, 0, 24000 }, { Label::ESS, 24000, 26400 },
                                      { Label::VOICE, 26400, 48000 }, { Label::BREATH, 48000, 60000 },
                                      { Label::VOICE, 60000, 96000 } });
}

// What the runner delivered; outlives the runner so late deliveries would show.
struct Delivered
{
    juce::StringArray statuses;
    std::vector<bool> finished;
};

class SplitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (helper.existsAsFile()) << "talvex-ptsl is not placed beside the tests";
        ::setenv ("TALVEX_PTSL_RECORD", recordFile.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("TALVEX_PTSL_SCENARIO");
    }

    void TearDown() override
    {
        ::unsetenv ("TALVEX_PTSL_RECORD");
        ::unsetenv ("TALVEX_PTSL_SCENARIO");
    }

    static void useScenario (const char* name) { ::setenv ("TALVEX_PTSL_SCENARIO", name, 1); }

    std::unique_ptr<SplitRunner> makeRunner()
    {
        auto r = std::make_unique<SplitRunner>();
        r->onStatus = [d = delivered] (const juce::String& s) { d->statuses.add (s); };
        r->onFinished = [d = delivered] (bool ok) { d->finished.push_back (ok); };
        return r;
    }

    bool waitForFinish() { return tvtest::pumpUntil ([this] { return ! delivered->finished.empty(); }); }

    // What the helper recorded: its pid, arguments and the request text.
    juce::var record() const { return juce::JSON::parse (recordFile); }

    bool waitForRecord() { return tvtest::pumpUntil ([this] { return recordFile.existsAsFile(); }); }

    // Gone, or a zombie that nobody reaps (an orphan here is re-parented to
    // a process that may never reap it).
    static bool processGone (int pid)
    {
        if (::kill (pid, 0) == -1 && errno == ESRCH)
            return true;
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
    }

    tvtest::TempHome home;
    juce::File recordFile = home.folder.getChildFile ("record.json");
    juce::File helper = SplitRunner::findHelper();
    std::shared_ptr<Delivered> delivered = std::make_shared<Delivered>();
};

//------------------------------------------------------------------------------
struct ScenarioCase
{
    const char* scenario;
    std::vector<juce::String> statuses;   // exactly these, in order
    bool success;
    int timeLimitMs;                      // shortened only where the helper hangs
};

const juce::String sessionLine = "Pro Tools: Demo Session" + middleDot + "2 regions to split";

void PrintTo (const ScenarioCase& c, std::ostream* os) { *os << c.scenario; }

class SplitScenarioTest : public SplitTest, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P (SplitScenarioTest, StatusTextsAndResult)
{
    const auto& c = GetParam();
    useScenario (c.scenario);

    auto runner = makeRunner();
    runner->setTimeLimitsForTesting (c.timeLimitMs, 0);
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
    const auto requestFile = runner->getRequestFile();

    ASSERT_TRUE (waitForFinish());
    tvtest::pumpFor (50);   // nothing may follow the finished notice

    EXPECT_EQ (delivered->statuses, juce::StringArray (c.statuses.data(), (int) c.statuses.size()));
    ASSERT_EQ (delivered->finished.size(), 1u);
    EXPECT_EQ (delivered->finished[0], c.success);
    EXPECT_FALSE (requestFile.exists()) << "the request file is deleted once the helper has ended";

    const auto rec = record();
    ASSERT_TRUE (rec.isObject());
    const auto* args = rec["args"].getArray();
    ASSERT_NE (args, nullptr);
    ASSERT_EQ (args->size(), 2);
    EXPECT_EQ ((*args)[0].toString(), helper.getFullPathName());
    EXPECT_EQ ((*args)[1].toString(), requestFile.getFullPathName());
    EXPECT_TRUE (processGone ((int) rec["pid"]));
}

const std::vector<juce::String> progress = { sessionLine, "Splitting 1/2", "Splitting 2/2" };

std::vector<juce::String> operator+ (std::vector<juce::String> a, const std::vector<juce::String>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P (Helper, SplitScenarioTest, ::testing::Values (
    ScenarioCase { "success", progress + std::vector<juce::String> { "Split done: 2 clips" }, true, 60000 },
    ScenarioCase { "stderr-flood", progress + std::vector<juce::String> { "Split done: 2 clips" }, true, 60000 },
    ScenarioCase { "error", { sessionLine, "Split failed: No track holds the selection  Select the clip in Pro Tools and capture again." }, false, 60000 },
    ScenarioCase { "error-and-done", { "Split failed: Track is locked" }, false, 60000 },
    ScenarioCase { "done-false", { "Split done: 0 clips" }, true, 60000 },
    ScenarioCase { "done-then-fail", progress + std::vector<juce::String> { "Split done: 2 clips", "Split stopped." }, false, 60000 },
    ScenarioCase { "done-then-words", progress + std::vector<juce::String> { "Split done: 2 clips", "Clips are in place." }, true, 60000 },
    ScenarioCase { "no-done", { sessionLine, "Splitting 1/2", "Split stopped." }, false, 60000 },
    ScenarioCase { "silent", { "Split stopped." }, false, 60000 },
    ScenarioCase { "silent-crash", { "Split stopped." }, false, 60000 },
    ScenarioCase { "bad-values", { "Splitting 2/2", "Split stopped." }, false, 60000 },
    ScenarioCase { "long-line", { juce::String::repeatedString ("x", SplitRunner::maxShownLength - 3) + "...",
                                  "Split done: 2 clips" }, true, 60000 },
    ScenarioCase { "flood", { timeoutText }, false, 1500 },
    ScenarioCase { "done-leaving-flood", progress + std::vector<juce::String> { "Split done: 2 clips" }, true, 1500 },
    ScenarioCase { "hang", { sessionLine, timeoutText }, false, 4000 },
    ScenarioCase { "hang-after-done", progress + std::vector<juce::String> { "Split done: 2 clips", timeoutText }, false, 4000 },
    ScenarioCase { "crash", progress + std::vector<juce::String> { "Split done: 2 clips", "Split stopped." }, false, 60000 },
    ScenarioCase { "split-line", { "Splitting 3/7", "Split done: 2 clips" }, true, 60000 },
    ScenarioCase { "split-utf8", { juce::String (juce::CharPointer_UTF8 ("Pro Tools: Caf\xc3\xa9 \xc3\x96")) + middleDot + "2 regions to split",
                                   "Split done: 2 clips" }, true, 60000 },
    ScenarioCase { "two-lines", { "Splitting 1/2", "Splitting 2/2", "Split done: 2 clips" }, true, 60000 },
    ScenarioCase { "garbage", { "Plain words from the helper", "42", "[1,2]", "{oops",
                                juce::String (juce::CharPointer_UTF8 ("bad \xef\xbf\xbd\xef\xbf\xbd bytes")),
                                "Split done: 2 clips" }, true, 60000 }),
    [] (const auto& p)
    {
        return juce::String (p.param.scenario).replaceCharacter ('-', '_').toStdString();
    });

//------------------------------------------------------------------------------
// The first message key of a line decides, and only the keys that message
// uses are read: a value of another kind under a key it does not use neither
// hides an error nor undoes a "done".
TEST (SplitLines, AMessageReadsOnlyTheKeysItUses)
{
    struct Case { const char* line; juce::String text; bool failure, done; };
    const Case cases[] = {
        { R"({"error":"Track is locked","regions":null})", "Split failed: Track is locked", true, false },
        { R"({"error":"Track is locked","hint":"Unlock it.","step":"n/a"})", "Split failed: Track is locked  Unlock it.", true, false },
        { R"({"done":true,"regions":2,"session":{"name":"Song"}})", "Split done: 2 clips", false, true },
        { R"({"step":3,"total":7,"session":["Song"]})", "Splitting 3/7", false, false },
        { R"({"session":"Song","regions":4,"sourceTrack":{}})", "Pro Tools: Song" + middleDot + "4 regions to split", false, false },
        // A value of another kind under a key the message uses still spoils it.
        { R"({"done":true,"regions":{"n":2}})", {}, false, false },
    };
    for (const auto& c : cases)
    {
        const auto said = SplitRunner::readProgressLine (c.line, false);
        EXPECT_EQ (said.text, c.text) << c.line;
        EXPECT_EQ (said.failure, c.failure) << c.line;
        EXPECT_EQ (said.done, c.done) << c.line;
    }
}

//------------------------------------------------------------------------------
// A host that ignores SIGCHLD: the helper's exit status cannot be read, and
// its own "done" line decides.
TEST_F (SplitTest, UnreadableExitStatusIsDecidedByTheDoneLine)
{
    struct IgnoreChildSignals
    {
        IgnoreChildSignals() { previous = std::signal (SIGCHLD, SIG_IGN); }
        ~IgnoreChildSignals() { std::signal (SIGCHLD, previous); }
        void (*previous) (int);
    } ignoring;

    // A helper killed at the time limit has not succeeded, even after its "done".
    struct Case { const char* scenario; bool success; juce::String last; int limitMs; };
    for (const auto& c : { Case { "success", true, "Split done: 2 clips", 60000 }, Case { "no-done", false, "Split stopped.", 60000 },
                           Case { "hang-after-done", false, timeoutText, 1000 } })
    {
        useScenario (c.scenario);
        delivered = std::make_shared<Delivered>();
        auto runner = makeRunner();
        runner->setTimeLimitsForTesting (c.limitMs, 0);
        ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
        ASSERT_TRUE (waitForFinish()) << c.scenario;
        EXPECT_EQ (delivered->finished[0], c.success) << c.scenario;
        EXPECT_EQ (delivered->statuses[delivered->statuses.size() - 1], c.last) << c.scenario;
    }
}

// The time limit grows with the regions sent: a helper that falls silent is
// stopped only once the base limit and every region's share have passed.
TEST_F (SplitTest, TheTimeLimitGrowsWithTheRegionsSent)
{
    useScenario ("hang");
    auto runner = makeRunner();
    runner->setTimeLimitsForTesting (200, 1500);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
    EXPECT_EQ (runner->getTimeoutMs(), 200 + 2 * 1500);
    ASSERT_TRUE (waitForFinish());
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 3200.0) << "stopped before its time limit";
    EXPECT_FALSE (delivered->finished[0]);
    EXPECT_EQ (delivered->statuses[delivered->statuses.size() - 1], timeoutText);
}

// What the helper started ends with the run: at the time limit, and when the
// helper itself ended and left it running.
TEST_F (SplitTest, TheProgramsTheHelperStartedEndWithTheRun)
{
    struct Case { const char* scenario; bool success; int limitMs; };
    for (auto [scenario, success, limitMs] : { Case { "hang-with-child", false, 1000 }, Case { "done-leaving-child", true, 60000 } })
    {
        useScenario (scenario);
        recordFile.deleteFile();
        delivered = std::make_shared<Delivered>();
        auto runner = makeRunner();
        runner->setTimeLimitsForTesting (limitMs, 0);
        ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
        ASSERT_TRUE (waitForFinish()) << scenario;
        EXPECT_EQ (delivered->finished[0], success) << scenario;

        const auto rec = record();
        const int child = (int) rec["childPid"];
        ASSERT_GT (child, 0) << scenario;
        EXPECT_TRUE (processGone ((int) rec["pid"])) << scenario;
        EXPECT_TRUE (tvtest::pumpUntil ([child] { return processGone (child); }, 2000)) << scenario << ": child " << child << " lives on";
    }
}

TEST_F (SplitTest, TheHelperGetsNothingOfTheEditorsButItsOutputPipe)
{
    // As a host may have them: its standard input a pipe, descriptors open
    // without close-on-exec, SIGPIPE ignored and a signal blocked on the
    // thread that starts the runner (its worker inherits the mask).
    int hostPipe[2];
    ASSERT_EQ (::pipe (hostPipe), 0);
    const int savedStdin = ::dup (STDIN_FILENO);
    ASSERT_GE (savedStdin, 0);
    ASSERT_EQ (::dup2 (hostPipe[0], STDIN_FILENO), STDIN_FILENO);
    struct sigaction ignore {}, previousPipe {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ (::sigaction (SIGPIPE, &ignore, &previousPipe), 0);
    sigset_t usr1, previousMask;
    sigemptyset (&usr1);
    sigaddset (&usr1, SIGUSR1);
    ASSERT_EQ (::pthread_sigmask (SIG_BLOCK, &usr1, &previousMask), 0);

    auto runner = makeRunner();
    const bool started = runner->start (makeCapture (48000, 96000), twoRegions(), helper, {});
    ::pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    const bool finished = started && waitForFinish();
    ::sigaction (SIGPIPE, &previousPipe, nullptr);
    ::dup2 (savedStdin, STDIN_FILENO);
    for (const int fd : { savedStdin, hostPipe[0], hostPipe[1] })
        ::close (fd);
    ASSERT_TRUE (finished);

    const auto rec = record();
    EXPECT_EQ (rec["stdin"].toString(), "/dev/null");
    EXPECT_EQ (rec["stderr"].toString(), "/dev/null");
    EXPECT_EQ (juce::JSON::toString (rec["descriptors"], true), "[0, 1, 2]");
    EXPECT_FALSE ((bool) rec["sigpipeIgnored"]);
    EXPECT_EQ (juce::JSON::toString (rec["blockedSignals"], true), "[]");
    EXPECT_TRUE ((bool) rec["ownProcessGroup"]);
}

TEST_F (SplitTest, RequestFileHoldsTheRegionsAndOptions)
{
    // 44100 Hz: ESS from sample 22050 to 26460 is 0.5 s to 0.6 s.
    const auto capture = makeCapture (44100, 88200);
    const auto seg = makeSegmentation (44100, { { Label::VOICE, 0, 22050 }, { Label::ESS, 22050, 26460 },
                                                { Label::BREATH, 26460, 30000 }, { Label::VOICE, 30000, 88200 } });
    SplitRunner::Options options;
    options.toTracks = true;
    options.rename = false;
    options.dryRun = true;
    options.offsetSamples = 0;
    options.sourceTrack = juce::String (juce::CharPointer_UTF8 ("Lead V\xc3\xb6x"));

    auto runner = makeRunner();
    ASSERT_TRUE (runner->start (capture, seg, helper, options));
    EXPECT_EQ (runner->getTimeoutMs(), 60000 + 2 * 5000);
    const auto requestFile = runner->getRequestFile();
    EXPECT_EQ (requestFile, juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("talvex_split_request.json"));
    ASSERT_TRUE (waitForFinish());
    EXPECT_TRUE (delivered->finished[0]);
    EXPECT_TRUE (delivered->statuses.contains ("Moving clips from " + options.sourceTrack + " to their own tracks"));
    EXPECT_EQ (delivered->statuses[delivered->statuses.size() - 1], "Split done: 2 clips (dry run)");

    const auto rec = record();
    const auto* args = rec["args"].getArray();
    ASSERT_NE (args, nullptr);
    ASSERT_EQ (args->size(), 3);
    EXPECT_EQ ((*args)[2].toString(), "--dry-run");

    // The bytes as written: UTF-8 without a byte-order mark, CR LF line breaks,
    // keys in their fixed order.
    const auto text = rec["request"].toString();
    const auto raw = text.toStdString();
    EXPECT_NE (raw.rfind ("{", 0), std::string::npos);
    EXPECT_NE (text.indexOf ("\r\n"), -1);
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);

    const auto request = juce::JSON::parse (text);
    auto* obj = request.getDynamicObject();
    ASSERT_NE (obj, nullptr);
    juce::StringArray keys;
    for (auto& p : obj->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "sampleRate", "captureSamples", "rename", "mode", "offsetSamples", "sourceTrack", "regions" }));
    EXPECT_DOUBLE_EQ ((double) request["sampleRate"], 44100.0);
    EXPECT_EQ ((juce::int64) request["captureSamples"], 88200);
    EXPECT_FALSE ((bool) request["rename"]);
    EXPECT_EQ (request["mode"].toString(), "tracks");
    EXPECT_EQ ((juce::int64) request["offsetSamples"], 0);
    EXPECT_EQ (request["sourceTrack"].toString(), options.sourceTrack);

    const auto* regions = request["regions"].getArray();
    ASSERT_NE (regions, nullptr);
    ASSERT_EQ (regions->size(), 2);
    const auto& ess = (*regions)[0];
    juce::StringArray regionKeys;
    for (auto& p : ess.getDynamicObject()->getProperties())
        regionKeys.add (p.name.toString());
    EXPECT_EQ (regionKeys, juce::StringArray ({ "start", "end", "label" }));
    EXPECT_DOUBLE_EQ ((double) ess["start"], 0.5);
    EXPECT_DOUBLE_EQ ((double) ess["end"], 0.6);
    EXPECT_EQ (ess["label"].toString(), "ESS");
    EXPECT_EQ ((*regions)[1]["label"].toString(), "BREATH");
    EXPECT_DOUBLE_EQ ((double) (*regions)[1]["end"], 30000.0 / 44100.0);
}

TEST_F (SplitTest, NoRegionsAndNoOriginLeaveOutTheirKeys)
{
    SplitRunner::Options options;
    options.splitEss = false;   // and the BREATH region is not there to send
    auto runner = makeRunner();
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000),
                                makeSegmentation (48000, { { Label::VOICE, 0, 48000 }, { Label::ESS, 48000, 50000 }, { Label::VOICE, 50000, 96000 } }),
                                helper, options));
    EXPECT_EQ (runner->getTimeoutMs(), 60000);
    ASSERT_TRUE (waitForFinish());
    EXPECT_TRUE (delivered->finished[0]) << "the helper still runs with no region";

    const auto request = juce::JSON::parse (record()["request"].toString());
    ASSERT_NE (request.getDynamicObject(), nullptr);
    EXPECT_FALSE (request.getDynamicObject()->hasProperty ("offsetSamples"));
    EXPECT_FALSE (request.getDynamicObject()->hasProperty ("sourceTrack"));
    EXPECT_EQ (request["mode"].toString(), "same");
    ASSERT_NE (request["regions"].getArray(), nullptr);
    EXPECT_TRUE (request["regions"].getArray()->isEmpty());
}

TEST_F (SplitTest, StartRefusesWithoutCaptureSegmentationOrHelper)
{
    auto runner = makeRunner();
    EXPECT_FALSE (runner->start (nullptr, twoRegions(), helper, {}));
    EXPECT_FALSE (runner->start (makeCapture (48000, 96000), nullptr, helper, {}));
    EXPECT_FALSE (runner->start (makeCapture (48000, 96000), twoRegions(), home.folder.getChildFile ("missing"), {}));
    EXPECT_FALSE (runner->start (makeCapture (48000, 96000), twoRegions(), juce::File(), {}));
    EXPECT_EQ (runner->getRequestFile(), juce::File());
    EXPECT_FALSE (runner->isThreadRunning());
}

TEST_F (SplitTest, HelperInAFolderWithSpacesRunsAndAStartAfterFinishIsAccepted)
{
    const auto spaced = home.folder.getChildFile ("Plug-Ins/TALVERO Bundle/Contents/Resources/talvex-ptsl");
    ASSERT_TRUE (spaced.getParentDirectory().createDirectory());
    ASSERT_TRUE (helper.copyFileTo (spaced));
    ASSERT_TRUE (spaced.setExecutePermission (true));

    auto runner = makeRunner();
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), spaced, {}));
    ASSERT_TRUE (waitForFinish());
    EXPECT_TRUE (delivered->finished[0]);
    EXPECT_EQ (record()["args"][0].toString(), spaced.getFullPathName());

    // Straight from the finished notice, as the editor's SPLIT button allows.
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), spaced, {}));
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return delivered->finished.size() == 2; }));
    EXPECT_TRUE (delivered->finished[1]);
}

// The helper's path and the request's path reach the helper as its exact
// arguments, whatever the folders they lie in are called.
TEST_F (SplitTest, OddFolderNamesReachTheHelperWhole)
{
    const char* names[] = { "-starts with a dash", "quote's \"double\" `tick` $HOME; *?[x] back\\slash",
                            "Plug-Ins \xe2\x80\x94 \xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac", "  spaces  around  " };
    for (const char* name : names)
    {
        const auto folder = home.folder.getChildFile (juce::String (juce::CharPointer_UTF8 (name)));
        const auto odd = folder.getChildFile ("Resources/talvex-ptsl");
        ASSERT_TRUE (odd.getParentDirectory().createDirectory()) << name;
        ASSERT_TRUE (helper.copyFileTo (odd));
        ASSERT_TRUE (odd.setExecutePermission (true));
        ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);

        recordFile.deleteFile();
        delivered = std::make_shared<Delivered>();
        auto runner = makeRunner();
        ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), odd, {})) << name;
        EXPECT_EQ (runner->getRequestFile().getParentDirectory(), folder) << name;
        ASSERT_TRUE (waitForFinish()) << name;
        EXPECT_TRUE (delivered->finished[0]) << name;
        const auto rec = record();
        EXPECT_EQ (rec["args"][0].toString(), odd.getFullPathName()) << name;
        EXPECT_EQ (rec["args"][1].toString(), runner->getRequestFile().getFullPathName()) << name;
    }
    ::setenv ("TMPDIR", home.folder.getFullPathName().toRawUTF8(), 1);
}

TEST_F (SplitTest, HelperThatCannotRunReportsLaunchFailureAndKeepsRequest)
{
    const auto notRunnable = home.folder.getChildFile ("Resources/talvex-ptsl");
    ASSERT_TRUE (notRunnable.getParentDirectory().createDirectory());
    ASSERT_TRUE (notRunnable.replaceWithText ("not a program"));
    ASSERT_TRUE (notRunnable.setExecutePermission (false));

    auto runner = makeRunner();
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), notRunnable, {}));
    ASSERT_TRUE (waitForFinish());
    EXPECT_EQ (delivered->statuses, juce::StringArray ("Could not launch the split helper."));
    EXPECT_FALSE (delivered->finished[0]);
    EXPECT_TRUE (runner->getRequestFile().existsAsFile());

    // The next start replaces it; the destructor deletes what is left.
    const auto first = runner->getRequestFile();
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), notRunnable, {}));
    EXPECT_FALSE (first.exists() && first != runner->getRequestFile());
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return delivered->finished.size() == 2; }));
    const auto second = runner->getRequestFile();
    runner.reset();
    EXPECT_FALSE (second.exists());
}

TEST_F (SplitTest, DestroyingTheRunnerMidSplitKillsTheHelperAndDeletesTheRequest)
{
    useScenario ("hang-with-child");
    auto runner = makeRunner();
    ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
    const auto requestFile = runner->getRequestFile();
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return delivered->statuses.size() == 1; }));
    ASSERT_TRUE (recordFile.existsAsFile());
    const int pid = (int) record()["pid"];

    // A second split is refused while one runs, and writes nothing.
    EXPECT_FALSE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
    EXPECT_EQ (runner->getRequestFile(), requestFile);

    // The helper's time limit is a minute: closing must not wait for it.
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    runner.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 5000.0) << "the destructor waited for the helper";
    EXPECT_TRUE (processGone (pid));
    const int child = (int) record()["childPid"];
    ASSERT_GT (child, 0);
    EXPECT_TRUE (tvtest::pumpUntil ([child] { return processGone (child); }, 2000)) << "the helper's child " << child << " lives on";
    EXPECT_FALSE (requestFile.exists());

    tvtest::pumpFor (200);
    EXPECT_EQ (delivered->statuses.size(), 1);
    EXPECT_TRUE (delivered->finished.empty()) << "no callback after the runner is gone";
}

// A run that fails says so itself, whatever the run before it on the same
// runner last said: the editor leaves the last text of a failed split in its
// status line.
TEST_F (SplitTest, EachFailedRunOnOneRunnerSaysItFailed)
{
    auto runner = makeRunner();
    const juce::String failed = "Split failed: No track holds the selection  Select the clip in Pro Tools and capture again.";
    struct Case { const char* scenario; juce::String last; };
    for (const auto& c : { Case { "error", failed }, Case { "no-done", "Split stopped." },
                           Case { "error", failed }, Case { "silent", "Split stopped." } })
    {
        useScenario (c.scenario);
        const auto before = delivered->finished.size();
        ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {})) << c.scenario;
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return delivered->finished.size() == before + 1; })) << c.scenario;
        EXPECT_FALSE (delivered->finished.back()) << c.scenario;
        EXPECT_EQ (delivered->statuses[delivered->statuses.size() - 1], c.last) << c.scenario;
    }
}

// A request that cannot be written whole refuses the split: no helper runs,
// no callback comes and no request file stays. The temporary folder is a file,
// or the disk fills up while the request is written (JUCE's replaceWithText
// reports success with the file cut short).
TEST_F (SplitTest, ARequestThatCannotBeWrittenStartsNothing)
{
    const auto notAFolder = home.folder.getChildFile ("tmp-is-a-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    for (const bool diskFull : { false, true })
    {
        SCOPED_TRACE (diskFull ? "disk full" : "temporary folder is a file");
        delivered = std::make_shared<Delivered>();
        auto runner = makeRunner();
        bool started = false, running = false;
        if (diskFull)
        {
            const tvtest::FileSizeLimit full (64);   // the request holds some 300 bytes
            ASSERT_TRUE (full.active);
            started = runner->start (makeCapture (48000, 96000), twoRegions(), helper, {});
            running = runner->isThreadRunning();
        }
        else
        {
            ::setenv ("TMPDIR", notAFolder.getFullPathName().toRawUTF8(), 1);
            // JUCE asserts, as a debugging aid, when the temporary file it writes through could not be made.
            const tvtest::AllowedJuceAssertions allowed { "juce_TemporaryFile.cpp" };
            started = runner->start (makeCapture (48000, 96000), twoRegions(), helper, {});
            running = runner->isThreadRunning();
            ::setenv ("TMPDIR", home.folder.getFullPathName().toRawUTF8(), 1);
        }

        EXPECT_FALSE (started);
        EXPECT_FALSE (running);
        tvtest::pumpFor (300);
        EXPECT_FALSE (recordFile.exists()) << "the helper ran without its request";
        EXPECT_TRUE (delivered->statuses.isEmpty());
        EXPECT_TRUE (delivered->finished.empty());
        EXPECT_FALSE (runner->getRequestFile().exists()) << "a request cut short was left";
    }
}

// A helper that writes line after line faster than the message thread shows
// them (or while it is busy elsewhere) must not pile up status texts without
// bound: once enough wait, later texts replace each other, the last one is
// still shown, reading goes on (a helper that ends is seen to end) and the
// time limit holds.
TEST_F (SplitTest, ALineFloodDoesNotQueueStatusTextsWithoutBound)
{
    struct Case { const char* scenario; bool success; juce::String last; };
    for (const auto& c : { Case { "flood-lines", false, timeoutText }, Case { "many-lines", true, "Split done: 2 clips" } })
    {
        useScenario (c.scenario);
        delivered = std::make_shared<Delivered>();
        auto runner = makeRunner();
        runner->setTimeLimitsForTesting (c.success ? 60000 : 1000, 0);
        ASSERT_TRUE (runner->start (makeCapture (48000, 96000), twoRegions(), helper, {}));

        // No message is delivered while the worker runs.
        for (int i = 0; i < 1000 && runner->isThreadRunning(); ++i)
            juce::Thread::sleep (20);
        ASSERT_FALSE (runner->isThreadRunning()) << c.scenario << ": the worker waits for the message thread";

        ASSERT_TRUE (waitForFinish());
        EXPECT_EQ (delivered->finished[0], c.success) << c.scenario;
        EXPECT_LT (delivered->statuses.size(), 1000) << c.scenario << ": status texts queued without bound";
        EXPECT_EQ (delivered->statuses[0], "Splitting 1/2") << c.scenario;
        EXPECT_EQ (delivered->statuses[delivered->statuses.size() - 1], c.last) << c.scenario;
    }
}

// Once a run has deleted its request file, the name is free for the next
// request, possibly another editor's: neither a later start nor the
// destructor of the runner that used it before may delete that file.
TEST_F (SplitTest, ARunnerNeverDeletesARequestFileItNoLongerOwns)
{
    auto earlier = makeRunner();
    ASSERT_TRUE (earlier->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
    ASSERT_TRUE (waitForFinish());
    const auto name = earlier->getRequestFile();
    ASSERT_FALSE (name.exists());

    useScenario ("hang");
    auto other = makeRunner();
    SplitRunner::Options otherOptions;
    otherOptions.sourceTrack = "Other editor";
    ASSERT_TRUE (other->start (makeCapture (48000, 96000), twoRegions(), helper, otherOptions));
    ASSERT_EQ (other->getRequestFile(), name) << "the freed name is taken again";
    const auto othersRequest = name.loadFileAsString();
    ASSERT_TRUE (othersRequest.contains ("Other editor"));

    ASSERT_TRUE (earlier->start (makeCapture (48000, 96000), twoRegions(), helper, {}));
    EXPECT_EQ (name.loadFileAsString(), othersRequest) << "a new start deleted another runner's request";
    EXPECT_NE (earlier->getRequestFile(), name);

    earlier.reset();
    EXPECT_EQ (name.loadFileAsString(), othersRequest) << "the destructor deleted another runner's request";

    other.reset();
    EXPECT_FALSE (name.exists());
}

// The build places the helper where a bundle keeps it beside this test program
// (tests/Resources/talvex-ptsl for tests/editor/editor_tests), and the runner
// finds that very file.
TEST_F (SplitTest, FindHelperFindsTheHelperTheBuildPlaced)
{
    const juce::File placed (TV_PLACED_SPLIT_HELPER);
    ASSERT_TRUE (placed.existsAsFile());
    EXPECT_EQ (SplitRunner::findHelper(), placed);
}

//------------------------------------------------------------------------------
struct Answer
{
    long long in = 0, out = 0;
    juce::String session, track;
    bool onMessageThread = true;   // where the callback ran; not part of the answer
    bool operator== (const Answer& o) const { return in == o.in && out == o.out && session == o.session && track == o.track; }
};

std::ostream& operator<< (std::ostream& os, const Answer& a)
{
    return os << a.in << ", " << a.out << ", \"" << a.session << "\", \"" << a.track << "\"";
}

struct QueryCase
{
    const char* scenario;
    Answer expected;
};

class OriginQueryTest : public SplitTest, public ::testing::WithParamInterface<QueryCase>
{
protected:
    void SetUp() override
    {
        SplitTest::SetUp();
        SplitRunner::setQueryTimeLimitForTesting (4000);
    }

    void TearDown() override
    {
        SplitRunner::setQueryTimeLimitForTesting (5000);
        SplitTest::TearDown();
    }

    // Runs one query and returns every answer delivered to its callback.
    std::shared_ptr<std::vector<Answer>> query (const juce::File& helperFile, SplitRunner* owner = nullptr)
    {
        auto answers = std::make_shared<std::vector<Answer>>();
        SplitRunner::queryOrigin (helperFile, [answers] (long long in, long long out, juce::String s, juce::String t)
                                  { answers->push_back ({ in, out, s, t, juce::MessageManager::existsAndIsCurrentThread() }); },
                                  owner);
        return answers;
    }

    static void expectExactlyOne (const std::shared_ptr<std::vector<Answer>>& answers, const Answer& expected)
    {
        ASSERT_TRUE (tvtest::pumpUntil ([answers] { return ! answers->empty(); }));
        tvtest::pumpFor (50);
        ASSERT_EQ (answers->size(), 1u);
        EXPECT_EQ (answers->front(), expected);
        // The editor's callback touches its controls: it runs on the message thread only.
        EXPECT_TRUE (answers->front().onMessageThread);
    }
};

void PrintTo (const QueryCase& c, std::ostream* os) { *os << c.scenario; }

const Answer songVox { 480000, 528000, "Song", "Vox" };
const Answer none { -1, -1, {}, {} };

TEST_P (OriginQueryTest, AnswerDeliveredOnce)
{
    useScenario (GetParam().scenario);
    expectExactlyOne (query (helper), GetParam().expected);

    const auto rec = record();
    const auto* args = rec["args"].getArray();
    ASSERT_NE (args, nullptr);
    ASSERT_EQ (args->size(), 2);
    EXPECT_EQ ((*args)[1].toString(), "--selection");
    EXPECT_TRUE (processGone ((int) rec["pid"]));
}

INSTANTIATE_TEST_SUITE_P (Helper, OriginQueryTest, ::testing::Values (
    QueryCase { "select-once", songVox },
    QueryCase { "select-twice", songVox },
    QueryCase { "select-never", none },
    QueryCase { "select-no-newline", songVox },
    QueryCase { "select-no-out", { 1000, 0, "Song", "Vox" } },
    QueryCase { "select-split-utf8", { 5, 10, "Song", juce::String (juce::CharPointer_UTF8 ("V\xc3\xb6x")) } },
    QueryCase { "select-hang", songVox },
    QueryCase { "hang", none }),
    [] (const auto& p)
    {
        return juce::String (p.param.scenario).replaceCharacter ('-', '_').toStdString();
    });

TEST_F (OriginQueryTest, FloodingHelperIsBoundedByTheLimitAndEndsAtOnceOnClose)
{
    // The helper writes tens of megabytes a second; what it wrote is not
    // kept, so the answer comes at the limit and not after a parse of it all.
    useScenario ("select-flood");
    SplitRunner::setQueryTimeLimitForTesting (2000);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto answers = query (helper);
    ASSERT_TRUE (tvtest::pumpUntil ([answers] { return ! answers->empty(); }, 30000));
    const double tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (answers->front(), songVox);
    EXPECT_LT (tookMs, 3000.0) << "the answer of a 2 s query";

    // Closed after two seconds of flooding: the owner's end returns at once.
    SplitRunner::setQueryTimeLimitForTesting (60000);
    auto owner = makeRunner();
    auto flooded = query (helper, owner.get());
    tvtest::pumpFor (2000);
    const auto closing = juce::Time::getMillisecondCounterHiRes();
    owner.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - closing, 500.0);
    expectExactlyOne (flooded, songVox);
}

TEST_F (OriginQueryTest, WithoutHelperTheCallbackStillArrivesOnce)
{
    expectExactlyOne (query (juce::File()), none);
    expectExactlyOne (query (home.folder.getChildFile ("no such helper")), none);

    // A query without a callback delivers nothing, and calls nothing empty.
    SplitRunner::queryOrigin (juce::File(), {});
    tvtest::pumpFor (100);
}

TEST_F (OriginQueryTest, DestroyingTheOwnerEndsItsQueryAndKillsTheHelper)
{
    useScenario ("hang");
    SplitRunner::setQueryTimeLimitForTesting (60000);
    auto owner = makeRunner();
    auto answers = query (helper, owner.get());
    ASSERT_TRUE (waitForRecord());
    const int pid = (int) record()["pid"];

    owner.reset();   // returns only once the query has ended
    EXPECT_TRUE (processGone (pid));

    // The callback still comes exactly once; it is the callback's own
    // business to find out that its target has gone.
    expectExactlyOne (answers, none);
}

} // namespace
