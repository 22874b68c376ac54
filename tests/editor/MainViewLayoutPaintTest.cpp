#include "EditorTestSupport.h"

#include "editor/MainView.h"
#include "editor/Theme.h"

#include <algorithm>
#include <functional>

// The editor window as a user sees it: where every widget sits at a given
// size and the order in which Tab visits them, what each control says and how
// it is styled, and the background layers the canvas paints under the widgets.

namespace
{
using tv::MainView;
using R = juce::Rectangle<int>;

struct MainViewLook : ::testing::Test
{
    tvtest::TempHome home;
    tv::Session session;
    std::unique_ptr<MainView> view;

    void SetUp() override { view = std::make_unique<MainView> (session); }
    void TearDown() override
    {
        view.reset();
        tvtest::pumpMessages();
    }

    juce::Image picture() { return view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f); }
};

// The mean colour of a run of pixels of one row: the background's grain varies
// from pixel to pixel, its mean along a row does not.
juce::Colour rowMean (const juce::Image& image, int y, int x0, int x1)
{
    double r = 0, g = 0, b = 0;
    for (int x = x0; x < x1; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        r += c.getRed();
        g += c.getGreen();
        b += c.getBlue();
    }
    const double n = x1 - x0;
    return juce::Colour ((juce::uint8) std::lround (r / n), (juce::uint8) std::lround (g / n), (juce::uint8) std::lround (b / n));
}

