// Renders the waveform view of a made-up vocal take, with detected regions,
// fixed ranges, a selection and the playhead, to PNG files at the editor's
// default size and at a large size, zoomed in twice (40 times, and down to
// single samples), plus the empty view before a capture.
//
//   render-waveform [output folder]     (default: the current folder)

#include "tools/PictureToolArguments.h"
#include "editor/TVLookAndFeel.h"
#include "editor/Theme.h"
#include "editor/WaveformView.h"

#include <cmath>
#include <iostream>

namespace
{
// Sample rate of the made-up take and of its segmentation; every time in seconds below becomes a
// sample index by multiplying by it, so 1.40 s is sample 67200.
constexpr double rate = 48000.0;

// One labelled span of the script: makeTake sounds it, and makeSegmentation turns each non-VOICE
// span into a region.
struct Part
{
    tv::Label label;
    double start, end;   // seconds
};

// Voiced phrases with sibilant bursts inside them and breaths between them.
const Part parts[] = {
    { tv::Label::BREATH, 0.15, 0.55 },
    { tv::Label::VOICE, 0.60, 1.40 },
    { tv::Label::ESS, 1.40, 1.55 },
    { tv::Label::VOICE, 1.55, 2.20 },
    { tv::Label::ESS, 2.20, 2.29 },
    { tv::Label::VOICE, 2.29, 2.70 },
    { tv::Label::BREATH, 2.95, 3.35 },
    { tv::Label::VOICE, 3.40, 4.30 },
    { tv::Label::ESS, 4.30, 4.48 },
    { tv::Label::VOICE, 4.48, 5.10 },
    { tv::Label::ESS, 5.10, 5.16 },
};

float envelope (double t, double start, double end, double fade)
{
    if (t < start || t >= end)
        return 0.0f;
    const double in = std::min (1.0, (t - start) / fade);
    const double out = std::min (1.0, (end - t) / fade);
    return (float) std::min (in, out);
}

// Builds the take one sample at a time by summing the sound of every part active at that time.
// Each channel gets the same mix, channels after the first at 0.8 gain, plus a low noise floor.
// The fixed seed makes every call with the same arguments produce the same samples.
std::shared_ptr<const tv::CapturedAudio> makeTake (int channels, double seconds)
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = rate;
    // Truncates: 5.4 s gives 259200 samples.
    const int n = (int) (seconds * rate);
    capture->audio.setSize (channels, n);
    capture->audio.clear();

    juce::Random random (11);
    float hiss = 0.0f, hissPrev = 0.0f, breath = 0.0f;
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // noise: high-passed for sibilants, low-passed for breaths
        const float white = random.nextFloat() * 2.0f - 1.0f;
        // The first difference of white noise, which tilts it toward high frequencies for the
        // sibilants.
        hiss = white - hissPrev;
        hissPrev = white;
        // One-pole low-pass (0.9 feedback) of the same noise for the breaths.
        breath = 0.9f * breath + 0.1f * white;

        // a sung pitch with slow drift and vibrato; the phase is integrated so
        // the pitch never sweeps through zero
        constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;
        // The pitch stays between 150 and 210 Hz (180 ± 25 ± 5), so it is always positive.
        const double f0 = 180.0 + 25.0 * std::sin (twoPi * 0.7 * t) + 5.0 * std::sin (twoPi * 5.5 * t);
        // Wrapping keeps the phase in [0, 2π) however long the take runs.
        phase = std::fmod (phase + twoPi * f0 / rate, twoPi);

