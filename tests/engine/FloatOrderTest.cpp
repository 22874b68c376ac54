// Selecting the value of a rank, against std::nth_element on the same values:
// shapes that make a partition go wrong (duplicates, one value, sorted runs,
// pivots at the ends) at sizes around the point where the passes hand over to
// std::nth_element, and every rank of each.

#include "engine/FloatOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Shape
{
    const char* name;
    std::function<float (size_t i, size_t n, std::mt19937& rng)> value;
};

const Shape shapes[] = {
    { "random", [] (size_t, size_t, std::mt19937& r) { return std::uniform_real_distribution<float> (-120.0f, 0.0f) (r); } },
    { "three values", [] (size_t, size_t, std::mt19937& r) { return (float) (r() % 3) - 60.0f; } },
    { "all equal", [] (size_t, size_t, std::mt19937&) { return -42.5f; } },
    { "ascending", [] (size_t i, size_t, std::mt19937&) { return (float) i * 0.25f; } },
    { "descending", [] (size_t i, size_t n, std::mt19937&) { return (float) (n - i); } },
    { "one outlier", [] (size_t i, size_t, std::mt19937&) { return i == 0 ? -1.0e30f : 7.0f; } },
    { "organ pipe", [] (size_t i, size_t n, std::mt19937&) { return (float) std::min (i, n - 1 - i); } },
    { "infinities", [] (size_t i, size_t, std::mt19937& r) { return i % 7 == 0 ? -INFINITY : i % 5 == 0 ? INFINITY : (float) (r() % 100); } },
};

TEST (FloatOrder, ValueOfRankMatchesNthElementForEveryRank)
{
    std::mt19937 rng (12345);
    std::vector<float> scratch;
    for (const auto& shape : shapes)
        for (size_t n : { (size_t) 1, (size_t) 2, (size_t) 31, (size_t) 33, (size_t) 64, (size_t) 65, (size_t) 600, (size_t) 1001 })
        {
            std::vector<float> values (n);
            for (size_t i = 0; i < n; ++i)
                values[i] = shape.value (i, n, rng);

            std::vector<float> sorted = values;
            std::sort (sorted.begin(), sorted.end());
            for (size_t k = 0; k < n; ++k)
            {
                std::vector<float> work = values;
                ASSERT_EQ (tv::valueOfRank (work, scratch, k), sorted[k]) << shape.name << ", " << n << " values, rank " << k;
            }
        }
}
} // namespace
