#include "EditorTestSupport.h"

#include "editor/Theme.h"
#include "editor/WaveformView.h"
#include "WaveformTestSupport.h"

// What the waveform view draws where: the letters and overview of the
// regions, the fixed ranges' bars, edges and handles, the selection's edges
// and duration, an edge being dragged, the ruler's minor ticks and labels, and
// the scroll bar's thumb and playhead marker. Read as pixels of a snapshot.

namespace
{
using tv::Label;

using tvtest::makeCapture;
using tvtest::makeSegmentation;

juce::Colour over (juce::Colour base, juce::Colour layer, float alpha) { return base.overlaidWith (layer.withAlpha (alpha)); }

// How many pixels of the box differ from the text drawn into it in the given
// font and colour over the given background: 0 when the picture shows exactly
// that text there.
int pixelsUnlikeText (const juce::Image& picture, juce::Rectangle<int> box, const juce::String& text, juce::Font font,
                      juce::Colour colour, juce::Colour background)
{
    juce::Image expected (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (background);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centredLeft, false);
    }
    int unlike = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            unlike += tvtest::coloursNear (picture.getPixelAt (x, y), expected.getPixelAt (x, y), 8) ? 0 : 1;
    return unlike;
}

// A view 1002 by 244: wave area (1, 21, 1000, 200), bottom row 220; a take of
// 1000 samples fits at one sample per pixel, sample s at x = 1 + s.
struct WaveformPainting : ::testing::Test
{
    WaveformPainting()
    {
        view.setBounds (0, 0, 1002, 244);
        view.setCapture (makeCapture (1000));   // silent: the lanes draw only dots on the centre line
    }

    juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }
    void move (float x, float y) { view.mouseMove (tvtest::mouseAt (view, { x, y })); }

    tv::WaveformView view;
    static constexpr int wb = 221;   // the row below the wave area
};

// A region names its class with "E" or "B" once it is more than 16 pixels wide.
TEST_F (WaveformPainting, RegionLettersNameTheirClassWhereThereIsRoom)
{
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 100, 300 }, { Label::BREATH, 400, 417 },
                                           { Label::ESS, 600, 610 }, { Label::BREATH, 800, 810 } }));
    const auto image = snapshot();
    const auto font = Theme::mono (9.0f, true);
    struct Case { int left; Label label; const char* letter; const char* other; };
    for (const auto& c : { Case { 101, Label::ESS, "E", "B" }, Case { 401, Label::BREATH, "B", "E" } })
    {
        const auto colour = c.label == Label::ESS ? tv::kEssColour : tv::kBreathColour;
        const auto tint = over (Theme::well, colour, 0.16f);
        const juce::Rectangle<int> box (c.left + 3, 24, 12, 10);
        EXPECT_EQ (pixelsUnlikeText (image, box, c.letter, font, colour.withAlpha (0.85f), tint), 0) << c.letter;
        EXPECT_GT (pixelsUnlikeText (image, box, c.other, font, colour.withAlpha (0.85f), tint), 4) << c.letter;
    }
    // The band along the top is two pixels high.
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (200, 22), over (over (Theme::well, tv::kEssColour, 0.16f), tv::kEssColour, 0.55f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (200, 23), over (Theme::well, tv::kEssColour, 0.16f)));

    // Ten pixels wide: tinted, no letter.
    for (const auto& [left, colour] : { std::pair { 601, tv::kEssColour }, std::pair { 801, tv::kBreathColour } })
        for (int y = 24; y < 34; ++y)
            for (int x = left; x < left + 10; ++x)
                ASSERT_TRUE (tvtest::coloursNear (image.getPixelAt (x, y), over (Theme::well, colour, 0.16f))) << x << ", " << y;
}

// The scroll bar's overview shows the ESS and BREATH regions only; VOICE leaves
// the track as it is.
TEST_F (WaveformPainting, OverviewLeavesVoiceOut)
{
    const auto plain = snapshot();
    view.setSegmentation (makeSegmentation (1000, { { Label::BREATH, 100, 200 } }));
    const auto image = snapshot();
    const auto track = view.scrollTrack();
    const int y = track.getY() + 3;
    const auto xOf = [&track] (int s) { return track.getX() + s * track.getWidth() / 1000; };
    EXPECT_NE (image.getPixelAt (xOf (150), y), plain.getPixelAt (xOf (150), y));
    for (const int s : { 50, 400, 900 })
        EXPECT_EQ (image.getPixelAt (xOf (s), y), plain.getPixelAt (xOf (s), y)) << s;
}

