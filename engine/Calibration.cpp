/*
 * Summarises the frames of one analysis over a sample range into example statistics, scores a
 * frame's embedding against stored examples for ess and breath bonuses, and saves or loads the
 * examples as bytes. statsFor produces the ExampleStats that teachBonus compares against, and
 * toBytes and fromBytes carry those stats through a little-endian form. That form is a magic tag,
 * a version, a count, then one fixed-size record per example.
 */
#include "Calibration.h"
#include "FloatOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv
{

// A frame counts when its centre, hop * i + frameSize / 2, lies in [start, end) and its level is
// at least -100 dB. With hop 256 and frameSize 1024, frame 3 is centred on sample 1280.
ExampleStats Calibration::statsFor (const AnalysisResult& analysis, int64_t start, int64_t end)
{
    ExampleStats stats;
    constexpr int numFeatures = ExampleStats::numSummaryFeatures;
    constexpr int embeddingSize = FrameFeatures::embeddingSize;

    std::vector<float> lists[numFeatures];
    double sums[embeddingSize] = {};
    const int64_t halfFrame = analysis.frameSize / 2;

    for (size_t i = 0; i < analysis.frames.size(); ++i)
    {
        const int64_t centre = (int64_t) analysis.hop * (int64_t) i + halfFrame;
        const auto& f = analysis.frames[i];

        if (centre < start || centre >= end || f.energyDb < -100.0f)
            continue;

        const float values[numFeatures] = { f.energyDb, f.hfRatioDb, f.centroidHz, f.flatness,
                                            f.periodicity, f.essScore, f.breathScore };
        for (int k = 0; k < numFeatures; ++k)
            lists[k].push_back (values[k]);

        for (int j = 0; j < embeddingSize; ++j)
            sums[j] += (double) f.embedding[j];
    }

    const size_t count = lists[0].size();
    stats.frameCount = (int32_t) count;
    // An empty range gives frameCount 0 and leaves the summary and embedding at their defaults.
    if (count == 0)
        return stats;

    // Percentile index is lround(p * (count - 1)): for 11 frames the 10th, 50th and 90th
    // percentiles are list[1], list[5] and list[9]. Sorting NaNs last keeps them out of the lower
    // picks.
    const double m = (double) (count - 1);
    for (int k = 0; k < numFeatures; ++k)
    {
        auto& list = lists[k];
        std::sort (list.begin(), list.end(), lessNanLast);
        stats.summary[3 * k]     = list[(size_t) std::lround (0.1 * m)];
        stats.summary[3 * k + 1] = list[(size_t) std::lround (0.5 * m)];
        stats.summary[3 * k + 2] = list[(size_t) std::lround (0.9 * m)];
    }

    for (int j = 0; j < embeddingSize; ++j)
        stats.embedding[j] = (float) (sums[j] / (double) count);

    return stats;
}

void teachBonus (const float* embedding, const std::vector<Example>& examples, float strength,
                 float& essBonus, float& breathBonus) noexcept
{
    essBonus = 0.0f;
    breathBonus = 0.0f;

    // Both bonuses stay 0 when there is no strength or no example.
    if (strength <= 0.0f || examples.empty())
        return;

    const float g = strength * 8.0f;

    for (const auto& example : examples)
    {
        // Examples of fewer than two frames add nothing.
        if (example.stats.frameCount < 2)
            continue;

        // Squared Euclidean distance from the frame's embedding to the example's mean embedding,
        // turned into a similarity. Any example below the floor is ignored; the others add
        // similarity * strength * 8 to the bonus their label selects.
        float d2 = 0.0f;
        for (int k = 0; k < FrameFeatures::embeddingSize; ++k)
        {
            const float d = embedding[k] - example.stats.embedding[k];
            d2 += d * d;
        }

        const float similarity = teachSimilarity (d2);
        if (similarity < teachSimilarityFloor)
            continue;

        addTeachWeight (example.label, similarity * g, essBonus, breathBonus);
    }
}

int Calibration::count (Label label) const noexcept
{
    return (int) std::count_if (examples.begin(), examples.end(),
                                [label] (const Example& e) { return e.label == label; });
}

//==============================================================================
// Saved byte form of the examples.

namespace
{
constexpr char bytesMagic[4] = { 'T', 'V', 'C', 'L' };

// Byte-wise little-endian reads, so the payload may sit at any address.
int32_t readInt32 (const uint8_t* p) noexcept
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

float readFloat32 (const uint8_t* p) noexcept
{
    const uint32_t bits = (uint32_t) readInt32 (p);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}
} // namespace

juce::MemoryBlock Calibration::toBytes() const
{
    juce::MemoryOutputStream out (256);
    out.write (bytesMagic, sizeof (bytesMagic));
    out.writeInt (bytesVersion);
    out.writeInt ((int) examples.size());

    for (const auto& e : examples)
    {
        // The label goes out as the integer value of its byte.
        out.writeInt ((int) static_cast<uint8_t> (e.label));
        for (float v : e.stats.summary)
            out.writeFloat (v);
        for (float v : e.stats.embedding)
            out.writeFloat (v);
        out.writeInt (e.stats.frameCount);
    }

    return out.getMemoryBlock();
}

Calibration Calibration::fromBytes (const void* data, size_t size)
{
    Calibration result;

    // Any failed header check returns an empty calibration.
    if (data == nullptr || size < headerBytes)
        return result;

    const auto* bytes = static_cast<const uint8_t*> (data);
    if (std::memcmp (bytes, bytesMagic, sizeof (bytesMagic)) != 0 || readInt32 (bytes + 4) != bytesVersion)
        return result;

    const int32_t count = readInt32 (bytes + 8);
    if (count <= 0)
        return result;

    // Only whole records are read, capped by the stated count and maxStoredExamples. A count of 10
    // with room for 7 records reads 7.
    const size_t wholeRecords = (size - headerBytes) / recordBytes;
    const size_t toRead = std::min ({ (size_t) count, (size_t) maxStoredExamples, wholeRecords });
    result.examples.reserve (toRead);

    for (size_t i = 0; i < toRead; ++i)
    {
        const uint8_t* p = bytes + headerBytes + i * recordBytes;

        Example e;
        // Labels outside 0 to 2 are clamped into that range.
        e.label = static_cast<Label> (juce::jlimit (0, 2, (int) readInt32 (p)));
        p += 4;

        bool finite = true;
        for (float& v : e.stats.summary)
        {
            v = readFloat32 (p);
            p += 4;
            finite = finite && std::isfinite (v);
        }
        for (float& v : e.stats.embedding)
        {
            v = readFloat32 (p);
            p += 4;
            finite = finite && std::isfinite (v);
        }

        // The clamped value is stored, but the raw value decides whether the record is kept.
        const int32_t frameCount = readInt32 (p);
        e.stats.frameCount = juce::jlimit ((int32_t) 0, maxFrameCount, frameCount);

        // A damaged record is skipped on its own; it still counts towards the cap.
        if (finite && frameCount >= 2)
            result.examples.push_back (e);
    }

    return result;
}

} // namespace tv
