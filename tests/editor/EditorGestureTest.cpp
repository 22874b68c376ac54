// The editor driven as a user drives it: pointer gestures on the waveform and
// keys on the window, at and past their edges, on captures of every size,
// checked against what the session holds.

#include "EditorTestSupport.h"
#include "WaveformTestSupport.h"

#include "editor/MainView.h"

#include <cmath>
#include <cstdlib>

namespace
{
using tv::Label;
using tv::MainView;

// Sample rate for the noise takes and for the capture pass begun in the whole-editor test; the
// sung takes come from tvtest::makeSungTake, which is not told this value.
constexpr double rate = 48000.0;

// A take of tone phrases with hiss bursts between them, so that the detector
// finds regions of both kinds.
std::shared_ptr<const tv::CapturedAudio> makeTake (double seconds)
{
    // Passes seconds straight to the shared helper and returns its capture as is.
    return tvtest::makeSungTake (seconds);
}

// Builds a JUCE mouse event on the main mouse source with default pressure, orientation, rotation
// and tilt, in c's own coordinates, with c as both the event and originating component. The event
// and its press share one timestamp. downPos becomes the press position and dragged the flag JUCE
// reports as "dragged since mouse down". The defaults are a single left-button click.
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

// Equal only when both lists have the same length and each pin matches its partner at the same
// index on label, start and end, so order matters. The four-iterator std::equal returns false on a
// length mismatch instead of reading past the shorter list.
bool samePins (const std::vector<tv::Pin>& a, const std::vector<tv::Pin>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const tv::Pin& x, const tv::Pin& y)
                       { return x.label == y.label && x.start == y.start && x.end == y.end; });
}

// Fixture holding a temporary home, a session and an editor built on it. The members are declared
// so the view is constructed after the session it refers to.
struct EditorGestureTest : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    std::unique_ptr<MainView> view;

    void SetUp() override
    {
        // The view takes the session by reference, so the session has to exist first.
        view = std::make_unique<MainView> (session);
    }

    void TearDown() override
    {
        // The view goes first, and only then are pending messages pumped. This happens before the
        // members are destroyed after TearDown, so anything the teardown posts still finds the
        // session and the temporary home alive.
        view.reset();
        tvtest::pumpMessages();
    }

    tv::WaveformView& wave() { return view->waveform; }

    // A press, a drag through the given points and a release, on the waveform.
    void gesture (std::initializer_list<juce::Point<float>> path)
    {
        // The first point is both the press position and the down position of every later event,
        // so the path must not be empty.
        const auto down = *path.begin();
        wave().mouseDown (pointerEvent (wave(), down, down, false));
        auto last = down;
        // Every point, including the first, is sent as a drag. A one-point path therefore still
        // yields one drag at the press point.
        for (auto p : path)
        {
            wave().mouseDrag (pointerEvent (wave(), p, down, true));
            last = p;
        }
        // Released at the last point. The release is marked as dragged only when the path had more
        // than one point, although a drag event was sent either way.
        wave().mouseUp (pointerEvent (wave(), last, down, path.size() > 1));
    }

    // Maps a sample to a whole pixel column, rounding to nearest, so the pointer lands where the
    // view's own sampleToX puts that sample.
    float xOf (int64_t sample) { return (float) std::round (wave().sampleToX ((double) sample)); }
};

// A mono capture of n samples at the rate whose samples are all zero, held in
// memory that is only mapped when written (reading it touches no page), so
// that captures near the session's limit of 400,000,000 samples cost no memory.
std::shared_ptr<const tv::CapturedAudio> makeSilentCapture (int n, double sampleRate)
{
    // calloc both zeroes the buffer and may fail for huge n; on failure an empty pointer is
    // returned, which callers assert against.
    auto* data = static_cast<float*> (std::calloc ((size_t) n, sizeof (float)));
    if (data == nullptr)
        return {};
    // Allocated with new rather than make_shared so the deleter below can also release the sample
    // memory. setDataToReferTo makes the JUCE buffer point at data without copying it.
    auto* capture = new tv::CapturedAudio();
    capture->sampleRate = sampleRate;
    capture->audio.setDataToReferTo (&data, 1, n);
    // The lambda keeps data by value. It deletes the capture before freeing the samples, so the
    // buffer never refers to freed memory while it exists.
    return std::shared_ptr<const tv::CapturedAudio> (capture, [data] (const tv::CapturedAudio* c)
    {
        delete c;
        std::free (data);
    });
}

