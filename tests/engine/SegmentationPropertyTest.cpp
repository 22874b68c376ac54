// Properties of the segmentation over many random analyses, settings, examples,
// pins and breath-snapping overrides, and of the stems rendered from it.

#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"
#include "tests/engine/SegmentationFixtures.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

using tv::Label;

namespace
{
// Every helper draws from the one generator, so the order of calls fixes every later input.
// Reordering draws changes all the generated cases while keeping each run reproducible.
struct Random
{
    std::mt19937 rng;

    explicit Random (uint32_t seed) : rng (seed) {}

    // A uniform real in [lo, hi).
    float uniform (float lo, float hi)    { return std::uniform_real_distribution<float> (lo, hi) (rng); }
    // A uniform integer with both ends included.
    int64_t integer (int64_t lo, int64_t hi)  { return std::uniform_int_distribution<int64_t> (lo, hi) (rng); }
    bool chance (double p)                { return std::bernoulli_distribution (p) (rng); }
    // A uniform element of a built-in array, with N deduced from the array's type.
    template <typename T, size_t N> const T& pick (const T (&items)[N])   { return items[(size_t) integer (0, (int64_t) N - 1)]; }
};

// An analysis whose frames come in stretches of one sound, with scores, levels and
// voicing around the decision points, and a length that may or may not match
// its frames.
tv::AnalysisResult randomAnalysis (Random& r)
{
    tv::AnalysisResult a;
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    a.sampleRate = r.pick (rates);
    // The default frame size, doubled above 50 kHz: 96 kHz gets twice the frame of 44.1 or 48 kHz.
    a.frameSize = tv::AnalysisResult().frameSize * (a.sampleRate > 50000.0 ? 2 : 1);
    a.hop = a.frameSize / 4;
    // Samples per millisecond, rounded: 44100 gives 44, 48000 gives 48 and 96000 gives 96.
    a.samplesPerBlock = (int) std::lround (a.sampleRate / 1000.0);
    a.noiseFloorDb = r.uniform (-95.0f, -50.0f);
    a.voiceLevelDb = r.uniform (-40.0f, -5.0f);

    // About 3 % of analyses have no frames at all.
    const int64_t numFrames = r.chance (0.03) ? 0 : r.integer (1, 400);
    // The last frame starts at (n - 1) * hop and spans a frame. With frame 1024 and hop 256, three
    // frames give 512 + 1024 = 1536 samples.
    const int64_t natural = numFrames == 0 ? 0 : (numFrames - 1) * a.hop + a.frameSize;
    // One in five lengths disagrees with the frames, from -10 up to three frames past the natural
    // end, which includes zero and negative lengths.
    a.numSamples = r.chance (0.8) ? natural : r.integer (-10, natural + 3 * a.frameSize);

    a.frames.resize ((size_t) numFrames);
    for (int64_t f = 0; f < numFrames;)
    {
        const int kind = (int) r.integer (0, 4);   // voice, ess, breath, silence, mixed
        // Stretches of 1 to 40 frames of one kind, cut off at the last frame.
        const int64_t end = std::min (numFrames, f + r.integer (1, 40));
        for (; f < end; ++f)
        {
            auto& fr = a.frames[(size_t) f];
            // Silence frames reach at most 6 dB above the noise floor.
            fr.energyDb = kind == 3 ? r.uniform (-120.0f, a.noiseFloorDb + 6.0f) : r.uniform (-70.0f, -5.0f);
            // A few frames sit exactly on that level, to exercise the boundary.
            if (r.chance (0.01))
                fr.energyDb = a.noiseFloorDb + 6.0f;
            // Scores overlap between kinds (0.3 to 0.6), so no kind is cleanly separable; mixed
            // frames score high on both.
            fr.essScore = kind == 1 || kind == 4 ? r.uniform (0.3f, 1.0f) : r.uniform (0.0f, 0.6f);
            fr.breathScore = kind == 2 || kind == 4 ? r.uniform (0.3f, 1.0f) : r.uniform (0.0f, 0.6f);
            fr.periodicity = kind == 0 ? r.uniform (0.5f, 1.0f) : r.uniform (0.0f, 0.8f);
            fr.cepstralPeak = r.uniform (0.0f, 8.0f);
            // Embeddings cluster around the kind's number, which is where randomCalibration
            // centres its examples.
            for (float& v : fr.embedding)
                v = (float) kind + r.uniform (-1.0f, 1.0f);
        }
    }

    if (r.chance (0.8) && a.numSamples > 0)
    {
        // One ratio per block, rounding up. With 100 samples and 48 per block there are 3 entries.
        a.hfRatio.resize ((size_t) ((a.numSamples + a.samplesPerBlock - 1) / a.samplesPerBlock));
        for (float& v : a.hfRatio)
            v = r.chance (0.3) ? r.uniform (0.5f, 1.0f) : r.uniform (0.0f, 0.3f);
    }
    return a;
}

tv::DetectionSettings randomSettings (Random& r)
{
    tv::DetectionSettings s;
    s.essSensitivity = r.uniform (0.0f, 1.0f);
    s.breathSensitivity = r.uniform (0.0f, 1.0f);
    // Exact zero pads one time in five; otherwise extends anywhere in ±200 ms.
    s.essPadMs = r.chance (0.2) ? 0.0f : r.uniform (-200.0f, 200.0f);
    s.breathPadMs = r.chance (0.2) ? 0.0f : r.uniform (-200.0f, 200.0f);
    s.teachStrength = r.uniform (0.0f, 1.0f);
    s.breathSnap = r.chance (0.7);
    s.essRefine = r.chance (0.7);
    // Three times in ten the limits are redrawn independently, so a minimum can exceed its maximum
    // and any of them can be zero.
    if (r.chance (0.3))
    {
        s.essMinMs = r.uniform (0.0f, 60.0f);
        s.essMaxMs = r.uniform (0.0f, 1000.0f);
        s.breathMinMs = r.uniform (0.0f, 200.0f);
        s.breathMaxMs = r.uniform (0.0f, 4000.0f);
        s.essFadeMs = r.uniform (0.0f, 30.0f);
        s.breathFadeMs = r.uniform (0.0f, 60.0f);
    }
    return s;
}

tv::Calibration randomCalibration (Random& r, const tv::AnalysisResult& a)
{
    tv::Calibration c;
    const Label labels[] = { Label::VOICE, Label::ESS, Label::BREATH };
    // Zero to three examples, each with a frame count that may be zero.
    for (int64_t i = r.integer (0, 3); i > 0; --i)
    {
        tv::Example e;
        e.label = r.pick (labels);
        e.stats.frameCount = (int32_t) r.integer (0, 50);
        const float centre = (float) r.integer (0, 4);
        for (float& v : e.stats.embedding)
            v = centre + r.uniform (-0.5f, 0.5f);
        c.examples.push_back (e);
    }
    // Zero to five pins whose starts may lie up to 2000 samples outside the capture, and whose
    // ends may come before their starts.
    for (int64_t i = r.integer (0, 5); i > 0; --i)
    {
        const int64_t start = r.integer (-2000, std::max<int64_t> (0, a.numSamples) + 2000);
        c.pins.push_back ({ r.pick (labels), start, start + r.integer (-100, 20000), false, -1 });
    }
    return c;
}

// The segments must cover [0, max(numSamples, 0)) end to end, with each neighbour differing in
// label. A negative length is still copied through as given, and even an empty capture must yield
// at least one segment.
void expectInvariants (const tv::Segmentation& s, const tv::AnalysisResult& a, const std::string& where)
{
    const int64_t total = std::max<int64_t> (a.numSamples, 0);
    ASSERT_EQ (s.numSamples, a.numSamples) << where;
    ASSERT_FALSE (s.segments.empty()) << where;
    ASSERT_EQ (s.segments.front().start, 0) << where;
    ASSERT_EQ (s.segments.back().end, total) << where;
    for (size_t i = 0; i < s.segments.size(); ++i)
    {
        if (total > 0)
        {
            // Segments may only be empty when the capture is.
            ASSERT_LT (s.segments[i].start, s.segments[i].end) << where << " segment " << i;
        }
        if (i > 0)
        {
            ASSERT_EQ (s.segments[i].start, s.segments[i - 1].end) << where << " segment " << i;
            ASSERT_NE (s.segments[i].label, s.segments[i - 1].label) << where << " segment " << i;
        }
    }
}

// The three stems rendered block by block from a test signal add up to it, and
// the three gains to one, before, across and after the capture.
void expectStemsSumToInput (const std::shared_ptr<const tv::Segmentation>& s, Random& r, const std::string& where)
{
    const tv::GainEnvelope envelope (s);
    // The range starts up to 300 samples before the capture and ends up to 300 after it, so gains
    // outside the capture are checked too.
    const int64_t first = -r.integer (0, 300);
    const int64_t last = std::max<int64_t> (s->numSamples, 0) + r.integer (0, 300);

    std::vector<float> gains[3];
    for (auto& g : gains)
        g.resize ((size_t) (last - first));

    for (int stem = 0; stem < 3; ++stem)
        for (int64_t t = first; t < last;)
        {
            // Requests of 1 to 700 samples, so block edges fall anywhere relative to the segments.
            const int count = (int) std::min<int64_t> (last - t, r.integer (1, 700));
            envelope.compute (static_cast<Label> (stem), t, count, gains[stem].data() + (t - first));
            t += count;
        }

    for (size_t i = 0; i < gains[0].size(); ++i)
    {
        const float x = std::sin ((float) i * 0.01f) * 0.8f;
        const float sum = x * gains[0][i] + x * gains[1][i] + x * gains[2][i];
        // The gains must sum to exactly 1.0f. The signal check below allows 1e-6 for rounding in
        // the three products.
        ASSERT_EQ (gains[0][i] + gains[1][i] + gains[2][i], 1.0f) << where << " sample " << first + (int64_t) i;
        ASSERT_NEAR (sum, x, 1e-6f) << where << " sample " << first + (int64_t) i;
    }
}

// The decoder straight from its definition: absolute path scores in single precision.
std::vector<Label> decodeWithPlainScores (const std::vector<float>& ess, const std::vector<float>& breath)
{
    // A three-state Viterbi over state indices 0, 1 and 2, which are cast directly to Label. Voice
    // frames add no evidence, while ess and breath frames add their scores.
    const size_t n = ess.size();
    std::vector<Label> labels (n, Label::VOICE);
    if (n == 0)
        return labels;

    std::vector<std::array<uint8_t, 3>> back (n, { 0, 0, 0 });
    // Starting in ess or breath costs 2, the same as entering them from voice.
    float v = 0.0f, e = ess[0] - 2.0f, b = breath[0] - 2.0f;
    // Strict > keeps the lowest index on ties, so a tie prefers voice, then ess.
    const auto best = [] (const float (&c)[3], uint8_t& from)
    {
        float value = c[0];
        from = 0;
        for (uint8_t i = 1; i < 3; ++i)
            if (c[i] > value)
            {
                value = c[i];
                from = i;
            }
        return value;
    };

    for (size_t f = 1; f < n; ++f)
    {
        // The voice path's score is floored at -1,000,000 before it is extended.
        const float fromVoice = std::max (v, -1000000.0f);
        const float fromVoiceEnter = std::max (v - 2.0f, -1000000.0f);
        const float toVoice[3] = { fromVoice, e, b };
        // Staying costs nothing, leaving voice costs 2, and jumping straight between ess and
        // breath costs 4.
        const float toEss[3] = { fromVoiceEnter, e, b - 4.0f };
        const float toBreath[3] = { fromVoiceEnter, e - 4.0f, b };
        // back records, for each frame and state, the state it came from.
        const float nv = best (toVoice, back[f][0]);
        const float ne = ess[f] + best (toEss, back[f][1]);
        const float nb = breath[f] + best (toBreath, back[f][2]);
        v = nv;
        e = ne;
        b = nb;
    }

    uint8_t state;
    const float last[3] = { v, e, b };
    // The best final state starts the trace back, which walks from the last frame to the first.
    best (last, state);
    for (size_t f = n; f-- > 0;)
    {
        labels[f] = static_cast<Label> (state);
        state = back[f][state];
    }
    return labels;
}
} // namespace

