/*
 * Implements the recording collection, descriptors and property maps. Every call is first appended
 * as text to one shared call log; where a failure is set for that call, its result is answered
 * before the call takes effect. Descriptors and maps are owned by the object that made them.
 * SetProperties and AddEffect accept only a pointer that object handed out, and answer
 * AAX_ERROR_NULL_OBJECT for any other. The factory lookups read back the procedure pointers the
 * plug-in registered under the component ids.
 */
#include "RecordingCollection.h"

namespace tv::testhost
{

namespace
{
// A null name is logged and stored as "(null)", so a std::string is never built from a null
// pointer.
std::string text (const char* s)
{
    return s != nullptr ? s : "(null)";
}
} // namespace

AAX_Result RecordingPropertyMap::AddProperty (AAX_EProperty property, AAX_CPropertyValue value)
{
    // The call is logged before the rejection check, so a rejected property shows in calls but
    // never in properties.
    calls.push_back ("AddProperty " + std::to_string (property) + " " + std::to_string (value));
    const auto rejected = inject.rejectedProperties.find (property);
    if (rejected != inject.rejectedProperties.end())
        return rejected->second;
    properties.emplace_back (property, value);
    return AAX_SUCCESS;
}

AAX_IPropertyMap* RecordingDescriptor::NewPropertyMap()
{
    calls.push_back ("NewPropertyMap");
    // A refused map is still logged, but nothing is created or kept.
    if (inject.refusePropertyMap)
        return nullptr;
    maps.push_back (std::make_unique<RecordingPropertyMap> (calls, inject));
    return maps.back().get();
}

AAX_Result RecordingDescriptor::AddName (const char* name)
{
    calls.push_back ("AddName " + text (name));
    names.push_back (text (name));
    return AAX_SUCCESS;
}

AAX_Result RecordingDescriptor::AddCategory (uint32_t category)
{
    calls.push_back ("AddCategory " + std::to_string (category));
    categories.push_back (category);
    return AAX_SUCCESS;
}

AAX_Result RecordingDescriptor::AddProcPtr (void* procPtr, AAX_CProcPtrID procId)
{
    calls.push_back ("AddProcPtr " + std::to_string (procId));
    if (procPtr == nullptr)
        return AAX_ERROR_NULL_OBJECT;
    // A repeated id replaces the earlier pointer. A null pointer leaves procs unchanged, so an
    // earlier entry under that id survives.
    procs[procId] = procPtr;
    return AAX_SUCCESS;
}

AAX_Result RecordingDescriptor::SetProperties (AAX_IPropertyMap* map)
{
    calls.push_back ("SetProperties");
    // The injected result is answered before the map is looked up, so properties keeps whatever
    // map was attached before.
    if (inject.setPropertiesResult != AAX_SUCCESS)
        return inject.setPropertiesResult;
    for (auto& m : maps)
        if (m.get() == map)
        {
            // A later successful SetProperties replaces this map; only the last one attached is
            // kept.
            properties = m.get();
            return AAX_SUCCESS;
        }
    return AAX_ERROR_NULL_OBJECT;   // not a map of this descriptor
}

namespace
{
template <typename Proc>
Proc factory (const std::map<AAX_CProcPtrID, void*>& procs, AAX_CProcPtrID id)
{
    const auto it = procs.find (id);
    // An id the plug-in never registered gives a null factory rather than a failure here.
    return it != procs.end() ? reinterpret_cast<Proc> (it->second) : nullptr;
}
} // namespace

AAX_CreateEffectParametersProc RecordingDescriptor::effectParametersFactory() const
{
    return factory<AAX_CreateEffectParametersProc> (procs, kAAX_ProcPtrID_Create_EffectParameters);
}

AAX_CreateHostProcessorProc RecordingDescriptor::hostProcessorFactory() const
{
    return factory<AAX_CreateHostProcessorProc> (procs, kAAX_ProcPtrID_Create_HostProcessor);
}

AAX_CreateEffectGUIProc RecordingDescriptor::effectGUIFactory() const
{
    return factory<AAX_CreateEffectGUIProc> (procs, kAAX_ProcPtrID_Create_EffectGUI);
}

AAX_IEffectDescriptor* RecordingCollection::NewDescriptor()
{
    calls.push_back ("NewDescriptor");
    if (inject.refuseDescriptor)
        return nullptr;
    descriptors.push_back (std::make_unique<RecordingDescriptor> (calls, inject));
    return descriptors.back().get();
}

AAX_Result RecordingCollection::AddEffect (const char* effectId, AAX_IEffectDescriptor* descriptor)
{
    calls.push_back ("AddEffect " + text (effectId));
    if (inject.addEffectResult != AAX_SUCCESS)
        return inject.addEffectResult;
    for (auto& d : descriptors)
        if (d.get() == descriptor)
        {
            // Duplicate ids are both kept, and effect() answers the first one added.
            effects.emplace_back (text (effectId), d.get());
            return AAX_SUCCESS;
        }
    return AAX_ERROR_NULL_OBJECT;
}

AAX_Result RecordingCollection::SetManufacturerName (const char* name)
{
    calls.push_back ("SetManufacturerName " + text (name));
    manufacturer = text (name);
    return AAX_SUCCESS;
}

AAX_Result RecordingCollection::AddPackageName (const char* name)
{
    calls.push_back ("AddPackageName " + text (name));
    packageNames.push_back (text (name));
    return AAX_SUCCESS;
}

AAX_Result RecordingCollection::SetPackageVersion (uint32_t version)
{
    calls.push_back ("SetPackageVersion " + std::to_string (version));
    packageVersion = version;
    return AAX_SUCCESS;
}

const RecordingDescriptor* RecordingCollection::effect (const std::string& effectId) const
{
    // With an empty id and two or more effects, the answer is null rather than a guess; for
    // example, two registered effects give null.
    if (effectId.empty())
        return effects.size() == 1 ? effects.front().second : nullptr;
    for (const auto& e : effects)
        if (e.first == effectId)
            return e.second;
    return nullptr;
}

} // namespace tv::testhost
