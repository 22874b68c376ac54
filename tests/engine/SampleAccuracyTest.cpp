// Sample positions at every supported rate: the segments of a capture cover it
// exactly whatever windows the host delivers it in, down to captures shorter
// than a hop, and the stem gains come out the same however a render cuts its
// requests, with the three stems adding up to one.

#include "engine/Analysis.h"
#include "engine/GainEnvelope.h"
#include "tests/engine/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using tv::Label;

namespace
{
// Every frame-size band, the odd rates whose millisecond block is not a whole
// number of samples (11025, 22050, 88200, 176400), and the range's two ends.
const double everyRate[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                             88200.0, 96000.0, 176400.0, 192000.0 };

// The segments tile [0, numSamples) with non-empty ranges whose neighbours differ.
::testing::AssertionResult tiles (const tv::Segmentation& s)
{
    if (s.segments.empty() || s.segments.front().start != 0 || s.segments.back().end != s.numSamples)
        return ::testing::AssertionFailure() << "does not span [0, " << s.numSamples << ")";
    for (size_t k = 0; k < s.segments.size(); ++k)
    {
        const auto& g = s.segments[k];
        if (g.end <= g.start)
            return ::testing::AssertionFailure() << "segment " << k << " is empty";
        if (k > 0 && (g.start != s.segments[k - 1].end || g.label == s.segments[k - 1].label))
            return ::testing::AssertionFailure() << "segment " << k << " does not follow its neighbour";
    }
    return ::testing::AssertionSuccess();
}

std::string describe (const std::vector<tv::Segment>& segments)
{
    std::string text;
    for (const auto& g : segments)
        text += std::to_string ((int) g.label) + "[" + std::to_string (g.start) + "," + std::to_string (g.end) + ") ";
    return text;
}

// Gains of each stem from one request over [from, to), against the same range
// asked for in requests of random lengths (1 to 3000 samples), and the sum of
// the three stems.
void expectSlicesMatchAndSumToOne (const tv::GainEnvelope& envelope, int64_t from, int64_t to, std::mt19937& rng)
{
    const auto n = (size_t) (to - from);
    std::vector<float> whole[3];
    std::uniform_int_distribution<int> length (1, 3000);
    for (int k = 0; k < 3; ++k)
    {
        whole[k].assign (n, -1.0f);
        envelope.compute ((Label) k, from, (int) n, whole[k].data());

        std::vector<float> sliced (n, -1.0f);
        for (size_t done = 0; done < n;)
        {
            const auto count = std::min ((size_t) length (rng), n - done);
            envelope.compute ((Label) k, from + (int64_t) done, (int) count, sliced.data() + done);
            done += count;
        }
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ (sliced[i], whole[k][i]) << "stem " << k << " at " << from + (int64_t) i;
    }
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (whole[0][i] + whole[1][i] + whole[2][i], 1.0f) << "at " << from + (int64_t) i;
}
} // namespace

TEST (SampleAccuracy, SegmentsCoverTheCaptureAtEveryRateHoweverItArrives)
{
    for (const double rate : everyRate)
    {
        SCOPED_TRACE (rate);
        const auto take = tv::testing::makeTake (rate, 1.7, 2);

        // One window, odd windows, and announced lengths that are too short
        // or too long: the same segments each time.
        std::string first;
        const std::pair<std::vector<int>, int64_t> passes[] = {
            { { take.getNumSamples() }, -1 }, { { 3, 997, 1 }, 0 }, { { 4097 }, 10 }, { { 65536, 5 }, 3 * (int64_t) take.getNumSamples() } };
        for (const auto& [windows, announced] : passes)
        {
            tv::Session session;
            tv::testing::capturePass (session, take, rate, windows, announced);
            const auto seg = session.segmentation();
            ASSERT_NE (seg, nullptr);
            EXPECT_EQ (seg->numSamples, take.getNumSamples());
            EXPECT_TRUE (tiles (*seg));
            if (first.empty())
            {
                // The detector finds next to nothing at the two lowest rates.
                first = describe (seg->segments);
                if (rate >= 16000.0)
                {
                    EXPECT_GT (seg->segments.size(), 1u) << "the take should hold regions at this rate";
                }
            }
            EXPECT_EQ (describe (seg->segments), first) << "windows of " << windows[0];
        }
    }
}

TEST (SampleAccuracy, CapturesShorterThanAFrameAndRangesAtTheirEnds)
{
    std::mt19937 rng (9);
    for (const double rate : everyRate)
    {
        const int frame = tv::Analyzer::frameSizeForSampleRate (rate), hop = frame / 4;
        for (const int length : { 1, 2, hop - 1, hop, hop + 1, frame - 1, frame, frame + 1, 3 * frame + 7 })
        {
            SCOPED_TRACE (std::to_string (rate) + " Hz, " + std::to_string (length) + " samples");
            auto take = tv::testing::makeTake (rate, 0.5, 1);
            take.setSize (1, length, true);
            tv::Session session;
            tv::testing::capturePass (session, take, rate, 100);
            ASSERT_NE (session.segmentation(), nullptr);
            EXPECT_EQ (session.segmentation()->numSamples, length);
            EXPECT_TRUE (tiles (*session.segmentation()));

            // Taught ranges at sample 0, at the last sample and over everything.
            for (const auto& [start, end] : { std::pair<int64_t, int64_t> { 0, hop }, { length - hop, length }, { 0, length } })
                if (session.teach (Label::BREATH, start, end, false))
                {
                    const auto seg = session.segmentation();
                    EXPECT_TRUE (tiles (*seg));
                    expectSlicesMatchAndSumToOne (tv::GainEnvelope (seg), -3, length + 3, rng);
                }
        }
    }
}

TEST (SampleAccuracy, GainsAtEveryRateMatchHoweverTheRequestsAreCut)
{
    // Segments of every length from one sample up, at the far end of the
    // largest capture (400,000,000 samples), with the rate's own crossfades:
    // half-widths that are not whole numbers at 11025, 22050 and 88200 Hz.
    std::mt19937 rng (5);
    constexpr int64_t farStart = 399000000;
    for (const double rate : everyRate)
    {
        SCOPED_TRACE (rate);
        auto s = std::make_shared<tv::Segmentation>();
        s->sampleRate = rate;
        s->essFadeSamples = (float) (rate * (5.0 * 0.001));
        s->breathFadeSamples = (float) (rate * (15.0 * 0.001));
        s->segments.push_back ({ Label::VOICE, 0, farStart });

        std::uniform_int_distribution<int> longLength (1, 20000);
        for (int64_t pos = farStart; pos < farStart + 1000000;)
        {
            const Label previous = s->segments.back().label;
            const Label label = (Label) (((int) previous + 1 + (int) (rng() % 2)) % 3);
            const int64_t length = rng() % 3 == 0 ? 1 + (int64_t) (rng() % 4) : longLength (rng);
            s->segments.push_back ({ label, pos, pos + length });
            pos += length;
        }
        s->numSamples = s->segments.back().end;
        ASSERT_TRUE (tiles (*s));
        expectSlicesMatchAndSumToOne (tv::GainEnvelope (s), farStart - 5000, s->numSamples + 100, rng);
    }
}
