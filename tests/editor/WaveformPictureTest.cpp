#include "EditorTestSupport.h"

#include "editor/WaveformView.h"
#include "WaveformTestSupport.h"

#include <cmath>
#include <functional>
#include <optional>

// The waveform view keeps a picture of everything but the playhead and copies
// it on later paints, and keeps the picture's bottom layers (background,
// regions, lanes) for the changes that leave them as they are. After every
// kind of change it must show exactly what a paint that draws every layer
// anew shows, pixel for pixel, over whatever lies beneath the view (it is not
// opaque), and a playhead step must not draw the picture again. The pictures
// are painted a few pixels from the device area's corner: far from it, JUCE's
// own paints of one view differ from each other by a level in a few edge
// pixels (it rounds after adding the offset).

namespace
{
using tv::Label;

// Paints the view, with its buttons, into a picture over a background of
// seeded random opaque pixels (the editor's canvas lies beneath it), at the
// given device scale and offset, within the given part of the view if any
// (a window clips a child to its bounds; a picture of it need not).
juce::Image paintOver (tv::WaveformView& view, float scale, juce::Point<int> offset,
                       std::optional<juce::Rectangle<int>> part = {})
{
    const int w = (int) std::ceil ((float) (view.getWidth() + 2 * offset.x) * scale);
    const int h = (int) std::ceil ((float) (view.getHeight() + 2 * offset.y) * scale);
    juce::Image image (juce::Image::ARGB, w, h, false);
    {
        juce::Random random (5);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xFF000000u));
    }
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setOrigin (offset);
    if (part.has_value())
        g.reduceClipRegion (*part);
    view.paintEntireComponent (g, true);
    return image;
}

// How many pixels of two pictures of one size differ, naming the first.
::testing::AssertionResult samePixels (const juce::Image& actual, const juce::Image& expected)
{
    if (actual.getBounds() != expected.getBounds())
        return ::testing::AssertionFailure() << "pictures of different sizes";
    const juce::Image::BitmapData a (actual, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData e (expected, juce::Image::BitmapData::readOnly);
    int differing = 0;
    juce::String first;
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (a.getPixelColour (x, y) != e.getPixelColour (x, y) && differing++ == 0)
                first << x << ", " << y << ": " << a.getPixelColour (x, y).toDisplayString (true) << " instead of "
                      << e.getPixelColour (x, y).toDisplayString (true);
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first at " << first;
}

// A stereo take of two seconds at 48 kHz in a view 1002 by 244 (W = 1000, 96
// samples a pixel at fit), with regions of both kinds and two fixed ranges.
struct Scene
{
    tv::WaveformView view;

    Scene()
    {
        view.setBounds (0, 0, 1002, 244);
        view.setCapture (tvtest::makeSungTake (2.0, 48000.0, 2));
        view.setSegmentation (tvtest::makeSegmentation (96000, { { Label::ESS, 9600, 19200 }, { Label::BREATH, 33600, 40000 },
                                                                  { Label::ESS, 57600, 60000 }, { Label::BREATH, 76800, 86400 } }));
        view.setPins ({ { Label::ESS, 24000, 30000 }, { Label::VOICE, 64000, 70000 } });
        view.setPlayhead (12000, false);
    }

    int xOf (int64_t sample) const { return (int) std::lround (view.sampleToX ((double) sample)); }
    void move (int x, int y) { view.mouseMove (tvtest::mouseAt (view, { (float) x, (float) y })); }
    void press (int x, int y) { view.mouseDown (tvtest::mouseAt (view, { (float) x, (float) y })); }
    void drag (int x, int y) { view.mouseDrag (tvtest::mouseAt (view, { (float) x, (float) y })); }
    void release (int x, int y) { view.mouseUp (tvtest::mouseAt (view, { (float) x, (float) y })); }
    juce::Point<int> thumbCentre() const { return view.thumbRect().getCentre().toInt(); }
};

std::shared_ptr<const tv::CapturedAudio> withRightChannelInverted (const tv::CapturedAudio& take)
{
    auto copy = std::make_shared<tv::CapturedAudio> (take);
    copy->audio.applyGain (1, 0, copy->audio.getNumSamples(), -1.0f);
    return copy;
}

// A default look-and-feel that finds every font in a serif face.
struct SerifFaces : juce::LookAndFeel_V4
{
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        return juce::Typeface::createSystemTypefaceFor (juce::Font ("DejaVu Serif", font.getHeight(), font.getStyleFlags()));
    }
};

struct Change
{
    const char* what;
    std::function<void (Scene&)> prepare;   // before the picture is kept
    std::function<void (Scene&)> change;
    int wavesBuilds;                        // how often the paint after the change draws the picture's
                                            // bottom layers (background, regions, lanes) anew
    int pictureBuilds = 1;                  // how often it draws the picture
    float scale = 1.0f;                     // of the paint after the change
};
} // namespace

