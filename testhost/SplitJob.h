#pragma once

// The main job: does with an audio file what a user of the plug-in does in the
// DAW, through the test host and the plug-in. It loads the plug-in through its
// registration entry, creates an effect instance, sets the parameters as typed
// values, captures the file with an analysis pass, renders the three stems with
// render passes (Output = Voice, Ess, Breath) into WAV files of the input's
// format, writes the label export, and checks that the stem files add up to the
// input. The stems and the export are put in place together only when all of
// them were written and the check passed; otherwise the previous ones stay.

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>
#include <ostream>

namespace tv::testhost
{

struct SplitOptions
{
    juce::File input;                        // none: the embedded demo take
    juce::File outputFolder;                 // none: talvero-out/<name> in the working folder
    // Host parameter values, within the ranges of engine/Parameters.h; none: the default.
    std::optional<float> essSensitivity;     // percent
    std::optional<float> breathSensitivity;  // percent
    std::optional<float> essExtendMs;
    std::optional<float> breathExtendMs;
    int windowSize = 32768;                  // samples per host window
    bool showProgress = true;
    bool showTimings = false;                // the time of each phase, after the summary
};

struct SplitReport
{
    bool ok = false;
    juce::String error;
    juce::StringArray warnings;    // the input holds less than its header claims, ...
    juce::File stems[3];           // VOICE, ESS, BREATH
    juce::File exportFolder;       // the label export
    int regions[3] = {};           // regions per class
    double seconds[3] = {};        // seconds per class
    double takeSeconds = 0.0;
    double wallSeconds = 0.0;      // the whole job
    double maxSumDeviation = 0.0;  // largest |VOICE + ESS + BREATH - input|, of full scale (or of the sample above it)
    bool stemsSumToInput = false;  // within sumTolerance
    std::vector<std::pair<juce::String, double>> phases;   // name, seconds
};

// Largest deviation of the stems' sum from the input that passes the check.
constexpr double sumTolerance = 1.0e-6;

// The error of a run stopped by SIGINT or SIGTERM.
extern const char* const interruptedText;

// Reads the arguments that follow "split". Returns an error text, empty when fine.
juce::String parseSplitArguments (const juce::StringArray& args, SplitOptions& options);

// Runs the job; progress goes to progressOut.
SplitReport runSplit (const SplitOptions& options, std::ostream& progressOut);

// The largest |VOICE + ESS + BREATH - take| of three stem files, of full scale,
// read from the files as they are (a NaN or infinite sum counts as infinite).
// An error text when a file cannot be read or is not in the take's format.
juce::String measureStemSum (const juce::File& take, const juce::File stems[3], double& deviation);

// "VOICE 12 regions 40.210 s  ·  ESS ...  ·  52.310 s in 0.410 s (127.6x real time)"
juce::String summaryLine (const SplitReport& report);

} // namespace tv::testhost
