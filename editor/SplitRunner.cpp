#include "editor/SplitRunner.h"

#include "editor/HelperProcess.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace tv
{

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int readSize = 512;
constexpr int splitPollMs = 30;
constexpr int queryPollMs = 20;

std::atomic<int> queryLimitMs { 5000 };

const juce::String separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));

// Decodes UTF-8 bytes; a byte that does not belong to a well-formed sequence
// becomes U+FFFD instead of tripping JUCE's decoder.
juce::String decodeUtf8 (const char* data, size_t size)
{
    const auto* b = reinterpret_cast<const unsigned char*> (data);
    std::string clean;
    clean.reserve (size);

    for (size_t i = 0; i < size;)
    {
        const unsigned c = b[i];
        size_t len = 0;
        unsigned lo = 0x80, hi = 0xbf;   // allowed range of the second byte

        if (c < 0x80)                   len = 1;
        else if (c >= 0xc2 && c <= 0xdf) len = 2;
        else if (c == 0xe0)            { len = 3; lo = 0xa0; }
        else if (c == 0xed)            { len = 3; hi = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef) len = 3;
        else if (c == 0xf0)            { len = 4; lo = 0x90; }
        else if (c == 0xf4)            { len = 4; hi = 0x8f; }
        else if (c >= 0xf1 && c <= 0xf3) len = 4;

        bool ok = len > 0 && i + len <= size;
        for (size_t k = 1; ok && k < len; ++k)
        {
            const unsigned n = b[i + k];
            ok = k == 1 ? (n >= lo && n <= hi) : (n >= 0x80 && n <= 0xbf);
        }

        if (ok)
        {
            clean.append (data + i, len);
            i += len;
        }
        else
        {
            clean.append ("\xef\xbf\xbd");
            ++i;
        }
    }

    return juce::String::fromUTF8 (clean.data(), (int) clean.size());
}

// The object a line holds, or null when it is not a JSON object (free text,
// a number, an array, broken JSON).
juce::DynamicObject* asObject (const juce::var& v)
{
    return v.getDynamicObject();
}
} // namespace

//==============================================================================
// Selection-origin queries run on threads of their own. A group owns them so
// that none outlives what it posts to or keeps a helper running after its
// owner is gone: destroying the group ends every query (killing its helper)
// and joins its thread.

class OriginQuery final : public juce::Thread
{
public:
    OriginQuery (juce::File helperFile, SplitRunner::OriginCallback cb)
        : juce::Thread ("TALVERO origin query"), helper (std::move (helperFile)), callback (std::move (cb)) {}

    ~OriginQuery() override
    {
        signalThreadShouldExit();
        waitForThreadToExit (-1);
        (void) ended.load (std::memory_order_acquire);
    }

    void run() override
    {
        ask();
        ended.store (true, std::memory_order_release);
    }

private:
    void ask()
    {
        long long in = -1, out = -1;
        juce::String session, track;
        std::string bytes;

        if (helper.existsAsFile())
        {
            HelperProcess process;

            if (process.start ({ helper.getFullPathName(), "--selection" }))
            {
                const auto deadline = Clock::now() + std::chrono::milliseconds (queryLimitMs.load());
                char buffer[readSize];

                while (Clock::now() < deadline && ! threadShouldExit())
                {
                    const int n = process.read (buffer, readSize);

                    if (n > 0)
                    {
                        bytes.append (buffer, (size_t) n);
                        continue;
                    }

                    if (! process.isRunning())
                    {
                        // It ended: take what it wrote just before.
                        int m;
                        while ((m = process.read (buffer, readSize)) > 0)
                            bytes.append (buffer, (size_t) m);
                        break;
                    }

                    process.waitForOutput (queryPollMs);
                }

                if (process.isRunning())
                {
                    process.kill();
                    process.waitForExit (1000);
                }
            }
        }

        // The whole output is decoded at once, so a character written in two
        // pieces arrives whole; a last line without a line feed counts too.
        for (auto& raw : juce::StringArray::fromLines (decodeUtf8 (bytes.data(), bytes.size())))
        {
            const auto parsed = juce::JSON::parse (raw.trim());
            auto* obj = asObject (parsed);

            if (obj == nullptr || ! obj->hasProperty ("in"))
                continue;

            in = (juce::int64) obj->getProperty ("in");
            out = (juce::int64) obj->getProperty ("out");
            session = obj->getProperty ("session").toString();
            track = obj->getProperty ("track").toString();
        }

        juce::MessageManager::callAsync ([cb = std::move (callback), in, out, session, track]
                                         {
                                             if (cb)
                                                 cb (in, out, session, track);
                                         });
    }

    const juce::File helper;
    SplitRunner::OriginCallback callback;
    std::atomic<bool> ended { false };   // see SplitRunner::workerDone
};

