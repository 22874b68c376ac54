#include "GuiTestEnvironment.h"

#include "editor/Theme.h"
#include "editor/WaveformView.h"
#include "WaveformTestSupport.h"

#include <functional>

namespace
{
using tv::Label;
using tv::WaveformView;
using Edge = WaveformView::EdgeHit;

using tvtest::makeCapture;
using tvtest::makeSegmentation;

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, bool dragged = false,
                             juce::ModifierKeys mods = {}, juce::Point<float> downPos = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, 1, dragged);
}

using tvtest::Taught;
using tvtest::PinMove;

class WaveformViewTest : public tvtest::WaveformFixture
{
protected:
    void press (float x, float y) { view.mouseDown (mouseEvent (view, { x, y }, false, {}, { x, y })); downAt = { x, y }; }
    void drag (float x, float y) { view.mouseDrag (mouseEvent (view, { x, y }, true, {}, downAt)); }
    void release (float x, float y, bool moved) { view.mouseUp (mouseEvent (view, { x, y }, moved, {}, downAt)); }
    void move (float x, float y) { view.mouseMove (mouseEvent (view, { x, y })); }
    void wheel (float x, float dx, float dy, juce::ModifierKeys mods = {})
    {
        juce::MouseWheelDetails details {};
        details.deltaX = dx;
        details.deltaY = dy;
        view.mouseWheelMove (mouseEvent (view, { x, 100.0f }, false, mods), details);
    }

    juce::TextButton* button (const juce::String& text)
    {
        for (auto* child : view.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                return b;
        return nullptr;
    }

    void expectInvariants (const char* after)
    {
        const double n = 1.0 * 100000, w1 = std::max (view.getWidth() - 2, 1);
        const double spp = view.getSamplesPerPixel();
        EXPECT_GE (spp, 0.1) << after;
        EXPECT_LE (spp, std::max (n / w1, 0.1) + 1e-9) << after;
        EXPECT_GE (view.getViewStart(), 0.0) << after;
        EXPECT_LE (view.getViewStart(), std::max (n - spp * w1, 0.0) + 1e-6) << after;
    }

    juce::Point<float> downAt;
};

//==============================================================================
// Peaks and display gain

TEST_F (WaveformViewTest, DisplayGainFollowsThePeak)
{
    struct Case { float peak; float gain; };
    for (const auto c : { Case { 0.5f, 1.9f }, Case { 0.01f, 16.0f }, Case { 1.0f, 1.0f }, Case { -0.5f, 1.9f },
                          Case { 0.00005f, 1.0f } })
    {
        view.setCapture (makeCapture (1000, 2, [&] (int ch, int i) { return ch == 1 && i == 500 ? c.peak : 0.0f; }));
        EXPECT_NEAR (view.getDisplayGain(), c.gain, 1e-5) << "peak " << c.peak;
    }

    auto cleared = std::make_shared<tv::CapturedAudio>();
    cleared->audio.setSize (1, 1000);
    cleared->audio.clear();
    view.setCapture (cleared);
    EXPECT_EQ (view.getDisplayGain(), 1.0f);
}

TEST_F (WaveformViewTest, PeakCacheHoldsSignedBlockExtremes)
{
    view.setCapture (makeCapture (100, 2, [] (int ch, int i) { return (ch == 0 ? 1.0f : -1.0f) * (float) (i - 50) / 100.0f; }));
    const auto& peaks = view.getPeaks();
    ASSERT_EQ (peaks.size(), 2u);
    ASSERT_EQ (peaks[0].mins.size(), 2u);   // samples 0..63 and 64..99
    EXPECT_FLOAT_EQ (peaks[0].mins[0], -0.5f);
    EXPECT_FLOAT_EQ (peaks[0].maxs[0], 0.13f);
    EXPECT_FLOAT_EQ (peaks[0].mins[1], 0.14f);
    EXPECT_FLOAT_EQ (peaks[0].maxs[1], 0.49f);
    EXPECT_FLOAT_EQ (peaks[1].mins[1], -0.49f);

    view.setCapture (makeCapture (0, 1));
    ASSERT_EQ (view.getPeaks().size(), 1u);
    EXPECT_TRUE (view.getPeaks()[0].mins.empty());
}

//==============================================================================
// Geometry, zoom and scrolling

TEST_F (WaveformViewTest, AreasForANormalSize)
{
    EXPECT_EQ (view.waveArea(), juce::Rectangle<int> (1, 21, 1000, 200));
    EXPECT_EQ (view.scrollStrip(), juce::Rectangle<int> (1, 221, 1000, 22));
    EXPECT_EQ (view.scrollTrack(), juce::Rectangle<int> (11, 228, 858, 8));
    EXPECT_EQ (button ("-")->getBounds(), juce::Rectangle<int> (1002 - 54, 224, 22, 16));
    EXPECT_EQ (button ("+")->getBounds(), juce::Rectangle<int> (1002 - 28, 224, 22, 16));
    EXPECT_EQ (button (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x95-")))->getBounds().getX(), 1002 - 118);
    EXPECT_EQ (button (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x95+")))->getBounds().getX(), 1002 - 88);
}

TEST_F (WaveformViewTest, SampleAndPixelMapBothWays)
{
    view.setCapture (makeCapture (1000));   // fit: 1 sample per pixel
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 1.0);
    EXPECT_DOUBLE_EQ (view.sampleToX (0.0), 1.0);
    EXPECT_DOUBLE_EQ (view.xToSample (1.0), 0.0);
    EXPECT_DOUBLE_EQ (view.sampleToX (999.0), 1000.0);

    view.setCapture (makeCapture (100000));  // fit: 100 samples per pixel
    view.zoomBy (4.0, 300);
    for (const double x : { 1.0, 17.5, 300.0, 999.0 })
        EXPECT_NEAR (view.sampleToX (view.xToSample (x)), x, 1e-9);
}

TEST_F (WaveformViewTest, ZoomKeepsTheAnchorSampleAndStopsAtItsLimits)
{
    view.setCapture (makeCapture (100000));
    const double centreSample = view.xToSample (501);
    button ("+")->onClick();
    EXPECT_NEAR (view.xToSample (501), centreSample, 1e-6);
    EXPECT_NEAR (view.getSamplesPerPixel(), 100.0 / 1.6, 1e-9);

    for (const int anchor : { 10, 250, 900 })
    {
        const double before = view.xToSample (anchor);
        view.zoomBy (2.0, anchor);
        EXPECT_NEAR (view.xToSample (anchor), before, 1e-6) << anchor;
    }

    for (int i = 0; i < 40; ++i)
        view.zoomBy (1.6, -1);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 0.1);
    // A zoom that reaches the limit on its way still keeps the anchor sample.
    view.zoomBy (0.625, 300);
    const double atLimit = view.xToSample (300);
    view.zoomBy (2.0, 300);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 0.1);
    EXPECT_NEAR (view.xToSample (300), atLimit, 1e-6);
    for (int i = 0; i < 40; ++i)
        view.zoomBy (0.625, -1);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 100.0);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 0.0);

