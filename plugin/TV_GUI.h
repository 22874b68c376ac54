#pragma once

// The editor-host component of one effect instance. It embeds the editor
// (tv::MainView) into the window the host hands over, wires the editor to the
// host - parameter write-through, view resizing and the CAPTURE request - and
// reports the view size. The editor itself never talks to the host.
//
// The thread that hands over a window becomes JUCE's message thread and runs
// the editor from then on. Only a native view container (on this platform the
// X11 window the host made for the plug-in) gets an editor; other containers
// are ignored.

#include "aax_layer/AAX_CEffectGUI.h"
#include "editor/MainView.h"
#include "engine/Session.h"

#include <juce_events/juce_events.h>

#include <memory>

class TV_GUI final : public AAX_CEffectGUI
{
public:
    TV_GUI() = default;
    ~TV_GUI() override;

    // Height, then width, of the editor; its smallest size while there is none.
    AAX_Result GetViewSize (AAX_Point* size) const override;
    // The editor follows the session's change messages, not these calls.
    AAX_Result ParameterUpdated (AAX_CParamID) override   { return AAX_SUCCESS; }

    // The editor while one is built; null otherwise.
    tv::MainView* getEditor() const noexcept   { return editor.get(); }

    // The host parameter that an editor report stands for and its normalised
    // value (clamped to 0..1). False for an id the editor does not report.
    static bool hostParameterFor (tv::ParamId id, float value, AAX_CParamID& hostId, double& normalized);

    // Texts of the editor host.
    static constexpr const char* emptyWaveformText = "Select audio in Pro Tools, then press CAPTURE.";
    static constexpr const char* analysisUnavailableText = "Host analysis is unavailable. Use ANALYZE in the AudioSuite window.";

protected:
    void CreateViewContents() override {}
    void CreateViewContainer() override;
    void DeleteViewContainer() override;

private:
    // Builds and wires the editor on the instance's session; false when the
    // session cannot be reached.
    bool buildEditor();
    void writeParameter (tv::ParamId id, float value);
    void resizeHostView (int width, int height);
    void requestCapture();

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    // A share in the session, held exactly while the editor lives: the editor
    // and its capture handler keep a plain reference to it, so it must outlive
    // them whatever order the host destroys the components in.
    std::shared_ptr<tv::Session> session;
    std::unique_ptr<tv::MainView> editor;
    void* attachedView = nullptr;   // the native view the editor is a child of
};

// The factory registered with the host.
AAX_IEffectGUI* TV_GUI_Create();
