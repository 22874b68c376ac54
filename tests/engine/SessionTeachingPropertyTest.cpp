// The session's teaching state and segmentation over random sequences of the
// editor's and host's edits: ranges at, before and past the capture's ends
// (down to the extremes of int64), reversed and too short ranges, moves of pins
// that do not exist, LEARN, RESET, restored examples and extreme settings, on
// captures of several rates and lengths in turn.

#include "engine/GainEnvelope.h"
#include "engine/Segmentation.h"
#include "engine/Session.h"
#include "tests/engine/SegmentationFixtures.h"
#include "tests/engine/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using tv::Label;

namespace
{
// Pins lie within the capture, are never empty, never overlap, and link only to
// examples that exist.
void expectPinsValid (const tv::Calibration& c, int64_t numSamples, const std::string& where)
{
    // Each pin is compared only with the pins after it, so every pair is checked once.
    for (size_t i = 0; i < c.pins.size(); ++i)
    {
        const auto& p = c.pins[i];
        ASSERT_LE (0, p.start) << where;
        ASSERT_LT (p.start, p.end) << where;
        ASSERT_LE (p.end, numSamples) << where;
        // Only the upper bound is checked, so an unlinked pin with index -1 passes.
        ASSERT_LT (p.exampleIndex, (int32_t) c.examples.size()) << where;
        for (size_t j = i + 1; j < c.pins.size(); ++j)
        {
            // This is the overlap test for half-open ranges. For [0,1000) and [1000,5000), 1000 >
            // 1000 is false, so pins that only touch at a boundary are accepted.
            ASSERT_FALSE (p.end > c.pins[j].start && p.start < c.pins[j].end) << where << " pins " << i << ", " << j;
        }
    }
}

// Segments cover the capture without gaps or overlaps, neighbours differ, and
// the three stems' gains add up to one before, across and after it.
void expectSegmentationValid (const std::shared_ptr<const tv::Segmentation>& s, int64_t numSamples,
                              const std::string& where)
{
    // An ASSERT inside a void helper returns from the helper only. The test sees the failure
    // through HasFatalFailure after both helpers have run.
    ASSERT_FALSE (s->segments.empty()) << where;
    ASSERT_EQ (s->segments.front().start, 0) << where;
    ASSERT_EQ (s->segments.back().end, numSamples) << where;
    for (size_t i = 0; i < s->segments.size(); ++i)
    {
        // Together with the checks on the first start, the last end and the joins between
        // neighbours, this makes the segments tile [0, numSamples) with no empty segment.
        ASSERT_LT (s->segments[i].start, s->segments[i].end) << where << " " << segfix::describe (*s);
        if (i > 0)
        {
            ASSERT_EQ (s->segments[i].start, s->segments[i - 1].end) << where;
            // Neighbouring segments must carry different labels, so runs with the same label have
            // to be merged into one segment.
            ASSERT_NE (s->segments[i].label, s->segments[i - 1].label) << where << " " << segfix::describe (*s);
        }
    }

    const tv::GainEnvelope envelope (s);
    // The gains span starts 64 samples before the capture and ends 64 after it. For n = 160, count
    // is 288 and the samples run from -64 to 223.
    const int64_t first = -64;
    const int count = (int) (numSamples + 128);
    std::vector<float> gains[3];
    for (int stem = 0; stem < 3; ++stem)
    {
        gains[stem].resize ((size_t) count);
        envelope.compute (static_cast<Label> (stem), first, count, gains[stem].data());
    }
    for (size_t i = 0; i < (size_t) count; ++i)
    {
        // The comparison is exact, with no tolerance like the stress test's 1e-5. The three stems
        // must sum to exactly 1.0f at every sample, including those outside the capture.
        ASSERT_EQ (gains[0][i] + gains[1][i] + gains[2][i], 1.0f) << where << " sample " << first + (int64_t) i;
    }
}
} // namespace