TEST (SegmentationProperties, InvariantsAndStemsOverRandomInputs)
{
    Random r (20240611);
    // A value for TV_BREATH_SNAP per iteration: three nulls make an unset variable the most common
    // pick, and the rest include empty, malformed, huge, NaN and infinite lists.
    const char* variables[] = { nullptr, nullptr, nullptr, "", "0", "0.5", "0.3,1,6,0,0", "0.6,0,3,1,1,-2,50,1,0.1",
                                "0.5,-7,3,1,0", "0.5,99999999999,1e400", "nan", "inf,2,inf", "0.5,3,-1" };

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        const auto a = randomAnalysis (r);
        const auto settings = randomSettings (r);
        const auto calibration = randomCalibration (r, a);
        // Set for this iteration only; the destructor restores the previous value at the end of
        // the loop body.
        segfix::ScopedBreathSnapVariable variable (r.pick (variables));
        const std::string where = "iteration " + std::to_string (iteration);

        // One run in five has no calibration.
        const auto s = tv::segmentAnalysis (a, settings, r.chance (0.8) ? &calibration : nullptr);
        ASSERT_NE (s, nullptr) << where;
        expectInvariants (*s, a, where);
        expectStemsSumToInput (s, r, where);
        // An ASSERT inside a helper only returns from that helper, so this stops the loop at the
        // first fatal failure rather than piling up thousands more.
        if (HasFatalFailure())
            return;
    }
}

