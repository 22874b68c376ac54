#pragma once

// Writes a session's current capture and labels to files, for a caller that
// wants a labelled capture on disk. Reads the session through its accessors and
// changes nothing in it. Every CSV file starts with "start_sec,end_sec,label" and
// has CR LF line ends.

#include "Session.h"

#include <juce_core/juce_core.h>

namespace tv::LabelExport
{

// Fills an export folder: capture.wav (24-bit, written once per folder),
// labels.csv (the pins), detected.csv (ESS and BREATH regions) and meta.json.
// When exportFolder is empty a new folder "<yyyymmdd-hhmmss>_capture" is made
// under baseFolder (never an existing one) and stored in exportFolder; otherwise
// exportFolder is used and baseFolder ignored. Returns false when the session has
// no capture or any file could not be written; a folder that this call made is
// then removed again and exportFolder emptied.
bool update (const Session& session, const juce::File& baseFolder, juce::File& exportFolder);

// Where a new export folder goes under baseFolder: "<yyyymmdd-hhmmss>_capture",
// never an existing folder (two exports within one second, or one left from
// before, keep theirs). Nothing is created.
juce::File newFolder (const juce::File& baseFolder);

// Writes the ESS and BREATH regions to folder/split_request.csv and returns that
// file, or an empty juce::File when nothing was written.
juce::File writeSplitRequest (const Session& session, const juce::File& folder);

} // namespace tv::LabelExport