class SplitRunner::QueryGroup
{
public:
    ~QueryGroup() { endAll(); }

    void add (juce::File helper, OriginCallback callback)
    {
        std::lock_guard<std::mutex> lock (mutex);

        // Threads of earlier queries that have ended are released here.
        jobs.erase (std::remove_if (jobs.begin(), jobs.end(),
                                    [] (const std::unique_ptr<OriginQuery>& j) { return ! j->isThreadRunning(); }),
                    jobs.end());

        jobs.push_back (std::make_unique<OriginQuery> (std::move (helper), std::move (callback)));
        jobs.back()->startThread();
    }

    // Asks every query to end, then joins them: each notices within one poll,
    // kills its helper and posts what it has.
    void endAll()
    {
        std::vector<std::unique_ptr<OriginQuery>> ending;
        {
            std::lock_guard<std::mutex> lock (mutex);
            ending.swap (jobs);
        }

        for (auto& j : ending)
            j->signalThreadShouldExit();

        ending.clear();
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<OriginQuery>> jobs;
};

namespace
{
// Queries without an owner; ended when JUCE shuts down, before the message
// manager they post to goes away.
struct UnownedQueries final : juce::DeletedAtShutdown
{
    ~UnownedQueries() override
    {
        group.endAll();
        clearSingletonInstance();
    }

    SplitRunner::QueryGroup group;

