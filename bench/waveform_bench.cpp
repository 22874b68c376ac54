// The waveform view on a long take: the time to take in a new capture (its
// peak cache) and to paint the whole view zoomed out to the whole take and
// zoomed in, at the editor's default and largest sizes, with the detected
// regions of the take drawn over it. Painting runs on the message thread, so
// a paint that takes longer than a frame (about 16 ms) makes scrolling and
// zooming stutter, and during playback the playhead moves the whole view's
// paint 30 times a second. For each view four figures: a paint and a
// playhead step that draw every layer (as every paint did before the view
// kept its picture), the first paint after a change (it draws the kept
// picture, then copies it), and a playhead step that copies the kept picture
// and draws the playhead over it. For each view, and one zoom step in from
// the whole take, the first paint after each kind of change the user makes:
// a step of a region edge's drag, of the scroll wheel and of the zoom, and a
// change of the hovered edge and of the selection; each must stay under a
// frame for the gesture to feel smooth.
//
//   waveform_bench [minutes] [--rate HZ]      (default 60 minutes, 48000 Hz, stereo)

#include "bench/BenchArguments.h"
#include "bench/LoopedTake.h"
#include "editor/TVLookAndFeel.h"
#include "editor/WaveformView.h"
#include "engine/Session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point t)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - t).count();
}

// Median and slowest of repeated paints of the view into an image of its
// size, each after the given step, and a checksum of the last picture (the
// same for the same view whichever way it was painted).
void timePaints (tv::WaveformView& view, const char* what, int runs, const std::function<void()>& step)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        step();
        juce::Graphics g (image);
        const auto start = Clock::now();
        view.paintEntireComponent (g, true);
        times.push_back (millisecondsSince (start));
    }
    std::sort (times.begin(), times.end());
    uint64_t checksum = 1469598103934665603ull;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            checksum = (checksum ^ pixels.getPixelColour (x, y).getARGB()) * 1099511628211ull;
    std::printf ("    %-34s median %7.2f ms  slowest %7.2f ms  picture %016llx\n", what, times[times.size() / 2],
                 times.back(), (unsigned long long) checksum);
}

// The four figures of one view; the playhead steps through the visible part
// of the take in 30 steps and ends where it began, so every figure's last
// picture shows the same.
void timeView (tv::WaveformView& view)
{
    const int steps = 30;
    const auto first = (int64_t) view.getViewStart();
    const auto stride = std::max<int64_t> ((int64_t) (view.getSamplesPerPixel() * view.getWidth() / steps), 1);
    int step = 0;
    auto nextStep = [&] { step = (step + 1) % steps; view.setPlayhead (first + step * stride, true); };

    view.setPlayhead (first, true);
    view.setCachesPicture (false);
    timePaints (view, "every layer drawn (before):", 9, [] {});
    timePaints (view, "playhead step, every layer drawn:", steps, nextStep);
    view.setCachesPicture (true);
    // A change of look-and-feel is a change the picture cannot see through, so
    // each of these paints draws the picture anew.
    timePaints (view, "first paint, picture kept:", 9, [&view] { view.sendLookAndFeelChange(); });
    timePaints (view, "playhead step, picture kept:", steps, nextStep);
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false);
}

// The first paint after each of a run of changes of one kind, the picture
// kept: median and slowest. A change that leaves the picture as it was (a
// scroll of a view that shows the whole take) is reported as such.
void timeFirstPaints (tv::WaveformView& view, const char* what, int runs, const std::function<void (int)>& change)
{
    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
    }
    const int builds = view.getPictureBuilds();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        change (i);
        juce::Graphics g (image);
        const auto start = Clock::now();
        view.paintEntireComponent (g, true);
        times.push_back (millisecondsSince (start));
    }
    std::sort (times.begin(), times.end());
    if (view.getPictureBuilds() - builds < runs)
        std::printf ("    %-34s changes nothing here\n", what);
    else
        std::printf ("    %-34s median %7.2f ms  slowest %7.2f ms\n", what, times[times.size() / 2], times.back());
}

