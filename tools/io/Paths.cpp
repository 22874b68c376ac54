#include "tools/io/Paths.h"

namespace tv::io
{

juce::File childNamed (const juce::File& folder, const juce::String& name)
{
    // After "./" nothing of the name is read as the start of another path.
    return folder.getChildFile ("./" + name);
}

juce::File argumentPath (const juce::String& argument)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    const auto named = here.getChildFile (argument);
    // A "~" name that leads to no home folder comes back as it was typed.
    return named.getFullPathName().startsWithChar ('/') ? named : childNamed (here, argument);
}

} // namespace tv::io
