#pragma once

// What the drives of several host threads at once share: a start line, and the
// check of a rendered pass against the one session state it must have used.

#include "PluginTestSupport.h"

#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"

#include <atomic>
#include <random>
#include <thread>

namespace tv::plugintest
{

constexpr AAX_CParamID detectionParameters[] = { TV_ParameterID::essSens, TV_ParameterID::breathSens,
                                                 TV_ParameterID::essPad, TV_ParameterID::breathPad };

// Lets the threads of a drive start together.
struct StartLine
{
    explicit StartLine (int n) : waiting (n) {}
    void arriveAndWait()
    {
        --waiting;
        while (waiting.load() > 0)
            std::this_thread::yield();
    }
    std::atomic<int> waiting;
};

// What a render pass must have written: each output the input (its channel, or
// the last one) times the gains of the stem, or the input itself when bypassed
// or without a segmentation.
inline bool renderedAsExpected (const Take& take, const Rendered& out, const std::shared_ptr<const tv::Segmentation>& seg,
                         tv::Label stem, bool bypass)
{
    const auto n = take.length();
    std::vector<float> gains ((size_t) n, 1.0f);
    if (seg != nullptr && ! bypass)
        tv::GainEnvelope (seg).compute (stem, 0, (int) n, gains.data());

    for (size_t c = 0; c < out.channels.size(); ++c)
    {
        const auto& in = take.channels[std::min (c, take.channels.size() - 1)];
        for (size_t i = 0; i < (size_t) n; ++i)
            if (out.channels[c][i] != in[i] * gains[i])
                return false;
    }
    return true;
}

// One round of the host's chunk thread: saves every chunk, compares them, and
// restores the examples of this save or of the earlier one (only the examples:
// the parameters are the other threads' to drive). Counts the calls that fail.
inline void saveCompareAndRestoreExamples (EffectInstance& instance, const std::vector<testhost::SavedChunk>& earlier,
                                           std::mt19937& rng, std::atomic<int>& failedCalls)
{
    std::vector<testhost::SavedChunk> now;
    if (instance.saveChunks (now) != AAX_SUCCESS)
        ++failedCalls;
    instance.chunksMatch (now);
    for (const auto& chunk : rng() % 2 == 0 ? earlier : now)
        if (chunk.id == TV_kCalibrationChunkID && instance.parameters().SetChunk (chunk.id, chunk.chunk()) != AAX_SUCCESS)
            ++failedCalls;
}

// The session's segmentation is exactly a fresh one of its analysis, settings
// and calibration: no edit made meanwhile was lost.
inline void expectSegmentationOfFinalInputs (tv::Session& session)
{
    const auto analysis = session.analysis();
    ASSERT_NE (analysis, nullptr);
    const auto calibration = session.calibration();
    const auto fresh = tv::segmentAnalysis (*analysis, session.settings(), &calibration);
    const auto seg = session.segmentation();
    ASSERT_NE (seg, nullptr);
    ASSERT_EQ (seg->segments.size(), fresh->segments.size());
    for (size_t i = 0; i < seg->segments.size(); ++i)
    {
        EXPECT_EQ (seg->segments[i].label, fresh->segments[i].label) << i;
        EXPECT_EQ (seg->segments[i].start, fresh->segments[i].start) << i;
        EXPECT_EQ (seg->segments[i].end, fresh->segments[i].end) << i;
    }
}

// The session holds the values of the host parameters.
inline void expectSessionFollowsParameters (EffectInstance& instance, tv::Session& session)
{
    const auto settings = session.settings();
    const auto param = [&] (AAX_CParamID id) { return instance.parameterValue (id); };
    EXPECT_FLOAT_EQ (settings.essSensitivity, (float) param (TV_ParameterID::essSens));
    EXPECT_FLOAT_EQ (settings.breathSensitivity, (float) param (TV_ParameterID::breathSens));
    EXPECT_NEAR (settings.essPadMs, param (TV_ParameterID::essPad) * 400.0 - 200.0, 1.0e-3);
    EXPECT_NEAR (settings.breathPadMs, param (TV_ParameterID::breathPad) * 400.0 - 200.0, 1.0e-3);
    EXPECT_EQ (session.outputMode(), (int32_t) std::lround (param (TV_ParameterID::output) * 2.0));
}

} // namespace tv::plugintest
