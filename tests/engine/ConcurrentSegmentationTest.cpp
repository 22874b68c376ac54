// Segmentations run at once on several threads (the session re-segments on the
// thread of each edit: a host thread and the message thread). Built under
// ThreadSanitizer as well.

#include "engine/Segmentation.h"
#include "tests/engine/SegmentationFixtures.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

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
