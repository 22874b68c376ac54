// A day in the plug-in, shortened: one effect instance driven through many
// repeats of each user action (captures, teaching, settings edits, saved-state
// round trips, renders and previews, editors opened and closed, splits with
// the stand-in helper, label exports). After each action's repeats it prints
// what the process holds against what it held after the first few repeats:
// heap in use, open files, threads, child processes and entries in the
// temporary folder. An action that leaks shows a figure that grows with its
// repeats; the saved-state round trips also print whether the chunks stay the
// same size and restore to what was saved.
//
//   long_session_bench [repeats] [--only ACTION]     (default 200 per action)
//
// Editor windows are opened only on an X display: run it under Xvfb
// (Xvfb :N -noreset & DISPLAY=:N long_session_bench).

#include "bench/BenchArguments.h"
#include "editor/MainView.h"
#include "engine/LabelExport.h"
#include "plugin/TV_Describe.h"
#include "plugin/TV_Parameters.h"
#include "plugin/TV_SessionAccess.h"
#include "testhost/EffectInstance.h"
#include "testhost/RecordingCollection.h"
#include "testhost/X11Host.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Every block from malloc and its kin (operator new included) is counted while
// it lives, so that a growth of a few bytes per repeat shows: malloc's own
// figures move with its caches and with the arenas of threads that come and go.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

namespace
{
std::atomic<int64_t> liveBytes { 0 };

void* counted (void* p) noexcept
{
    if (p != nullptr)
        liveBytes.fetch_add ((int64_t) malloc_usable_size (p), std::memory_order_relaxed);
    return p;
}

void uncount (void* p) noexcept
{
    if (p != nullptr)
        liveBytes.fetch_sub ((int64_t) malloc_usable_size (p), std::memory_order_relaxed);
}
} // namespace

extern "C"
{
void* malloc (size_t size)                  { return counted (__libc_malloc (size)); }
void* calloc (size_t n, size_t size)        { return counted (__libc_calloc (n, size)); }
void free (void* p)                         { uncount (p); __libc_free (p); }
void* memalign (size_t a, size_t size)      { return counted (__libc_memalign (a, size)); }
void* aligned_alloc (size_t a, size_t size) { return counted (__libc_memalign (a, size)); }

void* realloc (void* p, size_t size)
{
    const auto before = p != nullptr ? (int64_t) malloc_usable_size (p) : 0;
    void* q = __libc_realloc (p, size);
    if (q != nullptr || size == 0)
        liveBytes.fetch_sub (before, std::memory_order_relaxed);
    return counted (q);
}

int posix_memalign (void** out, size_t a, size_t size)
{
    void* p = __libc_memalign (a, size);
    if (p == nullptr)
        return ENOMEM;
    *out = counted (p);
    return 0;
}
}

namespace
{
using tv::testhost::AudioRef;
using tv::testhost::Component;
using tv::testhost::EffectInstance;
using tv::testhost::SavedChunk;

// What the process holds at one moment.
struct Holdings
{
    double heapKiB = 0;   // allocated and not freed
    int files = 0;        // open file descriptors
    int threads = 0;
    int children = 0;     // child processes, zombies included
    int tempEntries = 0;  // files and folders in the temporary folder

    static int countEntries (const char* folder)
    {
        return juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
             + juce::File (folder).getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
    }

    static int countChildren()
    {
        int n = 0;
        const auto self = (int) getpid();
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
            // pid (name) state ppid ...: the name may hold spaces, so read after its last ')'.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);
            if (fields.size() > 2 && fields[2].getIntValue() == self)
                ++n;
        }
        return n;
    }

    static Holdings now (const juce::File& temp)
    {
        Holdings h;
        h.heapKiB = (double) liveBytes.load() / 1024.0;
        h.files = countEntries ("/proc/self/fd");
        h.threads = countEntries ("/proc/self/task");
        h.children = countChildren();
        h.tempEntries = temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
        return h;
    }
};

void pump (int ms = 5)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool pumpUntil (const std::function<bool()>& done, int limitMs = 30000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + limitMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < until)
        pump (10);
    return done();
}

