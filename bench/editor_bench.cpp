// What the open editor costs the host's message thread, in a real window on
// the X server named by DISPLAY. The editor shares that thread with the DAW:
// while nothing changes it should cost close to nothing, and during playback
// only what moves should be drawn.
//
// For the demo take and for a long take with many regions, and for each state
// (idle without a capture, idle, playing, playing with a stem soloed, the
// settings drawer open), the editor runs on its own timer for a few seconds
// and the program prints: the message thread's CPU time per second (its
// getrusage), how many paints of the editor's canvas ran per second, how many
// pixels their clips' bounds held (a paint of several areas counts the box
// around them) and how long the canvas's own drawing took, and which areas
// were painted how often (named by the widgets they cover). Playback is the host's preview,
// advanced at real time, which the editor's playhead follows as it follows its
// own player. After each state the window's pixels are compared with those of
// a full repaint: the partial repaints must leave the same picture (with
// TV_BENCH_SHOW_DIFFERENCES set, the first differing pixels are listed).
//
//   editor_bench [minutes] [--seconds S]     (default 60 minutes, 3 seconds a state)

#include "bench/BenchArguments.h"
#include "bench/LoopedTake.h"
#include "editor/MainView.h"
#include "testhost/X11Host.h"
#include "tools/io/Take.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <sys/resource.h>

namespace
{
using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1.0e-6;
}

std::shared_ptr<const tv::CapturedAudio> demoTake()
{
    juce::String error, warning;
    auto reader = tv::io::openTake (juce::File(), {}, error, warning);
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return nullptr;
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = reader->sampleRate;
    capture->audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&capture->audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return capture;
}

void pumpFor (double seconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) std::lround (seconds * 1000.0));
}

// The host's preview, moving at real time through the take, as a render pass
// writes it; the editor's playhead follows it.
struct PreviewDriver : juce::Timer
{
    tv::Session& session;
    int64_t length = 0;
    double rate = 48000.0;
    Clock::time_point start = Clock::now();

    explicit PreviewDriver (tv::Session& s) : session (s) {}

    void begin (int64_t samples, double sampleRate)
    {
        length = samples;
        rate = sampleRate;
        start = Clock::now();
        session.setPreviewPosition (0);
        session.setPreviewing (true);
        startTimerHz (100);
    }

    void end()
    {
        stopTimer();
        session.setPreviewing (false);
        session.setPreviewPosition (-1);
    }

    void timerCallback() override
    {
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        session.setPreviewPosition (length > 0 ? (int64_t) (elapsed * rate) % length : 0);
    }
};

// Counts the canvas's paints: every repaint of the editor's window paints the
// canvas beneath whatever it covers, so its clip is the area the window
// redraws.
struct PaintLog
{
    struct Area
    {
        juce::Rectangle<int> bounds;
        int count = 0;
    };
    std::vector<Area> areas;
    int paints = 0;
    double pixels = 0.0, milliseconds = 0.0;

    void clear() { *this = {}; }

    void add (juce::Rectangle<int> clip, double ms)
    {
        ++paints;
        pixels += (double) clip.getWidth() * clip.getHeight();
        milliseconds += ms;
        for (auto& a : areas)
            if (a.bounds == clip)
            {
                ++a.count;
                return;
            }
        areas.push_back ({ clip, 1 });
    }
};

juce::String namesUnder (tv::MainView& view, juce::Rectangle<int> area)
{
    const std::pair<const char*, juce::Component*> parts[] = {
        { "waveform", &view.waveform },  { "ESS header", &view.essHeader }, { "BREATH header", &view.breathHeader },
        { "TIPS", &view.tipsButton },    { "LEARN", &view.learnButton },    { "PLAY", &view.playButton },
        { "time", &view.timeLabel },     { "status", &view.statusLabel },   { "info", &view.infoLabel },
    };
    juce::StringArray names;
    for (const auto& [name, component] : parts)
        if (component->isVisible() && component->getBounds().intersects (area))
            names.add (name);
    if (view.drawer != nullptr && view.drawer->isVisible() && view.drawer->getBounds().intersects (area))
        names.add ("drawer");
    return names.isEmpty() ? juce::String ("background") : names.joinIntoString (", ");
}

struct Bench
{
    tv::Session& session;
    tv::MainView& view;
    tv::testhost::X11Connection& x11;
    PaintLog log;
    double seconds;

    void measure (const char* state)
    {
        pumpFor (0.5);   // what the change of state itself repaints
        log.clear();
        const double cpu0 = threadCpuSeconds();
        const auto t0 = Clock::now();
        pumpFor (seconds);
        const double wall = std::chrono::duration<double> (Clock::now() - t0).count();
        const double cpu = threadCpuSeconds() - cpu0;

        std::printf ("  %-26s CPU %6.1f ms/s   paints %5.1f/s   %8.0f px/s in clip bounds   canvas %6.2f ms/s\n", state,
                     1000.0 * cpu / wall, log.paints / wall, log.pixels / wall, log.milliseconds / wall);
        std::sort (log.areas.begin(), log.areas.end(), [] (const auto& a, const auto& b) { return a.count > b.count; });
        for (size_t i = 0; i < std::min<size_t> (log.areas.size(), 5); ++i)
        {
            const auto& a = log.areas[i];
            std::printf ("      %5.1f/s  %4d x %-4d at %4d,%-4d  %s\n", a.count / wall, a.bounds.getWidth(),
                         a.bounds.getHeight(), a.bounds.getX(), a.bounds.getY(), namesUnder (view, a.bounds).toRawUTF8());
        }
        if (log.areas.size() > 5)
            std::printf ("      ... %zu more areas\n", log.areas.size() - 5);
        comparePictures();
    }