    // 1000 samples in 1000 pixels: zooming out cannot go past the whole capture.
    view.setCapture (makeCapture (1000));
    button ("-")->onClick();
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 1.0);

    view.zoomBy (0.0, 10);
    view.zoomBy (-2.0, 10);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 1.0);
}

// Each zoom button steps by its own factor about the centre column, away from
// both limits (10 samples per pixel, between 0.1 and 100).
TEST_F (WaveformViewTest, ZoomButtonsStepByTheirFactorAboutTheCentre)
{
    const std::pair<const char*, double> cases[] = { { "+", 10.0 / 1.6 }, { "-", 10.0 / 0.625 } };
    for (auto [text, expected] : cases)
    {
        view.setCapture (makeCapture (100000));
        view.zoomBy (10.0, -1);
        const double centreSample = view.xToSample (501);
        button (text)->onClick();
        EXPECT_NEAR (view.getSamplesPerPixel(), expected, 1e-9) << text;
        EXPECT_NEAR (view.xToSample (501), centreSample, 1e-6) << text;
    }
}

TEST_F (WaveformViewTest, ClampInvariantsHoldThroughAnyMix)
{
    view.setCapture (makeCapture (100000));
    juce::Random random (7);
    for (int step = 0; step < 300; ++step)
    {
        switch (random.nextInt (6))
        {
            case 0: view.zoomBy (std::pow (2.0, random.nextDouble() * 8.0 - 4.0), random.nextInt (1100) - 50); break;
            case 1: wheel ((float) random.nextInt (1000), 0.0f, random.nextFloat() * 2.0f - 1.0f); break;
            case 2: wheel ((float) random.nextInt (1000), 0.0f, random.nextFloat() - 0.5f, juce::ModifierKeys::commandModifier); break;
            case 3: press ((float) random.nextInt (900), 230.0f); drag ((float) random.nextInt (1200) - 100, 230.0f); release (0, 230, true); break;
            case 4: view.setSize (150 + random.nextInt (1500), 244); break;
            default: view.mouseMagnify (mouseEvent (view, { 400, 100 }), 0.5f + random.nextFloat()); break;
        }
        expectInvariants ("random step");
    }
}