// A take in memory: vowels, hiss bursts and soft breaths over a quiet floor.
std::vector<float> makeTake (double rate, double seconds)
{
    const auto n = (size_t) std::llround (seconds * rate);
    std::vector<float> take (n);
    juce::Random random (7);
    float breath = 0.0f, last = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double phase = std::fmod (t, 1.2);
        float v = 0.0f;
        if (phase < 0.40 || (phase >= 0.55 && phase < 0.95))
            for (int h = 1; h <= 6; ++h)
                v += (float) (0.15 / h * std::sin (2.0 * M_PI * 150.0 * h * t));
        const float white = random.nextFloat() * 2.0f - 1.0f;
        if (phase >= 0.40 && phase < 0.55)
            v += 0.25f * (white - last);
        if (phase >= 0.95)
        {
            breath += 0.05f * (white - breath);
            v += 0.6f * breath;
        }
        last = white;
        take[i] = v + 0.0005f * white;
    }
    return take;
}

class Drive
{
public:
    Drive (const juce::File& tempFolder, int repeatCount, juce::String onlyActions)
        : temp (tempFolder), repeats (repeatCount), only (std::move (onlyActions)) {}

    // Runs the action `repeats` times; prints the holdings after a tenth of the
    // repeats (the warm-up: caches, pools and first-use allocations) and at the end.
    void run (const char* name, const std::function<void (int)>& action)
    {
        if (! wants (name))
            return;
        const int warmUp = std::max (1, repeats / 10);
        for (int i = 0; i < warmUp; ++i)
            action (i);
        settle();
        const auto before = Holdings::now (temp);
        for (int i = warmUp; i < repeats; ++i)
            action (i);
        settle();
        const auto after = Holdings::now (temp);
        const int counted = repeats - warmUp;
        std::printf ("%-34s heap %+9.1f KiB (%+7.2f KiB per repeat)  files %+d  threads %+d  children %+d  temp %+d\n",
                     name, after.heapKiB - before.heapKiB, (after.heapKiB - before.heapKiB) / counted,
                     after.files - before.files, after.threads - before.threads,
                     after.children - before.children, after.tempEntries - before.tempEntries);
        std::fflush (stdout);
    }

    // Whether the action is to run (all of them without --only).
    bool wants (const char* name) const   { return only.isEmpty() || juce::String (name).startsWith (only); }

private:
    // Lets queued messages and ending helper processes finish before counting.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            pump (10);
        // JUCE's image cache lets go of unused images seconds later, whenever
        // its timer runs: released here, so that it never counts for an action.
        juce::ImageCache::releaseUnusedImages();
    }

    const juce::File temp;
    const int repeats;
    const juce::String only;
};
} // namespace

