// The editor in a window of its own on a private X server: what it does only
// while it is showing on screen (the beacon and invitation ticks, the DONE
// card's fade, the waveform's teach menu, the keyboard focus under real input).

#include "support/PrivateDisplay.h"   // first: the display exists before JUCE opens it

#include "EditorTestSupport.h"

#include "editor/MainView.h"
#include "editor/Theme.h"
#include "testhost/X11Host.h"

#include <cmath>

namespace
{
struct MainViewOnScreen : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    std::unique_ptr<tv::MainView> view;

    void SetUp() override
    {
        view = std::make_unique<tv::MainView> (session);
        view->addToDesktop (0);
        view->setVisible (true);
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return view->isShowing(); }, 10000));
    }

    void TearDown() override
    {
        view.reset();
        tvtest::pumpMessages();
    }

    // One second of a 200 Hz tone at 48 kHz, with a range taught so that LEARN
    // is enabled.
    void captureAndTeach()
    {
        captureTone();
        view->waveform.onTeach (tv::Label::ESS, 12000, 24000);
        view->syncFromSession();
    }

    int stepThePlayheadAndCompare (const std::function<void (juce::Graphics&)>& paintCanvas);

    // The tone alone: nothing taught, LEARN stays disabled.
    void captureTone()
    {
        auto capture = std::make_shared<tv::CapturedAudio>();
        capture->sampleRate = 48000.0;
        capture->audio.setSize (1, 48000);
        for (int i = 0; i < 48000; ++i)
            capture->audio.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / 48000.0));
        session.loadCapture (capture);
        view->syncFromSession();
    }
};

// The beacon and the invitation are written on the ticks whose count is a
// multiple of 3, the pulse on every tick. Messages are not pumped between the
// ticks, so the editor's own timer adds none.
TEST_F (MainViewOnScreen, BeaconAndInvitationMoveOnEveryThirdTick)
{
    captureAndTeach();
    ASSERT_TRUE (view->learnButton.isEnabled());
    ASSERT_TRUE (view->tipsButton.isVisible());
    view->essHeader.setToggleState (true, juce::dontSendNotification);

    int thirds = 0;
    for (int i = 0; i < 9; ++i)
    {
        view->tipsButton.getProperties().remove ("beacon");
        view->learnButton.getProperties().remove ("invite");
        view->essHeader.getProperties().remove ("pulse");
        view->timerCallback();
        const bool third = view->getTickCount() % 3 == 0;
        thirds += third ? 1 : 0;
        EXPECT_EQ (view->tipsButton.getProperties().contains ("beacon"), third) << "tick " << view->getTickCount();
        EXPECT_EQ (view->learnButton.getProperties().contains ("invite"), third) << "tick " << view->getTickCount();
        EXPECT_TRUE (view->essHeader.getProperties().contains ("pulse"));
    }
    EXPECT_EQ (thirds, 3);

    // With the tips open the beacon waits.
    view->tipsButton.getProperties().remove ("beacon");
    view->tipsOverlay.setVisible (true);
    for (int i = 0; i < 3; ++i)
        view->timerCallback();
    EXPECT_FALSE (view->tipsButton.getProperties().contains ("beacon"));
    EXPECT_TRUE (view->learnButton.getProperties().contains ("invite"));
}

// On screen the DONE card stays 2200 ms at full strength, then fades out over
// 450 ms: read as a pixel of the editor's picture inside the card.
// In the window the waveform keeps its picture: the window's paints meet
// what copying it needs (whole device pixels, the whole view in the clip),
// so the first paint after the capture draws it, and playhead steps, painted
// with whatever else the editor repaints at the time, copy it.
TEST_F (MainViewOnScreen, PlayheadStepsInTheWindowCopyTheWaveformsPicture)
{
    captureAndTeach();
    auto& waveform = view->waveform;
    auto* const peer = view->getPeer();
    ASSERT_NE (peer, nullptr);
    waveform.repaint();
    peer->performAnyPendingRepaintsNow();
    const int builds = waveform.getPictureBuilds();
    ASSERT_GE (builds, 1);

    for (int step = 1; step <= 20; ++step)
    {
        view->timerCallback();   // the editor's own tick, with its animations
        waveform.setPlayhead (step * 2000, true);
        peer->performAnyPendingRepaintsNow();
    }
    EXPECT_EQ (waveform.getPictureBuilds(), builds);
}

