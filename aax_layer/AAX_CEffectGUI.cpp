/*
 * Base effect-GUI behaviour. Initialize takes the effect-parameters and controller interfaces from
 * the host object, then has the derived class build its contents. SetViewContainer turns a
 * container hand-over into CreateViewContainer plus a replay of every parameter through
 * ParameterUpdated. Withdrawing the container, or calling Uninitialize, calls DeleteViewContainer
 * instead. The three pointers are only cleared here, never deleted.
 */
#include "AAX_CEffectGUI.h"

#include "AAX_CEffectParameters.h"

AAX_Result AAX_CEffectGUI::Initialize (IACFUnknown* host)
{
    if (host == nullptr)
        return AAX_ERROR_NOT_INITIALIZED;
    mEffectParameters = host->GetEffectParameters();
    mController = host->GetController();
    // Runs after both interfaces are stored, so the derived contents can already read parameters
    // and the controller.
    CreateViewContents();
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::Uninitialize()
{
    // Called whether or not a container is held, so a derived DeleteViewContainer must cope with
    // having nothing to delete.
    DeleteViewContainer();
    mViewContainer = nullptr;
    mEffectParameters = nullptr;
    mController = nullptr;
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::SetViewContainer (IACFUnknown* container)
{
    AAX_IViewContainer* newContainer = container != nullptr ? container->GetViewContainer() : nullptr;

    if (newContainer == nullptr)
    {
        DeleteViewContainer();
        mViewContainer = nullptr;
        return AAX_SUCCESS;
    }

    mViewContainer = newContainer;
    CreateViewContainer();

    // Replays each parameter so a freshly attached view shows current values; a failed count skips
    // the replay and a failed id lookup skips just that parameter.
    if (mEffectParameters != nullptr)
    {
        int32_t count = 0;
        if (mEffectParameters->GetNumberOfParameters (&count) == AAX_SUCCESS)
            for (int32_t i = 0; i < count; ++i)
            {
                AAX_CString id;
                if (mEffectParameters->GetParameterIDFromIndex (i, &id) == AAX_SUCCESS)
                    ParameterUpdated (id.Get());
            }
    }
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::GetViewSize (AAX_Point* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *size = AAX_Point (0.0f, 0.0f);
    return AAX_SUCCESS;
}

AAX_Result AAX_CEffectGUI::GetMinimumViewSize (AAX_Point* size) const
{
    if (size == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    *size = AAX_Point (0.0f, 0.0f);
    return AAX_SUCCESS;
}

int32_t AAX_CEffectGUI::GetViewContainerType() const
{
    return mViewContainer != nullptr ? mViewContainer->GetType() : (int32_t) AAX_eViewContainer_Type_NULL;
}

void* AAX_CEffectGUI::GetViewContainerPtr() const
{
    return mViewContainer != nullptr ? mViewContainer->GetPtr() : nullptr;
}