int main (int argc, char** argv)
{
    const char* const usageText = "usage: long_session_bench [repeats] [--only ACTION]\n"
                                  "  repeats: of each action, 10 to 100000 (default 200)\n"
                                  "  --only: run only the actions whose name starts with ACTION\n";
    int repeats = 200;
    juce::String only;
    for (int i = 1; i < argc; ++i)
    {
        if (bench::isHelp (argv[i]))
            return bench::usage (usageText, true);
        if (std::strcmp (argv[i], "--only") == 0 && i + 1 < argc)
        {
            only = argv[++i];
            continue;
        }
        char* end = nullptr;
        const long value = std::strtol (argv[i], &end, 10);
        if (end == argv[i] || *end != 0 || value < 10 || value > 100000)
            return bench::usage (usageText, false);
        repeats = (int) value;
    }

    // Preferences, device settings, split requests and exports go to a folder of
    // the run's own, which is also the temporary folder whose entries are counted.
    const auto home = juce::File::createTempFile ("tv-long-session");
    home.createDirectory();
    const auto temp = home.getChildFile ("tmp");
    temp.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("TMPDIR", temp.getFullPathName().toRawUTF8(), 1);
    // ALSA's null device as the default output, so that every editor's player
    // opens and closes a device (it is not paced in real time).
    home.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n");

    // The host's own connection to the X server, when there is one; made
    // before JUCE opens the display, with the quiet error handler a host installs.
    std::unique_ptr<tv::testhost::X11Connection> x11;
    if (std::getenv ("DISPLAY") != nullptr && juce::String (std::getenv ("DISPLAY")) != ":65535")
    {
        tv::testhost::installQuietXErrorHandler();
        x11 = std::make_unique<tv::testhost::X11Connection>();
    }

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        tv::testhost::RecordingCollection collection;
        AAXRegisterPlugIn (&collection);
        // A host open for hours keeps no record of the automation calls and view sizes.
        EffectInstance::Options hostOptions;
        hostOptions.keepRecords = false;
        EffectInstance instance (*collection.effect(), hostOptions);
        if (instance.create() != AAX_SUCCESS)
        {
            std::fprintf (stderr, "the effect instance could not be created\n");
            return 1;
        }
        auto session = TV_ShareSession (&instance.parameters());

        const double rate = 48000.0;
        const auto take = makeTake (rate, 4.0);
        AudioRef ref;
        ref.channels = { take.data() };
        ref.length = (int64_t) take.size();
        std::vector<float> out (take.size());
        float* outputs[] = { out.data() };

        std::printf ("%d repeats per action, a 4 s take at 48 kHz; growth after the first tenth of the repeats\n", repeats);
        Drive drive (temp, repeats, only);

        drive.run ("capture", [&] (int) { instance.analyze (ref, 4096); });

        // A long capture replaced by a short one: what stays held beyond the
        // short one's own snapshots, without an editor and with one open.
        const auto replaceLongCapture = [&] (const char* name, bool withEditor) {
            if (! drive.wants (name))
                return;
            std::unique_ptr<tv::MainView> view;
            if (withEditor)
                view = std::make_unique<tv::MainView> (*session);
            instance.analyze (ref, 4096);
            for (int i = 0; i < 20; ++i)
                pump (10);
            const auto base = Holdings::now (temp).heapKiB;
            double withLong = 0, takeKiB = 0;
            {
                const auto longTake = makeTake (rate, 120.0);
                takeKiB = (double) longTake.size() * sizeof (float) / 1024.0;
                AudioRef longRef;
                longRef.channels = { longTake.data() };
                longRef.length = (int64_t) longTake.size();
                instance.analyze (longRef, 4096);
                for (int i = 0; i < 20; ++i)
                    pump (10);
                withLong = Holdings::now (temp).heapKiB - takeKiB;
            }
            instance.analyze (ref, 4096);
            for (int i = 0; i < 20; ++i)
                pump (10);
            const auto after = Holdings::now (temp).heapKiB;
            std::printf ("%-34s heap %+9.1f KiB with it (take itself %.1f KiB), %+9.1f KiB once replaced\n",
                         name, withLong - base, takeKiB, after - base);
        };
        replaceLongCapture ("a 2-minute capture, then a short", false);
        replaceLongCapture ("the same with the editor open", true);

        // Teaching: fix a range, learn it, and every tenth time RESET.
        drive.run ("teach, learn, reset", [&] (int i) {
            const int64_t start = (int64_t) ((i % 30) * 0.12 * rate);
            session->teach ((tv::Label) (1 + i % 2), start, start + (int64_t) (0.1 * rate), false);
            session->learnFromPins();
            if (i % 10 == 9)
                session->clearCalibration();
        });

        drive.run ("settings edits", [&] (int i) {
            instance.setParameter (TV_ParameterID::essSens, (i % 100) / 100.0);
            instance.setParameter (TV_ParameterID::breathPad, (i % 41) / 40.0);
        });

        // A slider dragged in the editor: the editor host writes each step to
        // the host with a touch, a set and a release.
        drive.run ("slider steps written to the host", [&] (int i) {
            auto& p = instance.parameters();
            p.TouchParameter (TV_ParameterID::essPad);
            p.SetParameterNormalizedValue (TV_ParameterID::essPad, TV_Parameters::NormalizedExtend ((float) (i % 400 - 200)));
            p.ReleaseParameter (TV_ParameterID::essPad);
        });

        // Saved state: save, restore, and check that nothing changes on the way.
        if (session->analysis() == nullptr)
            instance.analyze (ref, 4096);
        session->clearCalibration();
        for (int k = 0; k < 12; ++k)
            session->teach (tv::Label::ESS, (int64_t) (k * 0.3 * rate), (int64_t) (k * 0.3 * rate + 0.1 * rate), true);
        // Values between the steps of the host's displays, as automation leaves them.
        const std::pair<AAX_CParamID, double> values[] = { { TV_ParameterID::essSens, 0.3337 },
                                                           { TV_ParameterID::breathSens, 0.9871 },
                                                           { TV_ParameterID::essPad, 0.1234567 },
                                                           { TV_ParameterID::breathPad, 0.777 },
                                                           { TV_ParameterID::output, 1.0 } };
        for (const auto& [id, v] : values)
            instance.setParameter (id, v);
        const auto settingsBefore = session->settings();
        std::vector<SavedChunk> first;
        instance.saveChunks (first);
        size_t firstBytes = 0;
        for (const auto& c : first)
            firstBytes += c.storage.size();
        bool sameEveryTime = true;
        drive.run ("save and restore chunks", [&] (int) {
            std::vector<SavedChunk> chunks;
            instance.saveChunks (chunks);
            instance.restoreChunks (chunks);
            size_t bytes = 0;
            for (const auto& c : chunks)
                bytes += c.storage.size();
            sameEveryTime = sameEveryTime && bytes == firstBytes && instance.chunksMatch (first);
            for (const auto& [id, v] : values)
                sameEveryTime = sameEveryTime && instance.parameterValue (id) == v;
            const auto now = session->settings();
            sameEveryTime = sameEveryTime && now.essSensitivity == settingsBefore.essSensitivity
                         && now.breathSensitivity == settingsBefore.breathSensitivity
                         && now.essPadMs == settingsBefore.essPadMs && now.breathPadMs == settingsBefore.breathPadMs;
        });
        if (drive.wants ("save"))
            std::printf ("%-34s %zu bytes of chunks, %s\n", "", firstBytes,
                         sameEveryTime ? "the same after every round trip" : "CHANGED by the round trips");
        if (! sameEveryTime)
            status = 1;

        // A session reopened: a new instance restores the saved chunks, captures
        // and renders, and is destroyed.
        drive.run ("instance reopened from its chunks", [&] (int) {
            EffectInstance reopened (*collection.effect(), hostOptions);
            reopened.create();
            reopened.restoreChunks (first);
            reopened.analyze (ref, 4096);
            reopened.render (ref, outputs, 1, 4096);
        });

        drive.run ("render and preview", [&] (int i) {
            instance.setParameter (TV_ParameterID::output, TV_Parameters::NormalizedOutput ((float) (i % 3)));
            if (i % 2 == 0)
                instance.render (ref, outputs, 1, 4096);
            else
                instance.preview (ref, outputs, 1, 4096);
        });

        drive.run ("editor host made and destroyed", [&] (int) {
            instance.destroy (Component::effectGUI);
            instance.create (Component::effectGUI);
        });

        // The files the editors keep (preferences, device settings): their sizes
        // after the first editor and after all of them.
        const auto userFiles = [&home] {
            juce::String sizes;
            for (const auto& entry : juce::RangedDirectoryIterator (home.getChildFile ("velmorandi"), true, "*", juce::File::findFiles))
                sizes << entry.getFile().getFileName() << " " << (int) entry.getFile().getSize() << " bytes  ";
            return sizes;
        };
        { tv::MainView firstEditor (*session); }
        const auto filesBefore = userFiles();
        drive.run ("editor opened, used and closed", [&] (int i) {
            tv::MainView view (*session);
            view.setSize (960 + (i % 5) * 100, 640);
            view.syncFromSession();
            for (int t = 0; t < 6; ++t)
                view.timerCallback();
            view.userChangedSolo ((tv::Label) (i % 3));
            view.showSettings (i % 2 == 0);
            pump();
        });


        // Editor windows: only on an X display (run the program under Xvfb).
        if (x11 != nullptr && x11->isOpen())
        {
            drive.run ("editor window opened and closed", [&] (int i) {
                const auto window = x11->createTopLevel (960, 640, "host view");
                x11->sync();
                instance.openWindow (AAX_eViewContainer_Type_NSView, reinterpret_cast<void*> ((uintptr_t) window));
                pump (20);
                if (i % 3 == 0)
                {
                    instance.destroy (Component::effectGUI);   // the host drops the editor host with the window open
                    instance.create (Component::effectGUI);
                }
                else
                {
                    instance.closeWindow();
                }
                x11->destroyWindow (window);
                // The host reads no events of its own windows: they are dropped,
                // or Xlib's queue would grow with every window.
                XSync (static_cast<Display*> (x11->nativeDisplay()), True);
                pump();
            });
        }
        else if (drive.wants ("editor window"))
        {
            std::printf ("editor window opened and closed   (skipped: no X display)\n");
        }
        if (drive.wants ("editor"))
            std::printf ("%-34s %s\n%-34s %s\n", "user files after one editor", filesBefore.toRawUTF8(),
                         "and after all of them", userFiles().toRawUTF8());
        // One editor used for a long time: the settings drawer and the tips
        // opened and closed, zoomed in and out, solo switched, the size changed.
        {
            std::unique_ptr<tv::MainView> view;
            if (drive.wants ("one editor"))
            {
                view = std::make_unique<tv::MainView> (*session);
                view->syncFromSession();
            }
            drive.run ("one editor used for hours", [&] (int i) {
                view->showSettings (i % 2 == 0);
                if (i % 3 == 0)
                    view->openTips();
                view->waveform.zoomBy (i % 2 == 0 ? 8.0 : 0.125, 100);
                view->userChangedSolo ((tv::Label) (i % 3));
                view->setSize (960 + (i % 7) * 200, 640 + (i % 5) * 100);
                for (int t = 0; t < 3; ++t)
                    view->timerCallback();
                pump();
            });
        }

        // PLAY on ALSA's null device, a new capture while it plays, and the
        // editor closed while it still plays.
        bool played = false;
        drive.run ("editor closed while playing", [&] (int i) {
            tv::MainView view (*session);
            view.syncFromSession();
            view.togglePlayback();
            played = played || view.player.isPlaying();
            pump (10);
            if (i % 2 == 0)
            {
                instance.analyze (ref, 4096);
                pump (10);
            }
        });
        if (drive.wants ("editor closed while playing") && ! played)
            std::printf ("%-34s (the player found no output device: nothing played)\n", "");

        {
            tv::MainView view (*session);
            view.originCheckEnabled = true;
            view.syncFromSession();
            drive.run ("capture with the editor open", [&] (int) {
                instance.analyze (ref, 4096);
                pump();
            });

            const bool haveHelper = tv::SplitRunner::findHelper() != juce::File();
            if (haveHelper)
            {
                session->teach (tv::Label::ESS, (int64_t) (0.40 * rate), (int64_t) (0.55 * rate), false);
                drive.run ("split with the stand-in helper", [&] (int) {
                    bool finished = false;
                    view.splitRunner.onFinished = [&] (bool ok) { view.splitFinished (ok); finished = true; };
                    view.startSplit();
                    pumpUntil ([&] { return finished; });
                });
            }
            else if (drive.wants ("split"))
            {
                std::printf ("split with the stand-in helper    (skipped: talvex-ptsl is not in ../Resources)\n");
            }
        }

        // Editors closed while their helper still runs: a split whose helper
        // hangs with a child of its own, and a selection query that hangs.
        if (tv::SplitRunner::findHelper() != juce::File())
        {
            drive.run ("editor closed during a split", [&] (int i) {
                ::setenv ("TALVEX_PTSL_SCENARIO", i % 2 == 0 ? "hang-with-child" : "select-hang", 1);
                tv::MainView view (*session);
                view.originCheckEnabled = i % 2 == 1;
                view.syncFromSession();
                if (i % 2 == 0)
                    view.startSplit();
                else
                    instance.analyze (ref, 4096);
                for (int k = 0; k < 4; ++k)
                    pump (10);
            });
            ::unsetenv ("TALVEX_PTSL_SCENARIO");
        }

        const auto exports = home.getChildFile ("exports");
        exports.createDirectory();
        drive.run ("label export", [&] (int) {
            juce::File folder;
            tv::LabelExport::update (*session, exports, folder);
            folder.deleteRecursively();   // the user's folder: removed here only to keep the run small
        });

        session.reset();
    }

    home.deleteRecursively();
    return status;
}