// The host's preview moves the playhead in ten steps, which the editor's own
// timer follows; nothing else on the editor moves (no example taught, no TIPS
// button, no solo). Then the waveform's area of the window as the steps left
// it is compared with a whole repaint: the number of pixels that differ.
int MainViewOnScreen::stepThePlayheadAndCompare (const std::function<void (juce::Graphics&)>& paintCanvas)
{
    auto& waveform = view->waveform;
    session.setPreviewing (true);
    for (int step = 1; step <= 10; ++step)
    {
        session.setPreviewPosition (step * 2000);
        EXPECT_TRUE (tvtest::pumpUntil ([&] { return waveform.getPlayhead() == step * 2000; }, 10000));
        tvtest::pumpMessages();
    }
    view->canvas.paintFn = paintCanvas;

    tv::testhost::X11Connection x11;
    EXPECT_TRUE (x11.isOpen());
    const auto window = (unsigned long) (juce::pointer_sized_uint) view->getWindowHandle();
    x11.sync();
    const auto stepped = x11.capture (window);
    view->repaint();
    tvtest::pumpMessages();
    x11.sync();
    const auto whole = x11.capture (window);
    session.setPreviewing (false);

    EXPECT_EQ (stepped.pixels.size(), whole.pixels.size());
    const auto area = waveform.getBounds().getIntersection ({ 0, 0, whole.width, whole.height });
    EXPECT_FALSE (area.isEmpty());
    int differing = 0;
    if (stepped.pixels.size() == whole.pixels.size())
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (stepped.at (x, y) != whole.at (x, y) && differing++ == 0)
                    ADD_FAILURE() << "first differing pixel at " << x - area.getX() << ", " << y - area.getY();
    return differing;
}

// A playhead step repaints the columns the playhead leaves and enters, not the
// whole waveform and the editor's background beneath it (the canvas paints
// under every repaint of the window, so its clip shows what was repainted),
// and what the window shows afterwards is what a whole repaint shows.
TEST_F (MainViewOnScreen, PlayheadStepRepaintsOnlyItsColumns)
{
    captureTone();
    view->tipsButton.setVisible (false);
    auto& waveform = view->waveform;
    // Until the kept picture is drawn a step repaints the whole view (which
    // draws it), so the counting starts once a whole paint has drawn it and
    // the new window has had its first paints (an expose repaints it whole).
    const int builds = waveform.getPictureBuilds();
    waveform.repaint();
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return waveform.getPictureBuilds() > builds; }, 10000));

    // A pixel amid the waves, far to the right of every step.
    const juce::Rectangle<int> far (waveform.getRight() - 40, waveform.getBounds().getCentreY(), 1, 1);
    int paints = 0, paintsOverFar = 0;
    const auto paintCanvas = view->canvas.paintFn;
    view->canvas.paintFn = [&] (juce::Graphics& g)
    {
        ++paints;
        // A repaint of the whole window (the first time it gains the focus,
        // say) is no step's doing.
        if (g.getClipBounds() != view->getLocalBounds())
            paintsOverFar += g.clipRegionIntersects (far) ? 1 : 0;
        paintCanvas (g);
    };
    for (int quiet = 0, i = 0; quiet < 3 && i < 100; ++i)
    {
        const int before = paints;
        tvtest::pumpMessages();
        quiet = paints == before ? quiet + 1 : 0;
    }
    paints = paintsOverFar = 0;

    EXPECT_EQ (stepThePlayheadAndCompare (paintCanvas), 0);
    EXPECT_GE (paints, 10);
    EXPECT_EQ (paintsOverFar, 0);
}

