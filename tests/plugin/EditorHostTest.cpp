// The editor host with real windows: the editor embedded into the host's view
// containers, the view size, parameter write-through and its normalisation,
// CAPTURE through the host's forced analysis, and host-side parameter changes
// reaching the editor's controls.

#include "WindowTestSupport.h"

#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
using namespace tv::plugintest;
using tvtest::pumpMessages;
using tvtest::pumpUntil;

struct EditorHostTest : ::testing::Test
{
    tvtest::TempHome home;
    tv::testhost::X11Connection x;

    void SetUp() override   { ASSERT_TRUE (x.isOpen()); }
};

std::string setCall (const char* id, double normalized)
{
    char text[96];
    std::snprintf (text, sizeof (text), "set %s %.17g", id, normalized);
    return text;
}

// The automation calls made since the given count.
std::vector<std::string> callsSince (EffectInstance& instance, size_t from)
{
    const auto all = instance.automationCalls();
    return { all.begin() + (std::ptrdiff_t) std::min (from, all.size()), all.end() };
}
} // namespace

TEST_F (EditorHostTest, ViewSizeBeforeAndAfterTheEditorAndTheHostedEditor)
{
    PluginHost host;
    auto* gui = editorHostOf (*host.instance);
    ASSERT_NE (gui, nullptr);

    AAX_Point size;
    ASSERT_EQ (gui->GetViewSize (&size), AAX_SUCCESS);
    EXPECT_EQ (size.vert, 640.0f);
    EXPECT_EQ (size.horz, 960.0f);
    EXPECT_EQ (gui->GetViewSize (nullptr), AAX_ERROR_NULL_OBJECT);

    HostView view (x);
    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, view.native()), AAX_SUCCESS);
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    auto* editor = gui->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (view.embedded(), 1u);
    EXPECT_TRUE (editor->isOnDesktop());

    // Building it asked for no size: the host reads the view size instead.
    EXPECT_TRUE (host.instance->requestedViewSizes().empty());

    // What makes it a hosted editor.
    EXPECT_EQ (editor->waveform.emptyText, juce::String ("Select audio in Pro Tools, then press CAPTURE."));
    EXPECT_TRUE (editor->resizeCorner.isVisible());
    EXPECT_TRUE (editor->originCheckEnabled);
    EXPECT_TRUE (editor->hasCaptureHandler());
    EXPECT_TRUE (editor->captureButton.isVisible());

    editor->setSize (1200, 800);
    ASSERT_EQ (gui->GetViewSize (&size), AAX_SUCCESS);
    EXPECT_EQ (size.vert, 800.0f);
    EXPECT_EQ (size.horz, 1200.0f);
    const auto requests = host.instance->requestedViewSizes();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (requests.back().vert, 800.0f);
    EXPECT_EQ (requests.back().horz, 1200.0f);

    EXPECT_EQ (host.instance->closeWindow(), AAX_SUCCESS);
    EXPECT_EQ (gui->getEditor(), nullptr);
    EXPECT_EQ (view.embedded(), 0u);
    ASSERT_EQ (gui->GetViewSize (&size), AAX_SUCCESS);
    EXPECT_EQ (size.horz, 960.0f);
}

TEST_F (EditorHostTest, OnlyANativeViewGetsAnEditor)
{
    PluginHost host;
    HostView view (x);

    struct Case
    {
        const char* what;
        int32_t type;
        bool withView;
    };
    const Case ignored[] = {
        { "a window of another kind", AAX_eViewContainer_Type_HWND, true },
        { "another kind", AAX_eViewContainer_Type_UIView, true },
        { "a container of no kind", AAX_eViewContainer_Type_NULL, true },
        { "a native view container without a view", AAX_eViewContainer_Type_NSView, false },
    };
    for (const auto& c : ignored)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (host.instance->openWindow (c.type, c.withView ? view.native() : nullptr), AAX_SUCCESS);
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        EXPECT_EQ (editorOf (*host.instance), nullptr);
        EXPECT_EQ (view.embedded(), 0u);
    }

    // Whatever the container, the thread that hands it over becomes JUCE's
    // message thread first: a host may do so from a thread of its own.
    bool handedOverOnMessageThread = false;
    std::thread hostThread ([&]
    {
        host.instance->openWindow (AAX_eViewContainer_Type_HWND, view.native());
        handedOverOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });
    hostThread.join();
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    EXPECT_TRUE (handedOverOnMessageThread);
    EXPECT_EQ (editorOf (*host.instance), nullptr);

    // The host withdrawing a container that got nothing is harmless too.
    EXPECT_EQ (host.instance->closeWindow(), AAX_SUCCESS);

    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, view.native()), AAX_SUCCESS);
    EXPECT_NE (editorOf (*host.instance), nullptr);
    EXPECT_EQ (view.embedded(), 1u);
}

