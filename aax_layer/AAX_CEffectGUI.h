#pragma once

// The effect-GUI component: AAX_IEffectGUI is what the host calls; AAX_CEffectGUI
// is the base a plug-in derives from. The base keeps the host's window container
// and the instance's effect-parameters interface, and turns the host's container
// hand-over into CreateViewContainer / DeleteViewContainer calls.

#include "AAX_HostInterfaces.h"

class AAX_IEffectGUI
{
public:
    virtual ~AAX_IEffectGUI() = default;

    virtual AAX_Result Initialize (IACFUnknown* host) = 0;
    virtual AAX_Result Uninitialize() = 0;
    // The host hands over a window container (its GetViewContainer answers it),
    // or withdraws it with null.
    virtual AAX_Result SetViewContainer (IACFUnknown* container) = 0;
    // Sizes are height (vert), then width (horz).
    virtual AAX_Result GetViewSize (AAX_Point* size) const = 0;
    virtual AAX_Result GetMinimumViewSize (AAX_Point* size) const = 0;
    // Tells the view that a parameter changed.
    virtual AAX_Result ParameterUpdated (AAX_CParamID id) = 0;
};

class AAX_CEffectGUI : public AAX_IEffectGUI
{
public:
    AAX_CEffectGUI() = default;
    AAX_CEffectGUI (const AAX_CEffectGUI&) = delete;
    AAX_CEffectGUI& operator= (const AAX_CEffectGUI&) = delete;
    // A derived class deletes its view itself (its destructor runs first).
    ~AAX_CEffectGUI() override = default;

    // Takes the effect-parameters interface and the controller from the host,
    // then calls CreateViewContents. AAX_ERROR_NOT_INITIALIZED without a host.
    AAX_Result Initialize (IACFUnknown* host) override;
    // Calls DeleteViewContainer and forgets the container and the host's interfaces.
    AAX_Result Uninitialize() override;
    // A container: keep it, call CreateViewContainer, then ParameterUpdated for
    // every parameter. Null (or an object without a container): call
    // DeleteViewContainer and forget the container.
    AAX_Result SetViewContainer (IACFUnknown* container) override;
    // The base view has no size: 0 by 0.
    AAX_Result GetViewSize (AAX_Point* size) const override;
    AAX_Result GetMinimumViewSize (AAX_Point* size) const override;
    AAX_Result ParameterUpdated (AAX_CParamID) override   { return AAX_SUCCESS; }

protected:
    virtual void CreateViewContents() = 0;
    virtual void CreateViewContainer() = 0;
    virtual void DeleteViewContainer() = 0;

    AAX_IViewContainer* GetViewContainer() const noexcept         { return mViewContainer; }
    // AAX_eViewContainer_Type_NULL without a container.
    int32_t GetViewContainerType() const;
    // Null without a container.
    void* GetViewContainerPtr() const;
    AAX_IEffectParameters* GetEffectParameters() const noexcept   { return mEffectParameters; }
    AAX_IController* GetController() const noexcept               { return mController; }

private:
    AAX_IViewContainer* mViewContainer = nullptr;
    AAX_IEffectParameters* mEffectParameters = nullptr;
    AAX_IController* mController = nullptr;
};
