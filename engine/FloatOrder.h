#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace tv
{

// Ascending order of floats that stays a strict weak order when values are not
// numbers (they sort after every number), so sorting or selecting among values of
// a damaged analysis stays well defined.
inline bool lessNanLast (float a, float b) noexcept
{
    return a < b || (! std::isnan (a) && std::isnan (b));
}

// Copies the n values at from to to: those for which toFront holds to the
// front, in order, the others to the back; returns how many went to the front.
// Both places are written for every value, so no branch depends on it.
template <typename Predicate>
size_t splitValues (const float* from, size_t n, float* to, Predicate toFront)
{
    size_t front = 0, back = n;
    for (size_t i = 0; i < n; ++i)
    {
        const float x = from[i];
        const bool isFront = toFront (x);
        to[front] = x;
        to[back - 1] = x;
        front += isFront ? 1 : 0;
        back -= isFront ? 0 : 1;
    }
    return front;
}

// The value of rank k (from 0, below values.size()) in ascending order of
// values that hold no NaN: what std::nth_element would place at k (a zero may
// come out with the other sign). values and scratch are reordered. Each pass
// splits the values around a pivot without a branch that depends on them, where
// std::nth_element mispredicts about every other comparison.
inline float valueOfRank (std::vector<float>& values, std::vector<float>& scratch, size_t k)
{
    scratch.resize (values.size());
    float* from = values.data();
    float* to = scratch.data();
    size_t n = values.size();

    for (int pass = 0; n > 32 && pass < 64; ++pass)
    {
        const float a = from[0], b = from[n / 2], c = from[n - 1];
        const float pivot = std::max (std::min (a, b), std::min (std::max (a, b), c));   // median of three

        const size_t below = splitValues (from, n, to, [pivot] (float x) { return x < pivot; });
        if (k < below)
        {
            std::swap (from, to);
            n = below;
            continue;
        }

        // Of the others, those equal to the pivot go to the front.
        const size_t count = n - below;
        const size_t equal = splitValues (to + below, count, from, [pivot] (float x) { return ! (pivot < x); });
        if (k < below + equal)
            return pivot;
        k -= below + equal;
        std::memmove (from, from + equal, (count - equal) * sizeof (float));
        n = count - equal;
    }

    std::nth_element (from, from + k, from + n);
    return from[k];
}

} // namespace tv
