#include "tools/io/StagedFiles.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::io
{

namespace
{
bool move (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

void removeAll (const juce::File& f)
{
    if (f.isDirectory())
        f.deleteRecursively();
    else if (f.existsAsFile() || f.isSymbolicLink())
        f.deleteFile();
}

// Holds SIGINT, SIGTERM and SIGHUP back for a scope: they arrive when it ends.
struct HeldSignals
{
    HeldSignals()
    {
        sigset_t set;
        sigemptyset (&set);
        sigaddset (&set, SIGINT);
        sigaddset (&set, SIGTERM);
        sigaddset (&set, SIGHUP);
        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }
    ~HeldSignals()   { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }
    sigset_t previous;
};
} // namespace

bool isSpecialFile (const juce::File& f)
{
    const auto* path = f.getFullPathName().toRawUTF8();
    struct stat s {};
    if (::lstat (path, &s) != 0)
        return false;
    if (S_ISLNK (s.st_mode))
    {
        // A link into /proc leads to a process's open file, as /dev/stdout
        // leads to the program's own standard output, whatever that is now.
        char to[8] {};
        if (::readlink (path, to, sizeof (to) - 1) >= 6 && std::strncmp (to, "/proc/", 6) == 0)
            return true;
        // Any other link counts as what it leads to; a dangling one or a loop
        // as a link.
        if (::stat (path, &s) != 0)
            return false;
    }
    return ! (S_ISREG (s.st_mode) || S_ISDIR (s.st_mode) || S_ISLNK (s.st_mode));
}

StagedFiles::~StagedFiles()
{
    discard();
}

void StagedFiles::discard()
{
    if (! placed)
        for (const auto& e : entries)
            removeAll (e.temporary);
}

juce::File StagedFiles::stage (const juce::File& target, bool mayReplace)
{
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + "." + juce::String ((int) ::getpid()) + ".part");
    removeAll (temporary);
    entries.push_back ({ temporary, target, mayReplace });
    return temporary;
}

bool StagedFiles::placeAll (juce::String& error)
{
    const HeldSignals held;

    // Move the files being replaced aside first, so that they can come back.
    std::vector<juce::File> aside (entries.size());
    size_t movedAside = 0, placedCount = 0;
    bool ok = true;
    for (; ok && movedAside < entries.size(); ++movedAside)
    {
        const auto& target = entries[movedAside].target;
        if (isSpecialFile (target))
        {
            error = target.getFullPathName() + " is not a regular file; it was left alone";
            ok = false;
            break;
        }
        if (! target.exists())
            continue;
        if (! entries[movedAside].mayReplace)
        {
            error = target.getFullPathName() + " appeared meanwhile; it was left alone";
            ok = false;
            break;
        }
        // A folder where a file goes (or a file where a folder goes) is not a
        // previous result: replacing it would delete what the user keeps there.
        if (target.isDirectory() != entries[movedAside].temporary.isDirectory())
        {
            error = target.getFullPathName() + (target.isDirectory() ? " is a folder" : " is a file")
                    + "; it was left alone";
            ok = false;
            break;
        }
        aside[movedAside] = target.getSiblingFile ("." + target.getFileName() + "." + juce::String ((int) ::getpid()) + ".old");
        removeAll (aside[movedAside]);
        if (! move (target, aside[movedAside]))
        {
            error = "Cannot replace " + target.getFullPathName();
            aside[movedAside] = juce::File();
            ok = false;
            break;
        }
    }
    for (; ok && placedCount < entries.size(); ++placedCount)
        if (! move (entries[placedCount].temporary, entries[placedCount].target))
        {
            error = "Cannot move " + entries[placedCount].target.getFullPathName() + " into place";
            ok = false;
            break;
        }

    if (! ok)
    {
        for (size_t i = 0; i < placedCount; ++i)
            move (entries[i].target, entries[i].temporary);
        for (size_t i = 0; i < aside.size(); ++i)
            if (aside[i] != juce::File())
                move (aside[i], entries[i].target);
        return false;
    }

    for (const auto& a : aside)
        if (a != juce::File())
            removeAll (a);
    placed = true;
    return true;
}

} // namespace tv::io