TEST_F (EditorHostTest, NoEditorWithoutTheSession)
{
    PluginHost host;
    HostView view (x);
    host.instance->destroy (Component::effectParameters);

    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, view.native()), AAX_SUCCESS);
    EXPECT_EQ (editorOf (*host.instance), nullptr);
    EXPECT_EQ (view.embedded(), 0u);
}

TEST_F (EditorHostTest, ASecondViewTakesTheSameEditorAndReopeningRebuildsItFromTheSession)
{
    PluginHost host;
    HostView first (x), second (x);

    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, first.native()), AAX_SUCCESS);
    auto* editor = editorOf (*host.instance);
    ASSERT_NE (editor, nullptr);
    editor->setStatus ("kept across views");
    editor->essExtendSlider.setValue (42.0, juce::sendNotificationSync);

    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, second.native()), AAX_SUCCESS);
    EXPECT_EQ (editorOf (*host.instance), editor);
    EXPECT_EQ (editor->statusLabel.getText(), juce::String ("kept across views"));
    EXPECT_EQ (first.embedded(), 0u);
    EXPECT_EQ (second.embedded(), 1u);

    // The same view again changes nothing.
    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, second.native()), AAX_SUCCESS);
    EXPECT_EQ (editorOf (*host.instance), editor);
    EXPECT_EQ (second.embedded(), 1u);

    // Closed, changed by the host meanwhile, and opened again: a new editor
    // whose controls show the session.
    ASSERT_EQ (host.instance->closeWindow(), AAX_SUCCESS);
    EXPECT_EQ (editorOf (*host.instance), nullptr);
    EXPECT_EQ (second.embedded(), 0u);
    ASSERT_EQ (host.instance->setParameter (TV_ParameterID::breathSens, 0.25), AAX_SUCCESS);
    const auto take = makeTake (48000.0, 1, 1.0);
    ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);

    ASSERT_EQ (host.instance->openWindow (AAX_eViewContainer_Type_NSView, first.native()), AAX_SUCCESS);
    auto* reopened = editorOf (*host.instance);
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (first.embedded(), 1u);
    EXPECT_EQ (reopened->essExtendSlider.getValue(), 42.0);
    EXPECT_EQ (reopened->breathSensSlider.getValue(), 25.0);
    EXPECT_TRUE (reopened->statusLabel.getText().isEmpty());
    EXPECT_FALSE (reopened->waveform.getPeaks().empty());
    EXPECT_TRUE (reopened->playButton.isEnabled());
}

TEST_F (EditorHostTest, ReportedValuesAreWrittenWithTheirNormalisedValuesAndComeBackUnchanged)
{
    PluginHost host;
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (editor->onParamChange != nullptr);
    auto session = host.session();

    struct Case
    {
        tv::ParamId id;
        float value;
        const char* hostId;
        double normalized;
    };
    std::vector<Case> cases;
    for (int percent = 0; percent <= 100; ++percent)
    {
        // As the editor forms them from its sliders.
        const float fraction = (float) (percent / 100.0);
        cases.push_back ({ tv::ParamId::EssSens, fraction, "EssSens", (double) fraction });
        cases.push_back ({ tv::ParamId::BreathSens, fraction, "BreathSens", (double) fraction });
    }
    for (int ms = -200; ms <= 200; ++ms)
    {
        cases.push_back ({ tv::ParamId::EssPad, (float) ms, "EssPad", (ms + 200.0) / 400.0 });
        cases.push_back ({ tv::ParamId::BreathPad, (float) ms, "BreathPad", (ms + 200.0) / 400.0 });
    }
    for (int stem = 0; stem <= 2; ++stem)
        cases.push_back ({ tv::ParamId::Output, (float) stem, "Output", stem * 0.5 });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.hostId) + " " + std::to_string (c.value));
        const size_t before = host.instance->automationCalls().size();
        editor->onParamChange (c.id, c.value);
        const auto calls = callsSince (*host.instance, before);
        ASSERT_EQ (calls.size(), 3u);
        EXPECT_EQ (calls[0], std::string ("touch ") + c.hostId);
        EXPECT_EQ (calls[1], setCall (c.hostId, c.normalized));
        EXPECT_EQ (calls[2], std::string ("release ") + c.hostId);

        // The host's answer lands on the very value the editor reported.
        const auto s = session->settings();
        switch (c.id)
        {
            case tv::ParamId::EssSens:    EXPECT_EQ (s.essSensitivity, c.value); break;
            case tv::ParamId::BreathSens: EXPECT_EQ (s.breathSensitivity, c.value); break;
            case tv::ParamId::EssPad:     EXPECT_EQ (s.essPadMs, c.value); break;
            case tv::ParamId::BreathPad:  EXPECT_EQ (s.breathPadMs, c.value); break;
            case tv::ParamId::Output:     EXPECT_EQ (session->outputMode(), (int32_t) c.value); break;
        }
    }

    // Values outside the range are clamped; ids the editor does not report do nothing.
    const struct
    {
        tv::ParamId id;
        float value;
        std::string expected;
    } edges[] = {
        { tv::ParamId::EssPad, 5.0f, setCall ("EssPad", 0.5125) },
        { tv::ParamId::EssPad, -250.0f, setCall ("EssPad", 0.0) },
        { tv::ParamId::BreathPad, 260.0f, setCall ("BreathPad", 1.0) },
        { tv::ParamId::EssSens, 1.5f, setCall ("EssSens", 1.0) },
        { tv::ParamId::Output, 1.0f, setCall ("Output", 0.5) },
    };
    for (const auto& e : edges)
    {
        const size_t before = host.instance->automationCalls().size();
        editor->onParamChange (e.id, e.value);
        const auto calls = callsSince (*host.instance, before);
        ASSERT_EQ (calls.size(), 3u);
        EXPECT_EQ (calls[1], e.expected);
    }
    const size_t before = host.instance->automationCalls().size();
    editor->onParamChange ((tv::ParamId) 5, 1.0f);
    editor->onParamChange ((tv::ParamId) -1, 1.0f);
    EXPECT_TRUE (callsSince (*host.instance, before).empty());
}

