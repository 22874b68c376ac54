#pragma once

#include <cmath>

namespace tv
{

// Ascending order of floats that stays a strict weak order when values are not
// numbers (they sort after every number), so sorting or selecting among values of
// a damaged analysis stays well defined.
inline bool lessNanLast (float a, float b) noexcept
{
    return a < b || (! std::isnan (a) && std::isnan (b));
}

} // namespace tv