// Wraps the given segments as they are; nothing checks that they are ordered or that they cover
// 0..n.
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
    // Three seconds of take, pulled into the view before the first teach.
    session.loadCapture (makeTake (3.0));
    view->syncFromSession();

    // [9300, 23100) covers [10000, 20000) and replaces it: 31 * -700 + 7 * 3100 = 0.
    ASSERT_TRUE (session.teach (Label::ESS, 10000, 20000, false));
    // Each teach is followed by a sync, so the view sees the intermediate pins as well as the
    // final ones.
    view->syncFromSession();
    ASSERT_TRUE (session.teach (Label::ESS, 9300, 23100, false));
    view->syncFromSession();
    // The view must now hold exactly the session's pins after the second range replaced the first.
    EXPECT_TRUE (samePins (wave().getPins(), session.calibration().pins));

    // The user drags the fixed range's start edge to the right.
    const float y = (float) wave().waveArea().getCentreY();
    // Press on the pixel column of the pin's start edge at the wave area's vertical centre, then
    // drag to the column of sample 12000.
    gesture ({ { xOf (9300), y }, { xOf (12000), y } });
    const auto pins = session.calibration().pins;
    // Only the second range remains, because it replaced the first.
    ASSERT_EQ (pins.size(), 1u);
    EXPECT_EQ (pins[0].end, 23100) << "the end the session held is kept";
    // Since xOf rounds to whole pixels, the new start may be off by up to one pixel's worth of
    // samples.
    EXPECT_NEAR ((double) pins[0].start, 12000.0, wave().getSamplesPerPixel());
}

//==============================================================================
// The longest captures at the deepest zoom: an edge far right of the view lies
// more than 2^31 pixels away, and finding the edge under the pointer must not
// overflow (forty minutes at 96 kHz, mono, is within the session's limits).
TEST_F (EditorGestureTest, EdgesBillionsOfPixelsAwayAreOutOfReach)
{
    // 230,000,000 samples at 96 kHz is about 2,396 seconds, just under forty minutes.
    const int n = 230000000;
    const auto capture = makeSilentCapture (n, 96000.0);
    ASSERT_NE (capture, nullptr);
    tv::WaveformView panel;
    // A width of 1002 gives the 1000-pixel wave area the wheel comment below relies on: 1.5 × 1000
    // px × 0.1 samples per pixel = 150 samples per unit of delta.
    panel.setBounds (0, 0, 1002, 244);
    panel.setCapture (capture);
    panel.zoomBy (1.0e9, 1);   // the deepest zoom, anchored on the capture's start
    // The deepest zoom is ten pixels per sample.
    ASSERT_DOUBLE_EQ (panel.getSamplesPerPixel(), 0.1);
    ASSERT_DOUBLE_EQ (panel.getViewStart(), 0.0);

    // Edges just past 2^31 pixels, and just past it from the pointer's column.
    const int64_t far = 214748400;   // x = 2,147,484,001
    // One pin from far to far + 1000, plus a voice/breath boundary ten samples later. Both a pin
    // edge and a region edge therefore lie beyond int range in pixels (2^31 − 1 = 2,147,483,647).
    panel.setPins ({ { Label::ESS, far, far + 1000 } });
    panel.setSegmentation (makeSegmentation (n, { { Label::VOICE, 0, far + 10 }, { Label::BREATH, far + 10, n } }));
    // Columns at the left end, the middle and the right end of the wave area.
    for (const int x : { 1, 500, 1000 })
    {
        // No edge may be reported this far away. A plain hover with no buttons must leave the
        // I-beam cursor the test expects when no edge is hit.
        EXPECT_FALSE (panel.edgeAt ({ x, 100 }).isSet()) << x;
        panel.mouseMove (pointerEvent (panel, { (float) x, 100.0f }, { (float) x, 100.0f }, false, {}));
        EXPECT_EQ (panel.getMouseCursor(), juce::MouseCursor::IBeamCursor) << x;
    }

    // Scrolled to them, they are in reach again.
    // A wheel delta of d scrolls by 1.5 d wave-area widths: 150 d samples here.
    panel.mouseWheelMove (pointerEvent (panel, { 500.0f, 100.0f }, { 500.0f, 100.0f }, false, {}),
                          juce::MouseWheelDetails { 0.0f, -(float) (far - 50) / 150.0f, false, false, false });
    // With the view start near far − 50 samples, the edge should sit about 500 pixels in. The
    // float delta (far − 50) / 150 ≈ 1,431,655.67 rounds to a step of 0.125, which shifts the
    // scroll by at most about 9 samples, or 94 pixels. That keeps the column within 1..1000.
    const auto edgeX = (int) std::lround (panel.sampleToX ((double) far));
    ASSERT_GE (edgeX, 1);
    ASSERT_LE (edgeX, 1000);
    // At that column edgeAt must report the expected hit, compared whole against an EdgeHit value.
    EXPECT_EQ (panel.edgeAt ({ edgeX, 100 }), (tv::WaveformView::EdgeHit { 0, -1, false }));
}