TEST_F (MainViewOnScreen, DoneCardHoldsThenFades)
{
    auto& card = view->doneOverlay;
    const juce::Point<int> inside (card.getX() + 10, card.getY() + 10);
    const auto pixel = [&] { return view->createComponentSnapshot (view->getLocalBounds()).getPixelAt (inside.x, inside.y); };
    const auto distance = tvtest::colourDistance;
    const auto without = pixel();

    const auto shownAt = juce::Time::getMillisecondCounterHiRes();
    const auto elapsed = [shownAt] { return juce::Time::getMillisecondCounterHiRes() - shownAt; };
    card.show ("DONE", "1 ESS");
    const auto shown = pixel();
    ASSERT_GT (distance (shown, without), 20);

    tvtest::pumpFor (1000);
    if (elapsed() < 2100.0)
    {
        EXPECT_TRUE (card.isVisible());
        EXPECT_EQ (pixel(), shown);
    }

    // The fade hides the card itself at once and fades a picture of it.
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! card.isVisible(); }, 8000));
    EXPECT_GE (elapsed(), 2100.0);   // JUCE's timers may fire some tens of ms early
    bool sawBetween = false;
    ASSERT_TRUE (tvtest::pumpUntil ([&]
    {
        const auto now = pixel();
        sawBetween = sawBetween || (distance (now, without) > 2 && distance (now, shown) > 2);
        return distance (now, without) <= 2;
    }, 5000)) << "gone once the fade is over";
    EXPECT_TRUE (sawBetween) << "the picture fades rather than vanishing";
    // Measured from the show, not from when the loop first saw the card hidden:
    // on a loaded machine that sighting can come late and eat into the fade.
    EXPECT_GE (elapsed(), 2100.0 + 300.0) << "a fade of about 450 ms after the hold";
}
// The waveform's teach menu as it really opens: a choice made in it teaches
// the selection, and an editor closed while it is open ignores its answer and
// takes the menu with it.
juce::MouseEvent pointerEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPos, now, 1, dragged);
}

// Drags a selection from x 500 to 700 on the waveform; the release opens the
// menu. Gives the selection, and the menu's window once it shows.
juce::Component* selectAndOpenMenu (tv::MainView& view, std::pair<int64_t, int64_t>& selection)
{
    auto& wave = view.waveform;
    const float y = (float) wave.waveArea().getCentreY();
    const juce::Point<float> from (500.0f, y), to (700.0f, y);
    wave.mouseDown (pointerEvent (wave, from, from, false));
    wave.mouseDrag (pointerEvent (wave, to, from, true));
    selection = { wave.getSelectionStart(), wave.getSelectionEnd() };
    wave.mouseUp (pointerEvent (wave, to, from, true));

    juce::Component* menu = nullptr;
    tvtest::pumpUntil ([&]
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != &view && c->isShowing())
                menu = c;
        return menu != nullptr;
    }, 10000);
    return menu;
}

TEST_F (MainViewOnScreen, AChoiceInTheTeachMenuTeachesTheSelection)
{
    captureAndTeach();   // an ESS range at 0.25 s to 0.5 s
    std::pair<int64_t, int64_t> selection;
    auto* menu = selectAndOpenMenu (*view, selection);
    ASSERT_NE (menu, nullptr);
    ASSERT_GT (selection.second, selection.first);
    EXPECT_EQ (view->waveform.getSelectionEnd(), selection.second) << "the selection stays while the menu is open";

    // The menu opens at the selection's end, halfway down the waveform.
    auto& wave = view->waveform;
    const auto area = wave.waveArea();
    const auto target = wave.localPointToGlobal (
        juce::Point<int> ((int) wave.sampleToX ((double) selection.second), area.getY() + area.getHeight() / 2));
    EXPECT_EQ (menu->getScreenX(), target.x);
    EXPECT_NEAR (menu->getScreenY(), target.y, 1);

    // The second item: BREATH.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return session.calibration().pins.size() == 2; }, 10000));

    const auto& taught = session.calibration().pins.back();
    EXPECT_EQ (taught.label, tv::Label::BREATH);
    EXPECT_EQ (taught.start, selection.first);
    EXPECT_EQ (taught.end, selection.second);
    EXPECT_TRUE (view->statusLabel.getText().startsWith ("Fixed BREATH: "));
    EXPECT_EQ (view->waveform.getSelectionEnd(), view->waveform.getSelectionStart());
}