// Fixed ranges: a bar along the bottom, and at each end an edge line and a
// handle inside the range, brighter while hovered; a range taught as NEITHER
// (VOICE) is drawn in the accent colour.
TEST_F (WaveformPainting, PinBarsEdgesAndHandles)
{
    view.setPins ({ { Label::ESS, 100, 300 }, { Label::BREATH, 400, 500 }, { Label::VOICE, 600, 800 } });
    move (101.0f, 100.0f);   // over the ESS range's start edge
    ASSERT_EQ (view.getHoverEdge(), (tv::WaveformView::EdgeHit { 0, -1, false }));
    const auto image = snapshot();

    struct Case { int start, end; juce::Colour colour; };
    for (const auto& c : { Case { 101, 301, tv::kEssColour }, Case { 401, 501, tv::kBreathColour }, Case { 601, 801, Theme::accent } })
    {
        const int middle = (c.start + c.end) / 2;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (middle, wb - 3), over (Theme::well, c.colour, 0.9f))) << c.start;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (middle, wb - 5), Theme::well)) << c.start;
        // the end edge's line and its handle, left of the edge
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (c.end, 60), over (Theme::well, c.colour, 0.45f))) << c.start;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (c.end - 3, wb - 7), over (Theme::well, c.colour, 0.45f))) << c.start;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (c.end + 3, wb - 7), Theme::well)) << c.start;
        // the start edge's handle, right of the edge
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (c.start - 3, wb - 7), Theme::well)) << c.start;
    }
    // The hovered start edge is brighter than the others.
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (101, 60), over (Theme::well, tv::kEssColour, 0.95f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (103, wb - 7), over (Theme::well, tv::kEssColour, 0.95f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (401, 60), over (Theme::well, tv::kBreathColour, 0.45f)));
}

// A selection has an edge line at each end and its duration at its top left.
TEST_F (WaveformPainting, SelectionEdgesAndDuration)
{
    // The playhead, 1.5 pixels wide from its sample's x.
    view.setPlayhead (300, false);
    const auto playhead = snapshot();
    EXPECT_TRUE (tvtest::coloursNear (playhead.getPixelAt (301, 150), over (Theme::well, Theme::accent, 0.85f)));
    EXPECT_TRUE (tvtest::coloursNear (playhead.getPixelAt (303, 150), Theme::well));
    EXPECT_TRUE (tvtest::coloursNear (playhead.getPixelAt (300, 150), Theme::well));

    view.mouseDown (tvtest::mouseAt (view, { 601.0f, 100.0f }));
    view.mouseDrag (tvtest::mouseAt (view, { 841.0f, 100.0f }));
    ASSERT_EQ (view.getSelectionStart(), 600);
    ASSERT_EQ (view.getSelectionEnd(), 840);
    const auto image = snapshot();
    const auto tint = over (Theme::well, Theme::ink, 0.14f);
    const auto edge = Theme::accentBright.withAlpha (0.9f);
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (601, 150), tint.overlaidWith (edge)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (841, 150), Theme::well.overlaidWith (edge)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (842, 150), Theme::well));

    // 240 samples at 48 kHz are 5 ms.
    const juce::Rectangle<int> box (605, 25, 80, 12);
    EXPECT_EQ (pixelsUnlikeText (image, box, "0:00.005", Theme::mono (9.0f, false), edge, tint), 0);
    EXPECT_GT (pixelsUnlikeText (image, box, "0:00.017", Theme::mono (9.0f, false), edge, tint), 4);
}

// While a region's edge is dragged, both ends of its live range show as lines.
TEST_F (WaveformPainting, DraggedRegionEdgeShowsBothEndsOfTheLiveRange)
{
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 100, 300 } }));
    view.mouseDown (tvtest::mouseAt (view, { 301.0f, 100.0f }));
    view.mouseDrag (tvtest::mouseAt (view, { 401.0f, 100.0f }));
    ASSERT_GE (view.getDragEdge().region, 0);
    const auto image = snapshot();
    const auto line = over (Theme::well, tv::kEssColour, 0.95f);
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (401, 150), line));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (350, 150), over (Theme::well, tv::kEssColour, 0.12f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (402, 150), Theme::well));
}

// The ruler at one sample per pixel: a labelled tick every 2 ms (96 pixels),
// four minor ticks between, each label 4 pixels right of its tick.
TEST_F (WaveformPainting, RulerMinorTicksAndLabels)
{
    const auto image = snapshot();
    const auto tick = over (Theme::well, Theme::faint, 1.0f);
    for (const int x : { 20, 39, 59, 78, 116, 135 })   // 1 + 19.2 k, rounded
    {
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x, 18), tick)) << x;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x, 16), Theme::well)) << x;
    }
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (97, 15), tick));   // the major tick at 2 ms
    const auto font = Theme::mono (9.0f, false);
    EXPECT_EQ (pixelsUnlikeText (image, { 101, 3, 80, 14 }, "0:00.002", font, Theme::faint, Theme::well), 0);
    EXPECT_EQ (pixelsUnlikeText (image, { 293, 3, 80, 14 }, "0:00.006", font, Theme::faint, Theme::well), 0);
}

// A tick half-way between two columns is drawn in the column rounded up. At
// 2 samples a pixel from sample 9 the 5 ms ticks (every 240 samples) lie at
// x = 116.5 and 236.5.
TEST_F (WaveformPainting, RulerTickHalfWayBetweenColumnsTakesTheRightOne)
{
    view.setCapture (makeCapture (4000));   // 4 samples a pixel
    view.zoomBy (4.0, 4);                   // 1 sample a pixel, sample 12 stays at x = 4: from sample 9
    view.zoomBy (0.5, 1);                   // 2 samples a pixel, still from sample 9
    ASSERT_EQ (view.getSamplesPerPixel(), 2.0);
    ASSERT_EQ (view.getViewStart(), 9.0);

    const auto image = snapshot();
    const auto tick = over (Theme::well, Theme::faint, 1.0f);
    for (const int x : { 117, 237 })
    {
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x, 16), tick)) << x;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x - 1, 16), Theme::well)) << x;
    }
}