// Every widget's place, computed from the window's width W and height H, at the
// smallest size, an odd size in between and the largest size.
TEST_F (MainViewLook, EveryWidgetSitsWhereTheWindowSizeSaysAtAnySize)
{
    using Place = std::function<R (int W, int H)>;
    auto& v = *view;
    const std::pair<juce::Component*, Place> table[] = {
        { &v.gearButton,          [] (int W, int)   { return R (W - 36, 10, 24, 24); } },
        { &v.tipsButton,          [] (int W, int)   { return R (W - 238, 10, 182, 24); } },
        { &v.infoLabel,           [] (int W, int)   { return R (300, 12, W - 546, 20); } },
        { &v.waveform,            [] (int W, int H) { return R (16, 60, W - 168, H - 238); } },
        { &v.doneOverlay,         [] (int W, int H) { return R (16, 60, W - 168, H - 238); } },
        { &v.essHeader,           [] (int W, int)   { return R (W - 136, 60, 56, 22); } },
        { &v.essSensSlider,       [] (int W, int H) { return R (W - 136, 86, 56, H - 264); } },
        { &v.breathHeader,        [] (int W, int)   { return R (W - 72, 60, 56, 22); } },
        { &v.breathSensSlider,    [] (int W, int H) { return R (W - 72, 86, 56, H - 264); } },
        { &v.detectCaption,       [] (int, int H)   { return R (16, H - 170, 200, 16); } },
        { &v.extendCaption,       [] (int, int H)   { return R (16, H - 150, 44, 24); } },
        { &v.essExtendCaption,    [] (int, int H)   { return R (62, H - 150, 32, 24); } },
        { &v.essExtendSlider,     [] (int, int H)   { return R (96, H - 150, 168, 24); } },
        { &v.breathExtendCaption, [] (int, int H)   { return R (272, H - 150, 44, 24); } },
        { &v.breathExtendSlider,  [] (int, int H)   { return R (318, H - 150, 168, 24); } },
        { &v.resetButton,         [] (int W, int H) { return R (W - 88, H - 150, 72, 24); } },
        { &v.amountSlider,        [] (int W, int H) { return R (W - 258, H - 150, 162, 24); } },
        { &v.amountCaption,       [] (int W, int H) { return R (W - 304, H - 150, 44, 24); } },
        { &v.learnButton,         [] (int W, int H) { return R (W - 384, H - 150, 72, 24); } },
        { &v.learnedLabel,        [] (int W, int H) { return R (W - 384, H - 170, 368, 16); } },
        { &v.monitorCaption,      [] (int, int H)   { return R (16, H - 124, 200, 16); } },
        { &v.playButton,          [] (int, int H)   { return R (16, H - 104, 40, 24); } },
        { &v.volCaption,          [] (int, int H)   { return R (64, H - 104, 34, 24); } },
        { &v.volSlider,           [] (int, int H)   { return R (98, H - 104, 320, 24); } },
        { &v.timeLabel,           [] (int, int H)   { return R (426, H - 104, 150, 24); } },
        { &v.captureRowCaption,   [] (int, int H)   { return R (16, H - 78, 200, 16); } },
        { &v.outputCaption,       [] (int, int H)   { return R (16, H - 58, 120, 24); } },
        { &v.voiceOutButton,      [] (int, int H)   { return R (136, H - 58, 76, 24); } },
        { &v.essOutButton,        [] (int, int H)   { return R (218, H - 58, 76, 24); } },
        { &v.breathOutButton,     [] (int, int H)   { return R (300, H - 58, 76, 24); } },
        { &v.splitButton,         [] (int W, int H) { return R (W - 132, H - 58, 110, 24); } },
        { &v.threeTracksButton,   [] (int W, int H) { return R (W - 228, H - 58, 88, 24); } },
        { &v.sameTrackButton,     [] (int W, int H) { return R (W - 322, H - 58, 92, 24); } },
        { &v.captureButton,       [] (int W, int H) { return R (W - 444, H - 58, 100, 24); } },
        { &v.makerLabel,          [] (int, int H)   { return R (16, H - 22, 120, 18); } },
        { &v.versionLabel,        [] (int W, int H) { return R (W - 216, H - 22, 200, 18); } },
        { &v.statusLabel,         [] (int W, int H) { return R (140, H - 22, W - 368, 18); } },
    };

    for (const auto& [W, H] : { std::pair { 960, 640 }, std::pair { 1333, 917 }, std::pair { 2400, 1500 } })
    {
        view->setSize (W, H);
        for (size_t row = 0; row < std::size (table); ++row)
            EXPECT_EQ (table[row].first->getBounds(), table[row].second (W, H)) << W << " x " << H << ", row " << row;
        EXPECT_EQ (view->getSplitFrame(), R (W - 328, H - 64, 312, 36)) << W;
        EXPECT_EQ (view->resizeCorner.getBounds(), R (W - 16, H - 16, 16, 16)) << W;

        // The open drawer covers everything below the title bar.
        view->showSettings (true);
        ASSERT_NE (view->drawer, nullptr);
        view->setSize (W + 8, H + 8);
        EXPECT_EQ (view->drawer->getBounds(), R (0, 44, W + 8, H - 36)) << W;
        view->showSettings (false);
    }

    EXPECT_EQ (view->constrainer.getMinimumWidth(), 960);
    EXPECT_EQ (view->constrainer.getMinimumHeight(), 640);
    EXPECT_EQ (view->constrainer.getMaximumWidth(), 2400);
    EXPECT_EQ (view->constrainer.getMaximumHeight(), 1500);

    // The info line and the learned count lean against the buttons on their right.
    EXPECT_EQ (view->infoLabel.getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (view->learnedLabel.getJustificationType(), juce::Justification (juce::Justification::centredRight));
}

// Tab visits the controls as they are laid out, row by row, each slider
// before its box; with the drawer or the tips open it goes round their own
// controls and never reaches the editor they cover.
TEST_F (MainViewLook, TabFollowsTheLayoutAndStaysInAnOpenDrawerOrTips)
{
    auto capture = std::make_shared<tv::CapturedAudio>();
    capture->sampleRate = 48000.0;
    capture->audio.setSize (1, 48000);
    session.loadCapture (capture);
    view->syncFromSession();
    auto& v = *view;
    const auto box = [] (juce::Slider& s) -> juce::Component*
    {
        for (auto* child : s.getChildren())
            if (dynamic_cast<juce::Label*> (child) != nullptr)
                return child;
        return nullptr;
    };
    // The waveform's zoom buttons, left to right: taller and shorter, out, in.
    auto zoom = v.waveform.getChildren();
    ASSERT_EQ (zoom.size(), 4);
    std::sort (zoom.begin(), zoom.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
    const std::vector<juce::Component*> expected {
        &v.tipsButton, &v.gearButton,
        zoom[0], zoom[1], zoom[2], zoom[3],
        &v.essHeader, &v.breathHeader,
        &v.essSensSlider, box (v.essSensSlider), &v.breathSensSlider, box (v.breathSensSlider),
        &v.essExtendSlider, box (v.essExtendSlider), &v.breathExtendSlider, box (v.breathExtendSlider),
        &v.amountSlider, box (v.amountSlider),
        &v.playButton, &v.volSlider, box (v.volSlider),
        &v.voiceOutButton, &v.essOutButton, &v.breathOutButton,
        &v.sameTrackButton, &v.threeTracksButton, &v.splitButton,
    };
    const auto tabOrder = [] (juce::Component& container)
    {
        return container.createKeyboardFocusTraverser()->getAllComponents (&container);
    };
    EXPECT_EQ (tabOrder (v), expected);

    // Where Tab goes from the last control of an open panel: back to its
    // first (JUCE's wrap within the focus container), not to the editor.
    const auto nextAfter = [] (juce::Component& c) -> juce::Component*
    {
        if (auto* next = c.createKeyboardFocusTraverser()->getNextComponent (&c))
            return next;
        auto* container = c.findKeyboardFocusContainer();
        const auto all = c.createKeyboardFocusTraverser()->getAllComponents (container);
        return all.empty() ? nullptr : all.front();
    };

    v.showSettings (true);
    ASSERT_NE (v.drawer, nullptr);
    const auto inDrawer = tabOrder (*v.drawer);
    ASSERT_FALSE (inDrawer.empty());
    EXPECT_EQ (inDrawer.front(), &v.drawer->tipsToggle);
    EXPECT_EQ (nextAfter (*inDrawer.back()), inDrawer.front());
    v.closeSettings();

    v.openTips();
    auto& tips = v.tipsOverlay;
    EXPECT_EQ (nextAfter (tips.closeButton), &tips.nextButton) << "PREV is disabled on the first page";
}
// What each control says, its tooltip, and the style the look-and-feel reads
// from it, as the editor builds them.
TEST_F (MainViewLook, ControlsCarryTheirTextsTooltipsAndStyles)
{
    auto& v = *view;
    const std::tuple<juce::Button*, const char*, const char*> buttons[] = {
        { &v.captureButton, "CAPTURE", "Capture the selection from Pro Tools" },
        { &v.playButton, "PLAY", "Play / stop the capture (space)" },
        { &v.essHeader, "ESS", "ESS threshold below. Click to solo: hear only the ESS regions" },
        { &v.breathHeader, "BREATH", "BREATH threshold below. Click to solo: hear only the BREATH regions" },
        { &v.voiceOutButton, "VOICE", "" },
        { &v.essOutButton, "ESS", "" },
        { &v.breathOutButton, "BREATH", "" },
        { &v.sameTrackButton, "SAME TRACK", "Cut in place: every ess and breath becomes its own clip on the same track" },
        { &v.threeTracksButton, "3 TRACKS", "Move ess and breath clips to '<track> ESS' and '<track> BREATH' tracks (created next to the source if missing); the voice stays" },
        { &v.splitButton, "SPLIT", "Cut the original clip in Pro Tools at every detected region. Nothing is rendered." },
        { &v.resetButton, "RESET", "Reset: clear every fixed range and everything learned" },
        { &v.learnButton, "LEARN", "Learn from the ranges you fixed: similar sounds elsewhere are adapted (strength = AMOUNT)" },
        { &v.tipsButton, "PRO TOOLS COLOR TIPS", "How to colour the ess / breath clips and put everything back on one track" },
        { &v.gearButton, "", "Settings: audio output for playback inside TALVERO" },
    };
    for (const auto& [button, text, tip] : buttons)
    {
        EXPECT_EQ (button->getButtonText(), text);
        EXPECT_EQ (button->getTooltip(), tip) << text;
    }

    const std::pair<juce::Slider*, const char*> sliders[] = {
        { &v.essSensSlider, "How readily a sound counts as an ess. Drag on the waveform to teach the detector." },
        { &v.breathSensSlider, "How readily a sound counts as a breath. Drag on the waveform to teach the detector." },
        { &v.essExtendSlider, "Grow (+) or shrink (-) every ESS region at both ends" },
        { &v.breathExtendSlider, "Grow (+) or shrink (-) every BREATH region at both ends" },
        { &v.amountSlider, "How strongly LEARN adapts similar sounds elsewhere: 0 % = fixed ranges only" },
        { &v.volSlider, "Playback level inside TALVERO (not the render)" },
    };
    for (const auto& [slider, tip] : sliders)
    {
        EXPECT_EQ (slider->getTooltip(), tip);
        // The value box is part of the slider: the pointer over it shows the same tip.
        int boxes = 0;
        for (auto* child : slider->getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
            {
                ++boxes;
                EXPECT_EQ (box->getTooltip(), juce::String (tip));
            }
        EXPECT_EQ (boxes, 1) << tip;
    }

    // Each slider's style, text box, range, step and suffix.
    struct SliderSetUp { juce::Slider* slider; bool vertical; int boxWidth; double min, max, step; const char* suffix; };
    const SliderSetUp setUps[] = {
        { &v.essSensSlider, true, 52, 0, 100, 1, " %" },        { &v.breathSensSlider, true, 52, 0, 100, 1, " %" },
        { &v.essExtendSlider, false, 58, -200, 200, 1, " ms" }, { &v.breathExtendSlider, false, 58, -200, 200, 1, " ms" },
        { &v.amountSlider, false, 52, 0, 100, 1, " %" },        { &v.volSlider, false, 64, -36, 10, 0.5, " dB" },
    };
    for (size_t i = 0; i < std::size (setUps); ++i)
    {
        const auto& s = setUps[i];
        EXPECT_EQ (s.slider->getSliderStyle(), s.vertical ? juce::Slider::LinearVertical : juce::Slider::LinearHorizontal) << i;
        EXPECT_EQ (s.slider->getTextBoxPosition(), s.vertical ? juce::Slider::TextBoxBelow : juce::Slider::TextBoxRight) << i;
        EXPECT_EQ (s.slider->getTextBoxWidth(), s.boxWidth) << i;
        EXPECT_EQ (s.slider->getTextBoxHeight(), 20) << i;
        EXPECT_TRUE (s.slider->isTextBoxEditable()) << i;
        EXPECT_EQ (s.slider->getRange(), juce::Range<double> (s.min, s.max)) << i;
        EXPECT_EQ (s.slider->getInterval(), s.step) << i;
        EXPECT_EQ (s.slider->getTextValueSuffix(), s.suffix) << i;
    }

    // Captions: the three row titles are fainter than the captions beside controls.
    const std::tuple<juce::Label*, const char*, juce::Colour> captions[] = {
        { &v.outputCaption, "RENDER OUTPUT", Theme::muted }, { &v.monitorCaption, "MONITOR", Theme::faint },
        { &v.detectCaption, "DETECT", Theme::faint },        { &v.captureRowCaption, "CAPTURE / SPLIT", Theme::faint },
        { &v.extendCaption, "EXTEND", Theme::muted },        { &v.essExtendCaption, "ESS", Theme::muted },
        { &v.breathExtendCaption, "BREATH", Theme::muted },  { &v.amountCaption, "AMOUNT", Theme::muted },
        { &v.volCaption, "VOL", Theme::muted },
    };
    for (const auto& [label, text, colour] : captions)
    {
        EXPECT_EQ (label->getText(), text);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), colour) << text;
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 10.0f) << text;
    }
    EXPECT_EQ (v.outputCaption.getTooltip(),
               "Which stem Pro Tools' Render (and Preview) writes. The three stems add up to the original. Not used by SPLIT.");

    // The other labels: font height, colour and justification (the info line's
    // as the layout sets it).
    using J = juce::Justification;
    const std::tuple<juce::Label*, float, juce::Colour, int> labels[] = {
        { &v.learnedLabel, 11.0f, Theme::faint, J::centredRight }, { &v.timeLabel, 12.0f, Theme::ink, J::centredLeft },
        { &v.infoLabel, 11.0f, Theme::faint, J::centredRight },    { &v.statusLabel, 11.0f, Theme::muted, J::centred },
        { &v.versionLabel, 10.0f, Theme::faint, J::centredRight }, { &v.makerLabel, 12.0f, Theme::accent, J::centredLeft },
    };
    for (size_t i = 0; i < std::size (labels); ++i)
    {
        const auto& [label, height, colour, justification] = labels[i];
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), height) << i;
        EXPECT_EQ (label->findColour (juce::Label::textColourId), colour) << i;
        EXPECT_EQ (label->getJustificationType(), J (justification)) << i;
    }

    // Styles read by the look-and-feel, and which buttons toggle in which group.
    for (auto* b : { &v.captureButton, &v.splitButton, &v.tipsButton })
        EXPECT_TRUE ((bool) b->getProperties()["primary"]) << b->getButtonText();
    for (auto* b : { &v.sameTrackButton, &v.threeTracksButton })
        EXPECT_TRUE ((bool) b->getProperties()["textOnly"]) << b->getButtonText();
    EXPECT_EQ (v.playButton.getProperties()["icon"].toString(), "play");
    const std::tuple<juce::Button*, bool, int> toggles[] = {
        { &v.essHeader, true, 0 },       { &v.breathHeader, true, 0 },      { &v.voiceOutButton, true, 1 },
        { &v.essOutButton, true, 1 },    { &v.breathOutButton, true, 1 },   { &v.sameTrackButton, true, 3 },
        { &v.threeTracksButton, true, 3 }, { &v.captureButton, false, 0 }, { &v.splitButton, false, 0 },
        { &v.playButton, false, 0 },     { &v.learnButton, false, 0 },      { &v.resetButton, false, 0 },
    };
    for (const auto& [button, toggling, group] : toggles)
    {
        EXPECT_EQ (button->getClickingTogglesState(), toggling) << button->getButtonText();
        EXPECT_EQ (button->getRadioGroupId(), group) << button->getButtonText();
    }
}