TEST_F (WaveformViewTest, VerticalZoomStaysWithinOneToSixteen)
{
    view.setCapture (makeCapture (1000));
    const auto taller = button (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x95+")));
    const auto shorter = button (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x95-")));
    shorter->onClick();
    EXPECT_FLOAT_EQ (view.getVerticalZoom(), 1.0f);
    taller->onClick();
    EXPECT_FLOAT_EQ (view.getVerticalZoom(), 1.5f);
    view.zoomVerticalBy (100.0);
    taller->onClick();
    EXPECT_FLOAT_EQ (view.getVerticalZoom(), 16.0f);
}

TEST_F (WaveformViewTest, WheelZoomsOrScrollsByModifier)
{
    view.setCapture (makeCapture (100000));
    view.zoomBy (10.0, -1);   // 10 samples per pixel
    const double spp = view.getSamplesPerPixel();

    const double underPointer = view.xToSample (300);
    wheel (300, 0.0f, 0.5f, juce::ModifierKeys::commandModifier);   // zoom out by two about the pointer
    EXPECT_NEAR (view.getSamplesPerPixel(), spp * 2.0, 1e-9);
    EXPECT_NEAR (view.xToSample (300), underPointer, 1e-6);
    wheel (300, 0.0f, -0.5f, juce::ModifierKeys::ctrlModifier);
    EXPECT_NEAR (view.getSamplesPerPixel(), spp, 1e-9);

    wheel (300, 0.0f, -0.5f, juce::ModifierKeys::altModifier);
    EXPECT_FLOAT_EQ (view.getVerticalZoom(), 2.0f);

    const double start = view.getViewStart();
    wheel (300, 0.0f, -0.1f);
    EXPECT_NEAR (view.getViewStart(), start + 0.15 * 1000 * spp, 1e-3);
    wheel (300, 0.0f, 0.1f);
    EXPECT_NEAR (view.getViewStart(), start, 1e-3);
    wheel (300, 0.0f, 0.0f);
    EXPECT_NEAR (view.getViewStart(), start, 1e-3);
    wheel (300, 0.1f, -5.0f);   // a horizontal delta wins over the vertical one
    EXPECT_NEAR (view.getViewStart(), std::max (start - 0.15 * 1000 * spp, 0.0), 1e-3);
    for (int i = 0; i < 100; ++i)
        wheel (300, 0.0f, -1.0f);
    EXPECT_NEAR (view.getViewStart(), 100000 - 1000 * spp, 1e-6);
}

// A pinch zooms about the pointer's column, not the view's centre.
TEST_F (WaveformViewTest, PinchKeepsTheSampleUnderThePointer)
{
    view.setCapture (makeCapture (100000));
    view.zoomBy (4.0, -1);   // 25 samples per pixel, room to scroll both ways
    const std::pair<float, float> cases[] = { { 120.0f, 2.0f }, { 880.0f, 2.0f }, { 300.0f, 0.5f } };
    for (auto [x, scale] : cases)
    {
        const double spp = view.getSamplesPerPixel();
        const double underPointer = view.xToSample (x);
        view.mouseMagnify (mouseEvent (view, { x, 100.0f }), scale);
        EXPECT_NEAR (view.getSamplesPerPixel(), spp / scale, 1e-9) << x;
        EXPECT_NEAR (view.xToSample (x), underPointer, 1e-6) << x;
    }
}

TEST_F (WaveformViewTest, ThumbPressCentresAndDragFollows)
{
    view.setCapture (makeCapture (100000));
    EXPECT_EQ (view.thumbRect(), view.scrollTrack().toFloat());   // at fit the thumb fills the track

    view.zoomBy (10.0, -1);
    auto thumb = view.thumbRect();
    EXPECT_NEAR (thumb.getWidth(), 85.8f, 1e-3);

    // Grabbed off its centre, the thumb stays put and then moves as far as the pointer.
    press (thumb.getX() + 10.0f, 230.0f);
    EXPECT_NEAR (view.thumbRect().getX(), thumb.getX(), 1e-3);
    drag (thumb.getX() + 60.0f, 230.0f);
    EXPECT_NEAR (view.thumbRect().getX(), thumb.getX() + 50.0f, 1e-3);
    release (thumb.getX() + 60.0f, 230.0f, true);

    press (600.5f, 230.0f);   // beside the thumb: it jumps, centred on the pointer
    EXPECT_TRUE (view.isThumbDragging());
    thumb = view.thumbRect();
    EXPECT_NEAR (thumb.getCentreX(), 600.5f, 1e-3);

    drag (650.5f, 230.0f);
    EXPECT_NEAR (view.thumbRect().getCentreX(), 650.5f, 1e-3);
    drag (5000.0f, 230.0f);   // never leaves the track; at its right end the view shows the capture's end
    EXPECT_NEAR (view.thumbRect().getRight(), (float) view.scrollTrack().getRight(), 1e-3);
    EXPECT_NEAR (view.xToSample (1001), 100000.0, 1e-6);
    release (5000.0f, 230.0f, true);
    EXPECT_FALSE (view.isThumbDragging());

    view.zoomBy (100.0, -1);   // a very narrow thumb is widened to 18 pixels
    EXPECT_FLOAT_EQ (view.thumbRect().getWidth(), 18.0f);
}

TEST_F (WaveformViewTest, DoubleClickFitsOnlyInTheStrip)
{
    view.setCapture (makeCapture (100000));
    view.zoomBy (10.0, -1);
    view.mouseDoubleClick (mouseEvent (view, { 300, 100 }));
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 10.0);
    view.mouseDoubleClick (mouseEvent (view, { 300, 230 }));
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 100.0);
}

