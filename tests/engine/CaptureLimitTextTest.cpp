// The too-long text for takes of many channels at high rates, whose limit is
// under a minute: it names the seconds rather than "0 minutes".

#include "engine/Session.h"

#include <gtest/gtest.h>

TEST (CaptureLimitText, ManyChannelsAtHighRatesNameSeconds)
{
    struct Case { double rate; int channels; const char* limit; };
    const Case cases[] = {
        { 192000.0, 64, "32 seconds" },    // 6,250,000 samples a channel
        { 192000.0, 48, "43 seconds" },
        { 176400.0, 64, "35 seconds" },
        { 96000.0, 64, "1 minutes" },      // 65 seconds: still minutes
        { 48000.0, 64, "2 minutes" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tv::captureTooLongText (tv::captureLimit (c.rate, c.channels), c.rate),
                   juce::String ("Selection too long to capture: keep it under ") + c.limit + ".")
            << c.rate << " Hz, " << c.channels << " channels";
}
