#pragma once

// The editor-host component of one effect instance. It keeps JUCE initialised
// while it lives and reports its view size; embedding the editor into the host's
// window arrives with the editor itself. Until then no window container builds
// an editor and the view reports the editor's opening size.

#include "aax_layer/AAX_CEffectGUI.h"

#include <juce_events/juce_events.h>

class TV_GUI final : public AAX_CEffectGUI
{
public:
    TV_GUI() = default;
    ~TV_GUI() override;

    // Height, then width: 640 by 960 while there is no editor.
    AAX_Result GetViewSize (AAX_Point* size) const override;
    // The editor follows the session, not these calls.
    AAX_Result ParameterUpdated (AAX_CParamID) override   { return AAX_SUCCESS; }

protected:
    void CreateViewContents() override {}
    void CreateViewContainer() override;
    void DeleteViewContainer() override {}

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

// The factory registered with the host.
AAX_IEffectGUI* TV_GUI_Create();
