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
    for (auto f = folder; f != juce::File() && ! f.exists(); f = f.getParentDirectory())
        missing.insert (missing.begin(), f);

    if (! folder.createDirectory().wasOk() || ! folder.isDirectory())
    {
        made.insert (made.end(), missing.begin(), missing.end());
        removeEmpty();
        return false;
    }
    made.insert (made.end(), missing.begin(), missing.end());
    return true;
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