TEST (WaveformPicture, AfterEveryChangeThePictureIsThatOfAFreshPaint)
{
    SerifFaces serif;
    const auto none = [] (Scene&) {};
    const Change changes[] = {
        { "zoom in", none, [] (Scene& s) { s.view.zoomBy (1.6, 1); }, 1 },   // about the left end: the start stays
        { "zoom to fit", [] (Scene& s) { s.view.zoomBy (3.0, 300); }, [] (Scene& s) { s.view.zoomToFit(); }, 1 },
        { "scroll", [] (Scene& s) { s.view.zoomBy (4.0, -1); },
          [] (Scene& s) { s.view.mouseWheelMove (tvtest::mouseAt (s.view, { 500.0f, 100.0f }), { 0.0f, -0.05f, false, false, false }); }, 1 },
        { "taller waveform", none, [] (Scene& s) { s.view.zoomVerticalBy (1.5); }, 1 },
        { "new regions", none,
          [] (Scene& s) { s.view.setSegmentation (tvtest::makeSegmentation (96000, { { Label::BREATH, 9600, 12000 }, { Label::ESS, 50000, 52000 } })); }, 1 },
        { "new fixed ranges", none, [] (Scene& s) { s.view.setPins ({ { Label::BREATH, 40000, 47000 } }); }, 0 },
        { "fixed range relabelled", none,
          [] (Scene& s) { s.view.setPins ({ { Label::BREATH, 24000, 30000 }, { Label::VOICE, 64000, 70000 } }); }, 0 },
        { "new capture (of the same length and peak)", [] (Scene& s) { s.view.setSegmentation (nullptr); s.view.setPins ({}); },
          [] (Scene& s) { s.view.setCapture (withRightChannelInverted (*tvtest::makeSungTake (2.0, 48000.0, 2))); }, 1 },
        { "selection", none, [] (Scene& s) { s.press (300, 100); s.drag (420, 100); }, 0 },
        { "region edge hovered", none, [] (Scene& s) { s.move (s.xOf (33600), 100); }, 0 },
        { "fixed range edge hovered", none, [] (Scene& s) { s.move (s.xOf (30000), 100); }, 0 },
        { "region edge pressed (again: the range from the first press stays)",
          [] (Scene& s) { s.press (s.xOf (19200), 100); s.release (s.xOf (19200), 100); },
          [] (Scene& s) { s.press (s.xOf (19200), 100); }, 0 },
        { "region edge dragged", [] (Scene& s) { s.press (s.xOf (19200), 100); },
          [] (Scene& s) { s.drag (s.xOf (19200) + 40, 100); }, 0 },
        { "fixed range edge dragged", [] (Scene& s) { s.press (s.xOf (64000), 100); },
          [] (Scene& s) { s.drag (s.xOf (64000) - 30, 100); }, 0 },
        { "thumb hovered", [] (Scene& s) { s.view.zoomBy (4.0, 1); },
          [] (Scene& s) { s.move (s.thumbCentre().x, s.thumbCentre().y); }, 0 },
        { "thumb pressed", none, [] (Scene& s) { s.press (s.thumbCentre().x, s.thumbCentre().y); }, 0 },
        { "thumb dragged", [] (Scene& s) { s.view.zoomBy (4.0, 1); s.press (s.thumbCentre().x, s.thumbCentre().y); },
          [] (Scene& s) { s.drag (s.thumbCentre().x + 100, s.thumbCentre().y); }, 1 },
        { "wider", [] (Scene& s) { s.view.zoomBy (4.0, 1); }, [] (Scene& s) { s.view.setBounds (0, 0, 1202, 244); }, 1 },
        { "taller", none, [] (Scene& s) { s.view.setBounds (0, 0, 1002, 300); }, 1 },
        { "twice the device pixels", none, none, 1, 1, 2.0f },
        { "a longer take at twice the device pixels (columns read from the peak cache)",
          [] (Scene& s) { s.view.setSegmentation (nullptr); s.view.setPins ({}); },
          [] (Scene& s)
          {
              s.view.setCapture (tvtest::makeSungTake (8.0, 48000.0, 2));   // 384 samples a pixel at fit
              s.view.setSegmentation (tvtest::makeSegmentation (384000, { { Label::ESS, 40000, 52000 }, { Label::BREATH, 200000, 230000 } }));
          }, 1, 1, 2.0f },
        { "default look-and-feel's fonts", none, [&serif] (Scene& s)
          {
              juce::LookAndFeel::setDefaultLookAndFeel (&serif);
              juce::Typeface::clearTypefaceCache();
              s.view.sendLookAndFeelChange();   // as the desktop does for the components on it
          }, 1 },
        { "capture taken away", none, [] (Scene& s) { s.view.setCapture (nullptr); }, 0, 0 },
        { "playhead moved", none, [] (Scene& s) { s.view.setPlayhead (60000, false); }, 0, 0 },
        { "playback started", none, [] (Scene& s) { s.view.setPlayhead (12000, true); }, 0, 0 },
    };

    const juce::Point<int> offset (3, 2);
    for (const bool clipToView : { false, true })
    {
        const auto paint = [clipToView, offset] (tv::WaveformView& view, float scale)
        {
            return paintOver (view, scale, offset, clipToView ? std::optional (view.getLocalBounds()) : std::nullopt);
        };
        for (const auto& c : changes)
        {
            SCOPED_TRACE (juce::String (c.what) + (clipToView ? ", clipped to the view" : ""));
            Scene scene;
            c.prepare (scene);
            const auto before = paint (scene.view, 1.0f);   // keeps the picture
            const int builds = scene.view.getPictureBuilds();
            const int wavesBuilds = scene.view.getWavesBuilds();

            c.change (scene);
            const auto kept = paint (scene.view, c.scale);
            EXPECT_EQ (scene.view.getPictureBuilds() - builds, c.pictureBuilds);
            EXPECT_EQ (scene.view.getWavesBuilds() - wavesBuilds, c.wavesBuilds);

            scene.view.setCachesPicture (false);
            const auto fresh = paint (scene.view, c.scale);
            scene.view.setCachesPicture (true);
            EXPECT_TRUE (samePixels (kept, fresh));
            EXPECT_FALSE (samePixels (before, fresh)) << "the change shows nothing, so it checks nothing";

            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }
    }
}