//==============================================================================
// The waveform view alone, driven by seeded random gestures on captures of 1
// sample, 1 frame, a few seconds and forty minutes, at widths from 0 to
// 10,000 pixels: after every step its geometry is finite and clamped, and what
// it asks of its owner lies in the capture.
namespace
{
// The view with the teach menu replaced by a check of the selection it offers.
class MenuCheckingView : public tv::WaveformView
{
public:
    // Counts calls of showTeachMenu; the random test checks it went above five.
    int menus = 0;
    // Set by the test to check the offered selection and to pick a menu result.
    std::function<void()> onMenu;

protected:
    // Replaces the base implementation: it only counts the call and runs onMenu when set.
    void showTeachMenu() override
    {
        ++menus;
        if (onMenu)
            onMenu();
    }
};

// Seeded uniform noise in [-1, 1) on every channel, so runs repeat. channels or n may be zero,
// giving a buffer with no channels or no samples.
std::shared_ptr<const tv::CapturedAudio> makeNoise (int n, int channels, double sampleRate, uint32_t seed)
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = sampleRate;
    capture->audio.setSize (channels, n);
    juce::Random random ((juce::int64) seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            capture->audio.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    return capture;
}

// Alternating regions of random lengths over the capture, as the session makes them.
std::shared_ptr<const tv::Segmentation> makeRandomSegmentation (int64_t n, juce::Random& random)
{
    // Segments are contiguous from 0 to n, starting with VOICE and alternating VOICE with ESS or
    // BREATH, chosen at random.
    std::vector<tv::Segment> segments;
    int64_t at = 0;
    Label label = Label::VOICE;
    while (at < n)
    {
        // Each segment is at least one sample and at most about n/6 + 1 samples long, clamped to
        // n. For n = 600 each one spans 1..100 samples until the end is reached.
        const int64_t end = std::min (n, at + 1 + (int64_t) (random.nextDouble() * (double) n / 6.0));
        segments.push_back ({ label, at, end });
        at = end;
        label = label == Label::VOICE ? (random.nextBool() ? Label::ESS : Label::BREATH) : Label::VOICE;
    }
    return makeSegmentation (n, std::move (segments));
}

// Disjoint pins of at least a hop (256 samples), as the session keeps them.
std::vector<tv::Pin> makeRandomPins (int64_t n, juce::Random& random)
{
    // The minimum pin length.
    constexpr int64_t hop = 256;
    std::vector<tv::Pin> pins;
    int64_t at = 0;
    // Makes up to three pins (nextInt(4) gives 0..3). It stops early once fewer than hop samples
    // remain, so a capture shorter than 256 gets none.
    for (int i = random.nextInt (4); i > 0 && n - at >= hop; --i)
    {
        // The start lies in the first half of the room left after reserving a hop. This guarantees
        // start + hop ≤ n. For n = 1024 the first start falls in [0, 384).
        const int64_t start = at + (int64_t) (random.nextDouble() * (double) (n - at - hop) / 2.0);
        // The length is a hop plus up to n/8. Clamping to n never cuts a pin below a hop, because
        // start + hop ≤ n.
        const int64_t end = std::min (n, start + hop + (int64_t) (random.nextDouble() * (double) n / 8.0));
        pins.push_back ({ (Label) random.nextInt (3), start, end });
        // The next pin starts at or after this end, so pins may touch but never overlap.
        at = end;
    }
    return pins;
}

::testing::AssertionResult geometrySound (const tv::WaveformView& v, int64_t n)
{
    // Negated comparisons below make NaN fail every range check as well as the finiteness check.
    const double spp = v.getSamplesPerPixel(), start = v.getViewStart();
    // Taken as the view's width less two pixels, at least 1, so a zero-width view still divides
    // safely.
    const double w1 = std::max (v.getWidth() - 2, 1);
    const auto thumb = v.thumbRect();
    const bool finite = std::isfinite (spp) && std::isfinite (start) && std::isfinite (thumb.getX())
                     && std::isfinite (thumb.getWidth()) && std::isfinite (v.sampleToX (0.0))
                     && std::isfinite (v.xToSample (0.0));
    if (! finite)
        return ::testing::AssertionFailure() << "not finite: spp " << spp << ", start " << start;
    // Samples per pixel must lie between 0.1 and the value that fits the whole capture into w1,
    // with a relative slack of 1e-12. For n = 144,000 at width 800 (w1 = 798) the upper limit is
    // about 180.45.
    if (n > 0 && ! (spp >= 0.1 && spp <= std::max ((double) n / w1, 0.1) * (1.0 + 1e-12)))
        return ::testing::AssertionFailure() << "samples per pixel " << spp << " for " << n << " samples in " << w1;
    // The view start must lie between 0 and the start of the last full screen, n − spp × w1, with
    // 1e-6 slack. It may be 0 when the capture is shorter than a screen.
    if (n > 0 && ! (start >= 0.0 && start <= std::max ((double) n - spp * w1, 0.0) + 1e-6))
        return ::testing::AssertionFailure() << "view start " << start << " at " << spp << " for " << n;
    // Vertical zoom and display gain must both stay within 1..16.
    if (! (v.getVerticalZoom() >= 1.0f && v.getVerticalZoom() <= 16.0f && v.getDisplayGain() >= 1.0f && v.getDisplayGain() <= 16.0f))
        return ::testing::AssertionFailure() << "zoom " << v.getVerticalZoom() << ", gain " << v.getDisplayGain();
    // Only a non-empty selection is checked; it must lie within 0..n.
    if (v.getSelectionEnd() > v.getSelectionStart() && (v.getSelectionStart() < 0 || v.getSelectionEnd() > n))
        return ::testing::AssertionFailure() << "selection " << v.getSelectionStart() << ".." << v.getSelectionEnd();
    return ::testing::AssertionSuccess();
}
} // namespace

