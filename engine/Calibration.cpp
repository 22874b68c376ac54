#include "Calibration.h"

#include <algorithm>

namespace tv
{

int Calibration::count (Label label) const noexcept
{
    return (int) std::count_if (examples.begin(), examples.end(),
                                [label] (const Example& e) { return e.label == label; });
}

} // namespace tv
