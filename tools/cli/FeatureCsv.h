#pragma once

// The frame features as CSV: a header of the 112 field names, then one row of
// 112 values per frame, frame 0 first. Values are written with "%.9g", which
// reads back to the same float, and a "." decimal point whatever the locale.

#include "engine/Types.h"

#include <ostream>
#include <string>

namespace tv::cli
{

std::string featureCsvHeader();                                   // no line end
void appendFeatureCsvRow (const FrameFeatures& frame, std::string& line);   // no line end

// Header and rows, each ending in "\n". False when the stream fails.
bool writeFeatureCsv (const AnalysisResult& analysis, std::ostream& out);

} // namespace tv::cli
