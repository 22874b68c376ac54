#pragma once

// Small hand-made analyses for the segmentation tests: frames described by a
// pattern of letters, and the frame labels of a segmentation read back the same way.

#include "engine/Segmentation.h"

#include <cstdlib>
#include <string>

namespace segfix
{

// Sound of a frame by letter: 'E' a clear ess (ess score 0.99), 'B' a clear breath
// (breath score 0.99), '-' voice (both scores 0), '.' silence below the gate.
// 48 kHz, frame size 1024, hop 256; the capture ends where the last frame's
// stretch ends, so the frame labels map onto the segments one to one.
inline tv::AnalysisResult analysisFromPattern (const std::string& pattern)
{
    tv::AnalysisResult a;
    a.sampleRate = 48000.0;
    a.frameSize = 1024;
    a.hop = 256;
    a.noiseFloorDb = -70.0f;
    a.voiceLevelDb = -20.0f;
    a.numSamples = (int64_t) pattern.size() * a.hop + a.frameSize / 2 - a.hop / 2;
    a.frames.resize (pattern.size());

    for (size_t f = 0; f < pattern.size(); ++f)
    {
        auto& fr = a.frames[f];
        const char c = pattern[f];
        fr.energyDb = c == '.' ? -90.0f : -30.0f;
        fr.essScore = c == 'E' ? 0.99f : 0.0f;
        fr.breathScore = c == 'B' ? 0.99f : 0.0f;
    }
    return a;
}

// Settings that leave the frame labels to the step under test: no snapping, no
// refinement, no extends, and minimum lengths of one frame.
inline tv::DetectionSettings plainSettings()
{
    tv::DetectionSettings s;
    s.breathSnap = false;
    s.essRefine = false;
    s.essPadMs = 0.0f;
    s.breathPadMs = 0.0f;
    s.essMinMs = 1.0f;
    s.breathMinMs = 1.0f;
    return s;
}

inline char letterFor (tv::Label label)
{
    return label == tv::Label::ESS ? 'E' : (label == tv::Label::BREATH ? 'B' : '-');
}

// The segments as text, "E[0,640) -[640,1408)", for comparing two segmentations.
inline std::string describe (const tv::Segmentation& s)
{
    std::string out;
    for (const auto& seg : s.segments)
        out += std::string (1, letterFor (seg.label)) + "[" + std::to_string (seg.start) + "," + std::to_string (seg.end) + ") ";
    return out;
}

// The label of every frame of the analysis, read at the frame's centre.
inline std::string frameLabels (const tv::Segmentation& s, const tv::AnalysisResult& a)
{
    std::string out;
    for (size_t f = 0; f < a.frames.size(); ++f)
        out += letterFor (s.labelAt ((int64_t) f * a.hop + a.frameSize / 2));
    return out;
}

inline std::string segmentPattern (const tv::AnalysisResult& a, const tv::DetectionSettings& settings,
                                   const tv::Calibration* calibration = nullptr)
{
    return frameLabels (*tv::segmentAnalysis (a, settings, calibration), a);
}

// Sets or clears TV_BREATH_SNAP for the lifetime of the object.
class ScopedBreathSnapVariable
{
public:
    explicit ScopedBreathSnapVariable (const char* value)
    {
        if (const char* old = std::getenv ("TV_BREATH_SNAP"))
        {
            hadValue = true;
            previous = old;
        }
        if (value != nullptr)
            setenv ("TV_BREATH_SNAP", value, 1);
        else
            unsetenv ("TV_BREATH_SNAP");
    }

    ~ScopedBreathSnapVariable()
    {
        if (hadValue)
            setenv ("TV_BREATH_SNAP", previous.c_str(), 1);
        else
            unsetenv ("TV_BREATH_SNAP");
    }

private:
    bool hadValue = false;
    std::string previous;
};

} // namespace segfix
