#include "Calibration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv
{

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

    if (data == nullptr || size < headerBytes)
        return result;

    const auto* bytes = static_cast<const uint8_t*> (data);
    if (std::memcmp (bytes, bytesMagic, sizeof (bytesMagic)) != 0 || readInt32 (bytes + 4) != bytesVersion)
        return result;

    const int32_t count = readInt32 (bytes + 8);
    if (count <= 0)
        return result;

    const size_t wholeRecords = (size - headerBytes) / recordBytes;
    const size_t toRead = std::min ({ (size_t) count, (size_t) maxStoredExamples, wholeRecords });
    result.examples.reserve (toRead);

    for (size_t i = 0; i < toRead; ++i)
    {
        const uint8_t* p = bytes + headerBytes + i * recordBytes;

        Example e;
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

        const int32_t frameCount = readInt32 (p);
        e.stats.frameCount = juce::jlimit ((int32_t) 0, maxFrameCount, frameCount);

        // A damaged record is skipped on its own; it still counts towards the cap.
        if (finite && frameCount >= 2)
            result.examples.push_back (e);
    }

    return result;
}

} // namespace tv