TEST_F (EditorHostTest, ControlsWriteThroughTheHostOnAnotherThread)
{
    EffectInstance::Options options;
    options.echo = tv::testhost::EchoMode::otherThread;
    PluginHost host (options);
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);

    const size_t before = host.instance->automationCalls().size();
    editor->essExtendSlider.setValue (12.0, juce::sendNotificationSync);
    editor->breathOutButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return callsSince (*host.instance, before).size() >= 6; }));
    host.instance->flushParameterEchoes();

    const std::vector<std::string> expected { "touch EssPad", setCall ("EssPad", 0.53), "release EssPad",
                                              "touch Output", setCall ("Output", 1.0), "release Output" };
    EXPECT_EQ (callsSince (*host.instance, before), expected);
    EXPECT_EQ (host.instance->parameterValue (TV_ParameterID::essPad), 0.53);
    EXPECT_EQ (host.instance->parameterValue (TV_ParameterID::output), 1.0);

    // The echoes changed nothing: the controls stay, and nothing is sent back.
    pumpMessages();
    EXPECT_EQ (editor->essExtendSlider.getValue(), 12.0);
    EXPECT_TRUE (editor->breathOutButton.getToggleState());
    EXPECT_EQ (callsSince (*host.instance, before).size(), 6u);
}

TEST_F (EditorHostTest, HostSideChangesReachTheControlsWithoutBeingSentBack)
{
    PluginHost host;
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);
    pumpMessages();

    // Automation, a preset, or a value typed into the host's own parameter list.
    const size_t before = host.instance->automationCalls().size();
    ASSERT_EQ (host.instance->setParameter (TV_ParameterID::essSens, 0.73), AAX_SUCCESS);
    ASSERT_EQ (host.instance->setParameterFromText (TV_ParameterID::breathPad, "-35"), AAX_SUCCESS);
    ASSERT_EQ (host.instance->setParameter (TV_ParameterID::output, 1.0), AAX_SUCCESS);

    ASSERT_TRUE (pumpUntil ([&] { return editor->breathOutButton.getToggleState(); }));
    pumpMessages();
    EXPECT_NEAR (editor->essSensSlider.getValue(), 73.0, 1e-4);
    EXPECT_EQ (editor->breathExtendSlider.getValue(), -35.0);
    EXPECT_FALSE (editor->voiceOutButton.getToggleState());
    EXPECT_TRUE (callsSince (*host.instance, before).empty());
}

TEST_F (EditorHostTest, CaptureWithoutARequesterSaysSo)
{
    PluginHost host;
    host.instance->destroy (Component::hostProcessor);   // nothing answers CAPTURE
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);

    editor->captureButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return editor->statusLabel.getText().isNotEmpty(); }));
    EXPECT_EQ (editor->statusLabel.getText(),
               juce::String ("Host analysis is unavailable. Use ANALYZE in the AudioSuite window."));
    EXPECT_EQ (host.instance->pendingAnalysisRequests(), 0);
    EXPECT_EQ (host.session()->capture(), nullptr);
}