// The menu is a window of its own on the desktop, outside the editor, yet it
// wears the editor's look: the panel colour inside a hairline, not JUCE's
// default blue-grey.
TEST_F (MainViewOnScreen, TheTeachMenuIsDrawnInTheEditorsLook)
{
    captureAndTeach();
    std::pair<int64_t, int64_t> selection;
    auto* menu = selectAndOpenMenu (*view, selection);
    ASSERT_NE (menu, nullptr);

    const auto picture = menu->createComponentSnapshot (menu->getLocalBounds());
    const int middle = picture.getHeight() / 2;
    EXPECT_TRUE (tvtest::coloursNear (picture.getPixelAt (1, middle), Theme::panel));
    EXPECT_TRUE (tvtest::coloursNear (picture.getPixelAt (0, middle), Theme::panel.overlaidWith (Theme::line)));
    juce::PopupMenu::dismissAllActiveMenus();
    tvtest::pumpMessages();
}

TEST_F (MainViewOnScreen, AnEditorClosedWhileItsTeachMenuIsOpenIgnoresTheAnswer)
{
    captureAndTeach();
    std::pair<int64_t, int64_t> selection;
    auto* menu = selectAndOpenMenu (*view, selection);
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

    // ESS is chosen once the editor is gone.
    const juce::Component::SafePointer<juce::Component> stillOpen (menu);
    view.reset();
    if (stillOpen != nullptr)
        stillOpen->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    tvtest::pumpMessages();
    juce::PopupMenu::dismissAllActiveMenus();
    tvtest::pumpMessages();
    EXPECT_EQ (session.calibration().pins.size(), 1u);
}

// The menu of an editor that closes goes with it: left open, its window stayed
// on the screen for good (nothing chosen in it reaches anything), one more
// with every editor closed that way. The settings drawer open behind the menu
// holds the keyboard, which keeps JUCE from closing the menu on its own.
TEST_F (MainViewOnScreen, AnEditorClosedWhileItsTeachMenuIsOpenTakesTheMenuWithIt)
{
    captureAndTeach();
    view->showSettings (true);
    std::pair<int64_t, int64_t> selection;
    const juce::Component::SafePointer<juce::Component> menu (selectAndOpenMenu (*view, selection));
    ASSERT_NE (menu, nullptr);

    view.reset();
    auto& desktop = juce::Desktop::getInstance();
    EXPECT_TRUE (tvtest::pumpUntil ([&] { return menu == nullptr && desktop.getNumComponents() == 0; }, 2000))
        << desktop.getNumComponents() << " windows left on the desktop";
    juce::PopupMenu::dismissAllActiveMenus();
    tvtest::pumpMessages();
}

// Whatever takes the keyboard while the tips are open gives it back to them:
// a drag on the resize corner, and the settings drawer opened over the tips
// and closed with Escape. Escape then closes the tips, as before. Real pointer
// and key input (XTEST), as a user's arrives.
TEST_F (MainViewOnScreen, TheOpenTipsKeepTheirKeys)
{
    tv::testhost::X11Connection x;
    ASSERT_TRUE (x.isOpen());
    view->resizeCorner.setVisible (true);
    const auto window = (unsigned long) (uintptr_t) view->getPeer()->getNativeHandle();

    // The pointer over the editor's window: without a window manager the keys
    // go to the window under the pointer. Then the window settles its focus.
    ASSERT_TRUE (x.moveTo (window, view->getWidth() - 6, view->getHeight() - 6));
    x.sync();
    tvtest::pumpFor (300);

    const std::function<void()> interruptions[] = {
        [&]
        {
            const int w = view->getWidth(), h = view->getHeight();
            x.moveTo (window, w - 6, h - 6);
            x.button (true);
            x.moveTo (window, w + 60, h + 40);
            x.button (false);
            x.sync();
            ASSERT_TRUE (tvtest::pumpUntil ([this, w] { return view->getWidth() > w; }, 10000)) << "the corner resized the editor";
        },
        [&]
        {
            view->showSettings (true);
            ASSERT_TRUE (tvtest::pumpUntil ([this] { return view->drawer != nullptr && view->drawer->hasKeyboardFocus (true); }, 10000));
            x.key ("Escape");
            x.sync();
            ASSERT_TRUE (tvtest::pumpUntil ([this] { return view->drawer == nullptr; }, 10000)) << "Escape closed the drawer";
        },
    };
    for (size_t i = 0; i < std::size (interruptions); ++i)
    {
        SCOPED_TRACE (i == 0 ? "resize by the corner" : "settings drawer");
        view->openTips();
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return view->tipsOverlay.hasKeyboardFocus (true); }, 10000));
        interruptions[i]();
        x.key ("Escape");
        x.sync();
        EXPECT_TRUE (tvtest::pumpUntil ([this] { return ! view->tipsOverlay.isVisible(); }, 5000))
            << "Escape went elsewhere: the tips stay open";
    }
}

