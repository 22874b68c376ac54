# Turns a list of files into one C++ source and header that hold their bytes,
# looked up by name like JUCE's binary data: the name of "howto_1.jpg" is
# "howto_1_jpg". Run as a script at build time:
#   cmake -DNAMESPACE=Ns -DOUT_DIR=dir -DFILES="a|b|c" -P EmbedFiles.cmake
# The output depends only on the files' bytes and names, so it is reproducible.

if(NOT NAMESPACE OR NOT OUT_DIR OR NOT FILES)
    message(FATAL_ERROR "EmbedFiles.cmake needs NAMESPACE, OUT_DIR and FILES")
endif()

string(REPLACE "|" ";" file_list "${FILES}")
file(MAKE_DIRECTORY "${OUT_DIR}")

set(decls "")
set(defs "")
set(names "")
set(lookup "")
set(count 0)

foreach(path IN LISTS file_list)
    get_filename_component(file_name "${path}" NAME)
    string(MAKE_C_IDENTIFIER "${file_name}" ident)
    file(SIZE "${path}" size)
    file(READ "${path}" hex HEX)
    # 32 bytes per line, each byte as 0xNN.
    string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

    string(APPEND decls "    extern const char* ${ident};\n    const int ${ident}Size = ${size};\n\n")
    # A trailing zero byte (not counted in the size) lets text be read as a C string.
    string(APPEND defs "static const unsigned char ${ident}_data[] = {\n${bytes}0x00 };\nconst char* ${ident} = reinterpret_cast<const char*> (${ident}_data);\n\n")
    string(APPEND names "    \"${ident}\",\n")
    string(APPEND lookup "    if (std::strcmp (name, \"${ident}\") == 0) { dataSizeInBytes = ${ident}Size; return ${ident}; }\n")
    math(EXPR count "${count} + 1")
endforeach()

set(header "// Generated at build time from the files in resources/. Do not edit.
#pragma once

namespace ${NAMESPACE}
{
${decls}    // Names of every resource held here, in the order they were embedded.
    const int namedResourceListSize = ${count};
    extern const char* namedResourceList[];

    // Bytes of the named resource and their count, or null (and 0) for a name
    // that is not held here.
    const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}
")

set(source "// Generated at build time from the files in resources/. Do not edit.
#include \"${NAMESPACE}.h\"

#include <cstring>

namespace ${NAMESPACE}
{
${defs}const char* namedResourceList[] = {
${names}};

const char* getNamedResource (const char* name, int& dataSizeInBytes)
{
    dataSizeInBytes = 0;
    if (name == nullptr)
        return nullptr;
${lookup}    return nullptr;
}
}
")

file(WRITE "${OUT_DIR}/${NAMESPACE}.h" "${header}")
file(WRITE "${OUT_DIR}/${NAMESPACE}.cpp" "${source}")
