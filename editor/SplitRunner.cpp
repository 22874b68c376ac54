#include "editor/SplitRunner.h"

#include "editor/HelperProcess.h"
#include "engine/TextFile.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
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
// Longest line of helper output that is kept; a real line is far shorter.
constexpr size_t maxLineBytes = 4096;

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

// JUCE's JSON parser recurses once per bracket, and the threads that read the
// helper run on the platform's default stack (512 KiB for a secondary thread
// on macOS), which a line of 4 KiB of brackets exhausts. The helper's lines
// nest a level or two: a line nested deeper than this is read as not JSON.
constexpr int maxJsonDepth = 32;

// Whether an integer written in decimal (a minus before its digits when
// negative) lies beyond what a 64-bit integer holds.
bool beyondSixtyFourBits (const std::string& integer)
{
    int64_t value = 0;
    return std::from_chars (integer.data(), integer.data() + integer.size(), value).ec == std::errc::result_out_of_range;
}

bool isNumberChar (juce::juce_wchar c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Reads a line as JSON. A line nested deeper than maxJsonDepth is read as not
// JSON. With refuseWideIntegers, so is a line holding an integer literal beyond
// 64 bits: JUCE's parser reads such a literal into a 64-bit value without
// looking at its range, so 18446744073709551617 would read as 1. A number with
// a fraction or an exponent is read as a double, which does not wrap.
juce::var parseLine (const juce::String& text, bool refuseWideIntegers = false)
{
    // Strings are skipped as the parser reads them (either quote, backslash
    // escapes), so the count never falls below the depth it reaches.
    int depth = 0;
    juce::juce_wchar quote = 0, previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); previous = *p, ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == '\\')
            {
                if ((++p).isEmpty())
                    break;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxJsonDepth)
                return {};
        }
        else if (c == ']' || c == '}')
        {
            depth = std::max (0, depth - 1);
        }
        else if (refuseWideIntegers && c >= '0' && c <= '9')
        {
            // p moves to the last character the literal takes.
            std::string integer (previous == '-' ? "-" : "");
            auto next = p;
            for (; ! next.isEmpty() && *next >= '0' && *next <= '9'; p = next++)
                integer += (char) *next;
            const bool fraction = ! next.isEmpty() && (*next == '.' || *next == 'e' || *next == 'E');
            if (! fraction && beyondSixtyFourBits (integer))
                return {};
            // The rest of the number (fraction, exponent) is no integer of its own.
            for (; ! next.isEmpty() && isNumberChar (*next); p = next++)
            {
            }
        }
    }
    return juce::JSON::parse (text);
}

// A position given as text counts as its number; text holding an integer
// beyond 64 bits has none.
bool positionBeyondSixtyFourBits (const juce::var& v)
{
    if (! v.isString())
        return v.isDouble() && ! (std::abs ((double) v) < 9.2e18);   // 1e400 reads as infinity
    const auto text = v.toString().trim();
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
    return digits.isNotEmpty() && digits.containsOnly ("0123456789") && beyondSixtyFourBits (text.toStdString());
}

// Splits the helper's output into lines at line feeds. Only the bytes that
// arrive are searched, and a line keeps at most maxLineBytes: what a line
// brings beyond that is dropped, so a helper that never ends a line costs
// neither memory nor time.
class LineBuffer
{
public:
    template <typename OnLine>
    void add (const char* data, size_t size, OnLine&& onLine)
    {
        while (size > 0)
        {
            const auto* lf = static_cast<const char*> (std::memchr (data, '\n', size));
            const size_t piece = lf != nullptr ? (size_t) (lf - data) : size;
            pending.append (data, std::min (piece, maxLineBytes - std::min (pending.size(), maxLineBytes)));

            if (lf == nullptr)
                return;

            onLine (pending);
            pending.clear();
            data += piece + 1;
            size -= piece + 1;
        }
    }

    // The text after the last line feed.
    const std::string& rest() const noexcept { return pending; }

private:
    std::string pending;
};

// A value shown as text: anything but an object or an array.
bool isShownText (const juce::var& v)
{
    return ! (v.isObject() || v.isArray() || v.isMethod() || v.isBinaryData());
}

// A count: an integer from 0 to the largest 32-bit integer.
bool isCount (const juce::var& v)
{
    if (! (v.isInt() || v.isInt64()))
        return false;
    const auto n = (juce::int64) v;
    return n >= 0 && n <= std::numeric_limits<int32_t>::max();
}

// One message of the helper: the key that decides it (the first of them that
// a line has) and the keys its status text reads, as texts or as counts.
struct Message
{
    const char* key;
    const char* texts[2];    // unused places are null
    const char* counts[2];
};