// The same analysis, settings and calibration must give identical segments on a second call.
TEST (SegmentationProperties, SegmentingTwiceGivesTheSameResult)
{
    Random r (77);
    for (int iteration = 0; iteration < 200; ++iteration)
    {
        const auto a = randomAnalysis (r);
        const auto settings = randomSettings (r);
        const auto calibration = randomCalibration (r, a);
        const auto first = tv::segmentAnalysis (a, settings, &calibration);
        const auto second = tv::segmentAnalysis (a, settings, &calibration);
        ASSERT_EQ (segfix::describe (*first), segfix::describe (*second)) << iteration;
    }
}

// The decoder lowers its scores once they grow large, to keep the resolution that
// the transition costs need on long captures. Captures of ordinary length must
// decode exactly as with the plain single-precision scores, frame by frame.
TEST (SegmentationProperties, OrdinaryCapturesDecodeAsWithPlainScores)
{
    Random r (4242);
    int64_t frames = 0;
    for (int take = 0; take < 40; ++take)
    {
        // Takes of 1 to 240 seconds, each seeded with its own index.
        const auto synthetic = tvtest::makeSyntheticTake ((double) r.uniform (1.0f, 240.0f), (uint32_t) take + 1);
        tv::Calibration calibration;
        // Odd takes also carry 1 to 32 examples, so taught evidence is compared too.
        if (take % 2 == 1)
            calibration.examples = tvtest::examplesFromTake (synthetic, (int) r.integer (1, 32), (uint32_t) take);

        tv::DetectionSettings settings;
        settings.essSensitivity = r.uniform (0.0f, 1.0f);
        settings.breathSensitivity = r.uniform (0.0f, 1.0f);
        settings.teachStrength = r.uniform (0.0f, 1.0f);

        std::vector<float> ess, breath;
        // Both decoders get the same evidence, so any difference comes from decoding alone.
        tv::computeFrameEvidence (synthetic.analysis, settings, &calibration, ess, breath);
        const auto decoded = tv::decodeFrameLabels (ess, breath);
        const auto plain = decodeWithPlainScores (ess, breath);
        ASSERT_EQ (decoded.size(), plain.size());
        for (size_t f = 0; f < decoded.size(); ++f)
            ASSERT_EQ (decoded[f], plain[f]) << "take " << take << " frame " << f;
        frames += (int64_t) decoded.size();
    }
    // The takes together must reach over 500,000 frames, so the comparison covers long decodes.
    EXPECT_GT (frames, 500000);
}