    // The waveform as the partial repaints left it on the screen against a
    // full repaint. The playhead stops for the comparison.
    void comparePictures()
    {
        const auto window = (unsigned long) (juce::pointer_sized_uint) view.getWindowHandle();
        const bool moving = session.previewing();
        session.setPreviewing (false);
        pumpFor (0.2);
        x11.sync();
        const auto partial = x11.capture (window);
        view.repaint();
        pumpFor (0.1);
        x11.sync();
        const auto full = x11.capture (window);
        const auto area = view.waveform.getBounds().getIntersection ({ 0, 0, full.width, full.height });
        // The glows around the animated buttons keep moving between the two.
        juce::RectangleList<int> glows;
        for (auto* button : { &view.essHeader, &view.breathHeader, &view.tipsButton, &view.learnButton })
            glows.add (button->getBounds().expanded (40));
        size_t differing = 0;
        if (partial.width != full.width || partial.height != full.height)
            differing = full.pixels.size();
        else
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (partial.at (x, y) != full.at (x, y) && ! glows.containsPoint ({ x, y }))
                    {
                        if (differing++ < 6 && std::getenv ("TV_BENCH_SHOW_DIFFERENCES") != nullptr)
                            std::printf ("      %d,%d: %06x against %06x\n", x - area.getX(), y - area.getY(),
                                         partial.at (x, y), full.at (x, y));
                    }
        std::printf ("      waveform on screen against a full repaint: %zu pixels differ\n", differing);
        session.setPreviewing (moving);
    }
};
} // namespace

int main (int argc, char** argv)
{
    const char* const usageText = "usage: editor_bench [minutes] [--seconds S]     (default 60 minutes, 3 seconds a state)\n";
    double minutes = 60.0, seconds = 3.0;
    bool haveLength = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--seconds") == 0 && i + 1 < argc)
        {
            if (! bench::readMinutes (argv[++i], seconds))
                return bench::usage (usageText, false);
            continue;
        }
        if (bench::isHelp (argv[i]) || haveLength || ! bench::readMinutes (argv[i], minutes))
            return bench::usage (usageText, bench::isHelp (argv[i]));
        haveLength = true;
    }
    if (! bench::fitsACapture (48000.0, minutes))
    {
        std::fprintf (stderr, "editor_bench: longer than a capture may be\n");
        return 2;
    }
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "editor_bench: needs an X server (DISPLAY)\n");
        return 2;
    }

    tv::testhost::installQuietXErrorHandler();
    tv::testhost::X11Connection x11;
    if (! x11.isOpen())
    {
        std::fprintf (stderr, "editor_bench: cannot open the display\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tv::Session session;
    PreviewDriver preview (session);
    auto view = std::make_unique<tv::MainView> (session);
    view->setSize (1200, 760);
    view->addToDesktop (0);
    view->setVisible (true);
    pumpFor (1.0);

    Bench bench { session, *view, x11, {}, seconds };
    auto inner = view->canvas.paintFn;
    view->canvas.paintFn = [&bench, inner] (juce::Graphics& g)
    {
        const auto start = Clock::now();
        inner (g);
        bench.log.add (g.getClipBounds(), std::chrono::duration<double, std::milli> (Clock::now() - start).count());
    };

    std::printf ("Editor window %d x %d on %s, message thread, %.1f s a state:\n", view->getWidth(), view->getHeight(),
                 std::getenv ("DISPLAY"), seconds);
    bench.measure ("idle, no capture");

    const std::pair<const char*, std::shared_ptr<const tv::CapturedAudio>> takes[] = {
        { "demo take", demoTake() },
        { "long take", bench::makeLoopedTake (48000.0, minutes) },
    };
    for (const auto& [name, take] : takes)
    {
        if (take == nullptr)
            continue;
        session.loadCapture (take);
        pumpFor (0.5);
        const auto segmentation = session.segmentation();
        const auto regions = segmentation == nullptr ? 0 : std::count_if (segmentation->segments.begin(), segmentation->segments.end(),
                                                                          [] (const tv::Segment& s) { return s.label != tv::Label::VOICE; });
        const int64_t length = take->audio.getNumSamples();
        std::printf (" %s: %.1f minutes, %ld ESS or BREATH regions\n", name, (double) length / take->sampleRate / 60.0, (long) regions);

        bench.measure ("idle");
        preview.begin (length, take->sampleRate);
        bench.measure ("playing");
        view->essHeader.setToggleState (true, juce::dontSendNotification);
        view->userChangedSolo (tv::Label::ESS);
        bench.measure ("playing, ESS soloed");
        view->essHeader.setToggleState (false, juce::dontSendNotification);
        view->userChangedSolo (tv::Label::ESS);
        view->showSettings (true);
        bench.measure ("playing, drawer open");
        preview.end();
        bench.measure ("idle, drawer open");
        view->closeSettings();
    }
    view.reset();
    return 0;
}
