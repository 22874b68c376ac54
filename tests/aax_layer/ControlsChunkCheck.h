#pragma once

// One check of the controls chunk 'elck' as the host hands it back, shared by
// the seeded mutation test and the libFuzzer target: restoring arbitrary bytes
// either applies a whole chunk or refuses it with nothing changed, never moves
// the master bypass (it is not saved), leaves every parameter at a normalised
// value in 0..1, and a chunk saved right after restores as equal.

#include "aax_layer/AAX_CEffectParameters.h"
#include "aax_layer/AAX_CString.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tvtest
{

inline std::vector<std::pair<std::string, double>> parameterValues (const AAX_IEffectParameters& effect)
{
    std::vector<std::pair<std::string, double>> values;
    int32_t count = 0;
    effect.GetNumberOfParameters (&count);
    for (int32_t i = 0; i < count; ++i)
    {
        AAX_CString id;
        double v = -1.0;
        effect.GetParameterIDFromIndex (i, &id);
        effect.GetParameterNormalizedValue (id.Get(), &v);
        values.emplace_back (id.StdString(), v);
    }
    return values;
}

// Chunk storage of `size` data bytes with the header's size and id set.
inline std::vector<char> controlsChunk (const void* data, size_t size)
{
    std::vector<char> storage ((size_t) AAX_ChunkAllocationSize ((uint32_t) size), 0);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
    chunk->fSize = (int32_t) size;
    chunk->fChunkID = AAX_ControlsChunkID;
    if (size > 0)
        std::memcpy (chunk->fData, data, size);
    return storage;
}

// Empty text when the restore behaved; otherwise what went wrong.
inline std::string checkControlsChunk (AAX_IEffectParameters& effect, const void* data, size_t size)
{
    auto storage = controlsChunk (data, size);
    const auto* chunk = reinterpret_cast<const AAX_SPlugInChunk*> (storage.data());

    AAX_CBoolean equal = 7;
    if (effect.CompareActiveChunk (chunk, &equal) != AAX_SUCCESS || (equal != 0 && equal != 1))
        return "comparison";

    const auto before = parameterValues (effect);
    const AAX_Result result = effect.SetChunk (AAX_ControlsChunkID, chunk);
    const auto after = parameterValues (effect);

    if (result != AAX_SUCCESS && result != AAX_ERROR_INVALID_ARGUMENT)
        return "restore answered " + std::to_string (result);
    if (after.size() != before.size())
        return "parameter count changed";
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto& [id, v] = after[i];
        if (! (v >= 0.0 && v <= 1.0))
            return id + " left at " + std::to_string (v);
        if ((result != AAX_SUCCESS || id == kAAX_ParameterIdentifier_Bypass) && v != before[i].second)
            return id + (result != AAX_SUCCESS ? " changed by a refused chunk" : " restored from a chunk that does not save it");
    }

    // What is in force now saves and compares as equal.
    uint32_t savedSize = 0;
    if (effect.GetChunkSize (AAX_ControlsChunkID, &savedSize) != AAX_SUCCESS)
        return "size of the saved chunk";
    std::vector<char> saved ((size_t) AAX_ChunkAllocationSize (savedSize), 0);
    auto* savedChunk = reinterpret_cast<AAX_SPlugInChunk*> (saved.data());
    savedChunk->fSize = (int32_t) savedSize;
    if (effect.GetChunk (AAX_ControlsChunkID, savedChunk) != AAX_SUCCESS)
        return "saving again";
    if (effect.CompareActiveChunk (savedChunk, &equal) != AAX_SUCCESS || equal != 1)
        return "a chunk saved right after compares unequal";
    return {};
}

} // namespace tvtest