TEST (WaveformGestureSequences, RandomGesturesKeepTheViewSoundAtEverySize)
{
    // One shared forty-minute silent capture, costing no memory until its pages are written.
    const auto longCapture = makeSilentCapture (230000000, 96000.0);
    ASSERT_NE (longCapture, nullptr);
    // One mono sample, 1024 stereo samples, three seconds mono, 300 samples with no channels, an
    // empty buffer, the long capture, and no capture at all.
    const std::shared_ptr<const tv::CapturedAudio> captures[] = {
        makeNoise (1, 1, 48000.0, 1), makeNoise (1024, 2, 44100.0, 2), makeNoise (144000, 1, 48000.0, 3),
        makeNoise (300, 0, 48000.0, 4), makeNoise (0, 1, 48000.0, 5), longCapture, nullptr
    };
    // Zero and one-pixel extremes plus runs of neighbouring sizes such as 143/144 and 43..45, so a
    // limit between any two of them gets crossed.
    const int widths[] = { 0, 1, 2, 3, 143, 144, 800, 10000 };
    const int heights[] = { 0, 1, 22, 43, 44, 45, 300 };
    // The wheel deltas range from zero and 1e-6 to ±3e38, close to the float maximum, so scaling a
    // delta can overflow.
    const float deltas[] = { 0.0f, 1e-6f, 0.1f, -0.1f, 1.0f, -3.0f, 1e6f, -1e6f, 3e38f, -3e38f };

    MenuCheckingView v;
    // Starts at a usable size; action 3 changes it later.
    v.setBounds (0, 0, 800, 300);
    // A fixed seed makes the 4000 steps repeat exactly. step names the one that failed.
    juce::Random random (20261214);
    // The sample count of the capture currently set, read by the callbacks below.
    int64_t n = 0;
    std::string step;

    // Seeks must land on a sample of the capture, or on 0 when it is empty.
    v.onSeek = [&] (int64_t sample) { EXPECT_TRUE (sample >= 0 && sample <= std::max<int64_t> (n - 1, 0)) << step << " seek " << sample; };
    bool menuOpen = false;
    // Teach calls come either from the menu or from a region edge drag; menuOpen, true only around
    // handleTeachMenuResult, tells them apart.
    v.onTeach = [&] (Label label, int64_t s, int64_t e)
    {
        if (menuOpen)   // the selection as chosen from the menu
        {
            // A menu teach covers the non-empty selection, inside the capture.
            EXPECT_TRUE (s >= 0 && e > s && e <= n) << step << " menu teach " << s << ".." << e;
            return;
        }
        // a region's edge dragged: its label, and never shorter than the minimum
        EXPECT_TRUE (label == Label::ESS || label == Label::BREATH) << step;
        EXPECT_TRUE (s >= 0 && e - s >= tv::WaveformView::minimumDragLength && s <= n) << step << " teach " << s << ".." << e;
    };
    // Pin moves must name a pin the view holds now and span at least minimumDragLength.
    v.onPinRangeChanged = [&] (int index, int64_t s, int64_t e)
    {
        EXPECT_TRUE (index >= 0 && (size_t) index < v.getPins().size()) << step << " pin " << index;
        EXPECT_TRUE (s >= 0 && e - s >= tv::WaveformView::minimumDragLength && s <= n) << step << " pin range " << s << ".." << e;
    };
    v.onMenu = [&]
    {
        // The menu may only open over a non-empty selection inside the capture.
        EXPECT_TRUE (v.getSelectionStart() >= 0 && v.getSelectionEnd() > v.getSelectionStart() && v.getSelectionEnd() <= n)
            << step << " menu over " << v.getSelectionStart() << ".." << v.getSelectionEnd();
        menuOpen = true;
        // Picks one of results 0..3 while menuOpen is set, so any teach it causes is checked as a
        // menu teach.
        v.handleTeachMenuResult (random.nextInt (4));
        menuOpen = false;
    };

    // down and dragged pair each press with a later release across steps. mods keeps the press's
    // buttons for its drags and release.
    bool down = false, dragged = false;
    juce::Point<float> downAt;
    juce::ModifierKeys mods;
    // One in three, when pins exist, lands exactly on a pin's start or end at mid height.
    // Otherwise one in four lands far outside, x in [−(w + 200), 2w + 400) and y in [−h/2, 1.5h).
    // The rest fall inside the view.
    const auto randomPoint = [&]
    {
        // Mostly inside, sometimes far outside, and often on an edge.
        const float w = (float) v.getWidth(), h = (float) v.getHeight();
        if (random.nextInt (3) == 0 && ! v.getPins().empty())
        {
            const auto& pin = v.getPins()[(size_t) random.nextInt ((int) v.getPins().size())];
            return juce::Point<float> ((float) v.sampleToX ((double) (random.nextBool() ? pin.start : pin.end)), h / 2.0f);
        }
        if (random.nextInt (4) == 0)
            return juce::Point<float> (random.nextFloat() * 3.0f * (w + 200.0f) - w - 200.0f, random.nextFloat() * 2.0f * h - h / 2.0f);
        return juce::Point<float> (random.nextFloat() * w, random.nextFloat() * h);
    };

    // 4000 steps over 14 actions; 13 falls to the playhead default.
    for (int i = 0; i < 4000; ++i)
    {
        const int action = random.nextInt (14);
        step = "step " + std::to_string (i) + " action " + std::to_string (action);
        switch (action)
        {
            case 0:
            {
                // The picked capture may be null, in which case n becomes 0.
                const auto& c = captures[random.nextInt ((int) std::size (captures))];
                v.setCapture (c);
                n = c != nullptr ? c->audio.getNumSamples() : 0;
                break;
            }
            // Regions only for a capture with samples; otherwise they are cleared.
            case 1: v.setSegmentation (n > 0 ? makeRandomSegmentation (n, random) : nullptr); break;
            // With n below a hop this yields no pins.
            case 2: v.setPins (makeRandomPins (n, random)); break;
            // Width and height are drawn independently from their tables.
            case 3: v.setSize (widths[random.nextInt ((int) std::size (widths))], heights[random.nextInt ((int) std::size (heights))]); break;
            case 4:
            case 5:
                // Presses and releases alternate. A press picks one of five button and modifier
                // sets and one or two clicks.
                if (! down)
                {
                    static const int buttons[] = { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                                                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier,
                                                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::commandModifier,
                                                   juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier };
                    mods = juce::ModifierKeys (buttons[random.nextInt ((int) std::size (buttons))]);
                    downAt = randomPoint();
                    v.mouseDown (pointerEvent (v, downAt, downAt, false, mods, 1 + random.nextInt (2)));
                    down = true;
                    dragged = false;
                }
                else
                {
                    // JUCE counts a press as dragged once a drag event came.
                    const auto at = random.nextBool() ? downAt : randomPoint();
                    // Half the time the release is at the press point, so presses without movement
                    // are tried too.
                    v.mouseUp (pointerEvent (v, at, downAt, dragged, mods));
                    down = false;
                }
                break;
            case 6:
            case 7:
            case 8:
                // Drags happen only while pressed; otherwise the step is a hover with no buttons.
                if (down)
                {
                    const auto at = randomPoint();
                    v.mouseDrag (pointerEvent (v, at, downAt, true, mods));
                    dragged = true;
                }
                else
                {
                    v.mouseMove (pointerEvent (v, randomPoint(), {}, false, {}));
                }
                break;
            case 9:
            {
                static const int wheelMods[] = { 0, juce::ModifierKeys::commandModifier, juce::ModifierKeys::ctrlModifier,
                                                 juce::ModifierKeys::altModifier, juce::ModifierKeys::shiftModifier };
                juce::MouseWheelDetails wheel {};
                // One wheel step in three also scrolls sideways. The vertical delta and one of
                // five modifier sets, including none, are always drawn.
                wheel.deltaX = random.nextInt (3) == 0 ? deltas[random.nextInt ((int) std::size (deltas))] : 0.0f;
                wheel.deltaY = deltas[random.nextInt ((int) std::size (deltas))];
                const auto at = randomPoint();
                v.mouseWheelMove (pointerEvent (v, at, at, false, juce::ModifierKeys (wheelMods[random.nextInt ((int) std::size (wheelMods))])), wheel);
                break;
            }
            case 10:
            {
                // Pinch scales include zero, a negative value, and factors as small as 1e-30 and
                // as large as 1e30.
                const float scales[] = { 0.0f, -1.0f, 0.5f, 1.02f, 2.0f, 1e30f, 1e-30f };
                const auto at = randomPoint();
                v.mouseMagnify (pointerEvent (v, at, at, false, {}), scales[random.nextInt ((int) std::size (scales))]);
                break;
            }
            case 11:
            {
                const auto at = randomPoint();
                // A double click reuses the modifiers of the last press.
                v.mouseDoubleClick (pointerEvent (v, at, at, false, mods, 2));
                break;
            }
            case 12:
                switch (random.nextInt (5))
                {
                    // Zooms by 1.6 or by its reciprocal 0.625 with anchor −1.
                    case 0: v.zoomBy (random.nextBool() ? 1.6 : 0.625, -1); break;
                    // A factor from 10^−10 to 10^10, anchored anywhere from −1 to the width, just
                    // past both ends of the view.
                    case 1: v.zoomBy (std::pow (10.0, random.nextDouble() * 20.0 - 10.0), random.nextInt (v.getWidth() + 2) - 1); break;
                    // 1.5 and 2/3 undo each other.
                    case 2: v.zoomVerticalBy (random.nextBool() ? 1.5 : 2.0 / 3.0); break;
                    case 3: v.zoomToFit(); break;
                    default: v.mouseExit (pointerEvent (v, randomPoint(), {}, false, {})); break;
                }
                break;
            default:
                // The playhead ranges over [−1, 2n + 1), so it falls before, inside and after the
                // capture.
                v.setPlayhead ((int64_t) (random.nextDouble() * 2.0 * (double) (n + 1)) - 1, random.nextBool());
                break;
        }
        // Stops at the first unsound state and reports which step caused it.
        ASSERT_TRUE (geometrySound (v, n)) << step;
        // Every seventh step paints the view, so the drawing code runs on the same odd states.
        if (i % 7 == 0)
            v.createComponentSnapshot (v.getLocalBounds());
    }
    // Confirms the random drive really reached the teach menu.
    EXPECT_GT (v.menus, 5) << "the drive reached the teach menu";
}

