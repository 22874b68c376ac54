#pragma once

// The host's side of the registration request: a collection that keeps every
// descriptor it hands out, records each call in order, and can be told to fail
// (refuse the descriptor or the property map, reject a property, fail
// SetProperties or AddEffect) so that the plug-in's answers can be checked.

#include "aax_layer/AAX_ICollection.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tv::testhost
{

struct Failures
{
    bool refuseDescriptor = false;
    bool refusePropertyMap = false;
    std::map<AAX_EProperty, AAX_Result> rejectedProperties;   // property number -> code AddProperty answers
    AAX_Result setPropertiesResult = AAX_SUCCESS;
    AAX_Result addEffectResult = AAX_SUCCESS;
};

class RecordingPropertyMap final : public AAX_IPropertyMap
{
public:
    RecordingPropertyMap (std::vector<std::string>& log, const Failures& failures) : calls (log), inject (failures) {}

    AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) override;

    // Properties that were accepted, in order.
    std::vector<std::pair<AAX_EProperty, AAX_CPropertyValue>> properties;

private:
    std::vector<std::string>& calls;
    const Failures& inject;
};

class RecordingDescriptor final : public AAX_IEffectDescriptor
{
public:
    RecordingDescriptor (std::vector<std::string>& log, const Failures& failures) : calls (log), inject (failures) {}

    AAX_IPropertyMap* NewPropertyMap() override;
    AAX_Result AddName (const char* name) override;
    AAX_Result AddCategory (uint32_t category) override;
    AAX_Result AddProcPtr (void* procPtr, AAX_CProcPtrID procId) override;
    AAX_Result SetProperties (AAX_IPropertyMap* properties) override;

    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::map<AAX_CProcPtrID, void*> procs;
    RecordingPropertyMap* properties = nullptr;   // the map attached with SetProperties

    AAX_CreateEffectParametersProc effectParametersFactory() const;
    AAX_CreateHostProcessorProc hostProcessorFactory() const;
    AAX_CreateEffectGUIProc effectGUIFactory() const;

private:
    std::vector<std::string>& calls;
    const Failures& inject;
    std::vector<std::unique_ptr<RecordingPropertyMap>> maps;
};

class RecordingCollection final : public AAX_ICollection
{
public:
    explicit RecordingCollection (Failures failures = {}) : inject (std::move (failures)) {}

    AAX_IEffectDescriptor* NewDescriptor() override;
    AAX_Result AddEffect (const char* effectId, AAX_IEffectDescriptor* descriptor) override;
    AAX_Result SetManufacturerName (const char* name) override;
    AAX_Result AddPackageName (const char* name) override;
    AAX_Result SetPackageVersion (uint32_t version) override;

    // Every call, in order, as text ("AddProperty 11 1298230901", "AddName TALVERO", ...).
    std::vector<std::string> calls;

    std::string manufacturer;
    std::vector<std::string> packageNames;
    uint32_t packageVersion = 0;
    // Registered effects: id and descriptor, in the order they were added.
    std::vector<std::pair<std::string, RecordingDescriptor*>> effects;

    // The descriptor registered under the id, or the only one registered when the
    // id is empty; null when there is none.
    const RecordingDescriptor* effect (const std::string& effectId = {}) const;

private:
    Failures inject;
    std::vector<std::unique_ptr<RecordingDescriptor>> descriptors;
};

} // namespace tv::testhost