// The canvas under the widgets: the title bar and its line, the footer line,
// and the frame behind the split controls, read where no widget covers them.
TEST_F (MainViewLook, CanvasPaintsTitleBarFooterLineAndSplitFrame)
{
    const auto image = picture();   // 960 x 640
    const auto over = [] (juce::Colour base, juce::Colour layer) { return base.overlaidWith (layer); };

    // Title bar: rows 0 to 43 are the panel colour, row 44 is its line.
    for (const int y : { 1, 43 })
        for (int x = 350; x < 700; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y), Theme::panel) << x << ", " << y;
    EXPECT_TRUE (tvtest::coloursNear (rowMean (image, 44, 350, 700), over (rowMean (image, 46, 350, 700), Theme::line)));

    // Footer line at H - 26, from 16 to W - 16, read against the row two above it.
    for (const auto& [x0, x1] : { std::pair { 17, 30 }, std::pair { 100, 900 }, std::pair { 930, 943 } })
    {
        const auto footer = rowMean (image, 614, x0, x1), above = rowMean (image, 612, x0, x1);
        EXPECT_TRUE (tvtest::coloursNear (footer, over (above, Theme::line))) << x0;
        EXPECT_FALSE (tvtest::coloursNear (footer, above)) << x0;
    }

    // The background runs from the brighter paper at the top to the paper at the
    // bottom (the accent glow only adds to the top).
    const auto top = rowMean (image, 50, 20, 940), bottom = rowMean (image, 636, 300, 700);
    EXPECT_GT (top.getRed(), bottom.getRed() + 6);
    EXPECT_NEAR (bottom.getRed(), Theme::paper.getRed(), 3);

    // The wordmark: "TALVERO" in the accent gradient, bold sans 17 with wide
    // letter spacing, centred-left in (20, 0, 320, 44) over the title bar.
    juce::Image wordmark (juce::Image::ARGB, 960, 44, true);
    {
        juce::Graphics g (wordmark);
        g.fillAll (Theme::panel);
        juce::ColourGradient gradient (Theme::accentBright, 0.0f, 0.0f, Theme::accentDeep, 0.0f, 44.0f, false);
        gradient.addColour (0.52, Theme::accent);
        g.setGradientFill (gradient);
        g.setFont (Theme::sans (17.0f, true).withExtraKerningFactor (0.16f));
        g.drawText ("TALVERO", juce::Rectangle<int> (20, 0, 320, 44), juce::Justification::centredLeft, false);
    }
    int unlike = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 300; ++x)
            unlike += tvtest::coloursNear (image.getPixelAt (x, y), wordmark.getPixelAt (x, y), 8) ? 0 : 1;
    EXPECT_EQ (unlike, 0);

    // The split frame (632, 576, 312, 36): the well at 0.55 above the buttons.
    EXPECT_TRUE (tvtest::coloursNear (rowMean (image, 579, 640, 930),
                                      over (rowMean (image, 579, 400, 600), Theme::well.withAlpha (0.55f))));
}

