#pragma once

// SPLIT: hands the ESS and BREATH regions of the current capture to the split
// helper program (talvex-ptsl), which cuts the clip inside Pro Tools, and
// follows its progress. Also asks the same helper where the captured selection
// lies in the Pro Tools timeline.
//
// The request is a JSON file in the temporary folder; the helper is run with
// its path and reports progress as lines on its standard output. Status texts
// and the final result reach the owner on the message thread through onStatus
// and onFinished, and never once the runner is gone.

#include "engine/Session.h"
#include "engine/Types.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tv
{

class HelperProcess;

class SplitRunner : private juce::Thread
{
public:
    struct Options
    {
        bool splitEss = true;          // send the ESS regions
        bool splitBreath = true;       // send the BREATH regions
        bool rename = true;            // request key "rename"
        bool toTracks = false;         // "mode": "tracks" instead of "same"
        bool dryRun = false;           // run the helper with "--dry-run"
        juce::int64 offsetSamples = -1;   // timeline position of capture sample 0; -1 when unknown
        juce::String sourceTrack;      // the capture's Pro Tools track; empty when unknown
    };

    // Answer of the selection-origin query: timeline start and end of the
    // selection in samples, session and track name; -1, -1 and two empty
    // texts when there is no answer.
    using OriginCallback = std::function<void (long long in, long long out, juce::String session, juce::String track)>;

    SplitRunner();

    // Stops a running split: the worker kills the helper and ends; the request
    // file is deleted. Texts and notices still queued find no runner.
    ~SplitRunner() override;

    // Each status text, on the message thread.
    std::function<void (const juce::String&)> onStatus;
    // The end of a started split with its success flag, exactly once per
    // started worker and after all of its status texts, on the message thread.
    std::function<void (bool)> onFinished;

    // The helper "talvex-ptsl" in the folder "Resources" two levels above the
    // running binary (inside a plug-in bundle: Contents/Resources), or
    // juce::File() when it is not there.
    static juce::File findHelper();

    // Writes the request for the capture and its segmentation and starts the
    // worker. False, with nothing started, while a split runs, without a
    // capture or segmentation, without the helper file, or when the request
    // file cannot be written.
    bool start (std::shared_ptr<const CapturedAudio> capture,
                std::shared_ptr<const Segmentation> segmentation,
                const juce::File& helper, Options options);

    // The same with the session's current capture and its segmentation.
    bool start (const Session& session, const juce::File& helperFile, Options splitOptions)
    {
        auto published = session.snapshot();
        return start (std::move (published.capture), std::move (published.segmentation), helperFile, std::move (splitOptions));
    }

    // Whether a worker still runs.
    using juce::Thread::isThreadRunning;

    // The request file of the last start that wrote one (it may be deleted).
    juce::File getRequestFile() const      { return requestFile; }
    // The time limit of the current or last split in milliseconds.
    juce::int64 getTimeoutMs() const       { return timeoutMs; }

    // Asks the helper (run with "--selection") where the captured selection
    // lies. Returns at once; callback is called exactly once on the message
    // thread, with -1, -1, "", "" when there is no answer within five seconds.
    // With an owner, the query is ended (its helper killed) when that runner is
    // destroyed; every query is ended before JUCE shuts down. The callback
    // must itself check that what it updates still exists.
    static void queryOrigin (const juce::File& helper, OriginCallback callback, SplitRunner* owner = nullptr);

    // What one line of the helper's split output (its bytes, without the line
    // feed) says: the status text to show (empty when the line shows nothing),
    // whether that text reports a failure, and whether the line reports the
    // split done.
    struct ProgressLine
    {
        juce::String text;
        bool failure = false;
        bool done = false;
    };
    static ProgressLine readProgressLine (const std::string& bytes, bool dryRun);

    // One answer of the selection-origin query.
    struct OriginAnswer
    {
        long long in = -1, out = -1;
        juce::String session, track;
    };
    // Reads one line of the helper's output to the query (its bytes, without
    // the line feed). True, with answer replaced, when the line is an answer.
    static bool readOriginLine (const std::string& bytes, OriginAnswer& answer);

    // Shown when a split ends without success and the helper's last word was
    // not a failure of its own (it stopped, crashed or was killed, or printed
    // nothing).
    static constexpr const char* stoppedText = "Split stopped.";

    // Texts that come from the helper are cut to this many characters before
    // they are shown.
    static constexpr int maxShownLength = 300;
    static juce::String shownText (const juce::String& text);

    // Test knobs: shorter time limits than the real 60 s + 5 s per region and 5 s.
    void setTimeLimitsForTesting (int baseMs, int perRegionMs);
    static void setQueryTimeLimitForTesting (int ms);

    class QueryGroup;

private:
    void run() override;
    void runHelper();
    // failure: the text says why the split failed.
    void post (const juce::String& text, bool failure = false);
    // Worker: shows a status text. While maxQueuedStatuses texts are posted
    // and not yet delivered (a helper writes lines faster than the message
    // thread shows them), the text is held instead, replacing the one held
    // before, and posted once there is room again or the run ends: the queue
    // stays bounded, reading goes on, and the last text is always shown.
    void show (const juce::String& text, bool failure);
    void flushHeldStatus();
    void postFinished (bool success);
    // Deletes the request file while it is still this runner's own.
    void deleteOwnRequestFile();

    juce::File helper;
    juce::File requestFile;
    // Whether requestFile still holds this runner's request: set when start
    // writes it, cleared once the worker has deleted it. After that the name
    // may belong to another editor's request and is never deleted from here.
    // The worker clears it; the message thread reads it only after a join.
    bool ownsRequestFile = false;
    Options options;
    juce::int64 timeoutMs = 60000;
    int baseLimitMs = 60000;
    int perRegionLimitMs = 5000;
    // Set by the worker as its very last act, after its finished notice.
    // juce::Thread's own waits poll a flag inside JUCE that ThreadSanitizer
    // cannot see (JUCE is built without it); acquiring this after each join
    // makes the hand-over of the worker's data visible to it too.
    std::atomic<bool> workerDone { false };
    // Worker only: whether the last status it posted was a failure text.
    bool lastPostSaysFailure = false;
    // Status texts posted and not yet delivered (the worker adds, the
    // message thread takes away).
    static constexpr int maxQueuedStatuses = 64;
    std::atomic<int> statusesQueued { 0 };
    // Worker only: the status text held back while the queue is full.
    juce::String heldText;
    bool heldFailure = false;
    bool holding = false;
    std::unique_ptr<QueryGroup> queries;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SplitRunner)
    JUCE_DECLARE_NON_COPYABLE (SplitRunner)
};

} // namespace tv
