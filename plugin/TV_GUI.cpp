#include "TV_GUI.h"

#include "TV_Parameters.h"
#include "TV_SessionAccess.h"

TV_GUI::~TV_GUI()
{
    DeleteViewContainer();
}

AAX_IEffectGUI* TV_GUI_Create()
{
    return new TV_GUI();
}

//==============================================================================
void TV_GUI::CreateViewContainer()
{
    // The thread that hands over the window runs the editor from then on.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageManager->setCurrentThreadAsMessageThread();

    void* const nativeView = GetViewContainerPtr();
    if (nativeView == nullptr || GetViewContainerType() != AAX_eViewContainer_Type_NSView)
        return;

    if (editor == nullptr && ! buildEditor())
        return;

    // An editor that lives in another view moves, with its state, to this one.
    // Handing JUCE a new parent alone would keep the old window.
    if (editor->isOnDesktop() && attachedView != nativeView)
        editor->removeFromDesktop();

    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (0, nativeView);
    attachedView = nativeView;
}

bool TV_GUI::buildEditor()
{
    auto* effectParameters = GetEffectParameters();
    if (effectParameters == nullptr)
        return false;

    session = TV_ShareSession (effectParameters);
    if (session == nullptr)
        return false;

    // Laid out once at the remembered size before onSizeChange is set, so
    // building it does not resize the host's view: the host asks GetViewSize.
    editor = std::make_unique<tv::MainView> (*session);
    editor->onParamChange = [this] (tv::ParamId id, float value) { writeParameter (id, value); };
    editor->waveform.emptyText = emptyWaveformText;
    editor->waveform.repaint();
    editor->resizeCorner.setVisible (true);
    editor->onSizeChange = [this] (int width, int height) { resizeHostView (width, height); };
    editor->originCheckEnabled = true;
    editor->setCaptureHandler ([this] { requestCapture(); });
    return true;
}

void TV_GUI::DeleteViewContainer()
{
    if (editor != nullptr)
    {
        // Stops its timer, its player and its split runner.
        editor->removeFromDesktop();
        editor.reset();
    }
    attachedView = nullptr;
    session.reset();
}

//==============================================================================
bool TV_GUI::hostParameterFor (tv::ParamId id, float value, AAX_CParamID& hostId, double& normalized)
{
    // The helpers compute in double so that the host's taper turns each value
    // back into the very float the editor reported: the echo of a write then
    // changes nothing in the session.
    switch (id)
    {
        case tv::ParamId::EssSens:    hostId = TV_ParameterID::essSens;    normalized = TV_Parameters::NormalizedSensitivity (value); return true;
        case tv::ParamId::BreathSens: hostId = TV_ParameterID::breathSens; normalized = TV_Parameters::NormalizedSensitivity (value); return true;
        case tv::ParamId::Output:     hostId = TV_ParameterID::output;     normalized = TV_Parameters::NormalizedOutput (value);      return true;
        case tv::ParamId::EssPad:     hostId = TV_ParameterID::essPad;     normalized = TV_Parameters::NormalizedExtend (value);      return true;
        case tv::ParamId::BreathPad:  hostId = TV_ParameterID::breathPad;  normalized = TV_Parameters::NormalizedExtend (value);      return true;
    }
    return false;
}

void TV_GUI::writeParameter (tv::ParamId id, float value)
{
    auto* effectParameters = GetEffectParameters();
    AAX_CParamID hostId = nullptr;
    double normalized = 0.0;
    if (effectParameters == nullptr || ! hostParameterFor (id, value, hostId, normalized))
        return;

    // The host answers with UpdateParameterNormalizedValue; the session already
    // holds the value, so the answer changes nothing there.
    effectParameters->TouchParameter (hostId);
    effectParameters->SetParameterNormalizedValue (hostId, normalized);
    effectParameters->ReleaseParameter (hostId);
}

void TV_GUI::resizeHostView (int width, int height)
{
    if (auto* container = GetViewContainer())
    {
        AAX_Point size ((float) height, (float) width);
        container->SetViewSize (size);
    }
}

void TV_GUI::requestCapture()
{
    if (editor == nullptr || session == nullptr)
        return;

    // The requester asks the host for an analysis pass; the capture then
    // arrives through the session and the editor's status follows it.
    editor->showCapturing();
    if (! session->requestAnalysis())
        editor->setStatus (analysisUnavailableText);
}

AAX_Result TV_GUI::GetViewSize (AAX_Point* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *size = editor != nullptr ? AAX_Point ((float) editor->getHeight(), (float) editor->getWidth())
                              : AAX_Point ((float) tv::MainView::minHeight, (float) tv::MainView::minWidth);
    return AAX_SUCCESS;
}
