#pragma once

// What the subcommands share once the audio is open: the analysis of the whole
// input, the detection options on the command line, the segments as CSV, and
// the rendering of a stem.

#include "tools/cli/AudioInput.h"
#include "tools/cli/Command.h"

#include "engine/Segmentation.h"

#include <memory>
#include <ostream>
#include <string>

namespace tv::cli
{

// Analyses the whole input the way a capture is analysed. Null with a message in
// error when reading fails or memory runs out.
std::shared_ptr<AnalysisResult> analyseInput (AudioInput& input, std::string& error);

// Reads one detection option at args[i] ("--ess-sens", "--breath-sens" in
// percent, "--ess-extend", "--breath-extend" in milliseconds, each within its
// range in engine/Parameters.h) into settings and moves i past its value.
// Returns false when args[i] is not one of them; sets error when it is one but
// its value is missing, not wholly a number, out of range or a fraction given
// for a percentage.
bool readDetectionOption (const Args& args, size_t& i, DetectionSettings& settings, std::string& error);

// The header "start_sec,end_sec,label", then one line per ESS and BREATH segment
// with the times in seconds to four decimal places, each ending in "\n".
// False when the stream fails.
bool writeSegmentCsv (const Segmentation& segmentation, std::ostream& out);

// Writes the stem of the input (every channel times the stem's gain envelope) to
// a 32-bit float WAV file at target, through a temporary file that replaces the
// target only when complete. False with a message in error on failure.
bool renderStem (AudioInput& input, const std::shared_ptr<const Segmentation>& segmentation, Label stem,
                 const juce::File& target, std::string& error);

} // namespace tv::cli