// The DONE card: the detail line starts 28 pixels below the card's middle,
// centred across the card; nothing is drawn between it and the title (whose
// 64-pixel letters end above row 215).
TEST_F (MainViewLook, DoneCardPutsItsDetailUnderTheTitle)
{
    auto& card = view->doneOverlay;   // the waveform's bounds: 792 x 402, middle row 201
    card.show ("DONE", "3 ESS  2 BREATH");
    const auto image = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
    const auto plain = image.getPixelAt (20, 300);

    // The title's 64-pixel capitals are about 40 pixels tall, centred a little
    // above the middle.
    int titleTop = -1, titleBottom = -1;
    for (int y = 100; y < 215; ++y)
        for (int x = 8; x < card.getWidth() - 8; ++x)
            if (tvtest::colourDistance (image.getPixelAt (x, y), plain) > 60)
            {
                titleTop = titleTop < 0 ? y : titleTop;
                titleBottom = y;
                break;
            }
    EXPECT_GE (titleBottom - titleTop, 36);
    EXPECT_NEAR ((titleTop + titleBottom) / 2.0, 180.0, 4.0);

    int detail = 0, above = 0;
    double xs = 0;
    for (int y = 215; y < 250; ++y)
        for (int x = 8; x < card.getWidth() - 8; ++x)   // inside the card's outline
            if (tvtest::colourDistance (image.getPixelAt (x, y), plain) > 60)
            {
                if (y >= 229)
                {
                    ++detail;
                    xs += x;
                }
                else
                {
                    ++above;
                }
            }
    EXPECT_GT (detail, 40);
    EXPECT_EQ (above, 0);
    EXPECT_NEAR (xs / std::max (detail, 1), 396.0, 6.0);
}
} // namespace