const Message messages[] = {
    { "error", { "error", "hint" }, {} },
    { "done", {}, { "regions" } },
    { "step", {}, { "step", "total" } },
    { "session", { "session" }, { "regions" } },
    { "sourceTrack", { "sourceTrack" }, {} },
};

// Whether every key that the message reads holds a value of its kind; a
// missing key is allowed (it reads as empty text or 0). Keys the message does
// not read are not looked at.
bool wellFormed (const juce::DynamicObject& obj, const Message& message)
{
    for (const char* key : message.texts)
        if (key != nullptr && obj.hasProperty (key) && ! isShownText (obj.getProperty (key)))
            return false;

    for (const char* key : message.counts)
        if (key != nullptr && obj.hasProperty (key) && ! isCount (obj.getProperty (key)))
            return false;

    return true;
}
} // namespace

juce::String SplitRunner::shownText (const juce::String& text)
{
    if (text.length() <= maxShownLength)
        return text;
    return text.substring (0, maxShownLength - 3).trimEnd() + "...";
}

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
        SplitRunner::OriginAnswer answer;

        // Lines are parsed as they arrive, each decoded whole (a character
        // written in two pieces arrives whole); only the last answer is kept.
        const auto takeLine = [&answer] (const std::string& bytes) { SplitRunner::readOriginLine (bytes, answer); };

        if (helper.existsAsFile())
        {
            HelperProcess process;

            if (process.start ({ helper.getFullPathName(), "--selection" }))
            {
                const auto deadline = Clock::now() + std::chrono::milliseconds (queryLimitMs.load());
                LineBuffer lines;
                char buffer[readSize];

                // The limit holds however much the helper writes.
                while (Clock::now() < deadline && ! threadShouldExit())
                {
                    const int n = process.read (buffer, readSize);

                    if (n > 0)
                    {
                        lines.add (buffer, (size_t) n, takeLine);
                        continue;
                    }

                    if (! process.isRunning())
                    {
                        // It ended: take what it wrote just before, up to the limit.
                        int m;
                        while (Clock::now() < deadline && ! threadShouldExit() && (m = process.read (buffer, readSize)) > 0)
                            lines.add (buffer, (size_t) m, takeLine);
                        break;
                    }

                    process.waitForOutput (queryPollMs);
                }

                if (process.isRunning())
                {
                    process.kill();
                    process.waitForExit (1000);
                }

                // A last line without a line feed counts too.
                if (! lines.rest().empty())
                    takeLine (lines.rest());
            }
        }

        juce::MessageManager::callAsync ([cb = std::move (callback), answer]
                                         {
                                             if (cb)
                                                 cb (answer.in, answer.out, answer.session, answer.track);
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

    deleteOwnRequestFile();

    masterReference.clear();
}

void SplitRunner::deleteOwnRequestFile()
{
    if (ownsRequestFile)
        requestFile.deleteFile();

    ownsRequestFile = false;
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

    deleteOwnRequestFile();

    requestFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("talvex_split_request", ".json", true);

    // A request that a full disk cut short is never handed to the helper.
    const bool written = replaceWithWholeText (requestFile, juce::JSON::toString (requestVar, false, 15));
    if (! written)
        requestFile.deleteFile();
    ownsRequestFile = written;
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
void SplitRunner::post (const juce::String& fullText, bool failure)
{
    lastPostSaysFailure = failure;
    ++statusesQueued;
    const bool posted = juce::MessageManager::callAsync ([self = juce::WeakReference<SplitRunner> (this), text = shownText (fullText)]
                                                         {
                                                             if (auto* runner = self.get())
                                                             {
                                                                 --runner->statusesQueued;
                                                                 if (runner->onStatus)
                                                                     runner->onStatus (text);
                                                             }
                                                         });
    if (! posted)
        --statusesQueued;
}

void SplitRunner::show (const juce::String& text, bool failure)
{
    if (statusesQueued.load() < maxQueuedStatuses)
    {
        holding = false;   // the held text would be replaced at once anyway
        post (text, failure);
        return;
    }

    holding = true;
    heldText = text;
    heldFailure = failure;
    lastPostSaysFailure = failure;
}

void SplitRunner::flushHeldStatus()
{
    if (holding)
    {
        holding = false;
        post (heldText, heldFailure);
    }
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

SplitRunner::ProgressLine SplitRunner::readProgressLine (const std::string& bytes, bool dryRun)
{
    const auto line = decodeUtf8 (bytes.data(), bytes.size()).trim();
    if (line.isEmpty())
        return {};

    const auto parsed = parseLine (line);
    auto* obj = asObject (parsed);

    if (obj == nullptr)
        return { line };

    // The first message key the line has decides; the keys of the messages
    // below it are ignored.
    const auto* message = std::find_if (std::begin (messages), std::end (messages),
                                        [obj] (const Message& m) { return obj->hasProperty (m.key); });
    if (message == std::end (messages))
        return {};

    // A message whose values are not of their kind (an object or array for a
    // text, a count that is no integer in range) is malformed: nothing of it
    // is shown and it counts for nothing.
    if (! wellFormed (*obj, *message))
        return {};

    auto text = [obj] (const char* key) { return obj->getProperty (key).toString(); };

    const juce::String key = message->key;
    if (key == "error")
    {
        auto failed = "Split failed: " + text ("error");
        if (obj->hasProperty ("hint"))
            failed << "  " << text ("hint");
        return { failed, true };
    }
    if (key == "done")
        return { "Split done: " + text ("regions") + " clips" + (dryRun ? " (dry run)" : ""), false, true };
    if (key == "step")
        return { "Splitting " + text ("step") + "/" + juce::String ((int) obj->getProperty ("total")) };
    if (key == "session")
        return { "Pro Tools: " + text ("session") + separator + text ("regions") + " regions to split" };
    return { "Moving clips from " + text ("sourceTrack") + " to their own tracks" };
}

bool SplitRunner::readOriginLine (const std::string& bytes, OriginAnswer& answer)
{
    // A number beyond the 64-bit range has no position to convert to: such a
    // line is no answer. An integer literal beyond it never reaches JUCE's
    // parser, which would wrap it into a position that looks valid.
    const auto parsed = parseLine (decodeUtf8 (bytes.data(), bytes.size()).trim(), true);
    auto* obj = asObject (parsed);

    if (obj == nullptr || ! obj->hasProperty ("in"))
        return false;

    const auto in = obj->getProperty ("in"), out = obj->getProperty ("out");
    for (const auto& v : { in, out })
        if (positionBeyondSixtyFourBits (v))
            return false;

    answer.in = (juce::int64) in;
    answer.out = (juce::int64) out;
    answer.session = shownText (obj->getProperty ("session").toString());
    answer.track = shownText (obj->getProperty ("track").toString());
    return true;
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

    lastPostSaysFailure = false;

    if (! process.start (args))
    {
        post ("Could not launch the split helper.", true);
        postFinished (false);
        return;   // the request file stays
    }

    // A monotonic clock: the 32-bit millisecond counter wraps every 49.7 days.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    bool done = false, timedOut = false;
    LineBuffer lines;
    char buffer[readSize];

    const auto takeLine = [&] (const std::string& bytes)
    {
        const auto said = readProgressLine (bytes, options.dryRun);
        done = done || said.done;
        if (said.text.isNotEmpty())
            show (said.text, said.failure);
    };

    while (! threadShouldExit())
    {
        if (statusesQueued.load() < maxQueuedStatuses)
            flushHeldStatus();

        const int n = process.read (buffer, readSize);

        if (n > 0)
            lines.add (buffer, (size_t) n, takeLine);

        if (n <= 0 && ! process.isRunning())
        {
            // It has ended: what it wrote just before ending is still in the
            // pipe and counts (its "done" line may be among it). Up to the
            // limit, and not past a close.
            int m;
            while (Clock::now() <= deadline && ! threadShouldExit() && (m = process.read (buffer, readSize)) > 0)
                lines.add (buffer, (size_t) m, takeLine);
            break;
        }

        // The limit holds whether or not the helper keeps writing.
        if (Clock::now() > deadline)
        {
            process.kill();
            timedOut = true;
            flushHeldStatus();
            post ("Split timed out: Pro Tools did not answer. Close any dialog in Pro Tools and try again "
                  "(use Undo for the steps already applied).", true);
            break;
        }

        if (n <= 0)
            process.waitForOutput (splitPollMs);
    }

    if (threadShouldExit())
        process.kill();

    flushHeldStatus();
    process.waitForExit (threadShouldExit() ? 100 : 2000);

    // A helper that timed out, was killed or crashed has not succeeded, even
    // after a "done" line. When its exit status cannot be read (the host
    // ignores SIGCHLD or reaps children itself), its own "done" line decides.
    const bool exitedWell = process.exitStatusKnown() ? (process.exitedNormally() && process.exitCode() == 0)
                                                      : ! process.isRunning();
    const bool success = done && ! timedOut && exitedWell;

    // Every end that is not a success says so, unless the helper's last word
    // already was a failure.
    if (! success && ! lastPostSaysFailure && ! threadShouldExit())
        post (stoppedText);

    deleteOwnRequestFile();
    postFinished (success);
}

} // namespace tv