TEST_F (WaveformViewTest, ResizeKeepsZoomUnlessItExceedsTheWholeCapture)
{
    view.setCapture (makeCapture (100000));
    view.zoomBy (10.0, -1);
    wheel (300, 0.0f, -100.0f);   // scrolled to the end
    view.setSize (1502, 244);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 10.0);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 100000 - 1500 * 10.0);
    view.setSize (102, 244);
    view.setSize (10002, 244);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 10.0);
    view.setSize (20002, 244);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 5.0);
}

TEST_F (WaveformViewTest, ZoomButtonsAreEnabledOnlyWithSamples)
{
    auto enabledButtons = [this]
    {
        int count = 0;
        for (auto* child : view.getChildren())
            count += child->isEnabled() ? 1 : 0;
        return count;
    };
    EXPECT_EQ (view.getNumChildComponents(), 4);
    EXPECT_EQ (enabledButtons(), 0);
    view.setCapture (makeCapture (0));
    EXPECT_EQ (enabledButtons(), 0);
    view.setCapture (makeCapture (500));
    EXPECT_EQ (enabledButtons(), 4);

    view.zoomBy (3.0, 100);
    const double spp = view.getSamplesPerPixel(), start = view.getViewStart();
    view.setCapture (nullptr);   // disables, and leaves the zoom as it was
    EXPECT_EQ (enabledButtons(), 0);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), spp);
    EXPECT_DOUBLE_EQ (view.getViewStart(), start);
}

TEST_F (WaveformViewTest, NewCaptureResetsPlayheadAndSelection)
{
    view.setCapture (makeCapture (100000));
    view.setPlayhead (500, true);
    press (100, 100);
    drag (300, 100);
    ASSERT_GT (view.getSelectionEnd(), view.getSelectionStart());
    view.setCapture (makeCapture (50000));
    EXPECT_EQ (view.getPlayhead(), 0);
    EXPECT_EQ (view.getSelectionStart(), 0);
    EXPECT_EQ (view.getSelectionEnd(), 0);
    EXPECT_DOUBLE_EQ (view.getSamplesPerPixel(), 50.0);
}

//==============================================================================
// Gestures

TEST_F (WaveformViewTest, PressSeeksAndStartsASelection)
{
    press (100, 100);   // nothing without a capture
    EXPECT_TRUE (seeks.empty());

    view.setCapture (makeCapture (100000));   // 100 samples per pixel
    press (101, 100);
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_EQ (seeks[0], 10000);
    press (5, 10);   // the ruler seeks too
    EXPECT_EQ (seeks.back(), 400);
    press (2000, 100);   // clamped to the last sample
    EXPECT_EQ (seeks.back(), 99999);

    view.seekToX (-40);
    EXPECT_EQ (seeks.back(), 0);
}

TEST_F (WaveformViewTest, SelectionOpensTheMenuOnlyPastFourPixels)
{
    view.setCapture (makeCapture (100000));   // 100 samples per pixel: the minimum is 400 samples
    struct Case { float to; bool moved; bool menu; };
    for (const auto c : { Case { 104, true, false }, Case { 105, true, true }, Case { 97, true, true },
                          Case { 300, false, false } })
    {
        const int before = view.menusShown;
        press (101, 100);
        drag (c.to, 100);
        release (c.to, 100, c.moved);
        EXPECT_EQ (view.menusShown - before, c.menu ? 1 : 0) << c.to;
        if (c.menu)
            EXPECT_EQ (view.getSelectionEnd() - view.getSelectionStart(), (int64_t) std::abs (c.to - 101) * 100);
        else
            EXPECT_EQ (view.getSelectionEnd(), view.getSelectionStart());
        view.handleTeachMenuResult (0);
    }
}

TEST_F (WaveformViewTest, EmptySelectionAtDeepestZoomOpensNoMenu)
{
    view.setCapture (makeCapture (100000));
    for (int i = 0; i < 40; ++i)
        view.zoomBy (2.0, 500);   // 0.1 samples per pixel: four pixels hold no whole sample
    press (500, 100);
    drag (501, 100);
    release (501, 100, true);
    EXPECT_EQ (view.menusShown, 0);
}