//==============================================================================
// What a screen reader reads (JUCE gives a component its accessibility only
// in a window on screen).

// Every control is named by its own visible text (the gear, which shows
// none, as its tooltip names it; the waveform as the editor's texts call it),
// a slider's value is read with its unit, and a control that cannot be used
// yet (no capture) is reported as disabled.
TEST_F (MainViewOnScreen, EveryControlHasANameItsValueWithItsUnitAndItsState)
{
    using Role = juce::AccessibilityRole;
    struct Row
    {
        juce::Component* control;
        const char* title;
        Role role;
        const char* value;   // read by the value interface, or null for none
        bool enabled;
    };
    const Row rows[] = {
        { &view->essSensSlider, "ESS", Role::slider, "50 %", true },
        { &view->breathSensSlider, "BREATH", Role::slider, "50 %", true },
        { &view->essExtendSlider, "ESS EXTEND", Role::slider, "5 ms", true },
        { &view->breathExtendSlider, "BREATH EXTEND", Role::slider, "0 ms", true },
        { &view->amountSlider, "AMOUNT", Role::slider, "50 %", true },
        { &view->volSlider, "VOL", Role::slider, "0.0 dB", true },
        { &view->gearButton, "Settings", Role::button, nullptr, true },
        { &view->tipsButton, "PRO TOOLS COLOR TIPS", Role::button, nullptr, true },
        { &view->playButton, "PLAY", Role::button, nullptr, false },
        { &view->essHeader, "ESS", Role::button, nullptr, true },
        { &view->voiceOutButton, "VOICE", Role::radioButton, nullptr, true },
        { &view->sameTrackButton, "SAME TRACK", Role::radioButton, nullptr, false },
        { &view->splitButton, "SPLIT", Role::button, nullptr, false },
        { &view->learnButton, "LEARN", Role::button, nullptr, false },
        { &view->resetButton, "RESET", Role::button, nullptr, false },
        { &view->waveform, "Waveform", Role::group, nullptr, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.title);
        auto* handler = row.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), row.title);
        EXPECT_EQ (handler->getRole(), row.role);
        EXPECT_FALSE (handler->isIgnored());
        EXPECT_EQ (row.control->isEnabled(), row.enabled);
        auto* value = handler->getValueInterface();
        if (row.value != nullptr)
        {
            ASSERT_NE (value, nullptr);
            EXPECT_EQ (value->getCurrentValueAsString(), row.value);
        }
        // What the tooltip says is read as help (the output buttons and the
        // waveform have none of their own).
        if ((row.role != Role::radioButton || row.control == &view->sameTrackButton) && row.control != &view->waveform)
            EXPECT_TRUE (handler->getHelp().isNotEmpty());
    }

    // Without a capture the waveform is described by the text it shows.
    EXPECT_EQ (view->waveform.getAccessibilityHandler()->getDescription(), "Press CAPTURE to capture the selection.");
    view->waveform.emptyText = "Select audio in Pro Tools, then press CAPTURE.";
    EXPECT_EQ (view->waveform.getAccessibilityHandler()->getDescription(), view->waveform.emptyText);
}

// The tips page and the DONE card are drawn rather than shown in labels: a
// screen reader reads them from the card's title and description.
TEST_F (MainViewOnScreen, TheTipsPageAndTheDoneCardCanBeRead)
{
    auto& tips = view->tipsOverlay;
    for (int page : { 0, 2 })
    {
        tips.show (page);
        auto* handler = tips.getAccessibilityHandler();
        ASSERT_NE (handler, nullptr);
        EXPECT_EQ (handler->getTitle(), tips.getPages()[(size_t) page].title);
        EXPECT_EQ (handler->getDescription(), tips.getPages()[(size_t) page].caption);
    }

    view->doneOverlay.show ("DONE", "3 ESS" + tv::MainView::separator() + "1 BREATH" + tv::MainView::separator() + "cut in place");
    auto* card = view->doneOverlay.getAccessibilityHandler();
    ASSERT_NE (card, nullptr);
    EXPECT_EQ (card->getTitle(), "DONE");
    EXPECT_EQ (card->getDescription(), view->doneOverlay.getDetail());
}

