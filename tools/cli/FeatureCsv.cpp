/*
 * Turns analysis frames into CSV text. The header and the rows both walk fields 0 to numFields-1,
 * so each column lines up with its name.
 */
#include "tools/cli/FeatureCsv.h"

#include <cstdio>

namespace tv::cli
{

std::string featureCsvHeader()
{
    std::string header;
    for (int i = 0; i < FrameFeatures::numFields; ++i)
    {
        if (i > 0)
            header += ',';
        header += FrameFeatures::fieldName (i);
    }
    return header;
}

void appendFeatureCsvRow (const FrameFeatures& frame, std::string& line)
{
    char number[32];
    for (int i = 0; i < FrameFeatures::numFields; ++i)
    {
        if (i > 0)
            line += ',';
        // snprintf follows the C locale, which nothing in this program changes.
        const int n = std::snprintf (number, sizeof (number), "%.9g", (double) frame.field (i));
        // A negative snprintf result appends nothing, instead of being passed on as a huge length.
        line.append (number, (size_t) std::max (n, 0));
    }
}

bool writeFeatureCsv (const AnalysisResult& analysis, std::ostream& out)
{
    out << featureCsvHeader() << '\n';
    std::string line;
    for (const auto& frame : analysis.frames)
    {
        line.clear();
        appendFeatureCsvRow (frame, line);
        line += '\n';
        // Each row is written whole, and writing stops at the first stream failure.
        out.write (line.data(), (std::streamsize) line.size());
        if (! out)
            return false;
    }
    out.flush();
    return (bool) out;
}

} // namespace tv::cli