TEST_F (WaveformViewTest, SelectionDragScrollsPastTheRightEdge)
{
    view.setCapture (makeCapture (100000));
    view.zoomBy (10.0, 1);   // 10 samples per pixel from the start
    press (900, 100);
    drag (1011, 100);   // 10 pixels past the wave area's right edge (1001)
    EXPECT_DOUBLE_EQ (view.getViewStart(), 50.0);
    drag (1011, 100);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 100.0);
    for (int i = 0; i < 5000; ++i)
        drag (1011, 100);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 90000.0);
    EXPECT_EQ (view.getSelectionEnd(), 100000);
    drag (-9, 100);
    EXPECT_DOUBLE_EQ (view.getViewStart(), 89950.0);
}

// The scrolling starts one pixel past either edge of the wave area (x 1 to
// 1000 here), not on its last column and not a pixel later.
TEST_F (WaveformViewTest, SelectionDragScrollsFromTheFirstPixelPastEitherEdge)
{
    struct Case { float x; double moved; };
    for (const auto c : { Case { 1001, 0.0 }, Case { 1002, 5.0 }, Case { 1, 0.0 }, Case { 0, -5.0 } })
    {
        view.setCapture (makeCapture (100000));
        view.zoomBy (10.0, 1);   // 10 samples per pixel
        wheel (300, 0.0f, -1.0f);   // room to scroll both ways
        const double start = view.getViewStart();
        press (500, 100);
        drag (c.x, 100);
        EXPECT_DOUBLE_EQ (view.getViewStart(), start + c.moved) << c.x;
        release (c.x, 100, true);
        view.handleTeachMenuResult (0);
    }
}

TEST_F (WaveformViewTest, TeachMenuResultTeachesAndAlwaysClears)
{
    view.setCapture (makeCapture (100000));
    struct Case { int result; bool teaches; Label label; };
    for (const auto c : { Case { 1, true, Label::ESS }, Case { 2, true, Label::BREATH }, Case { 3, true, Label::VOICE },
                          Case { 9, false, Label::VOICE }, Case { 0, false, Label::VOICE } })
    {
        taught.clear();
        press (101, 100);
        drag (201, 100);
        release (201, 100, true);
        view.handleTeachMenuResult (c.result);
        ASSERT_EQ (taught.size(), c.teaches ? 1u : 0u) << c.result;
        if (c.teaches)
        {
            EXPECT_EQ (taught[0].label, c.label);
            EXPECT_EQ (taught[0].start, 10000);
            EXPECT_EQ (taught[0].end, 20000);
        }
        EXPECT_EQ (view.getSelectionEnd(), 0);
        EXPECT_EQ (view.getSelectionStart(), 0);
    }

    view.onTeach = nullptr;   // an unset callback is skipped; the selection still clears
    press (101, 100);
    drag (201, 100);
    view.handleTeachMenuResult (1);
    EXPECT_EQ (view.getSelectionEnd(), 0);
}

TEST_F (WaveformViewTest, TeachMenuItems)
{
    juce::StringArray items;
    const auto menu = WaveformView::createTeachMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.add (item.isSeparator ? juce::String ("---")
                                    : juce::String (item.itemID) + (item.isSectionHeader ? "#" : "") + ":" + item.text);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
    }
    EXPECT_EQ (items.joinIntoString ("|"),
               "0#:TEACH THIS RANGE AS|1:ESS|2:BREATH|3:NEITHER  (voice, silence, noise: not ess, not breath)|---|9:Cancel");
}

TEST_F (WaveformViewTest, EdgeReachPrefersPinsAndTheFirstTested)
{
    view.setCapture (makeCapture (1000));   // 1 sample per pixel: sample s lies at x = s + 1
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 200, 300 }, { Label::BREATH, 600, 700 } }));

    struct Case { std::vector<tv::Pin> pins; int x; Edge expected; };
    const Case cases[] = {
        { {}, 201, { -1, 1, false } },                  // region start (segment 1; segment 0 is VOICE)
        { {}, 307, { -1, 1, true } },                   // 6 pixels away: in reach
        { {}, 308, {} },                                // 7 pixels away: out of reach
        { {}, 450, {} },                                // VOICE edges are not draggable
        { { { Label::ESS, 196, 250 } }, 203, { 0, -1, false } },  // pin edge 5 px away beats region edge 2 px away
        { { { Label::ESS, 100, 204 }, { Label::BREATH, 210, 400 } }, 208, { 0, -1, true } },  // equal: first tested wins
        { { { Label::ESS, 100, 204 }, { Label::BREATH, 209, 400 } }, 208, { 1, -1, false } }, // nearer wins
    };
    for (const auto& c : cases)
    {
        view.setPins (c.pins);
        EXPECT_EQ (view.edgeAt ({ c.x, 100 }), c.expected) << "x " << c.x;
    }
    view.setPins ({});
    EXPECT_EQ (view.edgeAt ({ 201, 10 }), Edge {});    // the ruler is outside the wave area
    EXPECT_EQ (view.edgeAt ({ 201, 230 }), Edge {});   // so is the strip

    // At 2 samples per pixel an odd sample lies half-way between two columns:
    // its edge counts from the column rounded up (sample 19 at x = 10.5: 11).
    view.setCapture (makeCapture (2000));
    view.setPins ({ { Label::ESS, 19, 1001 } });
    EXPECT_EQ (view.edgeAt ({ 17, 100 }), (Edge { 0, -1, false }));   // 6 pixels from 11
    EXPECT_EQ (view.edgeAt ({ 4, 100 }), Edge {});                    // 7 pixels from 11
}