//==============================================================================
// Keys and the keyboard focus, with real key input (XTEST) as a user's
// arrives: the keys go to the control that has the keyboard, or to the card
// or panel it sits on, never past it; and the keyboard is never left with
// nobody when what held it closes or is disabled.
struct KeyboardOnScreen : MainViewOnScreen
{
    tv::testhost::X11Connection x;

    // Without a window manager the keys go to the window under the pointer.
    // The window is focused before a control takes the keyboard: a window
    // that gains the focus later gives it to the editor itself.
    void pointToTheWindow()
    {
        ASSERT_TRUE (x.isOpen());
        const auto window = (unsigned long) (uintptr_t) view->getPeer()->getNativeHandle();
        ASSERT_TRUE (x.moveTo (window, 4, view->getHeight() / 2));
        x.sync();
        view->grabKeyboardFocus();
        ASSERT_TRUE (tvtest::pumpUntil ([this] { return view->getPeer()->isFocused(); }, 10000));
        // The first key from the test's keyboard can be lost while the server
        // switches to that keyboard: a modifier alone goes first.
        ASSERT_TRUE (x.key ("Shift_L"));
        x.sync();
        tvtest::pumpFor (300);
    }

    void press (const char* key)
    {
        ASSERT_TRUE (x.key (key)) << key;
        x.sync();
        tvtest::pumpFor (100);
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // Gives a control the keyboard for good: the window's own focus event,
    // which may arrive some time after the window took the X focus, hands
    // the keyboard to the editor itself.
    bool giveKeyboardTo (juce::Component& c)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            c.grabKeyboardFocus();
            tvtest::pumpFor (150);
            if (c.hasKeyboardFocus (false))
                return true;
        }
        return false;
    }

    bool focusWithin (juce::Component& c) const
    {
        auto* f = focused();
        return f != nullptr && (f == &c || c.isParentOf (f));
    }

    // A space that toggled playback would say so here (no output device) or play.
    bool playbackUntouched() const
    {
        return view->statusLabel.getText().isEmpty() && ! view->player.isPlaying();
    }

    static juce::Label* boxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }
};

// A slider takes the keyboard: the arrows step it, Tab goes on to its box,
// and what is typed there (a digit, a space) stays in the box until Return
// sets the value; none of it reaches the editor's own keys.
TEST_F (KeyboardOnScreen, ASliderAndItsBoxKeepTheirKeys)
{
    pointToTheWindow();
    view->setStatus ({});
    auto& slider = view->essSensSlider;
    ASSERT_TRUE (giveKeyboardTo (slider)) << "the slider takes the keyboard";

    press ("Up");
    EXPECT_EQ (slider.getValue(), 51.0);
    EXPECT_FLOAT_EQ (session.settings().essSensitivity, 0.51f);

    press ("Tab");
    auto* box = boxOf (slider);
    ASSERT_NE (box, nullptr);
    ASSERT_TRUE (tvtest::pumpUntil ([&] { return box->isBeingEdited(); }, 5000)) << "Tab opens the slider's box";
    for (const char* key : { "7", "space" })
    {
        press (key);
        EXPECT_TRUE (box->isBeingEdited()) << key;
        EXPECT_TRUE (playbackUntouched()) << key;
    }
    press ("Return");
    EXPECT_FALSE (box->isBeingEdited());
    EXPECT_EQ (slider.getValue(), 7.0);
    EXPECT_FLOAT_EQ (session.settings().essSensitivity, 0.07f);
    EXPECT_TRUE (focusWithin (slider)) << "the keyboard stays where the value was typed: "
        << (focused() == nullptr ? "nobody" : focused() == view.get() ? "editor" : typeid (*focused()).name());
    EXPECT_TRUE (playbackUntouched());
}