//==============================================================================
// The whole editor on a session, driven by seeded random steps of a user and
// a host: gestures on the waveform (also while the window is resized, hidden
// or given a new capture), wheel and pinch, keys, timer ticks, sliders,
// LEARN and RESET, host parameter changes, captures that begin and end. After
// every step and re-read the waveform shows the session's segmentation and
// pins, its geometry is sound, and every fixed range outside what the step
// taught or moved is still there.
namespace
{
// One teach or pin-move callback seen during a step.
struct TaughtRange
{
    int pin;   // the pin moved, or -1 for a range taught
    // Filled with VOICE for moves; the moved pin's own label is read from the pins held before the
    // step.
    Label label;
    int64_t start, end;
};

// True only on an exact match of label, start and end.
bool hasRange (const std::vector<tv::Pin>& pins, Label label, int64_t start, int64_t end)
{
    return std::any_of (pins.begin(), pins.end(), [&] (const tv::Pin& p) { return p.label == label && p.start == start && p.end == end; });
}
} // namespace

TEST_F (EditorGestureTest, RandomUserAndHostStepsKeepWhatIsShownAndTaught)
{
    // One noise sample, 1024 noise samples, and half-second and three-second sung takes.
    const std::shared_ptr<const tv::CapturedAudio> takes[] = { makeNoise (1, 1, rate, 7), makeNoise (1024, 1, rate, 8),
                                                               makeTake (0.5), makeTake (3.0) };
    // The first two are the sizes a user would give; the rest are extremes.
    const std::pair<int, int> sizes[] = { { 960, 640 }, { 2400, 1500 }, { 0, 0 }, { 1, 1 }, { 170, 240 }, { 4000, 700 }, { 1200, 800 } };
    const juce::KeyPress keys[] = { juce::KeyPress (juce::KeyPress::spaceKey), juce::KeyPress (juce::KeyPress::escapeKey),
                                    juce::KeyPress ('x'), juce::KeyPress (juce::KeyPress::leftKey),
                                    juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0),
                                    juce::KeyPress (juce::KeyPress::returnKey) };
    // A fixed seed, so any failure repeats.
    juce::Random random (1214);

    // On ALSA's null device, so that space and PLAY really play.
    view.reset();
    // The ALSA config is written into the temporary home before the view is rebuilt, so the view's
    // player finds the null device. The next assertion checks that it did.
    ASSERT_TRUE (home.folder.getChildFile (".asoundrc").replaceWithText ("pcm.!default { type null }\n"));
    view = std::make_unique<MainView> (session);
    ASSERT_TRUE (view->player.hasOutputDevice());

    std::vector<TaughtRange> calls;
    int callsInAll = 0;
    // The session-bound handlers are copied before being replaced. The wrappers then record each
    // call and forward it to the copy without calling themselves.
    const auto teach = wave().onTeach;
    const auto move = wave().onPinRangeChanged;
    wave().onTeach = [&, teach] (Label l, int64_t s, int64_t e) { calls.push_back ({ -1, l, s, e }); teach (l, s, e); };
    wave().onPinRangeChanged = [&, move] (int i, int64_t s, int64_t e) { calls.push_back ({ i, Label::VOICE, s, e }); move (i, s, e); };

    // passOpen marks a capture that has begun but not yet finished.
    bool down = false, dragged = false, passOpen = false;
    juce::Point<float> downAt;
    std::string step;
    // Besides pin edges, one in three points falls within four pixels of a region's end. One in
    // five falls outside, x in [−w/2 − 100, 1.5w + 100).
    const auto randomPoint = [&]
    {
        const float w = (float) wave().getWidth(), h = (float) wave().getHeight();
        const auto pins = wave().getPins();
        const auto seg = wave().getSegmentation();
        if (random.nextInt (3) == 0 && ! pins.empty())
        {
            const auto& pin = pins[(size_t) random.nextInt ((int) pins.size())];
            return juce::Point<float> ((float) wave().sampleToX ((double) (random.nextBool() ? pin.start : pin.end)), h / 2.0f);
        }
        if (random.nextInt (3) == 0 && seg != nullptr && ! seg->segments.empty())
        {
            const auto& segment = seg->segments[(size_t) random.nextInt ((int) seg->segments.size())];
            return juce::Point<float> ((float) wave().sampleToX ((double) segment.end) + (float) random.nextInt (9) - 4.0f, h / 2.0f);
        }
        if (random.nextInt (5) == 0)
            return juce::Point<float> (random.nextFloat() * 2.0f * (w + 100.0f) - w / 2.0f - 100.0f, random.nextFloat() * 2.0f * h - h / 2.0f);
        return juce::Point<float> (random.nextFloat() * w, random.nextFloat() * h);
    };

    for (int i = 0; i < 3000; ++i)
    {
        // Kept from before the step, to check which pins survived it.
        const auto before = session.calibration().pins;
        const auto captureBefore = session.capture();
        // Set by steps that may drop pins legitimately, which skips the survival check.
        bool removesPins = false;
        calls.clear();

        // Half of the steps are pointer steps.
        int action = random.nextInt (40);
        // Values 20..39 fold onto the pointer actions 2..7; for example 27 becomes 2 + 7 % 6 = 3,
        // a press or release.
        if (action >= 20)
            action = 2 + (action - 20) % 6;
        step = "step " + std::to_string (i) + " action " + std::to_string (action);
        switch (action)
        {
            case 0:
                if (! passOpen && random.nextInt (4) == 0)
                {
                    // Mostly takes that can be taught on.
                    const int pick = random.nextInt (8);
                    // pick 0 loads nothing, 1 and 2 load the noise takes, and 3..7 load the sung
                    // takes at takes[2 + pick % 2]. Five picks in eight are sung takes.
                    session.loadCapture (pick == 0 ? nullptr : takes[pick < 3 ? pick - 1 : 2 + pick % 2]);
                    removesPins = true;
                }
                break;
            case 1:
                // An analysis pass that starts now and ends a few steps later (or is empty).
                if (! passOpen)
                {
                    // One mono pass at the test rate; one time in three its last argument is 0
                    // rather than 24000.
                    session.beginCapture (rate, 1, random.nextInt (3) == 0 ? 0 : 24000);
                    passOpen = true;
                }
                else
                {
                    // Half the time the half-second take is appended before finishing; otherwise
                    // the pass finishes with nothing appended.
                    const auto take = takes[2];
                    if (random.nextBool())
                        session.appendCapture (take->audio.getArrayOfReadPointers(), 1, take->audio.getNumSamples());
                    session.finishCapture();
                    passOpen = false;
                    removesPins = true;
                }
                break;
            case 2:
            case 3:
            case 4:
                if (! down)
                {
                    // The left button, the right button, and left with Alt.
                    const int buttons[] = { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier,
                                            juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier };
                    downAt = randomPoint();
                    wave().mouseDown (pointerEvent (wave(), downAt, downAt, false, juce::ModifierKeys (buttons[random.nextInt (3)]),
                                                    1 + random.nextInt (2)));
                    down = true;
                    dragged = false;
                }
                else
                {
                    // Released; a selection long enough for the menu is taught
                    // as the menu's items would teach it.
                    const auto from = wave().getSelectionStart(), to = wave().getSelectionEnd();
                    // The selection is read before the release, since the release may change it.
                    const auto at = random.nextBool() ? downAt : randomPoint();
                    wave().mouseUp (pointerEvent (wave(), at, downAt, dragged));
                    down = false;
                    // A menu teach is simulated only after a real drag over at least four pixels'
                    // worth of samples, half the time. At 100 samples per pixel that is 400
                    // samples.
                    if (dragged && to - from >= (int64_t) (wave().getSamplesPerPixel() * 4.0) && to > from && random.nextBool())
                        wave().onTeach ((Label) random.nextInt (3), from, to);
                }
                break;
            case 5:
            case 6:
            case 7:
                if (down)
                {
                    wave().mouseDrag (pointerEvent (wave(), randomPoint(), downAt, true));
                    dragged = true;
                }
                else
                {
                    wave().mouseMove (pointerEvent (wave(), randomPoint(), {}, false, {}));
                }
                break;
            case 8:
            {
                const int wheelMods[] = { 0, juce::ModifierKeys::commandModifier, juce::ModifierKeys::altModifier };
                const float deltas[] = { 0.1f, -0.1f, 1.0f, -1.0f, 1e6f, -1e6f };
                juce::MouseWheelDetails wheel {};
                wheel.deltaY = deltas[random.nextInt ((int) std::size (deltas))];
                const auto at = randomPoint();
                wave().mouseWheelMove (pointerEvent (wave(), at, at, false, juce::ModifierKeys (wheelMods[random.nextInt (3)])), wheel);
                break;
            }
            case 9:
            {
                const auto at = randomPoint();
                if (random.nextBool())
                    wave().mouseMagnify (pointerEvent (wave(), at, at, false, {}), random.nextBool() ? 1e9f : 0.3f);
                else
                    wave().mouseDoubleClick (pointerEvent (wave(), at, at, false, {}, 2));
                break;
            }
            case 10:
            {
                // Mostly the sizes a user can give it.
                const auto [w, h] = sizes[random.nextInt (3) == 0 ? random.nextInt ((int) std::size (sizes)) : random.nextInt (2)];
                // Two times in three the size is 960×640 or 2400×1500; otherwise it is any of the
                // seven sizes.
                view->setSize (w, h);
                break;
            }
            case 11: view->keyPressed (keys[random.nextInt ((int) std::size (keys))]); break;
            case 12:
                // t counts down from 0..3 to 0 inclusive, so one to four ticks run.
                for (int t = random.nextInt (4); t >= 0; --t)
                    view->timerCallback();
                break;
            // Hiding and showing can happen in the middle of a gesture, since this step does not
            // check down.
            case 13: view->setVisible (! view->isVisible()); break;
            case 14:
            {
                const float values[] = { 0.0f, 0.3f, 1.0f, 50.0f, -200.0f, 200.0f, 1e9f, -1e9f };
                // Any of the five parameters, given in-range values as well as values far outside
                // the 0..1 range.
                view->setParamFromHost ((tv::ParamId) random.nextInt (5), values[random.nextInt ((int) std::size (values))]);
                break;
            }
            case 15:
            {
                juce::Slider* sliders[] = { &view->essSensSlider, &view->breathSensSlider, &view->essExtendSlider, &view->breathExtendSlider,
                                            &view->amountSlider };
                auto* slider = sliders[random.nextInt ((int) std::size (sliders))];
                // A uniform value across the slider's own range.
                slider->setValue (slider->getMinimum() + random.nextDouble() * (slider->getMaximum() - slider->getMinimum()));
                break;
            }
            case 16:
                // LEARN and RESET are clicked only with no press in progress and only when
                // enabled. RESET may drop pins.
                if (! down)
                {
                    if (random.nextBool())
                    {
                        if (view->learnButton.isEnabled())
                            view->learnButton.onClick();
                    }
                    else if (view->resetButton.isEnabled())
                    {
                        view->resetButton.onClick();
                        removesPins = true;
                    }
                }
                break;
            case 17:
                // Previewing is toggled, with a position of −1 or anywhere in 0..199,999.
                session.setPreviewing (random.nextBool());
                session.setPreviewPosition (random.nextBool() ? -1 : random.nextInt (200000));
                break;
            case 18:
                // Either opens the tips, or calls showSettings with whether no drawer exists now.
                if (random.nextBool())
                    view->openTips();
                else
                    view->showSettings (view->drawer == nullptr);
                break;
            default:
                // While the tips overlay is shown, keys go to it; otherwise the message loop is
                // pumped briefly.
                if (view->tipsOverlay.isVisible())
                    view->tipsOverlay.keyPressed (keys[random.nextInt ((int) std::size (keys))]);
                else
                    tvtest::pumpFor (1);
                break;
        }

        // The change messages of this step, as the editor takes them.
        view->syncFromSession();
        // Totals the callbacks for the final check.
        callsInAll += (int) calls.size();
        SCOPED_TRACE (step);

        const auto capture = session.capture();
        const int64_t n = capture != nullptr ? capture->audio.getNumSamples() : 0;
        // The view must hold the very same segmentation object as the session, compared by
        // pointer.
        ASSERT_EQ (wave().getSegmentation(), session.segmentation());
        const auto pins = session.calibration().pins;
        ASSERT_TRUE (samePins (wave().getPins(), pins));
        ASSERT_TRUE (geometrySound (wave(), n));

        // Every fiftieth step the whole editor is painted, but only at a non-zero size.
        if (i % 50 == 0 && view->getWidth() > 0 && view->getHeight() > 0)
            view->createComponentSnapshot (view->getLocalBounds());

        // After a capture change or a step that may drop pins, survival is not checked.
        if (removesPins || capture != captureBefore)
            continue;
        const auto analysis = session.analysis();
        // The minimum length a kept range needs, or 0 without an analysis.
        const int64_t hop = analysis != nullptr ? analysis->hop : 0;
        // A pin counts as touched if it is the pin a move named (by its index before the step) or
        // if it overlaps any taught or moved half-open range.
        const auto overlapsACall = [&] (const tv::Pin& p, size_t index)
        {
            for (const auto& c : calls)
                if ((c.pin >= 0 && (size_t) c.pin == index) || (p.end > c.start && p.start < c.end))
                    return true;
            return false;
        };
        // Every pin no call touched must still be present, unchanged.
        for (size_t k = 0; k < before.size(); ++k)
        {
            if (! overlapsACall (before[k], k))
            {
                ASSERT_TRUE (hasRange (pins, before[k].label, before[k].start, before[k].end))
                    << "fixed range " << before[k].start << ".." << before[k].end << " lost";
            }
        }
        // With exactly one call, that range clamped to the capture must now be held, under the
        // label it was taught with or the moved pin's label. For n = 24,000, a call over
        // 23,000..30,000 must appear as 23,000..24,000 if that spans at least a hop.
        if (calls.size() == 1 && analysis != nullptr)
        {
            const auto& c = calls[0];
            const int64_t s = juce::jlimit<int64_t> (0, n, c.start), e = juce::jlimit<int64_t> (0, n, c.end);
            // A move naming an index outside the earlier pins is not checked.
            const bool knownPin = c.pin < 0 || (size_t) c.pin < before.size();
            if (e - s >= hop && knownPin)
            {
                ASSERT_TRUE (hasRange (pins, c.pin < 0 ? c.label : before[(size_t) c.pin].label, s, e))
                    << "taught " << s << ".." << e << " missing";
            }
        }
    }
    // A pass still open at the end is finished before teardown.
    if (passOpen)
        session.finishCapture();
    // Confirms the drive taught or moved ranges often enough to test them.
    EXPECT_GT (callsInAll, 20) << "the drive taught and moved ranges";
}

} // namespace
