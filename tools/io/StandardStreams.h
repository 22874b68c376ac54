#pragma once

// The standard input, output and error of a program started with any of them
// closed ("<&-", ">&-", as some schedulers start programs). The next file the
// program opens would take the closed descriptor: JUCE's file streams read
// descriptor 0 as "not open" (every take read as empty, every file written
// as lost), and what the program prints would go into a file opened as 1 or 2.

namespace tv::io
{

// Opens /dev/null, for reading only, on each of descriptors 0, 1 and 2 that is
// closed. Reading it gives nothing and writing to it fails, as with the closed
// stream, so printing to a closed output still fails where it is checked. Call
// it first in main, before anything is opened.
void openClosedStandardStreams();

} // namespace tv::io