TEST_F (WaveformViewTest, RegionEndDraggedPastItsStartStopsSixtyFourSamplesAfterIt)
{
    view.setCapture (makeCapture (1000));
    view.setSegmentation (makeSegmentation (1000, { { Label::BREATH, 200, 300 } }));
    press (301, 100);
    EXPECT_TRUE (seeks.empty());   // a press on an edge does not seek
    drag (150, 100);
    drag (100, 100);
    release (100, 100, true);
    ASSERT_EQ (taught.size(), 1u);
    EXPECT_EQ (taught[0].label, Label::BREATH);
    EXPECT_EQ (taught[0].start, 200);
    EXPECT_EQ (taught[0].end, 264);

    taught.clear();
    press (201, 100);   // start edge dragged right past the end
    drag (900, 100);
    release (900, 100, true);
    ASSERT_EQ (taught.size(), 1u);
    EXPECT_EQ (taught[0].start, 236);
    EXPECT_EQ (taught[0].end, 300);
}

TEST_F (WaveformViewTest, PinEdgeDragReportsPinAndNewRange)
{
    view.setCapture (makeCapture (1000));
    view.setPins ({ { Label::ESS, 100, 200 }, { Label::VOICE, 500, 800 } });
    press (501, 100);
    drag (450, 100);
    release (450, 100, true);
    ASSERT_EQ (pinMoves.size(), 1u);
    EXPECT_EQ (pinMoves[0].index, 1);
    EXPECT_EQ (pinMoves[0].start, 449);
    EXPECT_EQ (pinMoves[0].end, 800);
    EXPECT_TRUE (taught.empty());
    EXPECT_FALSE (view.getDragEdge().isSet());

    press (201, 100);   // press and release without moving: nothing
    release (201, 100, false);
    EXPECT_EQ (pinMoves.size(), 1u);
    EXPECT_TRUE (taught.empty());
    EXPECT_TRUE (seeks.empty());
}

// A capture that arrives while a gesture is under way ends the gesture: what
// was pressed on belonged to the old capture, so the release teaches, moves
// and asks nothing on the new one.
TEST_F (WaveformViewTest, ANewCaptureDuringAGestureEndsItWithoutTeaching)
{
    struct Gesture { const char* name; float pressX; };
    const Gesture gestures[] = {
        { "region edge", 301 },   // the end of the BREATH region
        { "pin edge", 501 },      // the start of the fixed range
        { "selection", 650 },
    };
    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        view.setCapture (makeCapture (1000));
        view.setSegmentation (makeSegmentation (1000, { { Label::BREATH, 200, 300 } }));
        view.setPins ({ { Label::ESS, 500, 600 } });
        taught.clear();
        pinMoves.clear();
        view.menusShown = 0;

        press (g.pressX, 100);
        drag (g.pressX + 40, 100);
        view.setCapture (makeCapture (1000));
        drag (g.pressX + 80, 100);
        release (g.pressX + 80, 100, true);

        EXPECT_TRUE (taught.empty());
        EXPECT_TRUE (pinMoves.empty());
        EXPECT_EQ (view.menusShown, 0);
        EXPECT_FALSE (view.getDragEdge().isSet());
        EXPECT_EQ (view.getSelectionEnd(), view.getSelectionStart());
    }

    // The teach menu still open when the new capture arrives: the selection
    // went with the old capture, so a choice from the menu teaches nothing
    // (the editor would have said "That range is too short.").
    view.setCapture (makeCapture (1000));
    taught.clear();
    view.menusShown = 0;
    press (650, 100);
    drag (750, 100);
    release (750, 100, true);
    ASSERT_EQ (view.menusShown, 1);
    view.setCapture (makeCapture (1000));
    view.handleTeachMenuResult (1);
    EXPECT_TRUE (taught.empty());
    EXPECT_EQ (view.getSelectionEnd(), view.getSelectionStart());
}

