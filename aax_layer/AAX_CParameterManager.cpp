/*
 * Keeps the owned vector of parameters and the current automation delegate in step: every add,
 * remove and Initialize registers or unregisters ids with the delegate and hands the delegate to
 * each parameter, so a parameter's writes go to the delegate the manager holds. Lookup by id is a
 * linear strcmp scan, and the index it finds is the parameter's position in the vector.
 */
#include "AAX_CParameterManager.h"

#include <cstring>

// The host's automation is not told: by the time a component is destroyed the
// host may have let go of it already (Uninitialize is where it is told).
AAX_CParameterManager::~AAX_CParameterManager() = default;

void AAX_CParameterManager::Initialize (AAX_IAutomationDelegate* automationDelegate)
{
    // Old registrations are dropped first, so switching delegates, or passing the same one again,
    // does not leave an id registered with a delegate the manager no longer holds.
    if (automation != nullptr)
        for (auto& p : parameters)
            automation->UnregisterParameter (p->Identifier());

    automation = automationDelegate;

    for (auto& p : parameters)
    {
        // Set even when null, so a detached parameter stores writes at once instead of posting
        // them to the old delegate.
        p->SetAutomationDelegate (automation);
        if (automation != nullptr)
            automation->RegisterParameter (p->Identifier());
    }
}

void AAX_CParameterManager::AddParameter (AAX_IParameter* parameter)
{
    // Wrapped before the checks so that a refused parameter is deleted on return.
    std::unique_ptr<AAX_IParameter> owned (parameter);
    if (owned == nullptr || GetParameterIndex (owned->Identifier()) >= 0)
        return;

    owned->SetAutomationDelegate (automation);
    if (automation != nullptr)
        automation->RegisterParameter (owned->Identifier());
    parameters.push_back (std::move (owned));
}

void AAX_CParameterManager::RemoveParameterByID (AAX_CParamID id)
{
    const int32_t index = GetParameterIndex (id);
    if (index < 0)
        return;
    if (automation != nullptr)
        automation->UnregisterParameter (parameters[(size_t) index]->Identifier());
    // Later parameters move down one place, so indices taken before the removal no longer match.
    parameters.erase (parameters.begin() + index);
}

void AAX_CParameterManager::RemoveAllParameters()
{
    if (automation != nullptr)
        for (auto& p : parameters)
            automation->UnregisterParameter (p->Identifier());
    parameters.clear();
}

AAX_IParameter* AAX_CParameterManager::GetParameterByID (AAX_CParamID id)
{
    const int32_t index = GetParameterIndex (id);
    return index >= 0 ? parameters[(size_t) index].get() : nullptr;
}

const AAX_IParameter* AAX_CParameterManager::GetParameterByID (AAX_CParamID id) const
{
    const int32_t index = GetParameterIndex (id);
    return index >= 0 ? parameters[(size_t) index].get() : nullptr;
}

AAX_IParameter* AAX_CParameterManager::GetParameter (int32_t index)
{
    return index >= 0 && index < NumParameters() ? parameters[(size_t) index].get() : nullptr;
}

const AAX_IParameter* AAX_CParameterManager::GetParameter (int32_t index) const
{
    return index >= 0 && index < NumParameters() ? parameters[(size_t) index].get() : nullptr;
}

int32_t AAX_CParameterManager::GetParameterIndex (AAX_CParamID id) const
{
    // A null id matches nothing rather than reaching strcmp.
    if (id == nullptr)
        return -1;
    for (size_t i = 0; i < parameters.size(); ++i)
        if (std::strcmp (parameters[i]->Identifier(), id) == 0)
            return (int32_t) i;
    return -1;
}
