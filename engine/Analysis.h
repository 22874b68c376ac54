#pragma once

// Frame-by-frame analysis of one capture.
//
// The session drives one Analyzer per capture from the host's analysis pass:
// prepare() when the pass begins, push() for every window the host delivers,
// finish() when it ends. Every complete frame is analysed as soon as its last
// sample arrives, so finish() only adds the zero-padded last frame, the
// capture-wide levels, the context features and the detector's scores.
//
// Frame i starts at capture sample i * hop and covers frameSize samples of the
// 60 Hz high-passed mono mix. Results do not depend on how the capture is cut
// into blocks: one sample at a time gives bit-identical results to one block.
//
// Nothing here throws except std::bad_alloc, which reaches the caller (the
// session turns it into a refused capture). An allocation failure inside
// prepare() or push() leaves the analyser empty, so a half-built analysis is
// never handed out. No lock: one thread drives the analyser.

#include "engine/Biquad.h"
#include "engine/FftEngine.h"
#include "engine/Types.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tv
{

class Analyzer
{
public:
    Analyzer();
    ~Analyzer();

    Analyzer (const Analyzer&) = delete;
    Analyzer& operator= (const Analyzer&) = delete;

    // 4096 above 100 kHz, 2048 above 50 kHz, else 1024.
    static int frameSizeForSampleRate (double sampleRate) noexcept;

    // The rates whose analysis means what its fields say. Below 8 kHz the
    // bands pile up on the Nyquist bin (below 5.6 kHz the 2500 Hz high-pass
    // is moved down under Nyquist too, and below 200 Hz all 24 mel bands are
    // that one bin); above 192 kHz a frame of 4096 samples is shorter than
    // a low voice's pitch period, so voiced speech reads as unvoiced. The
    // analyser still runs at any rate; programs that read takes from files
    // refuse those outside this range.
    static constexpr double lowestServedRate = 8000.0;
    static constexpr double highestServedRate = 192000.0;

    // Starts a new analysis, dropping whatever an earlier capture left. A rate
    // that is not finite or below 1 Hz is taken as 48000 Hz. expectedLength
    // (samples, 0 when unknown) only sizes the reservations.
    void prepare (double sampleRate, int numChannels, int64_t expectedLength);

    // Feeds one block. A null channel pointer is a silent channel that still
    // counts in the mix gain. Does nothing before prepare() or after finish().
    void push (const float* const* channelData, int numChannels, int numSamples);

    // Completes and hands out the analysis, leaving the analyser empty; an empty
    // pointer when there was no prepare() since the last finish().
    std::shared_ptr<AnalysisResult> finish();

    bool isPrepared() const noexcept   { return result != nullptr; }

    //==========================================================================
    // Per-rate tables, shared with the tools and tests that reason about bins
    // and frame windows.

    // Magnitude-spectrum bin of a frequency: lroundf(hz / binHz) with binHz =
    // (float) (sampleRate / frameSize), raised to 1 and limited to frameSize / 2.
    static int frequencyBin (double sampleRate, int frameSize, float hz) noexcept;

    // Pitch lags (samples, inclusive) searched by the periodicity and the
    // cepstral peak: 400 Hz down to 70 Hz, limited to half a frame.
    static std::pair<int, int> pitchLagRange (double sampleRate, int frameSize) noexcept;

    // A duration in frames for the context windows: lround(ms / msPerFrame),
    // at least 1, with msPerFrame = hop * 1000 / sampleRate.
    static int contextFrames (double ms, int hop, double sampleRate) noexcept;

    // Magnitudes of the first frameSize / 2 + 1 bins of the real signal in
    // data (2 * frameSize floats, the signal in the first half; the transform
    // is left in it) into magnitudes. The same values, to the bit, as JUCE's
    // performFrequencyOnlyForwardTransform (data, true) leaves in data: its
    // per-bin std::abs (std::complex<float>) calls the C library's hypotf,
    // which is (float) sqrt ((double) re * re + (double) im * im) for finite
    // parts (the analyser's spectra always are). Computed here in one
    // vectorised loop, which saves a tenth of the analyser's time.
    static void magnitudeSpectrum (const juce::dsp::FFT& fft, float* data, float* magnitudes) noexcept;

    // The same magnitudes from a transform already made: half + 1 bins of
    // interleaved real and imaginary parts.
    static void magnitudesOf (const float* transformed, int half, float* magnitudes) noexcept;

    // Non-finite samples, and samples beyond this magnitude (180 dB above full
    // scale: never audio), enter the analysis as 0.
    static constexpr float maxInputMagnitude = 1.0e9f;

    // The capture-wide steps of finish(), on a result whose frames hold their
    // own features (fields 0 to 39); public so that tools can recompute them.
    //   highFrequencyRatio: per block, high over full energy of blocks b-3 .. b+2
    //   (0 where that energy is below samplesPerBlock * 1e-12).
    //   computeCaptureLevels: voiceLevelDb and noiseFloorDb from the frame levels.
    //   computeContextFeatures: fields 40 to 45 of every frame.
    static std::vector<float> highFrequencyRatio (const std::vector<float>& blockEnergy,
                                                  const std::vector<float>& blockHighEnergy,
                                                  int samplesPerBlock);
    static void computeCaptureLevels (AnalysisResult& analysis);
    static void computeContextFeatures (AnalysisResult& analysis);

    using MelBand = std::vector<std::pair<int, float>>;   // (bin, weight), bins ascending
    static constexpr int numMelBands = FrameFeatures::numMel;

    // The mel filterbank of the last prepare(); empty before the first one.
    const std::vector<MelBand>& getMelBands() const noexcept   { return melBands; }

private:
    void processPendingFrames (bool flush);
    void analyseFrame (const float* samples, double sumSquares);
    FrameFeatures frameFeatures (const float* samples, double sumSquares);   // fields 0 to 39, presets after
    void computeContext()   { computeContextFeatures (*result); }

    // Fills the detector's fields (scores and embedding) of every frame; the
    // last step of finish(). A long capture is scored on several threads.
    void computeScores();

    void filterChunk (const float* const* channelData, int numChannels, int start, int count);
    void closeBlock();

    //==========================================================================
    std::unique_ptr<AnalysisResult> result;
    std::unique_ptr<FftEngine::RealForward> fft;
    std::vector<MelBand> melBands;

    // Designed by juce::dsp::IIR::Coefficients::makeHighPass and run as
    // juce::dsp::IIR::Filter runs them (see Biquad.h).
    Biquad lowCut;     // 60 Hz high-pass of the mono mix
    Biquad hfStage1;   // two sections of a fourth-order
    Biquad hfStage2;   // 2500 Hz Butterworth high-pass

    std::vector<float> blockEnergy;       // per 1 ms block: sum of squares after the low cut
    std::vector<float> blockHighEnergy;   // per 1 ms block: sum of squares above 2500 Hz
    double blockSum = 0.0, blockHighSum = 0.0;
    int blockFill = 0;

    std::vector<float> window;            // periodic Hann, N values
    std::vector<float> windowAutocorr;    // normalised circular autocorrelation; 0 from N/2 on
    std::vector<float> magnitude;         // N/2 + 1: the magnitude spectrum m_k

    // Sum of squares of every frame's N samples, in sample order, accumulated as
    // the filters produce them: the chain of N dependent additions then runs
    // alongside the filters' own, instead of on its own when the frame is
    // analysed. Frame j sums into open[j % 4] from sample j * hop on; once its
    // last sample is in, the sum moves to done[j % 16] until the frame is
    // analysed (at most 8 frames complete between two framing passes).
    struct FrameEnergy
    {
        static constexpr int framesOpen = 4;    // frameSize / hop
        static constexpr int ringSize = 16;
        double open[framesOpen] = {};           // oldest frame first; the newest is framesBegun - 1
        double done[ringSize] = {};
        int hopFill = 0;                        // samples since the newest frame began
        int64_t framesBegun = 1;                // frame 0 begins at sample 0

        // The sum so far of frame j, which has begun and is not complete.
        double openSum (int64_t j) const noexcept   { return open[j - framesBegun + framesOpen]; }
    };
    FrameEnergy frameEnergy;

    // The filters, the per-millisecond energies and the frame sums of one chunk
    // (see filterChunk); built for each vector unit, since it keeps all its
    // running state in registers only where there are enough of them.
    struct InputStage;
    static void runInputStage (InputStage& stage, const float* mono, float* pending, int count);

    std::vector<float> pendingSamples;    // low-cut samples from the oldest one still needed
    size_t readPos = 0;                   // where the next frame starts in pendingSamples
    int64_t totalSamples = 0;

    // Scratch and per-rate constants, set by prepare().
    std::vector<float> monoChunk;         // mono mix of the chunk being filtered
    std::vector<double> power;            // P_k of the frame being analysed, k = 0 .. N/2
    std::vector<double> logMagnitude;     // ln(m_k + 1e-9) over the cepstrum's bins
    float binHz = 46.875f;
    struct Bins
    {
        int f80 = 1, f100 = 1, f200 = 1, f500 = 1, f1000 = 1, f2000 = 1, f4000 = 1,
            f5000 = 1, f6000 = 1, f8000 = 1, f9000 = 1, f12000 = 1;
    } bins;
    int lagMin = 2, lagMax = 3;
    std::vector<float> lagDivisor;        // max(windowAutocorr, 0.05) over the pitch lags
    std::vector<float> lagRatio;          // the frame's corrected autocorrelation over them
    FrameFeatures silentFrame;            // the record of a frame of zeros
};

} // namespace tv
