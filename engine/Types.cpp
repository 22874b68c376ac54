/*
 * Names labels and frame fields, and finds which segment of a segmentation holds a given sample.
 */
#include "Types.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace tv
{

const char* labelName (Label label) noexcept
{
    switch (static_cast<uint8_t> (label))
    {
        case 1:  return "ESS";
        case 2:  return "BREATH";
        default: return "VOICE";
    }
}

int Segmentation::count (Label label) const noexcept
{
    return (int) std::count_if (segments.begin(), segments.end(),
                                [label] (const Segment& s) { return s.label == label; });
}

int Segmentation::indexAt (int64_t sample) const noexcept
{
    if (segments.empty())
        return -1;

    // The segment before the first one starting after the sample holds it. For starts 0, 100 and
    // 250, sample 120 finds index 2 and gives 1. A sample before the first start finds index 0,
    // and the -1 this gives is raised to 0.
    const auto firstAfter = std::upper_bound (segments.begin(), segments.end(), sample,
                                              [] (int64_t x, const Segment& s) { return x < s.start; });
    return std::max (0, (int) (firstAfter - segments.begin()) - 1);
}

Label Segmentation::labelAt (int64_t sample) const noexcept
{
    const int i = indexAt (sample);
    return i < 0 ? Label::VOICE : segments[(size_t) i].label;
}

const char* FrameFeatures::fieldName (int i) noexcept
{
    // Built once on first use, in struct order: 9 scalars, then 7 bands, 24 mel values, 8 scalars
    // and 64 embedding values, 112 names in all.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> n { "energyDb", "lowDb", "midDb", "highDb", "hfRatioDb",
                                     "centroidHz", "flatness", "periodicity", "cepstralPeak" };
        for (int b = 0; b < numBands; ++b)       n.push_back ("bandDb" + std::to_string (b));
        for (int b = 0; b < numMel; ++b)         n.push_back ("melDb" + std::to_string (b));
        for (const char* s : { "localMaxPeriodicity", "voicedFraction", "msSinceVoiced", "msUntilVoiced",
                               "localVoiceLevelDb", "energySlopeDb", "essScore", "breathScore" })
            n.push_back (s);
        for (int e = 0; e < embeddingSize; ++e)  n.push_back ("embedding" + std::to_string (e));
        return n;
    }();

    // An index outside 0..111 gives an empty name.
    return (i >= 0 && i < numFields) ? names[(size_t) i].c_str() : "";
}

} // namespace tv
