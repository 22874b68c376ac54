// Segmentations run at once on several threads (the session re-segments on the
// thread of each edit: a host thread and the message thread). Built under
// ThreadSanitizer as well.

#include "engine/Analysis.h"
#include "engine/Segmentation.h"
#include "tests/engine/SegmentationFixtures.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

TEST (ConcurrentSegmentation, ThreadsGetTheResultsOfOneThread)
{
    const auto take = tvtest::makeSyntheticTake (8.0, 21);
    const auto otherTake = tvtest::makeSyntheticTake (5.0, 22);
    const auto shared = std::make_shared<const tv::AnalysisResult> (take.analysis);
    const auto otherShared = std::make_shared<const tv::AnalysisResult> (otherTake.analysis);

    std::vector<tv::Calibration> calibrations (3);
    for (size_t i = 0; i < calibrations.size(); ++i)
        calibrations[i].examples = tvtest::examplesFromTake (take, 8 + 4 * (int) i, (uint32_t) i);

    // What one thread gets, from analyses that are not shared (nothing reused).
    std::vector<std::string> expected, otherExpected;
    for (const auto& c : calibrations)
    {
        expected.push_back (segfix::describe (*tv::segmentAnalysis (take.analysis, tv::DetectionSettings(), &c)));
        otherExpected.push_back (segfix::describe (*tv::segmentAnalysis (otherTake.analysis, tv::DetectionSettings(), &c)));
    }

    std::vector<std::string> failures[4];
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 12; ++i)
            {
                const size_t c = (size_t) (i + t) % calibrations.size();
                const bool other = (i + t) % 4 == 0;
                const auto s = tv::segmentAnalysis (other ? *otherShared : *shared, tv::DetectionSettings(), &calibrations[c]);
                if (segfix::describe (*s) != (other ? otherExpected : expected)[c])
                    failures[t].push_back ("thread " + std::to_string (t) + " run " + std::to_string (i));
            }
        });
    for (auto& t : threads)
        t.join();

    for (const auto& f : failures)
        EXPECT_TRUE (f.empty()) << f.front();
}

// The analyser finishes a long capture on worker threads (context features,
// high-frequency ratio, the detector's scores); under ThreadSanitizer this shows
// that they share nothing they write.
TEST (ConcurrentSegmentation, AnalyserWorkerThreadsShareNothingTheyWrite)
{
    constexpr double rate = 48000.0;
    const int total = (int) (rate * 70.0);   // every step split into two or more ranges
    std::vector<float> signal ((size_t) total);
    uint32_t noise = 1;
    for (int i = 0; i < total; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        const float hiss = ((float) (noise >> 8) / 16777216.0f - 0.5f) * ((i / 24000) % 3 == 0 ? 0.2f : 0.01f);
        signal[(size_t) i] = 0.3f * std::sin ((float) i * 0.0171f) * (float) ((i / 12000) % 2) + hiss;
    }

    tv::Analyzer analyzer;
    analyzer.prepare (rate, 1, total);
    const float* channels[] = { signal.data() };
    analyzer.push (channels, 1, total);
    const auto analysis = analyzer.finish();
    ASSERT_NE (analysis, nullptr);
    EXPECT_GT (analysis->hfRatio.size(), 2u * 32768u);
}