        float voice = 0.0f, ess = 0.0f, air = 0.0f;
        for (const auto& p : parts)
        {
            // Voice parts fade over 40 ms and the others over 20 ms; parts that are active at the
            // same time add.
            const float env = envelope (t, p.start, p.end, p.label == tv::Label::VOICE ? 0.04 : 0.02);
            if (env <= 0.0f)
                continue;
            if (p.label == tv::Label::VOICE)
            {
                // The syllable pulse swings the level between 0.1 and 1.0 at 3.1 Hz.
                const float syllable = 0.55f + 0.45f * (float) std::sin (twoPi * 3.1 * t);
                // Three harmonics, weighted 0.5, 0.25 and 0.12.
                voice += env * syllable * (float) (0.5 * std::sin (phase) + 0.25 * std::sin (2 * phase + 0.3)
                                                    + 0.12 * std::sin (3 * phase + 1.1));
            }
            else if (p.label == tv::Label::ESS)
            {
                ess += env * 0.22f * hiss;
            }
            else
            {
                air += env * 0.12f * breath;
            }
        }
        // A noise floor of at most 0.002 (about -54 dBFS), added to every channel.
        const float floor = 0.002f * white;
        for (int ch = 0; ch < channels; ++ch)
            capture->audio.setSample (ch, i, (voice + ess + air) * (ch == 0 ? 1.0f : 0.8f) + floor);
    }
    return capture;
}

// Covers 0..n without gaps. VOICE parts are skipped, and each gap before an ESS or BREATH part,
// plus the tail, becomes a VOICE region. The first breath (0.15–0.55 s) gives VOICE [0, 7200) then
// BREATH [7200, 26400). This relies on the non-VOICE parts being in time order and not
// overlapping.
std::shared_ptr<const tv::Segmentation> makeSegmentation (int64_t n)
{
    auto seg = std::make_shared<tv::Segmentation>();
    seg->sampleRate = rate;
    seg->numSamples = n;
    int64_t at = 0;
    for (const auto& p : parts)
    {
        if (p.label == tv::Label::VOICE)
            continue;
        const auto s = (int64_t) (p.start * rate), e = (int64_t) (p.end * rate);
        if (s > at)
            seg->segments.push_back ({ tv::Label::VOICE, at, s });
        seg->segments.push_back ({ p.label, s, e });
        at = e;
    }
    if (at < n)
        seg->segments.push_back ({ tv::Label::VOICE, at, n });
    return seg;
}

// A synthetic mouse event with no modifier keys and default pressure, orientation and tilt. It
// uses the same time for the event and its press and a single click. downPos and dragged let a
// drag read as the continuation of an earlier press.
juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {},
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, 1, dragged);
}

// FileOutputStream appends to a file that already exists, so the old picture is deleted first.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// The view drawn on the editor's background, with a margin round it.
juce::Image snapshotOnPaper (juce::Component& view)
{
    // The image is 32 pixels wider and taller than the view, filled with the paper colour, with
    // the snapshot drawn 16 pixels in.
    constexpr int margin = 16;
    juce::Image image (juce::Image::ARGB, view.getWidth() + 2 * margin, view.getHeight() + 2 * margin, true);
    juce::Graphics g (image);
    g.fillAll (Theme::paper);
    g.drawImageAt (view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f), margin, margin);
    return image;
}

// One picture to draw: its file name, the view's size, the take's channel count and how far to
// zoom.
struct Scene
{
    const char* name;
    int width, height, channels;
    // 1 keeps the fitted view. 500 over the 259200-sample take would leave about 518 samples
    // across a view that shows the whole take at 1.
    double zoom;                // zoomBy factor after fitting (1 = whole take)
    // The time, in seconds, whose pixel is used as the zoom anchor.
    double zoomAnchorSeconds;   // time kept under the zoom's anchor
};
} // namespace

const char* const usage =
    "usage: render-waveform [output folder]\n"
    "  draws the waveform view of a made-up take to PNG files in the folder\n"
    "  (default: the current folder)\n";