// With the settings drawer or the tips open, Tab goes round their own
// controls and never reaches the controls they cover. Escape closes them: the
// drawer gives the keyboard back to the gear that opened it, from where Tab
// goes on; the tips give it away, so that in a plug-in the host's keys work
// again.
TEST_F (KeyboardOnScreen, OpenPanelsKeepTabAndClosingThemGivesTheKeyboardBack)
{
    pointToTheWindow();
    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::function<juce::Component*()> panel;
        juce::Component* afterClosing;   // who then holds the keyboard (null: nobody)
    };
    const Case cases[] = {
        { "settings drawer", [this] { view->gearButton.triggerClick(); }, [this] { return (juce::Component*) view->drawer.get(); },
          &view->gearButton },
        { "tips", [this] { view->tipsButton.triggerClick(); }, [this] { return (juce::Component*) &view->tipsOverlay; },
          nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return c.panel() != nullptr && focusWithin (*c.panel()); }, 10000));
        auto& panel = *c.panel();
        const auto stops = panel.createKeyboardFocusTraverser()->getAllComponents (&panel).size();
        ASSERT_GE (stops, 2u);
        for (size_t i = 0; i < stops + 2; ++i)
        {
            press ("Tab");
            ASSERT_TRUE (focusWithin (panel)) << "Tab " << i + 1 << " left the panel for "
                                              << (focused() != nullptr ? focused()->getTitle() : juce::String ("nobody"));
        }

        press ("Escape");
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return c.panel() == nullptr || ! c.panel()->isVisible(); }, 5000)) << "Escape closed it";
        EXPECT_EQ (focused(), c.afterClosing);
        if (c.afterClosing != nullptr)
        {
            press ("Tab");
            EXPECT_NE (focused(), nullptr) << "Tab still moves the keyboard";
            EXPECT_NE (focused(), c.afterClosing);
        }
    }
}

