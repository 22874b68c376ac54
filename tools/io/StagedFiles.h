#pragma once

// Files and folders that a run writes under temporary names beside their final
// places and moves into place together once all of them are complete and
// checked. Until then the previous files stay as they were; whatever was staged
// and not placed is removed when the object goes away (a failure, an error
// return, an interruption).

#include <juce_core/juce_core.h>

#include <vector>

namespace tv::io
{

// Whether f names something that is neither a regular file nor a folder (a
// device such as /dev/null, a named pipe, a socket), a symbolic link that
// leads to such a thing, or a link into /proc (/dev/stdout and /dev/stderr
// lead to the program's own standard streams, even when they are redirected
// to a file). An output is never moved into place over one: the rename would
// delete it, or the link that leads to it (as root the system's /dev/stdout).
// A link that leads nowhere is not one.
bool isSpecialFile (const juce::File& f);

class StagedFiles
{
public:
    StagedFiles() = default;
    ~StagedFiles();

    StagedFiles (const StagedFiles&) = delete;
    StagedFiles& operator= (const StagedFiles&) = delete;

    // A hidden temporary name beside target (".<name>.<pid>.part") for a file or
    // folder that will become target. Anything left under that name is removed.
    // A target that must not replace anything (a folder of its own) makes the
    // placing fail when something took its name meanwhile.
    juce::File stage (const juce::File& target, bool mayReplace = true);

    // Moves every staged temporary onto its target. A target that exists is
    // replaced when it is of the same kind (a file by a file, a folder by a
    // folder) and left alone otherwise, failing the placing, as is a special
    // file (isSpecialFile); when a move fails, the ones already made are
    // undone and the previous files are back. SIGINT, SIGTERM and SIGHUP wait
    // until it is done.
    bool placeAll (juce::String& error);

    // Removes every staged temporary that was not placed (the destructor does
    // this too).
    void discard();

private:
    struct Entry
    {
        juce::File temporary, target;
        bool mayReplace;
    };
    std::vector<Entry> entries;
    bool placed = false;
};

} // namespace tv::io
