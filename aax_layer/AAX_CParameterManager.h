#pragma once

// The effect's parameters in the order they were added (the host's parameter
// order). Parameters are added during initialisation and looked up from any
// thread afterwards.

#include "AAX_CParameter.h"

#include <memory>
#include <vector>

class AAX_CParameterManager
{
public:
    AAX_CParameterManager() = default;
    AAX_CParameterManager (const AAX_CParameterManager&) = delete;
    AAX_CParameterManager& operator= (const AAX_CParameterManager&) = delete;
    ~AAX_CParameterManager();

    // Parameters added from now on (and those already held) send their writes to
    // this delegate and are registered with it; null detaches them.
    void Initialize (AAX_IAutomationDelegate* automationDelegate);

    int32_t NumParameters() const noexcept   { return (int32_t) parameters.size(); }

    // Takes ownership. A null parameter, or one whose id is already held, is
    // refused (and deleted).
    void AddParameter (AAX_IParameter* parameter);
    void RemoveParameterByID (AAX_CParamID id);
    void RemoveAllParameters();

    // Null for an id that is not held.
    AAX_IParameter* GetParameterByID (AAX_CParamID id);
    const AAX_IParameter* GetParameterByID (AAX_CParamID id) const;
    AAX_IParameter* GetParameter (int32_t index);
    const AAX_IParameter* GetParameter (int32_t index) const;
    // -1 for an id that is not held.
    int32_t GetParameterIndex (AAX_CParamID id) const;

private:
    std::vector<std::unique_ptr<AAX_IParameter>> parameters;
    AAX_IAutomationDelegate* automation = nullptr;
};