// A control that the user reaches from the keyboard shows a ring at its edge
// and loses it with the keyboard; one that took the keyboard by a click looks
// exactly as it does without the keyboard, also right after Tab showed the
// ring elsewhere. Buttons of each kind (text, text only, the gear's picture,
// the open tips card's, reached by the Tab that the card keeps) and sliders
// of both directions.
TEST_F (KeyboardOnScreen, OnlyAControlReachedFromTheKeyboardShowsTheRing)
{
    pointToTheWindow();
    view->tipsButton.setVisible (false);   // no beacon glow changing the pictures
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = 48000.0;
    capture->audio.setSize (1, 48000);
    session.loadCapture (capture);
    view->syncFromSession();
    const auto window = (unsigned long) (uintptr_t) view->getPeer()->getNativeHandle();

    const auto tabFromBefore = [this] (juce::Component& c)
    {
        auto* before = c.createKeyboardFocusTraverser()->getPreviousComponent (&c);
        ASSERT_NE (before, nullptr);
        ASSERT_TRUE (giveKeyboardTo (*before));
        press ("Tab");
    };
    struct Row
    {
        juce::Component* control;
        bool clickable;   // SPLIT would start a split, the gear open the drawer
        std::function<void()> reachFromTheKeyboard;
        juce::Component* awayTo;   // who takes the keyboard from it
    };
    auto& tips = view->tipsOverlay;
    const Row rows[] = {
        { &view->splitButton, false, [&] { tabFromBefore (view->splitButton); }, view.get() },
        { &view->sameTrackButton, true, [&] { tabFromBefore (view->sameTrackButton); }, view.get() },
        // The gear opened with Return, Tab in the drawer, Escape back to the gear.
        { &view->gearButton, false, [&]
          {
              ASSERT_TRUE (giveKeyboardTo (view->gearButton));
              press ("Return");
              ASSERT_TRUE (tvtest::pumpUntil ([&] { return view->drawer != nullptr && focusWithin (*view->drawer); }, 10000));
              press ("Tab");
              press ("Escape");
              ASSERT_TRUE (tvtest::pumpUntil ([&] { return view->drawer == nullptr; }, 5000));
          }, view.get() },
        { &view->essSensSlider, true, [&] { tabFromBefore (view->essSensSlider); }, view.get() },
        { &view->volSlider, true, [&] { tabFromBefore (view->volSlider); }, view.get() },
        // Last: the tips stay open. The card holds the keyboard, Tab goes to
        // its first button (NEXT: PREV is disabled on the first page).
        { &tips.nextButton, false, [&]
          {
              view->openTips();
              ASSERT_TRUE (tvtest::pumpUntil ([&] { return tips.hasKeyboardFocus (false); }, 10000));
              tvtest::pumpFor (600);   // the card has grown to its place
              press ("Tab");
          }, &tips },
    };
    for (const auto& row : rows)
    {
        auto& c = *row.control;
        SCOPED_TRACE (c.getTitle().isNotEmpty() ? c.getTitle() : c.getName());
        const auto area = [&] { return view->getLocalArea (c.getParentComponent(), c.getBounds()); };
        const auto picture = [&] { return view->createComponentSnapshot (area()); };
        const auto edge = [&] { return picture().getPixelAt (1, area().getHeight() / 2); };

        if (row.clickable)
        {
            ASSERT_TRUE (x.moveTo (window, area().getCentreX(), area().getCentreY()));
            ASSERT_TRUE (x.button (true));
            ASSERT_TRUE (x.button (false));
            x.sync();
            ASSERT_TRUE (tvtest::pumpUntil ([&] { return c.hasKeyboardFocus (false); }, 5000)) << "the click hands it the keyboard";
            tvtest::pumpFor (100);
            const auto clicked = picture();
            ASSERT_TRUE (giveKeyboardTo (*view));
            const auto unfocused = picture();
            int differing = 0;
            for (int py = 0; py < clicked.getHeight(); ++py)
                for (int px = 0; px < clicked.getWidth(); ++px)
                    differing += clicked.getPixelAt (px, py) != unfocused.getPixelAt (px, py) ? 1 : 0;
            EXPECT_EQ (differing, 0) << "a clicked control looks different while it holds the keyboard";
        }

        // The ring: the edge while the control holds the keyboard against the
        // edge once the keyboard left it (no ring, or one that stays, fails).
        row.reachFromTheKeyboard();
        ASSERT_TRUE (c.hasKeyboardFocus (false));
        tvtest::pumpFor (100);
        const auto ringed = edge();
        ASSERT_TRUE (giveKeyboardTo (*row.awayTo));
        EXPECT_GT (tvtest::colourDistance (ringed, edge()), 40) << "no ring where the keyboard went, or it stays after";
    }
}

// The editor closed while the open tips hold the keyboard: JUCE hands the
// keyboard on from each control as it goes, at last to the editor itself,
// which handed it to the tips already gone (a JUCE assertion, caught as a
// failure, or worse).
TEST_F (KeyboardOnScreen, TheEditorClosesWhileTheOpenTipsHoldTheKeyboard)
{
    pointToTheWindow();
    view->openTips();
    ASSERT_TRUE (tvtest::pumpUntil ([this] { return view->tipsOverlay.hasKeyboardFocus (false); }, 10000));
    view.reset();
    EXPECT_EQ (focused(), nullptr);
}

// LEARN pressed from the keyboard learns everything and goes disabled, RESET
// clears everything and goes disabled: the keyboard moves on to the next
// control instead of being left with nobody (where Tab moved nothing).
TEST_F (KeyboardOnScreen, AButtonDisabledByItsOwnPressHandsTheKeyboardOn)
{
    pointToTheWindow();
    captureAndTeach();
    for (auto* button : { &view->learnButton, &view->resetButton })
    {
        SCOPED_TRACE (button->getButtonText());
        ASSERT_TRUE (button->isEnabled());
        ASSERT_TRUE (giveKeyboardTo (*button));
        press ("Return");
        ASSERT_TRUE (tvtest::pumpUntil ([&] { return ! button->isEnabled(); }, 5000)) << "the press disabled it";
        auto* now = focused();
        ASSERT_NE (now, nullptr) << "the keyboard was left with nobody";
        EXPECT_TRUE (view->isParentOf (now) && now->isShowing() && now->isEnabled());
        press ("Tab");
        EXPECT_NE (focused(), nullptr);
    }
}
} // namespace
