#pragma once

// The feature file that tv_detector_features writes and tv_detector_train and
// tv_detector_eval read: a 16-byte header, then one fixed-size record per scored
// frame (frames below -100 dB are never scored, so they are not written).

#include "engine/DetectorWeights.h"
#include "engine/Types.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tv
{
namespace training
{

enum : uint8_t
{
    classNone = 0,
    classEss = 1,
    classBreath = 2,
};

// essUse of a VOICE frame in a hard-negative range (a plosive burst, h, v, eth
// of a synthesised training take): it counts in the ESS loss with the
// trainer's --hard-negative-weight.
constexpr uint8_t essHardNegative = 2;

struct FeatureRecord
{
    float inputs[DetectorWeights::numInputs];   // unstandardised, as the scorer builds them
    uint32_t take = 0;        // index of the take in the list the file was made from
    uint8_t label = classNone;   // label at the frame's centre sample
    uint8_t essUse = 1;       // 0: left out of the ESS loss (f, theta, label edges); essHardNegative: weighs more
    uint8_t breathUse = 1;    // 0: left out of the BREATH loss (breath tails, label edges)
    uint8_t family = 0;       // frame-size family: 0 for 1024, 1 for 2048, 2 for 4096; lowRateFamily for 1024 below 44.1 kHz
};

// Frames of 1024 samples at rates below 44.1 kHz, which span more time.
constexpr uint8_t lowRateFamily = 3;

// The family of an analysis's frames.
inline uint8_t familyOf (const AnalysisResult& a) noexcept
{
    return a.frameSize >= 4096 ? 2 : a.frameSize >= 2048 ? 1 : a.sampleRate < 44000.0 ? lowRateFamily : 0;
}

static_assert (sizeof (FeatureRecord) == DetectorWeights::numInputs * 4 + 8, "packed record");

constexpr char featureMagic[8] = { 'T', 'V', 'D', 'F', '0', '0', '0', '1' };

struct FeatureHeader
{
    char magic[8];
    uint32_t numInputs;
    uint32_t recordSize;
};

// Appends all records of a file to `out`. Returns false with a message on error.
inline bool readFeatureFile (const std::string& path, std::vector<FeatureRecord>& out, std::string& error)
{
    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
    {
        error = "cannot open " + path;
        return false;
    }
    FeatureHeader header {};
    bool ok = std::fread (&header, sizeof header, 1, f) == 1
              && std::equal (header.magic, header.magic + 8, featureMagic)
              && header.numInputs == static_cast<uint32_t> (DetectorWeights::numInputs)
              && header.recordSize == sizeof (FeatureRecord);
    if (! ok)
        error = path + " is not a feature file of this version";
    if (ok)
    {
        std::fseek (f, 0, SEEK_END);
        const long bytes = std::ftell (f) - static_cast<long> (sizeof header);
        std::fseek (f, sizeof header, SEEK_SET);
        if (bytes < 0 || bytes % static_cast<long> (sizeof (FeatureRecord)) != 0)
        {
            error = path + " is truncated";
            ok = false;
        }
        else
        {
            const size_t count = static_cast<size_t> (bytes) / sizeof (FeatureRecord);
            const size_t first = out.size();
            out.resize (first + count);
            if (count > 0 && std::fread (out.data() + first, sizeof (FeatureRecord), count, f) != count)
            {
                error = "cannot read " + path;
                out.resize (first);
                ok = false;
            }
        }
    }
    std::fclose (f);
    return ok;
}

} // namespace training
} // namespace tv
