// Saved state as the host hands it back, damaged: seeded mutations of both
// chunks restored into a live instance. A controls chunk is applied whole or
// refused with nothing changed, and the session's settings stay in their
// ranges; a calibration chunk gives the session exactly the examples its
// reader finds, all of them valid. Custom-data requests and notifications
// with buffers of any size and content write nothing past the buffer and
// answer only what they promise.

#include "PluginTestSupport.h"

#include "support/ByteMutator.h"
#include "tests/aax_layer/ControlsChunkCheck.h"
#include "tests/engine/CalibrationBytesCheck.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tv::plugintest;

std::vector<uint8_t> savedBytes (const AAX_IEffectParameters& p, AAX_CTypeID id)
{
    uint32_t size = 0;
    EXPECT_EQ (p.GetChunkSize (id, &size), AAX_SUCCESS);
    std::vector<char> storage ((size_t) AAX_ChunkAllocationSize (size), 0);
    auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
    chunk->fSize = (int32_t) size;
    EXPECT_EQ (p.GetChunk (id, chunk), AAX_SUCCESS);
    const auto* d = reinterpret_cast<const uint8_t*> (chunk->fData);
    return { d, d + size };
}

// Empty text when the session's settings are all in their ranges.
std::string settingsFault (const tv::Session& session)
{
    const auto s = session.settings();
    const auto fraction = [] (float v) { return v >= 0.0f && v <= 1.0f; };
    const auto extend = [] (float v) { return v >= -200.0f && v <= 200.0f; };
    if (! fraction (s.essSensitivity) || ! fraction (s.breathSensitivity))
        return "sensitivity out of range";
    if (! extend (s.essPadMs) || ! extend (s.breathPadMs))
        return "extend out of range";
    if (session.outputMode() < 0 || session.outputMode() > 2)
        return "output stem out of range";
    return {};
}

const std::vector<std::string> controlsWords { "EssSens", "BreathSens", "EssPad", "BreathPad", "Output",
                                               "MasterBypassID", std::string ("MasterBypassID\0", 15),
                                               std::string (8, '\xff'), std::string (4, '\0') };
} // namespace

// The id of a saved parameter is compared as the C text a parameter lookup
// sees: an id with a zero byte in it names the parameter before the zero, and
// must not slip the master bypass past the rule that the chunk never sets it.
TEST (SavedStateMutation, ControlsChunkIdWithAZeroByteIsRefused)
{
    PluginHost host;
    auto& p = host.parameters();
    const std::string ids[] = { std::string ("MasterBypassID\0", 15), std::string ("EssSens\0x", 9) };
    for (const auto& id : ids)
    {
        std::vector<uint8_t> bytes { 1, 0, 0, 0, (uint8_t) id.size(), 0, 0, 0 };
        bytes.insert (bytes.end(), id.begin(), id.end());
        const double one = 1.0;
        bytes.resize (bytes.size() + 8);
        std::memcpy (bytes.data() + bytes.size() - 8, &one, 8);

        auto storage = tvtest::controlsChunk (bytes.data(), bytes.size());
        EXPECT_EQ (p.SetChunk (AAX_ControlsChunkID, reinterpret_cast<const AAX_SPlugInChunk*> (storage.data())),
                   AAX_ERROR_INVALID_ARGUMENT) << id.c_str();
        EXPECT_EQ (tvtest::checkControlsChunk (p, bytes.data(), bytes.size()), "") << id.c_str();
    }
    double bypass = -1.0, ess = -1.0;
    p.GetParameterNormalizedValue (TV_ParameterID::bypass, &bypass);
    p.GetParameterNormalizedValue (TV_ParameterID::essSens, &ess);
    EXPECT_EQ (bypass, 0.0);
    EXPECT_LT (ess, 1.0);
}