    JUCE_DECLARE_SINGLETON (UnownedQueries, false)
};

JUCE_IMPLEMENT_SINGLETON (UnownedQueries)
} // namespace

void SplitRunner::queryOrigin (const juce::File& helper, OriginCallback callback, SplitRunner* owner)
{
    auto& group = owner != nullptr ? *owner->queries : UnownedQueries::getInstance()->group;
    group.add (helper, std::move (callback));
}

void SplitRunner::setQueryTimeLimitForTesting (int ms)
{
    queryLimitMs = ms;
}

//==============================================================================
SplitRunner::SplitRunner()
    : juce::Thread ("TALVERO split"),
      queries (std::make_unique<QueryGroup>())
{
}

SplitRunner::~SplitRunner()
{
    queries->endAll();

    // Only the worker touches the helper: it sees the request within one poll,
    // kills the helper and returns. Every step it takes after the request is
    // bounded, so waiting for it cannot hang, and a thread is never killed.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    (void) workerDone.load (std::memory_order_acquire);

    if (requestFile != juce::File())
        requestFile.deleteFile();

    masterReference.clear();
}

juce::File SplitRunner::findHelper()
{
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                          .getParentDirectory().getParentDirectory()
                          .getChildFile ("Resources").getChildFile ("talvex-ptsl");
    return file.existsAsFile() ? file : juce::File();
}

void SplitRunner::setTimeLimitsForTesting (int baseMs, int perRegionMs)
{
    baseLimitMs = baseMs;
    perRegionLimitMs = perRegionMs;
}

bool SplitRunner::start (std::shared_ptr<const CapturedAudio> capture,
                         std::shared_ptr<const Segmentation> segmentation,
                         const juce::File& helperFile, Options newOptions)
{
    // A worker that has posted its finished notice is only returning; a split
    // started right after that notice must not be refused.
    if (isThreadRunning() && ! workerDone.load (std::memory_order_acquire))
        return false;

    waitForThreadToExit (-1);
    (void) workerDone.load (std::memory_order_acquire);

    if (capture == nullptr || segmentation == nullptr || ! helperFile.existsAsFile())
        return false;

    options = std::move (newOptions);

    const double rate = capture->sampleRate;
    juce::Array<juce::var> regions;

    for (const auto& seg : segmentation->segments)
    {
        if ((seg.label == Label::ESS && options.splitEss) || (seg.label == Label::BREATH && options.splitBreath))
        {
            auto* region = new juce::DynamicObject();
            region->setProperty ("start", (double) seg.start / rate);
            region->setProperty ("end", (double) seg.end / rate);
            region->setProperty ("label", labelName (seg.label));
            regions.add (juce::var (region));
        }
    }

    auto* request = new juce::DynamicObject();
    juce::var requestVar (request);
    request->setProperty ("sampleRate", rate);
    request->setProperty ("captureSamples", (juce::int64) capture->audio.getNumSamples());
    request->setProperty ("rename", options.rename);
    request->setProperty ("mode", options.toTracks ? "tracks" : "same");
    if (options.offsetSamples >= 0)
        request->setProperty ("offsetSamples", options.offsetSamples);
    if (options.sourceTrack.isNotEmpty())
        request->setProperty ("sourceTrack", options.sourceTrack);
    request->setProperty ("regions", regions);

    if (requestFile != juce::File())
        requestFile.deleteFile();

    requestFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("talvex_split_request", ".json", true);

    const bool written = requestFile.replaceWithText (juce::JSON::toString (requestVar, false, 15),
                                                      false, false, "\r\n");
    if (written)
    {
        timeoutMs = (juce::int64) baseLimitMs + (juce::int64) perRegionLimitMs * regions.size();
        helper = helperFile;
        workerDone = false;

        // Without a worker no finished notice would ever come.
        if (! startThread())
            return false;
    }

    return written;
}

//==============================================================================
void SplitRunner::post (const juce::String& text)
{
    juce::MessageManager::callAsync ([self = juce::WeakReference<SplitRunner> (this), text]
                                     {
                                         if (auto* runner = self.get())
                                             if (runner->onStatus)
                                                 runner->onStatus (text);
                                     });
}

void SplitRunner::postFinished (bool success)
{
    juce::MessageManager::callAsync ([self = juce::WeakReference<SplitRunner> (this), success]
                                     {
                                         if (auto* runner = self.get())
                                             if (runner->onFinished)
                                                 runner->onFinished (success);
                                     });
}

void SplitRunner::handleLine (const juce::String& line, bool& done)
{
    const auto parsed = juce::JSON::parse (line);
    auto* obj = asObject (parsed);

    if (obj == nullptr)
    {
        post (line);
        return;
    }

    auto text = [obj] (const char* key) { return obj->getProperty (key).toString(); };

    if (obj->hasProperty ("error"))
    {
        auto message = "Split failed: " + text ("error");
        if (obj->hasProperty ("hint"))
            message << "  " << text ("hint");
        post (message);
    }
    else if (obj->hasProperty ("done"))
    {
        done = true;
        post ("Split done: " + text ("regions") + " clips" + (options.dryRun ? " (dry run)" : ""));
    }
    else if (obj->hasProperty ("step"))
    {
        post ("Splitting " + text ("step") + "/" + juce::String ((int) obj->getProperty ("total")));
    }
    else if (obj->hasProperty ("session"))
    {
        post ("Pro Tools: " + text ("session") + separator + text ("regions") + " regions to split");
    }
    else if (obj->hasProperty ("sourceTrack"))
    {
        post ("Moving clips from " + text ("sourceTrack") + " to their own tracks");
    }
}

void SplitRunner::run()
{
    runHelper();
    workerDone.store (true, std::memory_order_release);
}

void SplitRunner::runHelper()
{
    // The weak-reference master is created here, on the worker, before any
    // post copies it; the destructor clears it only after this thread ended.
    const juce::WeakReference<SplitRunner> self (this);
    juce::ignoreUnused (self);

    juce::StringArray args { helper.getFullPathName(), requestFile.getFullPathName() };
    if (options.dryRun)
        args.add ("--dry-run");

    HelperProcess process;

    if (! process.start (args))
    {
        post ("Could not launch the split helper.");
        postFinished (false);
        return;   // the request file stays
    }

    // A monotonic clock: the 32-bit millisecond counter wraps every 49.7 days.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    bool done = false, timedOut = false;
    std::string pending;   // bytes of an unfinished line
    char buffer[readSize];

    // Handles every complete line in pending; each is decoded whole, so a
    // character cut between two reads is never mangled.
    auto takeLines = [&]
    {
        size_t lf;
        while ((lf = pending.find ('\n')) != std::string::npos)
        {
            const auto line = decodeUtf8 (pending.data(), lf).trim();
            pending.erase (0, lf + 1);

            if (line.isNotEmpty())
                handleLine (line, done);
        }
    };

    while (! threadShouldExit())
    {
        const int n = process.read (buffer, readSize);

        if (n > 0)
        {
            pending.append (buffer, (size_t) n);
            takeLines();
            continue;
        }

        if (! process.isRunning())
        {
            // It has ended: what it wrote just before ending is still in the
            // pipe and counts (its "done" line may be among it).
            int m;
            while ((m = process.read (buffer, readSize)) > 0)
            {
                pending.append (buffer, (size_t) m);
                takeLines();
            }
            break;
        }

        if (Clock::now() > deadline)
        {
            process.kill();
            timedOut = true;
            post ("Split timed out: Pro Tools did not answer. Close any dialog in Pro Tools and try again "
                  "(use Undo for the steps already applied).");
            break;
        }

        process.waitForOutput (splitPollMs);
    }

    if (threadShouldExit())
        process.kill();

    process.waitForExit (threadShouldExit() ? 100 : 2000);

    // A helper that timed out, was killed or crashed has not succeeded, even
    // after a "done" line.
    const bool success = done && ! timedOut && process.exitedNormally() && process.exitCode() == 0;

    requestFile.deleteFile();
    postFinished (success);
}

} // namespace tv
