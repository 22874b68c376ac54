// The editor driven as a user drives it: pointer gestures on the waveform and
// keys on the window, at and past their edges, on captures of every size,
// checked against what the session holds.

#include "EditorTestSupport.h"

#include "editor/MainView.h"

#include <cmath>
#include <cstdlib>

namespace
{
using tv::Label;
using tv::MainView;

constexpr double rate = 48000.0;

// A take of tone phrases with hiss bursts between them, so that the detector
// finds regions of both kinds.
std::shared_ptr<const tv::CapturedAudio> makeTake (double seconds)
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = rate;
    const int n = (int) std::lround (seconds * rate);
    capture->audio.setSize (1, n);
    juce::Random random (11);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double cycle = std::fmod (t, 1.0);
        float v = 0.03f * (random.nextFloat() * 2.0f - 1.0f);
        if (cycle < 0.55)
            v = 0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t);
        else if (cycle < 0.68)
            v = 0.25f * (random.nextFloat() * 2.0f - 1.0f);
        capture->audio.setSample (0, i, v);
    }
    return capture;
}

juce::MouseEvent pointerEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, bool dragged,
                               juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                               int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, clicks, dragged);
}

bool samePins (const std::vector<tv::Pin>& a, const std::vector<tv::Pin>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const tv::Pin& x, const tv::Pin& y)
                       { return x.label == y.label && x.start == y.start && x.end == y.end; });
}

struct EditorGestureTest : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    std::unique_ptr<MainView> view;

    void SetUp() override
    {
        view = std::make_unique<MainView> (session);
    }

    void TearDown() override
    {
        view.reset();
        tvtest::pumpMessages();
    }

    tv::WaveformView& wave() { return view->waveform; }

    // A press, a drag through the given points and a release, on the waveform.
    void gesture (std::initializer_list<juce::Point<float>> path)
    {
        const auto down = *path.begin();
        wave().mouseDown (pointerEvent (wave(), down, down, false));
        auto last = down;
        for (auto p : path)
        {
            wave().mouseDrag (pointerEvent (wave(), p, down, true));
            last = p;
        }
        wave().mouseUp (pointerEvent (wave(), last, down, path.size() > 1));
    }

    float xOf (int64_t sample) { return (float) std::round (wave().sampleToX ((double) sample)); }
};

// A mono capture of n samples at the rate whose samples are all zero, held in
// memory that is only mapped when written (reading it touches no page), so
// that captures near the session's limit of 400,000,000 samples cost no memory.
std::shared_ptr<const tv::CapturedAudio> makeSilentCapture (int n, double sampleRate)
{
    auto* data = static_cast<float*> (std::calloc ((size_t) n, sizeof (float)));
    if (data == nullptr)
        return {};
    auto* capture = new tv::CapturedAudio();
    capture->sampleRate = sampleRate;
    capture->audio.setDataToReferTo (&data, 1, n);
    return std::shared_ptr<const tv::CapturedAudio> (capture, [data] (const tv::CapturedAudio* c)
    {
        delete c;
        std::free (data);
    });
}

std::shared_ptr<const tv::Segmentation> makeSegmentation (int64_t n, std::vector<tv::Segment> segments)
{
    auto seg = std::make_shared<tv::Segmentation>();
    seg->numSamples = n;
    seg->segments = std::move (segments);
    return seg;
}

//==============================================================================
// Teaching a range whose pins hash like the ones shown before: the waveform
// must still show the new ones, and an edge dragged on it must move the range
// the session holds.
TEST_F (EditorGestureTest, PinsThatReplaceOthersAreShownAndDraggedAsTheSessionHoldsThem)
{
    session.loadCapture (makeTake (3.0));
    view->syncFromSession();

    // [9300, 23100) covers [10000, 20000) and replaces it: 31 * -700 + 7 * 3100 = 0.
    ASSERT_TRUE (session.teach (Label::ESS, 10000, 20000, false));
    view->syncFromSession();
    ASSERT_TRUE (session.teach (Label::ESS, 9300, 23100, false));
    view->syncFromSession();
    EXPECT_TRUE (samePins (wave().getPins(), session.calibration().pins));

    // The user drags the fixed range's start edge to the right.
    const float y = (float) wave().waveArea().getCentreY();
    gesture ({ { xOf (9300), y }, { xOf (12000), y } });
    const auto pins = session.calibration().pins;
    ASSERT_EQ (pins.size(), 1u);
    EXPECT_EQ (pins[0].end, 23100) << "the end the session held is kept";
    EXPECT_NEAR ((double) pins[0].start, 12000.0, wave().getSamplesPerPixel());
}

//==============================================================================
// The longest captures at the deepest zoom: an edge far right of the view lies
// more than 2^31 pixels away, and finding the edge under the pointer must not
// overflow (forty minutes at 96 kHz, mono, is within the session's limits).
TEST_F (EditorGestureTest, EdgesBillionsOfPixelsAwayAreOutOfReach)
{
    const int n = 230000000;
    const auto capture = makeSilentCapture (n, 96000.0);
    ASSERT_NE (capture, nullptr);
    tv::WaveformView panel;
    panel.setBounds (0, 0, 1002, 244);
    panel.setCapture (capture);
    panel.zoomBy (1.0e9, 1);   // the deepest zoom, anchored on the capture's start
    ASSERT_DOUBLE_EQ (panel.getSamplesPerPixel(), 0.1);
    ASSERT_DOUBLE_EQ (panel.getViewStart(), 0.0);

    // Edges just past 2^31 pixels, and just past it from the pointer's column.
    const int64_t far = 214748400;   // x = 2,147,484,001
    panel.setPins ({ { Label::ESS, far, far + 1000 } });
    panel.setSegmentation (makeSegmentation (n, { { Label::VOICE, 0, far + 10 }, { Label::BREATH, far + 10, n } }));
    for (const int x : { 1, 500, 1000 })
    {
        EXPECT_FALSE (panel.edgeAt ({ x, 100 }).isSet()) << x;
        panel.mouseMove (pointerEvent (panel, { (float) x, 100.0f }, { (float) x, 100.0f }, false, {}));
        EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor::IBeamCursor) << x;
    }

    // Scrolled to them, they are in reach again.
    // A wheel delta of d scrolls by 1.5 d wave-area widths: 150 d samples here.
    panel.mouseWheelMove (pointerEvent (panel, { 500.0f, 100.0f }, { 500.0f, 100.0f }, false, {}),
                          juce::MouseWheelDetails { 0.0f, -(float) (far - 50) / 150.0f, false, false, false });
    const auto edgeX = (int) std::lround (panel.sampleToX ((double) far));
    ASSERT_GE (edgeX, 1);
    ASSERT_LE (edgeX, 1000);
    EXPECT_EQ (panel.edgeAt ({ edgeX, 100 }), (tv::WaveformView::EdgeHit { 0, -1, false }));
}

} // namespace