// Without a take the empty text is drawn in the faint colour: no pixel of it is
// brighter than that.
TEST_F (WaveformPainting, EmptyTextIsFaint)
{
    view.setCapture (nullptr);
    view.emptyText = "Press CAPTURE to capture the selection.";
    const auto image = snapshot();
    int inked = 0, brighter = 0;
    for (int y = 40; y < 204; ++y)
        for (int x = 40; x < 962; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            inked += tvtest::coloursNear (c, Theme::faint, 12) ? 1 : 0;
            brighter += c.getRed() > Theme::faint.getRed() + 4 ? 1 : 0;
        }
    EXPECT_GT (inked, 20);
    EXPECT_EQ (brighter, 0);
}

// The ruler's labelled ticks lie one step apart, the step being the first of
// its list at least 90 pixels wide: at 1, 100, 480 and 4800 samples per pixel
// (48 kHz) that is 2 ms, 0.2 s, 1 s and 10 s.
TEST_F (WaveformPainting, RulerStepFollowsTheZoom)
{
    const auto tick = over (Theme::well, Theme::faint, 1.0f);
    struct Case { int samples; int stepPixels; };
    for (const auto& c : { Case { 1000, 96 }, Case { 100000, 96 }, Case { 480000, 100 }, Case { 4800000, 100 } })
    {
        view.setCapture (makeCapture (c.samples));   // fitted: samples / 1000 per pixel
        const auto image = snapshot();
        for (const int x : { 1 + c.stepPixels, 1 + 3 * c.stepPixels })
            EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x, 15), tick)) << c.samples << " at " << x;
        for (const int x : { c.stepPixels / 2, 1 + c.stepPixels + c.stepPixels / 2 })
            EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x, 15), Theme::well)) << c.samples << " at " << x;
    }
}

// The scroll bar: the thumb is brighter while hovered, and the playhead marker
// stays on the track, at its end, when the playhead lies beyond the take.
TEST_F (WaveformPainting, ThumbHoverAndPlayheadMarkerAtTheTrackEnd)
{
    view.zoomBy (4.0, 1);   // a thumb a quarter of the track, at its left
    const auto thumb = view.thumbRect();
    const auto track = view.scrollTrack();
    const auto centre = thumb.getCentre().toInt();
    const auto trackColour = Theme::well.brighter (0.15f);
    // Its outline is muted, and the accent while hovered.
    const auto greenOverRed = [this, &thumb, &centre]
    {
        const auto c = snapshot().getPixelAt ((int) thumb.getRight() - 1, centre.y);   // the left edge has the playhead marker
        return c.getGreen() - c.getRed();
    };
    EXPECT_TRUE (tvtest::coloursNear (snapshot().getPixelAt (centre.x, centre.y), over (trackColour, Theme::ink, 0.32f)));
    EXPECT_LT (greenOverRed(), 12);
    move ((float) centre.x, (float) centre.y);
    ASSERT_TRUE (view.isThumbHovered());
    EXPECT_TRUE (tvtest::coloursNear (snapshot().getPixelAt (centre.x, centre.y), over (trackColour, Theme::ink, 0.55f)));
    EXPECT_GT (greenOverRed(), 25);

    // The marker is 1.5 pixels wide about the playhead's place on the track:
    // at a sample where it starts on a pixel boundary that pixel is all marker.
    const auto markerX = [&track] (int64_t s) { return track.getX() + (double) s * track.getWidth() / 1000.0; };
    int64_t s = 400;
    while (std::abs (markerX (s) - 0.75 - std::round (markerX (s) - 0.75)) > 0.02 && s < 600)
        ++s;
    const int column = (int) std::round (markerX (s) - 0.75);
    const int y = view.scrollStrip().getCentreY();
    view.setPlayhead (s, true);
    EXPECT_TRUE (tvtest::coloursNear (snapshot().getPixelAt (column, y), Theme::accentBright)) << s;
    view.setPlayhead (s, false);
    EXPECT_TRUE (tvtest::coloursNear (snapshot().getPixelAt (column, y), over (trackColour, Theme::accent, 0.85f))) << s;

    // Beyond the take's 1000 samples the marker stays at the track's end.
    const auto endColumns = [this, &track, y]
    {
        const auto image = snapshot();
        juce::Array<juce::Colour> pixels;
        for (int x = track.getRight() - 3; x <= track.getRight() + 1; ++x)
            pixels.add (image.getPixelAt (x, y));
        return pixels;
    };
    view.setPlayhead (0, true);
    const auto without = endColumns();
    view.setPlayhead (1000, true);
    const auto atEnd = endColumns();
    EXPECT_NE (atEnd, without);
    view.setPlayhead (5000, true);
    EXPECT_EQ (endColumns(), atEnd);
}
} // namespace