TEST_F (WaveformViewTest, CursorAndHoverFollowThePointer)
{
    move (300, 100);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::NormalCursor);

    view.setCapture (makeCapture (1000));
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 200, 300 } }));
    move (150, 100);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::IBeamCursor);
    move (300, 10);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::IBeamCursor);
    move (300, 232);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::NormalCursor);
    EXPECT_TRUE (view.isThumbHovered());   // at fit the thumb fills the track
    view.mouseExit (mouseEvent (view, { 300, 300 }));
    EXPECT_FALSE (view.isThumbHovered());

    move (299, 100);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor::LeftRightResizeCursor);
    EXPECT_EQ (view.getHoverEdge(), (Edge { -1, 1, true }));
    view.mouseExit (mouseEvent (view, { 299, 300 }));
    EXPECT_EQ (view.getHoverEdge(), (Edge { -1, 1, true }));   // kept until the next move
}

//==============================================================================
// Painting, checked by pixels at known places

class WaveformPaintTest : public WaveformViewTest
{
protected:
    juce::Image snapshot() { return view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f); }
    static juce::Colour over (juce::Colour base, juce::Colour layer, float alpha) { return base.overlaidWith (layer.withAlpha (alpha)); }
};

TEST_F (WaveformPaintTest, EmptyViewShowsTextButNoRulerOrPlayhead)
{
    view.emptyText = "Press CAPTURE to capture the selection.";
    view.setPlayhead (0, true);
    const auto image = snapshot();

    int textPixels = 0;
    for (int x = 300; x < 700; ++x)
        for (int y = 100; y < 140; ++y)
            textPixels += image.getPixelAt (x, y) != Theme::well ? 1 : 0;
    EXPECT_GT (textPixels, 50);
    EXPECT_EQ (image.getPixelAt (5, 20), Theme::well);    // no ruler line, no tick
    EXPECT_EQ (image.getPixelAt (1, 100), Theme::well);   // no playhead
}

TEST_F (WaveformPaintTest, RegionTintAndTopBand)
{
    view.setCapture (makeCapture (1000));   // silent: only the centre line is drawn in the lane
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 100, 300 }, { Label::BREATH, 600, 605 } }));
    const auto image = snapshot();

    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (200, 60), over (Theme::well, tv::kEssColour, 0.16f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (200, 21), over (over (Theme::well, tv::kEssColour, 0.16f), tv::kEssColour, 0.55f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (400, 60), Theme::well));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (603, 60), over (Theme::well, tv::kBreathColour, 0.16f)));
    // the scroll bar's overview shows both regions too
    const auto track = view.scrollTrack();
    const int essX = track.getX() + (int) (200.0 * track.getWidth() / 1000.0);
    const auto overview = image.getPixelAt (essX, track.getCentreY());
    EXPECT_GT (overview.getRed(), overview.getGreen() + 20);   // the purple of ESS under the thumb
}

TEST_F (WaveformPaintTest, StereoLanesReachTheirScaledHeight)
{
    view.setSize (1002, 444);   // wave area 400 high: two lanes of 200
    // Two samples per pixel. A full-scale sample in channel 0 in column 101 and
    // one in channel 1 in column 501; each column runs from the peak to 0.
    view.setCapture (makeCapture (2000, 2, [] (int ch, int i) { return (ch == 0 && i == 200) || (ch == 1 && i == 1000) ? 1.0f : 0.0f; }));
    const auto image = snapshot();
    const auto inked = over (Theme::well, Theme::ink, 0.78f);

    // lane 0: centre 121, the peak reaches 92 pixels above it (0.46 * 200)
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (101, 29), inked));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (101, 100), inked));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (101, 27), Theme::well));
    // lane 1: centre 321
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (501, 229), inked));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (501, 227), Theme::well));
    // separator above the second lane
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (300, 221), Theme::well.overlaidWith (Theme::line)));

    // a large vertical zoom cuts the columns at the lane's edges
    view.zoomVerticalBy (16.0);
    const auto tall = snapshot();
    EXPECT_TRUE (tvtest::coloursNear (tall.getPixelAt (101, 22), inked));
    EXPECT_TRUE (tvtest::coloursNear (tall.getPixelAt (501, 222), inked));
    EXPECT_FALSE (tvtest::coloursNear (tall.getPixelAt (501, 219), inked));
}

