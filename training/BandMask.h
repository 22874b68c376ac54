#pragma once

// Masking a run of mel bands in a training frame's standardised inputs, so that
// a network cannot lean on the exact spectrum of the sounds it trained on. A
// mask covers 2 to 6 adjacent mel bands (of 24) and sets them to their mean
// (0 after standardisation) in all eleven context frames; a far group's mean
// level is masked at all nine far offsets when the run covers all four of its
// bands (a partly covered group still carries its other bands' level, and the
// masked bands' share of it cannot be taken out of a mean). With levels set,
// each of the seven band levels whose frequency range lies wholly inside the
// run is masked as well (the run reaching from the crossings of its outer bands
// with their neighbours, or to the filterbank's end when it holds band 0 or 23;
// the mel bands are placed as at 44.1 kHz and above, 100 Hz to 12 kHz).

#include "engine/DetectorWeights.h"

#include <array>
#include <cmath>

namespace tv
{
namespace training
{

struct BandMask
{
    static constexpr int numMel = 24;
    static constexpr int minBands = 2;
    static constexpr int maxBands = 6;
    static constexpr int bandLevelBase = 3;     // inputs 3..9: the seven band levels
    static constexpr int numBandLevels = 7;
    static constexpr int nearBase = 20;         // inputs 20..283: 24 mel levels of 11 frames
    static constexpr int nearOffsets = 11;
    static constexpr int farBase = 284;         // inputs 284..337: 6 groups of 4 mel levels of 9 frames
    static constexpr int farOffsets = 9;
    static constexpr int groupBands = 4;
    static constexpr int farGroups = numMel / groupBands;
    static_assert (farBase == nearBase + nearOffsets * numMel, "input layout");
    static_assert (farBase + farOffsets * farGroups == DetectorWeights::numInputs, "input layout");

    int first = 0;   // first masked mel band
    int count = 0;   // masked bands; 0 masks nothing

    // Draws a mask for one frame: with probability p a run of 2..6 bands at a
    // uniform position, else none. Draws nothing at all when p <= 0, so that a
    // run without masking takes the same random numbers as before.
    template <typename Random>
    static BandMask draw (Random& rng, double p)
    {
        BandMask mask;
        if (p <= 0.0 || rng.uniform() >= p)
            return mask;
        mask.count = minBands + static_cast<int> (rng.below (static_cast<size_t> (maxBands - minBands + 1)));
        mask.first = static_cast<int> (rng.below (static_cast<size_t> (numMel - mask.count + 1)));
        return mask;
    }

    // Sets the masked inputs of one standardised frame to 0.
    void apply (float* z, bool bandLevels) const noexcept
    {
        if (count <= 0)
            return;
        const int end = first + count;
        for (int m = 0; m < nearOffsets; ++m)
            for (int b = first; b < end; ++b)
                z[nearBase + numMel * m + b] = 0.0f;
        for (int g = 0; g < farGroups; ++g)
        {
            if (first > groupBands * g || end < groupBands * (g + 1))
                continue;
            for (int m = 0; m < farOffsets; ++m)
                z[farBase + farGroups * m + g] = 0.0f;
        }
        if (! bandLevels)
            return;
        const auto& edge = melEdgesHz();
        // The run spans from where band `first` takes over from its lower
        // neighbour to where band end-1 hands over to its upper one.
        const double low = first == 0 ? 0.0 : 0.5 * (edge[static_cast<size_t> (first)] + edge[static_cast<size_t> (first + 1)]);
        const double high = end == numMel ? 1e9 : 0.5 * (edge[static_cast<size_t> (end)] + edge[static_cast<size_t> (end + 1)]);
        static constexpr double levelEdges[numBandLevels + 1] = { 80, 500, 1000, 2000, 4000, 6000, 9000, 12000 };
        for (int k = 0; k < numBandLevels; ++k)
            if (levelEdges[k] >= low && levelEdges[k + 1] <= high)
                z[bandLevelBase + k] = 0.0f;
    }

    // Edges of the triangular mel filters at 44.1 kHz and above: band b rises
    // from edge b, peaks at b+1 and falls to b+2 (as the analyser places them).
    static const std::array<double, numMel + 2>& melEdgesHz()
    {
        static const std::array<double, numMel + 2> edges = []
        {
            auto melOf = [] (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); };
            const double lowest = melOf (100.0), span = melOf (12000.0) - lowest;
            std::array<double, numMel + 2> e {};
            for (int k = 0; k < numMel + 2; ++k)
                e[static_cast<size_t> (k)] = 700.0 * (std::pow (10.0, (lowest + k * span / (numMel + 1)) / 2595.0) - 1.0);
            return e;
        }();
        return edges;
    }
};

} // namespace training
} // namespace tv
