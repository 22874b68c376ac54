#pragma once

// What the host implements and hands to the plug-in's components. The host owns
// every object here; a component only borrows them between its Initialize and
// its Uninitialize (or destruction).

#include "AAX.h"

class AAX_IEffectParameters;
class AAX_IController;
class AAX_IAutomationDelegate;
class AAX_IHostProcessorDelegate;
class AAX_IViewContainer;

// The host object a component is initialised with (and, for the editor host,
// the object a window container arrives in). Each query answers null when the
// host does not offer that interface to this component.
class IACFUnknown
{
public:
    virtual ~IACFUnknown() = default;
    virtual AAX_IController* GetController()                        { return nullptr; }
    virtual AAX_IAutomationDelegate* GetAutomationDelegate()        { return nullptr; }
    virtual AAX_IHostProcessorDelegate* GetHostProcessorDelegate()  { return nullptr; }
    virtual AAX_IEffectParameters* GetEffectParameters()            { return nullptr; }
    virtual AAX_IViewContainer* GetViewContainer()                  { return nullptr; }
};

// The host's view of one effect instance.
class AAX_IController
{
public:
    virtual ~AAX_IController() = default;
    // Writes the session's sample rate; the value is left alone on failure.
    virtual AAX_Result GetSampleRate (AAX_CSampleRate* sampleRate) const = 0;
};

// The host's parameter automation: a parameter write from the plug-in is a
// request that the host answers later, on a thread of its choosing, with
// AAX_IEffectParameters::UpdateParameterNormalizedValue.
class AAX_IAutomationDelegate
{
public:
    virtual ~AAX_IAutomationDelegate() = default;
    virtual AAX_Result RegisterParameter (AAX_CParamID id) = 0;
    virtual AAX_Result UnregisterParameter (AAX_CParamID id) = 0;
    virtual AAX_Result PostSetValueRequest (AAX_CParamID id, double normalizedValue) = 0;
    virtual AAX_Result PostTouchRequest (AAX_CParamID id) = 0;
    virtual AAX_Result PostReleaseRequest (AAX_CParamID id) = 0;
};

// The host's AudioSuite engine as seen by a host processor.
class AAX_IHostProcessorDelegate
{
public:
    virtual ~AAX_IHostProcessorDelegate() = default;
    // Asks the host to run the analysis pass over the current selection.
    // AAX_ERROR_UNIMPLEMENTED when the host cannot.
    virtual AAX_Result ForceAnalyze() = 0;
};

// The host window that an editor is embedded in.
class AAX_IViewContainer
{
public:
    virtual ~AAX_IViewContainer() = default;
    virtual int32_t GetType() = 0;       // an AAX_EViewContainer_Type
    virtual void* GetPtr() = 0;          // the native view
    virtual AAX_Result SetViewSize (AAX_Point& size) = 0;   // asks the host to resize the view
};