TEST_F (WaveformPaintTest, PeakCacheAndSampleColumnsAgree)
{
    // 128 samples per pixel reads the peak cache, 127 reads samples; a single
    // spike shows in both as a column of the same height.
    for (const int spp : { 127, 128 })
    {
        view.setCapture (makeCapture (spp * 1000, 1, [spp] (int, int i) { return i == 500 * spp + 3 ? 0.5f : (i == 0 ? 1.0f : 0.0f); }));
        const auto image = snapshot();
        const auto inked = over (Theme::well, Theme::ink, 0.78f);
        // centre 121; 0.5 * 0.46 * 200 = 46 pixels up
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (501, 77), inked)) << spp;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (501, 73), Theme::well)) << spp;
        // a silent column is a one-pixel dot on the centre line
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (700, 121), inked, 12)) << spp;
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (700, 119), Theme::well)) << spp;
    }
}

TEST_F (WaveformPaintTest, ZoomedInTraceJoinsNeighbouringSamples)
{
    // One sample per pixel and a step from 0 to full scale at sample 500: the
    // column of sample 499 runs up to the next sample, so the step is drawn
    // as a joined line; the flat part after it is a thin line at the top.
    view.setCapture (makeCapture (1000, 1, [] (int, int i) { return i >= 500 ? 1.0f : 0.0f; }));
    const auto image = snapshot();
    const auto inked = over (Theme::well, Theme::ink, 0.78f);
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (500, 75), inked));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (505, 29), inked));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (505, 75), Theme::well));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (450, 75), Theme::well));
}

TEST_F (WaveformPaintTest, RulerLeavesOutALabelThatWouldBeCut)
{
    // 1 sample per pixel at 48 kHz: ticks every 2 ms, 96 pixels apart, at
    // x = 1 + 96 k. The label of the tick at 961 would run past the right end.
    view.setCapture (makeCapture (1000));
    const auto image = snapshot();
    auto textPixels = [&image] (int x0, int x1)
    {
        int count = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 3; y < 15; ++y)
                count += tvtest::coloursNear (image.getPixelAt (x, y), Theme::well) ? 0 : 1;
        return count;
    };
    EXPECT_GT (textPixels (866, 905), 20);
    EXPECT_EQ (textPixels (963, 988), 0);   // short of the rounded corner
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (961, 18), over (Theme::well, Theme::faint, 1.0f)));   // its tick stays
}

TEST_F (WaveformPaintTest, PlayheadAndSelection)
{
    view.setCapture (makeCapture (1000));
    view.setPlayhead (400, false);
    auto image = snapshot();
    const int wb = view.waveArea().getBottom();
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (401, 60), over (Theme::well, Theme::accent, 0.85f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (401, wb + 2), over (Theme::well, Theme::accent, 0.85f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (401, wb + 5), Theme::well));   // ends 4 pixels into the strip

    view.setPlayhead (400, true);
    EXPECT_TRUE (tvtest::coloursNear (snapshot().getPixelAt (401, 60), Theme::accentBright));

    view.setPlayhead (5000, true);   // beyond the capture: not in the wave area
    image = snapshot();
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (1000, 60), Theme::well));

    press (601, 100);
    drag (801, 100);
    image = snapshot();
    const auto tint = over (Theme::well, Theme::ink, 0.14f);
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (700, 60), tint));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (900, 60), Theme::well));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (601, 150), over (tint, Theme::accentBright, 0.9f)));
}

TEST_F (WaveformPaintTest, PinDrawnAtItsLiveRangeWhileDragged)
{
    view.setCapture (makeCapture (1000));
    view.setPins ({ { Label::ESS, 100, 300 } });
    press (301, 100);
    drag (500, 100);
    const auto image = snapshot();
    const int wb = view.waveArea().getBottom();
    const auto bar = over (Theme::well, tv::kEssColour, 0.9f);
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (400, wb - 3), bar));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (500, 60), over (Theme::well, tv::kEssColour, 0.95f)));
    EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (301, 60), Theme::well));   // the old end is gone
}

TEST_F (WaveformPaintTest, StaleHoveredRegionDrawsNothing)
{
    view.setCapture (makeCapture (1000));
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 100, 200 }, { Label::ESS, 400, 500 },
                                                    { Label::ESS, 700, 800 } }));
    move (801, 100);
    ASSERT_EQ (view.getHoverEdge(), (Edge { -1, 5, true }));
    EXPECT_TRUE (tvtest::coloursNear (snapshot().getPixelAt (801, 60), over (Theme::well, tv::kEssColour, 0.95f), 8));

    // A new segmentation with fewer segments: the kept index names nothing.
    view.setSegmentation (makeSegmentation (1000, { { Label::ESS, 100, 200 } }));
    const auto image = snapshot();
    for (int x = 795; x < 808; ++x)
        EXPECT_TRUE (tvtest::coloursNear (image.getPixelAt (x, 60), Theme::well)) << x;
}
} // namespace