// A repaint of a part of the view (the scroll strip, on a thumb hover) while
// the picture is out of date draws that part directly and leaves the picture
// to the next paint of the whole view; at a device scale whose pixels do not
// fall on the view's (150 %) no picture is kept at all.
TEST (WaveformPicture, PartialRepaintsAndFractionalScalesDrawDirectly)
{
    Scene scene;
    scene.view.zoomBy (4.0, 1);
    const juce::Point<int> offset (3, 2);
    paintOver (scene.view, 1.0f, offset);
    const int builds = scene.view.getPictureBuilds();
    ASSERT_EQ (builds, 1);

    scene.move (scene.thumbCentre().x, scene.thumbCentre().y);
    ASSERT_TRUE (scene.view.isThumbHovered());
    const auto strip = scene.view.scrollStrip();
    const auto part = paintOver (scene.view, 1.0f, offset, strip);
    EXPECT_EQ (scene.view.getPictureBuilds(), builds);
    scene.view.setCachesPicture (false);
    EXPECT_TRUE (samePixels (part, paintOver (scene.view, 1.0f, offset, strip)));
    const auto fresh = paintOver (scene.view, 1.0f, offset);
    scene.view.setCachesPicture (true);
    EXPECT_TRUE (samePixels (paintOver (scene.view, 1.0f, offset), fresh));
    EXPECT_EQ (scene.view.getPictureBuilds(), builds + 1);

    for (const float scale : { 1.5f, 1.25f })
    {
        scene.view.setPlayhead (scene.view.getPlayhead() + 4800, true);
        const auto atScale = paintOver (scene.view, scale, offset);
        scene.view.setCachesPicture (false);
        EXPECT_TRUE (samePixels (atScale, paintOver (scene.view, scale, offset))) << scale;
        scene.view.setCachesPicture (true);
    }
    EXPECT_EQ (scene.view.getPictureBuilds(), builds + 1);
}

// Playback over a take of many regions, on a screen of normal and of double
// density: every step is the kept picture and the playhead, drawn once.
TEST (WaveformPicture, PlayheadStepsCopyThePicture)
{
    std::vector<tv::Segment> regions;
    for (int64_t at = 100; at + 40 < 96000; at += 96)
        regions.push_back ({ at % 192 == 100 ? Label::ESS : Label::BREATH, at, at + 40 });
    const auto segmentation = tvtest::makeSegmentation (96000, regions);
    const juce::Point<int> offset (1, 1);
    for (const float scale : { 1.0f, 2.0f })
    {
        Scene scene;
        scene.view.setSegmentation (segmentation);
        paintOver (scene.view, scale, offset);
        for (int64_t playhead = 0; playhead < 96000; playhead += 3200)
        {
            scene.view.setPlayhead (playhead, true);
            const auto kept = paintOver (scene.view, scale, offset);
            scene.view.setCachesPicture (false);
            ASSERT_TRUE (samePixels (kept, paintOver (scene.view, scale, offset))) << playhead << " at " << scale;
            scene.view.setCachesPicture (true);
        }
        EXPECT_EQ (scene.view.getPictureBuilds(), 1) << scale;
    }
}

// A paint of a band of rows skips the layers that cannot reach it: what it
// draws there is what a paint of the whole view draws there, also in views
// so low that the fixed ranges' handles, the region letters and the
// selection's duration reach beyond the wave area.
TEST (WaveformPicture, PaintsOfSomeRowsDrawWhatWholePaintsDrawThere)
{
    for (const int height : { 30, 44, 52, 244 })
    {
        Scene scene;
        scene.view.setBounds (0, 0, 1002, height);
        scene.view.setCachesPicture (false);
        scene.press (300, 25);
        scene.drag (480, 25);   // a selection, with its duration
        const auto whole = paintOver (scene.view, 1.0f, { 0, 0 });
        for (int top = 0; top < height; top += 3)
        {
            const juce::Rectangle<int> rows (0, top, 1002, 3);
            const auto part = paintOver (scene.view, 1.0f, { 0, 0 }, rows);
            EXPECT_TRUE (samePixels (part.getClippedImage (rows), whole.getClippedImage (rows))) << height << ", rows from " << top;
        }
    }
}