TEST_F (EditorHostTest, CaptureRunsTheHostsForcedAnalysisAndTheEditorShowsIt)
{
    const auto take = makeTake (48000.0, 2, 3.0);
    tvtest::ScopedEnv answer ("TALVEX_PTSL_SELECTION", selectionAnswer (take.length()));
    PluginHost host;
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->playButton.isEnabled());

    editor->captureButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return host.instance->pendingAnalysisRequests() > 0; }));
    EXPECT_EQ (editor->statusLabel.getText(), juce::String ("Capturing selection..."));
    EXPECT_EQ (host.instance->pendingAnalysisRequests(), 1);

    // The host runs the pass it was asked for, after the request returned.
    ASSERT_EQ (host.instance->runRequestedAnalysis (take.ref(), 4096), AAX_SUCCESS);
    EXPECT_EQ (host.instance->pendingAnalysisRequests(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return editor->statusLabel.getText() == "Captured."; }));
    EXPECT_TRUE (editor->playButton.isEnabled());
    EXPECT_TRUE (editor->splitButton.isEnabled());
    EXPECT_TRUE (editor->infoLabel.getText().contains ("STEREO"));
    EXPECT_FALSE (editor->waveform.getPeaks().empty());

    // The hosted editor asks where the selection lies; it matches the capture,
    // so the status stays.
    ASSERT_TRUE (pumpUntil ([&] { return editor->getOriginStart() >= 0; }));
    EXPECT_EQ (editor->getOriginLength(), take.length());
    EXPECT_EQ (editor->getOriginName(), juce::String ("Vox"));
    EXPECT_EQ (editor->statusLabel.getText(), juce::String ("Captured."));
}

// Two analysis passes back to back, the first refused (its selection is over
// the hour) and the second captured before the editor has re-read the session:
// the editor shows the capture it holds, not the first pass's refusal.
TEST_F (EditorHostTest, ARefusalOvertakenByALaterCaptureIsNotShownAfterIt)
{
    const auto take = makeTake (48000.0, 1, 1.0);
    tvtest::ScopedEnv answer ("TALVEX_PTSL_SELECTION", selectionAnswer (take.length()));
    PluginHost host;
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);

    editor->captureButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return host.instance->pendingAnalysisRequests() > 0; }));

    // The first pass: the host announces more than an hour, so it is refused
    // at once and its windows are not needed.
    auto* processor = host.instance->hostProcessor();
    int64_t srcStart = 0, srcEnd = 48000LL * 3600 + 1, dstStart = 0, dstEnd = 0;
    ASSERT_EQ (processor->InitOutputBounds (&srcStart, &srcEnd, &dstStart, &dstEnd), AAX_SUCCESS);
    ASSERT_EQ (processor->PreAnalyze (1, 1), AAX_SUCCESS);
    ASSERT_EQ (processor->PostAnalyze(), AAX_SUCCESS);

    // The second, right behind it on the host's thread.
    ASSERT_EQ (host.instance->analyze (take.ref(), 4096), AAX_SUCCESS);
    ASSERT_NE (host.session()->capture(), nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return editor->statusLabel.getText() != "Capturing selection..."; }, 5000));
    pumpMessages();
    EXPECT_EQ (editor->statusLabel.getText(), juce::String ("Captured."));
    EXPECT_TRUE (editor->playButton.isEnabled());
}

// SPLIT clicked after the host has published a new capture but before the
// editor has taken it in: the split sends the new capture's regions, so the
// place in the timeline found for the previous capture must not go with them.
TEST_F (EditorHostTest, ASplitBeforeTheEditorHasSeenANewCaptureSendsNoOriginOfTheOldOne)
{
    const auto first = makeTake (48000.0, 1, 1.0, 1);
    const auto second = makeTake (48000.0, 1, 2.0, 2);
    tvtest::ScopedEnv answer ("TALVEX_PTSL_SELECTION",
                              "{\"in\":480000,\"out\":" + juce::String (480000 + first.length()) + ",\"session\":\"Test\",\"track\":\"Vox\"}");
    PluginHost host;
    HostView view (x);
    auto* editor = openEditor (*host.instance, view);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (host.instance->analyze (first.ref(), 4096), AAX_SUCCESS);
    ASSERT_TRUE (pumpUntil ([&] { return editor->getOriginStart() == 480000; }));

    // The next capture is published; its change message has not been delivered.
    ASSERT_EQ (host.instance->analyze (second.ref(), 4096), AAX_SUCCESS);

    const HeldSplits held (home);   // the request stays until it is read
    bool finished = false;
    editor->splitRunner.onFinished = [&] (bool ok) { editor->splitFinished (ok); finished = true; };
    editor->startSplit();
    const auto request = juce::JSON::parse (editor->splitRunner.getRequestFile());   // written before start returns
    held.release();
    ASSERT_TRUE (pumpUntil ([&] { return finished; }));

    ASSERT_TRUE (request.isObject());
    EXPECT_EQ ((juce::int64) request["captureSamples"], second.length());
    EXPECT_FALSE (request.getDynamicObject()->hasProperty ("offsetSamples"));
    EXPECT_FALSE (request.getDynamicObject()->hasProperty ("sourceTrack"));
}
