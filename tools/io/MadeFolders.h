#pragma once

// The folders a run makes for its output: the output folder and whichever of
// its parents were missing. When the object goes away, each of them that is
// empty is removed again, deepest first, so a failed or interrupted run leaves
// no folder of its own behind; a folder that holds anything (the run's
// results, or what someone else put there meanwhile) stays.

#include <juce_core/juce_core.h>

#include <vector>

namespace tv::io
{

class MadeFolders
{
public:
    MadeFolders() = default;
    ~MadeFolders();

    MadeFolders (const MadeFolders&) = delete;
    MadeFolders& operator= (const MadeFolders&) = delete;

    // Makes folder with its missing parents and remembers the ones it made.
    // False when the folder cannot be made (what was made goes again).
    bool make (const juce::File& folder);

private:
    void removeEmpty();

    std::vector<juce::File> made;   // outermost first
};

} // namespace tv::io