// Returns early with the exit code that checkPictureToolArguments gives when it says not to go on.
int main (int argc, char** argv)
{
    if (int exitCode = 0; ! tv::tools::checkPictureToolArguments (argc, argv, "render-waveform", usage, 1, exitCode))
        return exitCode;
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File::getCurrentWorkingDirectory();
    // createDirectory also succeeds when the folder already exists.
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    tv::TVLookAndFeel lookAndFeel;
    // Both sizes show the whole take. The zoomed scene anchors at 1.45 s, inside the first ESS
    // (1.40–1.55 s); the sample scene anchors at 1.0 s.
    const Scene scenes[] = {
        { "waveform-792x402", 792, 402, 1, 1.0, 0.0 },
        { "waveform-1432x662", 1432, 662, 2, 1.0, 0.0 },
        { "waveform-zoomed-792x402", 792, 402, 1, 40.0, 1.45 },
        { "waveform-samples-792x402", 792, 402, 1, 500.0, 1.0 },
    };

    // Counts pictures that could not be written; any failure makes the exit code 1.
    int failures = 0;
    for (const auto& scene : scenes)
    {
        // A new view for each scene, so no zoom, selection or playhead carries over.
        tv::WaveformView view;
        view.setLookAndFeel (&lookAndFeel);
        view.emptyText = "Press CAPTURE to capture the selection.";
        view.setBounds (0, 0, scene.width, scene.height);

        // 5.4 s runs just past the last part's end at 5.16 s.
        const auto capture = makeTake (scene.channels, 5.4);
        const auto n = (int64_t) capture->audio.getNumSamples();
        view.setCapture (capture);
        view.setSegmentation (makeSegmentation (n));
        // Three ranges: ESS 2.17–2.33 s around the ESS at 2.20–2.29 s, VOICE 3.62–3.95 s inside a
        // voiced phrase, and BREATH 2.90–3.38 s around the breath at 2.95–3.35 s.
        view.setPins ({ { tv::Label::ESS, (int64_t) (2.17 * rate), (int64_t) (2.33 * rate) },
                        { tv::Label::VOICE, (int64_t) (3.62 * rate), (int64_t) (3.95 * rate) },
                        { tv::Label::BREATH, (int64_t) (2.90 * rate), (int64_t) (3.38 * rate) } });

        // Zoom in about the scene's time, which stays at the pixel it had.
        view.zoomBy (scene.zoom, juce::roundToInt (view.sampleToX (scene.zoomAnchorSeconds * rate)));

        // A selection and the playhead, placed in the visible time.
        auto xAt = [&view, &scene] (double fraction)
        {
            // Maps 0..1 to pixels 1..width−1 of the whole view. In the 792-wide scenes, 0.66 gives
            // 1 + 0.66 × 790 ≈ 522.4.
            return (float) juce::jmap (fraction, 1.0, (double) scene.width - 1.0);
        };
        // The vertical centre of the wave area, so that the press lands on the waveform.
        const float y = (float) view.waveArea().getCentreY();
        // A press at 66% of the width, then a drag to 76% that carries the press position, so that
        // the two read as one gesture.
        view.mouseDown (mouseEvent (view, { xAt (0.66), y }, { xAt (0.66), y }, false));
        view.mouseDrag (mouseEvent (view, { xAt (0.76), y }, { xAt (0.66), y }, true));
        // The playhead's sample comes from a pixel at 20% of the width under the current zoom, so
        // it is in view in every scene.
        view.setPlayhead ((int64_t) view.xToSample (xAt (0.2)), true);

        const auto file = folder.getChildFile (juce::String (scene.name) + ".png");
        if (writePng (snapshotOnPaper (view), file))
            std::cout << file.getFullPathName() << "\n";
        else
            ++failures;
        // Detached so that the view no longer refers to lookAndFeel when that is destroyed at the
        // end of main.
        view.setLookAndFeel (nullptr);
    }

    // The empty state, as the editor shows it before the first capture.
    {
        // No capture is set, so the view has nothing to draw but its empty state and emptyText.
        tv::WaveformView view;
        view.setLookAndFeel (&lookAndFeel);
        view.emptyText = "Select audio in Pro Tools, then press CAPTURE.";
        view.setBounds (0, 0, 792, 402);
        const auto file = folder.getChildFile ("waveform-empty-792x402.png");
        if (writePng (snapshotOnPaper (view), file))
            std::cout << file.getFullPathName() << "\n";
        else
            ++failures;
        view.setLookAndFeel (nullptr);
    }
    return failures == 0 ? 0 : 1;
}