// The first paints after each kind of change, at the view's zoom; each kind
// of change goes back and forth, and ends about where it began.
void timeChanges (tv::WaveformView& view)
{
    const int runs = 10;
    const auto area = view.waveArea();
    const float y = (float) area.getCentreY();
    const int centre = area.getCentreX();

    // A region edge near the middle, and a second place whose edge (or none)
    // differs from it.
    int edgeX = -1, otherX = -1;
    for (int d = 0; d < area.getWidth() / 2 && edgeX < 0; ++d)
        for (const int x : { centre + d, centre - d })
            if (edgeX < 0 && view.edgeAt ({ x, (int) y }).region >= 0)
                edgeX = x;
    for (int x = area.getX(); x < area.getRight() && edgeX >= 0 && otherX < 0; x += 3)
        if (view.edgeAt ({ x, (int) y }) != view.edgeAt ({ edgeX, (int) y }))
            otherX = x;

    if (edgeX >= 0)
    {
        view.mouseDown (mouseAt (view, { (float) edgeX, y }));
        timeFirstPaints (view, "edge drag step:", runs,
                         [&] (int i) { view.mouseDrag (mouseAt (view, { (float) (edgeX + (i % 2 == 0 ? 3 : -3)), y })); });
        view.mouseDrag (mouseAt (view, { (float) edgeX, y }));
        view.mouseUp (mouseAt (view, { (float) edgeX, y }));
    }
    else
    {
        std::printf ("    %-34s no region edge in view\n", "edge drag step:");
    }

    timeFirstPaints (view, "scroll step:", runs, [&] (int i)
    {
        view.mouseWheelMove (mouseAt (view, { (float) centre, y }), { 0.0f, i % 2 == 0 ? -0.05f : 0.05f, false, false, false });
    });
    timeFirstPaints (view, "zoom step:", runs, [&] (int i) { view.zoomBy (i % 2 == 0 ? 1.6 : 0.625, centre); });

    if (edgeX >= 0 && otherX >= 0)
        timeFirstPaints (view, "hover change:", runs,
                         [&] (int i) { view.mouseMove (mouseAt (view, { (float) (i % 2 == 0 ? otherX : edgeX), y })); });
    else
        std::printf ("    %-34s no region edge in view\n", "hover change:");

    // A selection begins away from every edge, where there is such a place.
    int freeX = -1;
    for (int x = area.getX() + 10; x < area.getRight() - 40 && freeX < 0; ++x)
        if (! view.edgeAt ({ x, (int) y }).isSet() && ! view.edgeAt ({ x + 30, (int) y }).isSet())
            freeX = x;
    if (freeX >= 0)
    {
        view.mouseDown (mouseAt (view, { (float) freeX, y }));
        timeFirstPaints (view, "selection change:", runs,
                         [&] (int i) { view.mouseDrag (mouseAt (view, { (float) (freeX + 20 + (i % 2) * 10), y })); });
        view.handleTeachMenuResult (0);   // ends the selection, as the dismissed menu does
        view.mouseMove (mouseAt (view, { (float) freeX, y }));
    }
    else
    {
        // Every point lies within reach of an edge, so a press there drags
        // one instead.
        std::printf ("    %-34s every point is an edge here\n", "selection change:");
    }
    view.mouseMove (mouseAt (view, { (float) centre, 5.0f }));   // over the ruler: no edge hovered
}
} // namespace

int main (int argc, char** argv)
{
    const char* const usageText = "usage: waveform_bench [minutes] [--rate HZ]      (default 60 minutes, 48000 Hz, stereo)\n";
    double minutes = 60.0, rate = 48000.0;
    bool haveLength = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--rate") == 0 && i + 1 < argc)
        {
            if (! bench::readRate (argv[++i], rate))
                return bench::usage (usageText, false);
            continue;
        }
        if (bench::isHelp (argv[i]) || haveLength || ! bench::readMinutes (argv[i], minutes))
            return bench::usage (usageText, bench::isHelp (argv[i]));
        haveLength = true;
    }
    if (! bench::fitsACapture (rate, minutes))
    {
        std::fprintf (stderr, "waveform_bench: longer than a capture may be\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tv::TVLookAndFeel lookAndFeel;

    const auto capture = bench::makeLoopedTake (rate, minutes);
    tv::Session session;
    session.loadCapture (capture);
    const auto segmentation = session.segmentation();
    const auto regions = segmentation == nullptr ? 0 : std::count_if (segmentation->segments.begin(), segmentation->segments.end(),
                                                                      [] (const tv::Segment& s) { return s.label != tv::Label::VOICE; });
    std::printf ("Waveform view of a %.1f-minute %.0f Hz stereo take (%zu segments, %ld of them ESS or BREATH regions):\n",
                 minutes, rate, segmentation != nullptr ? segmentation->segments.size() : (size_t) 0, (long) regions);

    const struct { int width, height; } sizes[] = { { 792, 402 }, { 1432, 662 } };
    for (const auto& size : sizes)
    {
        tv::WaveformView view;
        view.setLookAndFeel (&lookAndFeel);
        view.setBounds (0, 0, size.width, size.height);

        const auto start = Clock::now();
        view.setCapture (capture);
        std::printf (" %d x %d: new capture (peak cache) %.1f ms\n", size.width, size.height, millisecondsSince (start));
        view.setSegmentation (segmentation);

        std::printf ("  whole take (%.0f samples a pixel):\n", view.getSamplesPerPixel());
        timeView (view);

        std::printf ("  first paint after a change, whole take:\n");
        timeChanges (view);
        view.zoomToFit();
        view.zoomBy (1.6, view.getWidth() / 2);
        std::printf ("  first paint after a change, one zoom step in (%.0f samples a pixel):\n", view.getSamplesPerPixel());
        timeChanges (view);

        // Zoomed in about the middle of the take, as far as the zoom button
        // goes in steps and to a few samples a pixel.
        for (const double zoom : { 100.0, 1.0e4, 1.0e6 })
        {
            view.zoomToFit();
            view.zoomBy (zoom, view.getWidth() / 2);
            std::printf ("  zoomed in (%.1f samples a pixel):\n", view.getSamplesPerPixel());
            timeView (view);
            std::printf ("  first paint after a change, zoomed in:\n");
            timeChanges (view);
        }
        view.setLookAndFeel (nullptr);
    }
    return 0;
}