TEST (SavedStateMutation, SeededRunOverBothChunks)
{
    PluginHost host;
    auto session = host.session();
    auto& p = host.parameters();

    // Seeds: the controls of two different states, and calibrations of none,
    // one and three examples.
    std::vector<std::vector<uint8_t>> controlSeeds { savedBytes (p, AAX_ControlsChunkID) };
    p.UpdateParameterNormalizedValue (TV_ParameterID::essSens, 0.9, AAX_eUpdateSource_Parameter);
    p.UpdateParameterNormalizedValue (TV_ParameterID::output, 1.0, AAX_eUpdateSource_Parameter);
    p.UpdateParameterNormalizedValue (TV_ParameterID::bypass, 1.0, AAX_eUpdateSource_Parameter);
    controlSeeds.push_back (savedBytes (p, AAX_ControlsChunkID));
    controlSeeds.push_back ({});

    std::vector<std::vector<uint8_t>> calibrationSeeds { savedBytes (p, TV_kCalibrationChunkID) };
    tv::Calibration cal;
    for (int i = 0; i < 3; ++i)
    {
        tv::Example e;
        e.label = static_cast<tv::Label> (i);
        for (auto& v : e.stats.summary) v = (float) i + 0.5f;
        for (auto& v : e.stats.embedding) v = (float) i * 0.25f;
        e.stats.frameCount = 2 + i;
        cal.examples.push_back (e);
        session->setCalibrationExamples (cal);
        calibrationSeeds.push_back (savedBytes (p, TV_kCalibrationChunkID));
    }

    tvtest::ByteMutator controls (20261214u, controlsWords);
    tvtest::ByteMutator calibration (20261215u, { "TVCL", std::string ("\x03\0\0\0", 4) });
    const int rounds = 3000;
    for (int round = 0; round < rounds; ++round)
    {
        auto c = controlSeeds[controls.below (controlSeeds.size())];
        controls.mutate (c);
        const auto fault = tvtest::checkControlsChunk (p, c.data(), c.size());
        ASSERT_EQ (fault, "") << "controls round " << round;
        ASSERT_EQ (settingsFault (*session), "") << "controls round " << round;

        auto b = calibrationSeeds[calibration.below (calibrationSeeds.size())];
        calibration.mutate (b);
        auto storage = tvtest::controlsChunk (b.data(), b.size());
        auto* chunk = reinterpret_cast<AAX_SPlugInChunk*> (storage.data());
        chunk->fChunkID = TV_kCalibrationChunkID;
        ASSERT_EQ (p.SetChunk (TV_kCalibrationChunkID, chunk), AAX_SUCCESS);
        const auto got = session->calibration();
        const auto want = tv::Calibration::fromBytes (b.data(), b.size());
        ASSERT_EQ (got.examples.size(), want.examples.size()) << "calibration round " << round;
        for (size_t i = 0; i < got.examples.size(); ++i)
            ASSERT_TRUE (tv::testing::sameExample (got.examples[i], want.examples[i])) << "calibration round " << round;
        ASSERT_EQ (tv::testing::checkCalibrationBytes (b.data(), b.size()), "") << "calibration round " << round;

        AAX_CBoolean equal = 7;
        ASSERT_EQ (p.CompareActiveChunk (chunk, &equal), AAX_SUCCESS);
        ASSERT_TRUE (equal == 0 || equal == 1);
    }
}

TEST (SavedStateMutation, CustomDataAndNotificationsWithAnyBuffer)
{
    PluginHost host;
    auto session = host.session();
    auto& p = host.parameters();
    const AAX_CTypeID types[] = { TV_kSessionAddressID, TV_kSessionShareID, AAX_eNotificationEvent_ASPreviewState,
                                  AAX_FourCC ("calb"), 0u, 0xffffffffu };

    tvtest::ByteMutator mutator (20261219u);
    for (int round = 0; round < 2000; ++round)
    {
        const AAX_CTypeID type = types[mutator.below (std::size (types))];
        const auto size = (uint32_t) mutator.below (40);
        // Exactly `size` bytes on the heap, so a write past them is seen.
        std::unique_ptr<uint8_t[]> data (size > 0 ? new uint8_t[size] : nullptr);
        for (uint32_t i = 0; i < size; ++i)
            data[i] = (uint8_t) mutator.next();
        const std::vector<uint8_t> before (data.get(), data.get() + size);

        uint32_t written = 12345;
        const AAX_Result result = p.GetCustomData (type, size, data.get(), &written);
        if (type == TV_kSessionAddressID && size >= 8)
        {
            ASSERT_EQ (result, AAX_SUCCESS);
            ASSERT_EQ (written, 8u);
            tv::Session* address = nullptr;
            std::memcpy (&address, data.get(), 8);
            ASSERT_EQ (address, session.get());
        }
        else
        {
            ASSERT_TRUE (written == 0 || result != AAX_SUCCESS) << "round " << round;
            ASSERT_EQ (std::vector<uint8_t> (data.get(), data.get() + size), before) << "round " << round;
        }

        // The preview flag follows a notification holding the value 1.
        const bool wasPreviewing = session->previewing();
        ASSERT_EQ (p.NotificationReceived (type, data.get(), size), AAX_SUCCESS);
        int32_t value = 0;
        if (size >= 4)
            std::memcpy (&value, data.get(), 4);
        const bool expected = type == AAX_eNotificationEvent_ASPreviewState && size >= 4 ? value == 1 : wasPreviewing;
        ASSERT_EQ (session->previewing(), expected) << "round " << round;
    }
}
