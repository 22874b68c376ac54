#include "tools/io/Paths.h"

#include <cstdio>
#include <limits>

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

std::string nameValueProblem (const std::string& option, const std::string& needs, const std::string& value)
{
    if (value.empty())
        return option + " needs " + needs + ", not an empty name";
    if (value.size() > 1 && value[0] == '-')
        return option + " needs " + needs + ", not the option \"" + value + "\" (a name that begins with - is written ./"
             + value + ")";
    return {};
}

const char* const emptyInputNameText = "the name of the input file is empty";

const char* firstArgumentNotUtf8 (int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        if (! juce::CharPointer_UTF8::isValidString (argv[i], std::numeric_limits<int>::max()))
            return argv[i];
    return nullptr;
}

std::string notUtf8Text (const char* argument)
{
    std::string shown;
    for (const auto* p = reinterpret_cast<const unsigned char*> (argument); *p != 0; ++p)
    {
        // Printable ASCII as it is; every other byte as its code.
        if (*p >= 0x20 && *p < 0x7f)
        {
            shown += (char) *p;
            continue;
        }
        char code[8];
        std::snprintf (code, sizeof (code), "\\x%02x", *p);
        shown += code;
    }
    return "the name \"" + shown + "\" is not UTF-8 text, which names are read as: rename it in UTF-8 and try again";
}

} // namespace tv::io