TEST (SessionTeachingProperties, RandomEditsKeepPinsAndSegmentationSound)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    // A fixed seed makes every round repeat the same edits, and the where string names the failing
    // round, pass and step.
    std::mt19937 rng (7);
    const double rates[] = { 8000.0, 16000.0, 44100.0, 96000.0 };
    // The shortest length gives only a few samples even at 96 kHz, so some captures are tiny.
    const double seconds[] = { 0.0001, 0.01, 0.03, 0.5, 2.0, 4.0 };

    for (int round = 0; round < 20; ++round)
    {
        tv::Session session;
        // Each pass publishes a new capture into the same session, so every step checks against
        // the current analysis length n.
        for (int pass = 0; pass < 3; ++pass)
        {
            const double rate = rates[rng() % 4];
            const auto take = tv::testing::makeTake (rate, seconds[rng() % 6], 1 + (int) (rng() % 2), rng());
            tv::testing::capturePass (session, take, rate);
            const auto analysis = session.analysis();
            ASSERT_NE (analysis, nullptr);
            const int64_t n = analysis->numSamples;

            // Positions mix the int64 extremes, the capture's ends and their neighbours, and
            // random values reaching up to 1000 samples past either end.
            const auto position = [&]() -> int64_t
            {
                switch (rng() % 8)
                {
                    case 0:  return std::numeric_limits<int64_t>::min();
                    case 1:  return std::numeric_limits<int64_t>::max();
                    case 2:  return -1;
                    case 3:  return 0;
                    case 4:  return n;
                    case 5:  return n + 1;
                    // n + 2000 is never zero, so the modulo is defined. The result lies in [-1000,
                    // n + 999].
                    default: return (int64_t) (rng() % (uint64_t) (n + 2000)) - 1000;
                }
            };

            for (int step = 0; step < 60; ++step)
            {
                const std::string where = "round " + std::to_string (round) + " pass " + std::to_string (pass)
                                        + " step " + std::to_string (step) + " of " + std::to_string (n) + " samples";
                const auto label = static_cast<Label> (rng() % 3);
                switch (rng() % 10)
                {
                    case 0: case 1: case 2: case 3:
                        session.teach (label, position(), position(), rng() % 2 == 0);
                        break;
                    case 4: case 5:
                        // The index runs from -1 to the pin count, so one index below and one
                        // above the valid range are tried as well.
                        session.setPinRange ((int) (rng() % (session.calibration().pins.size() + 2)) - 1, position(), position());
                        break;
                    case 6:
                        session.learnFromPins();
                        break;
                    case 7:
                        session.acceptDetections();
                        break;
                    case 8:
                        session.updateSettings ([&rng] (tv::DetectionSettings& s)
                        {
                            // Each value is drawn from two extremes: negative or large pads, zero
                            // or large minimum and maximum lengths. teachStrength is 0, 0.5 or 1.
                            s.essPadMs = rng() % 2 ? -200.0f : 200.0f;
                            s.breathPadMs = rng() % 2 ? -200.0f : 200.0f;
                            s.essMinMs = rng() % 2 ? 0.0f : 60.0f;
                            s.breathMinMs = rng() % 2 ? 0.0f : 200.0f;
                            s.essMaxMs = rng() % 2 ? 0.0f : 1000.0f;
                            s.breathMaxMs = rng() % 2 ? 0.0f : 4000.0f;
                            s.teachStrength = (float) (rng() % 3) * 0.5f;
                        });
                        break;
                    default:
                        if (rng() % 4 == 0)
                        {
                            session.clearCalibration();
                        }
                        else
                        {
                            // The session's own calibration goes through its saved bytes and back.
                            // This exercises restoring examples that may equal the ones it holds.
                            const auto bytes = session.calibration().toBytes();
                            session.setCalibrationExamples (tv::Calibration::fromBytes (bytes.getData(), bytes.getSize()));
                        }
                        break;
                }

                // The checks run after every step, whether the session accepted or refused the
                // edit.
                const auto calibration = session.calibration();
                expectPinsValid (calibration, n, where);
                const auto segmentation = session.segmentation();
                ASSERT_NE (segmentation, nullptr) << where;
                expectSegmentationValid (segmentation, n, where);

                // What the session installed equals a segmentation of an unshared
                // copy of its analysis, which uses nothing kept from earlier work.
                const tv::AnalysisResult unshared = *analysis;
                // The session's segmentation and a fresh segmentation of the copied analysis are
                // compared through their describe text, so a mismatch prints both.
                EXPECT_EQ (segfix::describe (*tv::segmentAnalysis (unshared, session.settings(), &calibration)),
                           segfix::describe (*segmentation)) << where;
                // The test stops at the first fatal failure, including one raised inside a helper,
                // so later steps do not pile up reports from a broken state.
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}
