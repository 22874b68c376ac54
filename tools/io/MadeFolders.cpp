#include "tools/io/MadeFolders.h"

namespace tv::io
{

MadeFolders::~MadeFolders()
{
    removeEmpty();
}

bool MadeFolders::make (const juce::File& folder)
{
    std::vector<juce::File> missing;
    // A path whose parent is itself (a relative one) ends the walk too.
    for (auto f = folder; f != juce::File() && ! f.exists(); f = f.getParentDirectory())
    {
        missing.insert (missing.begin(), f);
        if (f.getParentDirectory() == f)
            break;
    }

    made.insert (made.end(), missing.begin(), missing.end());
    if (folder.createDirectory().wasOk() && folder.isDirectory())
        return true;
    removeEmpty();   // whatever part of the path was made
    return false;
}

void MadeFolders::removeEmpty()
{
    // rmdir: a folder that holds anything is not removed.
    for (auto f = made.rbegin(); f != made.rend(); ++f)
        if (f->isDirectory())
            f->deleteFile();
    made.clear();
}

} // namespace tv::io
