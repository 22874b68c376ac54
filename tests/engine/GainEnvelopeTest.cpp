/*
 * Tests for the per-stem gains of a GainEnvelope built from a Segmentation of labelled sample
 * ranges with an ess fade and a breath fade. Each test builds a Segmentation, wraps it in an
 * envelope, and reads gains for one stem over a sample range through compute. The tests cover the
 * plain mask when there is no boundary, the linear crossfade at each boundary and the half-width
 * it uses, requests that cover only part of a ramp or lie outside the capture, and the three stems
 * summing to exactly one. The global operator new is replaced so the last test can prove that
 * compute allocates nothing.
 */
#include "engine/GainEnvelope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

// Counts the allocations of the calling thread, so a test can prove that a call
// allocates nothing. Replacing the global operator new counts every allocation
// made through new, including those of the standard containers.
namespace
{
// The count is per thread, so allocations made on other threads do not change the difference the
// allocation test measures.
thread_local long allocationsOnThisThread = 0;
}

// A size of 0 is raised to 1 so that a null from malloc can only mean failure, which operator new
// must report by throwing std::bad_alloc.
void* operator new (std::size_t size)
{
    ++allocationsOnThisThread;
    if (void* p = std::malloc (size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Both the plain and the sized delete free with std::free, to match the std::malloc in the
// replaced new.
void operator delete (void* p) noexcept                 { std::free (p); }
void operator delete (void* p, std::size_t) noexcept    { std::free (p); }

using tv::Label;

namespace
{
// numSamples is taken from the end of the last segment, so segments are expected in order; an
// empty list gives 0. The default fades match voiceEssVoice, which gives half-widths of 120 and
// 360.
std::shared_ptr<const tv::Segmentation> segmentation (std::vector<tv::Segment> segments, float essFade = 240.0f, float breathFade = 720.0f)
{
    auto s = std::make_shared<tv::Segmentation>();
    s->numSamples = segments.empty() ? 0 : segments.back().end;
    s->segments = std::move (segments);
    s->essFadeSamples = essFade;
    s->breathFadeSamples = breathFade;
    return s;
}

std::vector<float> gains (const tv::GainEnvelope& e, Label stem, int64_t start, int count)
{
    // Filling with -1 makes any sample that compute leaves unwritten show up in the comparison.
    std::vector<float> out ((size_t) count, -1.0f);
    e.compute (stem, start, count, out.data());
    return out;
}

float gainAt (const tv::GainEnvelope& e, Label stem, int64_t t)   { return gains (e, stem, t, 1)[0]; }

// One second of VOICE at 48 kHz, 4800 samples of ESS, then VOICE to 96000, which makes two
// boundaries at 48000 and 52800.
const tv::Segmentation voiceEssVoice { 48000.0, 96000,
                                       { { Label::VOICE, 0, 48000 }, { Label::ESS, 48000, 52800 }, { Label::VOICE, 52800, 96000 } },
                                       240.0f, 720.0f };
} // namespace

TEST (GainEnvelope, WithoutSegmentationOnlyVoice)
{
    // A null segmentation and an empty one behave alike: VOICE is 1 and the other stems are 0 at
    // every time, negative times included.
    for (const auto& e : { tv::GainEnvelope (nullptr), tv::GainEnvelope (segmentation ({})) })
    {
        EXPECT_EQ (gains (e, Label::VOICE, -10, 4), std::vector<float> (4, 1.0f));
        EXPECT_EQ (gains (e, Label::ESS, 0, 4), std::vector<float> (4, 0.0f));
        EXPECT_EQ (gains (e, Label::BREATH, 1000, 4), std::vector<float> (4, 0.0f));
    }
}

TEST (GainEnvelope, OneSegmentIsThePlainMask)
{
    const tv::GainEnvelope e (segmentation ({ { Label::BREATH, 0, 100 } }));
    // With no boundary there is no ramp, so the mask holds even outside [0, 100).
    EXPECT_TRUE (e.getBoundaries().empty());
    EXPECT_EQ (gains (e, Label::BREATH, -50, 200), std::vector<float> (200, 1.0f));
    EXPECT_EQ (gains (e, Label::VOICE, -50, 200), std::vector<float> (200, 0.0f));
}

TEST (GainEnvelope, CrossfadeAtTheDefaultLengths)
{
    const tv::GainEnvelope e (std::make_shared<tv::Segmentation> (voiceEssVoice));
    ASSERT_EQ (e.getBoundaries().size(), 2u);
    // Half of the 240-sample ess fade.
    EXPECT_EQ (e.getBoundaries()[0].halfWidth, 120.0f);
    EXPECT_EQ (e.getBoundaries()[1].halfWidth, 120.0f);

    struct Case { int64_t t; float ess; };
    // The ramp runs from 47880 to 48120 as (t - 47880) / 240, so 48000 gives 0.5 and 48119 gives
    // 239/240. The second boundary mirrors it, falling from 52680 to 52920.
    for (const auto& c : { Case { 47879, 0.0f }, Case { 47880, 0.0f }, Case { 48000, 0.5f }, Case { 48119, 239.0f / 240.0f },
                           Case { 48120, 1.0f }, Case { 52680, 1.0f }, Case { 52800, 0.5f }, Case { 52920, 0.0f } })
    {
        EXPECT_FLOAT_EQ (gainAt (e, Label::ESS, c.t), c.ess) << c.t;
        EXPECT_FLOAT_EQ (gainAt (e, Label::VOICE, c.t), 1.0f - c.ess) << c.t;
        EXPECT_EQ (gainAt (e, Label::BREATH, c.t), 0.0f) << c.t;
    }
}

TEST (GainEnvelope, HalfWidthsByNeighbours)
{
    struct Case { const char* name; std::vector<tv::Segment> segments; float halfWidth; };
    const Case cases[] = {
        { "BREATH beside ESS uses the breath fade", { { Label::ESS, 0, 10000 }, { Label::BREATH, 10000, 20000 } }, 360.0f },
        { "limited by the shorter segment", { { Label::VOICE, 0, 100 }, { Label::ESS, 100, 110 } }, 5.0f },
        { "next to a one-sample segment", { { Label::VOICE, 0, 100 }, { Label::ESS, 100, 101 } }, 0.5f },
        { "a negative fade gives none", { { Label::VOICE, 0, 100 }, { Label::ESS, 100, 200 } }, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The expected 0 marks the row that is given a negative ess fade of -10.
        const bool negative = c.halfWidth == 0.0f;
        const tv::GainEnvelope e (segmentation (c.segments, negative ? -10.0f : 240.0f));
        ASSERT_EQ (e.getBoundaries().size(), 1u) << c.name;
        EXPECT_EQ (e.getBoundaries()[0].halfWidth, c.halfWidth) << c.name;
    }
}

TEST (GainEnvelope, RampShapes)
{
    // 100 and 10 samples: half-width 5, a ten-sample ramp over [95, 105).
    const tv::GainEnvelope tenSamples (segmentation ({ { Label::VOICE, 0, 100 }, { Label::ESS, 100, 110 } }));
    // The ramp is (t - 95) / 10, so sample 94 is 0, 95 is 0 and 105 is 1. ess[i] is sample 94 + i,
    // hence the shift by one.
    const std::vector<float> tenRamp { 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f };
    const auto ess = gains (tenSamples, Label::ESS, 94, 12);
    for (size_t i = 0; i < tenRamp.size(); ++i)
        EXPECT_FLOAT_EQ (ess[i], i == 0 ? 0.0f : tenRamp[i - 1]) << i;

    // Half-width 2.5: r = 3 and a window of six samples [97, 103), 0 to 1 in fifths.
    const tv::GainEnvelope fractional (segmentation ({ { Label::VOICE, 0, 100 }, { Label::ESS, 100, 200 } }, 5.0f));
    EXPECT_EQ (fractional.getBoundaries()[0].halfWidth, 2.5f);
    const auto ramp = gains (fractional, Label::ESS, 96, 8);
    // (t - 97) / 5 for samples 96 to 103, clamped to the range 0 to 1.
    const float expected[] = { 0.0f, 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ (ramp[i], expected[i]) << i;

    // A one-sample segment stays a hard switch on both sides.
    const tv::GainEnvelope hard (segmentation ({ { Label::VOICE, 0, 100 }, { Label::ESS, 100, 101 }, { Label::VOICE, 101, 200 } }));
    // A half-width of 0.5 on both sides of the one-sample ESS leaves samples 98 to 102 as 0, 0, 1,
    // 0, 0.
    EXPECT_EQ (gains (hard, Label::ESS, 98, 5), (std::vector<float> { 0, 0, 1, 0, 0 }));
}

TEST (GainEnvelope, PartialAndOutlyingRequests)
{
    const tv::GainEnvelope e (std::make_shared<tv::Segmentation> (voiceEssVoice));
    // The 400 samples from 47800 hold the whole ramp [47880, 48120) and serve as the reference for
    // the partial requests.
    const auto whole = gains (e, Label::ESS, 47800, 400);

    // Requests that start before a window and end inside it, or start inside it,
    // write their own part of the ramp and nothing else.
    for (int64_t start : { 47800, 47950, 48001, 48100 })
        for (int count : { 1, 7, 64, 151 })
        {
            // One guard value of -7 on each side shows that compute writes exactly count samples
            // and nothing beyond them.
            std::vector<float> out ((size_t) count + 2, -7.0f);
            e.compute (Label::ESS, start, count, out.data() + 1);
            EXPECT_EQ (out.front(), -7.0f);
            EXPECT_EQ (out.back(), -7.0f);
            // Samples past 48200 lie outside whole, so they are not compared.
            for (int i = 0; i < count && start + i < 48200; ++i)
                EXPECT_EQ (out[(size_t) i + 1], whole[(size_t) (start - 47800 + i)]) << start << " " << i;
        }

    // Before the capture the first label continues, past it the last one.
    EXPECT_EQ (gains (e, Label::VOICE, -1000, 100), std::vector<float> (100, 1.0f));
    // 96000 is numSamples, the first sample past the capture.
    EXPECT_EQ (gains (e, Label::VOICE, 96000, 100), std::vector<float> (100, 1.0f));
    EXPECT_EQ (gains (e, Label::VOICE, 200000, 100), std::vector<float> (100, 1.0f));
    const tv::GainEnvelope endsInEss (segmentation ({ { Label::VOICE, 0, 1000 }, { Label::ESS, 1000, 2000 } }));
    // The last segment is ESS, so past the end ESS stays at 1.
    EXPECT_EQ (gains (endsInEss, Label::ESS, 5000, 10), std::vector<float> (10, 1.0f));

    // count of 0 or less writes nothing.
    float untouched[2] = { -3.0f, -3.0f };
    e.compute (Label::ESS, 48000, 0, untouched);
    e.compute (Label::ESS, 48000, -5, untouched);
    EXPECT_EQ (untouched[0], -3.0f);
    EXPECT_EQ (untouched[1], -3.0f);
}

TEST (GainEnvelope, StemGainsSumToOne)
{
    // Short segments of every label pair, including odd lengths whose two ramps
    // share a sample.
    const tv::GainEnvelope e (segmentation ({ { Label::VOICE, 0, 1000 }, { Label::ESS, 1000, 1003 }, { Label::BREATH, 1003, 1010 },
                                              { Label::ESS, 1010, 1500 }, { Label::VOICE, 1500, 1501 }, { Label::BREATH, 1501, 4000 },
                                              { Label::VOICE, 4000, 4005 }, { Label::ESS, 4005, 9000 } },
                                            7.0f, 13.0f));
    // The range runs from before the first segment to 300 samples past the end at 9000. With fades
    // of 7 and 13 and segments of 1, 3, 5 and 7 samples, many half-widths are limited by a
    // neighbour.
    const auto voice = gains (e, Label::VOICE, -100, 9300);
    const auto ess = gains (e, Label::ESS, -100, 9300);
    const auto breath = gains (e, Label::BREATH, -100, 9300);
    for (size_t i = 0; i < voice.size(); ++i)
    {
        // The test uses exact float equality, so the ramps of the two stems at a boundary must be
        // exact complements.
        ASSERT_EQ (voice[i] + ess[i] + breath[i], 1.0f) << i;
        ASSERT_GE (std::min ({ voice[i], ess[i], breath[i] }), 0.0f) << i;
    }
}

TEST (GainEnvelope, ComputeAllocatesNothing)
{
    std::vector<tv::Segment> segments;
    const Label cycle[] = { Label::VOICE, Label::ESS, Label::VOICE, Label::BREATH };
    for (int i = 0; i < 1000; ++i)
        segments.push_back ({ cycle[i % 4], (int64_t) i * 997, (int64_t) (i + 1) * 997 });
    const tv::GainEnvelope e (segmentation (segments));
    std::vector<float> out (8192);

    // The count is read after out is allocated, so only the calls below are measured.
    const long before = allocationsOnThisThread;
    // The 8192-sample requests every 8000 samples overlap one another and reach past both ends of
    // the capture.
    for (Label stem : { Label::VOICE, Label::ESS, Label::BREATH })
        for (int64_t start = -5000; start < 1010000; start += 8000)
            e.compute (stem, start, 8192, out.data());
    // Building an envelope with no segmentation is inside the measured span, so it must not
    // allocate either.
    tv::GainEnvelope (nullptr).compute (Label::ESS, 0, 8192, out.data());
    EXPECT_EQ (allocationsOnThisThread, before);

    // The counter does count: building an envelope allocates its boundary list.
    const tv::GainEnvelope another (segmentation (segments));
    // The second envelope makes the count grow, so an unchanged count above is not due to a
    // counter that fails to count.
    EXPECT_GT (allocationsOnThisThread, before);
}
