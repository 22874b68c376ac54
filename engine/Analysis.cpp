#include "engine/Analysis.h"
#include "engine/Detector.h"
#include "engine/FftEngine.h"
#include "engine/LargePages.h"
#include "engine/WideVectors.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

#if defined(__linux__)
 #include <sched.h>
#endif

namespace tv
{

namespace
{
constexpr float kLevelFloor = 1.0e-12f;   // levels are 10 log10(power + 1e-12)
constexpr double kMelLowest = 150.48910240709708;   // mel value of 100 Hz

// Samples filtered between two framing passes: small enough that pendingSamples
// stays within its reservation, whatever the size of the block pushed.
int chunkSamples (int frameSize) noexcept   { return 2 * frameSize; }

float levelDb (double power) noexcept
{
    return 10.0f * std::log10 ((float) power + kLevelFloor);
}

double melOf (double hz)    { return 2595.0 * std::log10 (1.0 + hz / 700.0); }
double hzOfMel (double m)   { return 700.0 * (std::pow (10.0, m / 2595.0) - 1.0); }

// Element of rank floor((n - 1) p) in ascending order (values reordered).
float quantile (std::vector<float>& values, double p)
{
    const size_t n = values.size();
    const auto rank = (size_t) std::min ((double) (n - 1), (double) (n - 1) * p);
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) rank, values.end());
    return values[rank];
}

// A reservation that never asks for more than the vector can hold: an absurd
// expected length then fails as an allocation (std::bad_alloc), not as
// std::length_error.
template <typename T>
void reserveFor (std::vector<T>& v, int64_t expectedLength, int divisor)
{
    if (expectedLength <= 0)
        return;

    const auto wanted = (uint64_t) (expectedLength / divisor) + 8u;
    v.reserve ((size_t) std::min<uint64_t> (wanted, (uint64_t) v.max_size()));
    adviseLargePages (v.data(), v.capacity() * sizeof (T));
   #if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    {
        // Maps the whole reservation in one call rather than one page fault at a
        // time while the analysis fills it; where the system cannot, the faults
        // simply happen later as before.
        const auto page = (uintptr_t) 4096;
        const auto begin = ((uintptr_t) v.data() + page - 1) / page * page;
        const auto end = ((uintptr_t) v.data() + v.capacity() * sizeof (T)) / page * page;
        if (end > begin)
            madvise ((void*) begin, end - begin, MADV_POPULATE_WRITE);
    }
   #endif
}

// Processors this process may run on: the affinity mask where there is one (a
// process pinned to one core gets one), else what the system reports.
int usableProcessors() noexcept
{
   #if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
   #endif
    return (int) std::max (1u, std::thread::hardware_concurrency());
}

// Runs work (begin, end) over the ranges of [0, count) on the calling thread and
// on worker threads, at least minPerThread items each, and returns when all are
// done. Each item is handled exactly as on one thread, so results do not depend
// on how many threads there were. Without threads to be had, the calling thread
// does the rest.
template <typename Work>
void forRanges (size_t count, size_t minPerThread, const Work& work)
{
    const auto parts = std::min<size_t> ((size_t) usableProcessors(), count / std::max<size_t> (minPerThread, 1));
    if (parts < 2)
    {
        work ((size_t) 0, count);
        return;
    }

    const auto rangeStart = [&] (size_t part) { return count * part / parts; };
    std::vector<std::thread> threads;
    size_t handedOut = 0;   // ranges 1 .. handedOut run on threads
    try
    {
        threads.reserve (parts - 1);
        for (size_t part = 1; part < parts; ++part)
        {
            threads.emplace_back ([&work, from = rangeStart (part), to = rangeStart (part + 1)] { work (from, to); });
            handedOut = part;
        }
    }
    catch (const std::exception&)
    {
        // No more threads (or no room to keep them): the rest is done here.
    }
    work ((size_t) 0, rangeStart (1));
    work (rangeStart (handedOut + 1), count);
    for (auto& t : threads)
        t.join();
}

// Corner of a high-pass stage, kept below Nyquist so that low sample rates still
// give a stable filter (JUCE's design breaks down at and above Nyquist).
juce::dsp::IIR::Coefficients<float>::Ptr highPass (double sampleRate, float hz, float q)
{
    const float corner = std::min (hz, (float) (0.45 * sampleRate));
    return juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, corner, q);
}
} // namespace

Analyzer::Analyzer() = default;
Analyzer::~Analyzer() = default;

int Analyzer::frameSizeForSampleRate (double sampleRate) noexcept
{
    if (sampleRate > 100000.0)
        return 4096;
    if (sampleRate > 50000.0)
        return 2048;
    return 1024;
}

int Analyzer::frequencyBin (double sampleRate, int frameSize, float hz) noexcept
{
    const auto binWidth = (float) (sampleRate / frameSize);
    const long k = std::lroundf (hz / binWidth);
    if (k <= 0)
        return 1;
    return (int) std::min<long> (k, frameSize / 2);
}

std::pair<int, int> Analyzer::pitchLagRange (double sampleRate, int frameSize) noexcept
{
    // Truncated periods in samples, compared in double so that no rate can
    // overflow the conversion to int.
    const double t400 = std::trunc (sampleRate / 400.0);
    const double t70 = std::trunc (sampleRate / 70.0);
    const int lo = t400 >= 2.0 ? (int) std::min (t400, (double) (frameSize / 2 - 1)) : 2;
    const int hi = lo >= t70 ? lo + 1 : (int) std::min (t70, (double) (frameSize / 2 - 1));
    return { lo, hi };
}

int Analyzer::contextFrames (double ms, int hop, double sampleRate) noexcept
{
    const double msPerFrame = hop * 1000.0 / sampleRate;
    const long w = std::lround (ms / msPerFrame);
    return w < 2 ? 1 : (int) w;
}

//==============================================================================
void Analyzer::prepare (double sampleRate, int numChannels, int64_t expectedLength)
{
    // Until everything below is in place the analyser is empty, so an allocation
    // failure half-way leaves nothing that push() or finish() could use.
    result.reset();

    if (! std::isfinite (sampleRate) || sampleRate < 1.0)
        sampleRate = 48000.0;

    auto r = std::make_unique<AnalysisResult>();
    r->sampleRate = sampleRate;
    r->channels = numChannels < 2 ? 1 : numChannels;
    const int n = frameSizeForSampleRate (sampleRate);
    r->frameSize = n;
    r->hop = n / 4;
    reserveFor (r->frames, expectedLength, r->hop);
    r->samplesPerBlock = (int) std::clamp (std::round (sampleRate / 1000.0), 1.0, (double) std::numeric_limits<int>::max());

    FftEngine::keepLoaded();
    fft = std::make_unique<FftEngine::RealForward> ((int) std::log2 ((double) n));

    window.assign ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos ((float) i * 6.2831855f / (float) n);

    magnitude.assign ((size_t) (n / 2 + 1), 0.0f);
    windowAutocorr.assign ((size_t) n, 0.0f);

    double energy = 0.0;
    for (float w : window)
        energy += (double) w * (double) w;
    for (int lag = 0; lag < n / 2; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += (double) window[(size_t) ((i + lag) % n)] * (double) window[(size_t) i];
        windowAutocorr[(size_t) lag] = (float) (sum / energy);
    }

    // Triangular mel filterbank from 100 Hz to min(Nyquist, 12 kHz).
    {
        const double binWidth = sampleRate / n;
        const double span = melOf (std::min (sampleRate / 2.0, 12000.0)) - kMelLowest;
        double edge[numMelBands + 2];
        for (int k = 0; k < numMelBands + 2; ++k)
            edge[k] = hzOfMel (kMelLowest + k * span / 25.0);

        melBands.assign ((size_t) numMelBands, {});
        for (int b = 0; b < numMelBands; ++b)
        {
            auto& band = melBands[(size_t) b];
            for (int k = 1; k <= n / 2; ++k)
            {
                const double fk = k * binWidth;
                double w = 0.0;
                if (edge[b] < fk && fk < edge[b + 1])
                    w = (fk - edge[b]) / (edge[b + 1] - edge[b]);
                else if (edge[b + 1] <= fk && fk < edge[b + 2])
                    w = (edge[b + 2] - fk) / (edge[b + 2] - edge[b + 1]);
                if (w > 0.0)
                    band.emplace_back (k, (float) w);
            }
            if (band.empty())
            {
                const long j = std::lround (edge[b + 1] / binWidth);
                band.emplace_back ((int) std::clamp<long> (j, 1, n / 2), 1.0f);
            }
        }
    }

    lowCut.setCoefficients (*highPass (sampleRate, 60.0f, 0.707f));
    hfStage1.setCoefficients (*highPass (sampleRate, 2500.0f, 0.5412f));
    hfStage2.setCoefficients (*highPass (sampleRate, 2500.0f, 1.3066f));

    blockEnergy.clear();
    blockHighEnergy.clear();
    reserveFor (blockEnergy, expectedLength, r->samplesPerBlock);
    reserveFor (blockHighEnergy, expectedLength, r->samplesPerBlock);
    blockSum = blockHighSum = 0.0;
    blockFill = 0;

    pendingSamples.clear();
    pendingSamples.reserve ((size_t) (8 * n));
    readPos = 0;
    totalSamples = 0;
    frameEnergy = {};

    monoChunk.assign ((size_t) chunkSamples (n), 0.0f);
    power.assign ((size_t) (n / 2 + 1), 0.0);

    binHz = (float) (sampleRate / n);
    auto bin = [&] (float hz) { return frequencyBin (sampleRate, n, hz); };
    bins = { bin (80), bin (100), bin (200), bin (500), bin (1000), bin (2000), bin (4000),
             bin (5000), bin (6000), bin (8000), bin (9000), bin (12000) };
    logMagnitude.assign ((size_t) std::max (bins.f5000 - bins.f100 + 1, 0), 0.0);
    std::tie (lagMin, lagMax) = pitchLagRange (sampleRate, n);
    lagDivisor.resize ((size_t) (lagMax - lagMin + 1));
    lagRatio.assign (lagDivisor.size(), 0.0f);
    for (int lag = lagMin; lag <= lagMax; ++lag)
        lagDivisor[(size_t) (lag - lagMin)] = std::max (windowAutocorr[(size_t) lag], 0.05f);

    result = std::move (r);

    // The scratch mix buffer holds zeros just now; nothing here allocates, so
    // the analyser cannot be left prepared with the record of another rate.
    const juce::ScopedNoDenormals noDenormals;   // as for every other frame
    silentFrame = frameFeatures (monoChunk.data(), 0.0);
}

//==============================================================================
void Analyzer::push (const float* const* channelData, int numChannels, int numSamples)
{
    if (numChannels <= 0 || numSamples <= 0 || result == nullptr || channelData == nullptr)
        return;

    // Digital silence drives the filters' state into denormals, which are many
    // times slower; flushing them to zero changes nothing for real audio.
    const juce::ScopedNoDenormals noDenormals;

    try
    {
        const int chunk = chunkSamples (result->frameSize);
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int count = std::min (chunk, numSamples - start);
            filterChunk (channelData, numChannels, start, count);
            totalSamples += count;
            processPendingFrames (false);
        }
    }
    catch (...)
    {
        result.reset();   // never hand out a half-analysed capture
        throw;
    }
}

struct Analyzer::InputStage
{
    Biquad& lowCut;
    Biquad& hfStage1;
    Biquad& hfStage2;
    double& blockSum;
    double& blockHighSum;
    int& blockFill;
    const int samplesPerBlock;
    std::vector<float>& blockEnergy;
    std::vector<float>& blockHighEnergy;
    FrameEnergy& energy;
    const int hop;
};

void Analyzer::filterChunk (const float* const* channelData, int numChannels, int start, int count)
{
    // Mono mix: channels summed in ascending order, then scaled; a null channel
    // adds nothing but still counts in the gain.
    const float gain = 1.0f / (float) numChannels;
    float* mono = monoChunk.data();
    std::fill (mono, mono + count, 0.0f);
    for (int c = 0; c < numChannels; ++c)
        if (const float* src = channelData[c])
            for (int i = 0; i < count; ++i)
                mono[i] += src[start + i];
    for (int i = 0; i < count; ++i)
        mono[i] *= gain;

    const size_t first = pendingSamples.size();
    pendingSamples.resize (first + (size_t) count);

    InputStage stage { lowCut, hfStage1, hfStage2, blockSum, blockHighSum, blockFill, result->samplesPerBlock,
                       blockEnergy, blockHighEnergy, frameEnergy, result->hop };
    runInputStage (stage, mono, pendingSamples.data() + first, count);
}


// One pass per sample: the three filters, the per-millisecond energies and the
// open frames' sums of squares, each value with the same operations in the same
// order as in separate passes. The filters and sums work on local copies,
// written back once per chunk, so that their state stays in registers instead
// of going through memory on every sample.
TV_WIDE_VECTOR_CLONES
void Analyzer::runInputStage (InputStage& stage, const float* mono, float* pending, int count)
{
    Biquad low = stage.lowCut, high1 = stage.hfStage1, high2 = stage.hfStage2;
    const int samplesPerBlock = stage.samplesPerBlock, hop = stage.hop;
    double sum = stage.blockSum, highSum = stage.blockHighSum;
    int fill = stage.blockFill;

    FrameEnergy& energy = stage.energy;
    static_assert (FrameEnergy::framesOpen == 4, "a frame spans four hops");
    double open0 = energy.open[0], open1 = energy.open[1], open2 = energy.open[2], open3 = energy.open[3];
    int hopFill = energy.hopFill;

    for (int i = 0; i < count; ++i)
    {
        // A NaN or Inf (or an absurd value) would poison the filters' state
        // for the rest of the capture: it enters as silence instead.
        float m = mono[i];
        if (! (std::abs (m) <= maxInputMagnitude))
            m = 0.0f;

        const float x = low.processSample (m);
        pending[i] = x;
        const float h = high2.processSample (high1.processSample (x));

        const double square = (double) x * (double) x;
        sum += square;
        highSum += (double) h * (double) h;
        open0 += square;
        open1 += square;
        open2 += square;
        open3 += square;

        // A block can span several chunks and pushes.
        if (++fill >= samplesPerBlock)
        {
            stage.blockEnergy.push_back ((float) sum);
            stage.blockHighEnergy.push_back ((float) highSum);
            sum = highSum = 0.0;
            fill = 0;
        }

        // Every hop the oldest open frame is complete (from the fourth hop on)
        // and a new one begins.
        if (++hopFill == hop)
        {
            hopFill = 0;
            const int64_t completed = energy.framesBegun++ - FrameEnergy::framesOpen;
            if (completed >= 0)
                energy.done[completed % FrameEnergy::ringSize] = open0;
            open0 = open1;
            open1 = open2;
            open2 = open3;
            open3 = 0.0;
        }
    }

    stage.lowCut = low;
    stage.hfStage1 = high1;
    stage.hfStage2 = high2;
    stage.blockSum = sum;
    stage.blockHighSum = highSum;
    stage.blockFill = fill;
    energy.open[0] = open0;
    energy.open[1] = open1;
    energy.open[2] = open2;
    energy.open[3] = open3;
    energy.hopFill = hopFill;
}

void Analyzer::closeBlock()
{
    blockEnergy.push_back ((float) blockSum);
    blockHighEnergy.push_back ((float) blockHighSum);
    blockSum = blockHighSum = 0.0;
    blockFill = 0;
}

void Analyzer::processPendingFrames (bool flush)
{
    const auto n = (size_t) result->frameSize;
    const auto hop = (size_t) result->hop;

    // Frame j is the record frames[j] will hold; its sum of squares is ready
    // once its samples are (see FrameEnergy).
    auto frameIndex = [this] { return (int64_t) result->frames.size(); };

    while (pendingSamples.size() - readPos >= n)
    {
        analyseFrame (pendingSamples.data() + readPos, frameEnergy.done[frameIndex() % FrameEnergy::ringSize]);
        readPos += hop;
    }

    if (flush && readPos < pendingSamples.size())
    {
        // The zeros that pad the last frame add nothing to its open sum.
        std::vector<float> padded (n, 0.0f);
        std::copy (pendingSamples.begin() + (std::ptrdiff_t) readPos, pendingSamples.end(), padded.begin());
        analyseFrame (padded.data(), frameEnergy.openSum (frameIndex()));
        readPos = pendingSamples.size();
    }

    if (readPos > 4 * n)
    {
        pendingSamples.erase (pendingSamples.begin(), pendingSamples.begin() + (std::ptrdiff_t) readPos);
        readPos = 0;
    }
}

//==============================================================================
void Analyzer::magnitudeSpectrum (const juce::dsp::FFT& transform, float* data, float* magnitudes) noexcept
{
    transform.performRealOnlyForwardTransform (data, true);
    magnitudesOf (data, transform.getSize() / 2, magnitudes);
}

TV_WIDE_VECTOR_CLONES
void Analyzer::magnitudesOf (const float* transformed, int half, float* magnitudes) noexcept
{
    const float* __restrict bins = transformed;
    float* __restrict out = magnitudes;
    for (int k = 0; k <= half; ++k)
    {
        const auto re = (double) bins[2 * k], im = (double) bins[2 * k + 1];
        out[k] = (float) std::sqrt (re * re + im * im);
    }
}

void Analyzer::analyseFrame (const float* samples, double sumSquares)
{
    // A frame of digital silence always gives the same record, computed once
    // by prepare() through the same code: copying it keeps silence cheap. Every
    // square of a nonzero float is above 0 in double precision, so the sum is 0
    // exactly when every sample is zero.
    if (sumSquares == 0.0)
        result->frames.push_back (silentFrame);
    else
        result->frames.push_back (frameFeatures (samples, sumSquares));
}

// sumSquares: the frame's samples squared and summed in sample order, in double
// precision (see FrameEnergy).
TV_WIDE_VECTOR_CLONES
FrameFeatures Analyzer::frameFeatures (const float* samples, double sumSquares)
{
    const int n = result->frameSize;
    const int half = n / 2;

    // Magnitude spectrum of the windowed frame.
    // The three transforms take turns with the transform's one input array,
    // each filling all N values of it.
    float* spectrum = fft->input();
    for (int i = 0; i < n; ++i)
        spectrum[i] = samples[i] * window[(size_t) i];
    const float* m = magnitude.data();
    magnitudesOf (fft->perform(), half, magnitude.data());

    // The power spectrum, over the bins that the sums below read.
    double* p = power.data();
    for (int k = 0; k <= bins.f12000; ++k)
        p[k] = (double) m[k] * (double) m[k];

    // Sums over bin ranges, each accumulated in ascending bin order. The
    // low, middle and high ranges are unions of neighbouring bands, so one pass
    // over the bands fills both.
    FrameFeatures f;
    const int bandEdges[FrameFeatures::numBands + 1] = { bins.f80, bins.f500, bins.f1000, bins.f2000,
                                                         bins.f4000, bins.f6000, bins.f9000, bins.f12000 };
    constexpr int rangeOfBand[FrameFeatures::numBands] = { 0, 0, 1, 1, 2, 2, 2 };   // low, mid, high
    double rangeSum[3] = {};
    for (int b = 0; b < FrameFeatures::numBands; ++b)
    {
        double band = 0.0, range = rangeSum[rangeOfBand[b]];
        for (int k = bandEdges[b]; k < bandEdges[b + 1]; ++k)
        {
            band += p[k];
            range += p[k];
        }
        rangeSum[rangeOfBand[b]] = range;
        f.bandDb[b] = levelDb (band);
    }
    const double lowSum = rangeSum[0];
    const double midSum = rangeSum[1];
    const double highSum = rangeSum[2] + p[bins.f12000];   // the high range includes its top bin

    double centroidNum = 0.0, centroidDen = 0.0;
    for (int k = bins.f100; k <= bins.f12000; ++k)
    {
        centroidNum += (double) k * (double) binHz * p[k];
        centroidDen += p[k];
    }

    double logSum = 0.0, flatPowerSum = 0.0;
    for (int k = bins.f200; k <= bins.f8000; ++k)
    {
        logSum += std::log (p[k] + 1.0e-12);
        flatPowerSum += p[k];
    }

    // Levels, centroid and flatness from those sums.
    f.energyDb = levelDb (sumSquares / n);
    f.lowDb = levelDb (lowSum);
    f.midDb = levelDb (midSum);
    f.highDb = levelDb (highSum);
    f.hfRatioDb = f.highDb - levelDb (lowSum + midSum);
    f.centroidHz = centroidDen > 0.0 ? (float) (centroidNum / centroidDen) : 0.0f;

    {
        const double count = std::max (bins.f8000 - bins.f200, 0) + 1;
        const double flat = std::exp (logSum / count) / (flatPowerSum / count + 1.0e-12);
        f.flatness = flat > 0.0 ? (float) std::min (flat, 1.0) : 0.0f;
    }

    // Periodicity: circular autocorrelation as the transform of the power
    // spectrum, corrected by the window's own autocorrelation. The corrected
    // values are kept; the search for the largest runs below, in one loop with
    // the cepstrum's search over the same lags, so that the two chains of
    // comparisons wait side by side.
    const int lagCount = lagMax - lagMin + 1;
    float* corrected = lagRatio.data();
    float r0 = 0.0f;
    {
        float* ac = fft->input();
        for (int j = 0; j <= half; ++j)
            ac[j] = m[j] * m[j];
        for (int j = half + 1; j < n; ++j)
            ac[j] = m[n - j] * m[n - j];
        // Only lags below N/2 are read, so the negative frequencies (which the
        // transform would mirror into the upper half) are not needed.
        const float* r = fft->perform();

        const float* atLag = r + 2 * lagMin;
        const float* divisor = lagDivisor.data();
        for (int i = 0; i < lagCount; ++i)
            corrected[i] = atLag[2 * i] / divisor[i];
        r0 = r[0];
    }

    // Cepstral peak over the pitch lags, as a z-score against the other lags.
    {
        float* cep = fft->input();
        std::fill (cep, cep + n, 0.0f);

        // The mean is taken relative to the first value, so that a flat log
        // spectrum (a frame of zeros) centres to exact zeros.
        const int from = bins.f100, to = bins.f5000;
        double mean = 0.0;
        if (to >= from)
        {
            for (int k = from; k <= to; ++k)
                logMagnitude[(size_t) (k - from)] = std::log ((double) m[k] + 1.0e-9);
            const double origin = logMagnitude[0];
            double offset = 0.0;
            for (int k = from; k <= to; ++k)
                offset += logMagnitude[(size_t) (k - from)] - origin;
            mean = origin + offset / (double) (to - from + 1);
        }
        for (int k = from; k <= to; ++k)
        {
            const auto v = (float) (logMagnitude[(size_t) (k - from)] - mean);
            cep[k] = v;
            if (k > 0 && k < n)
                cep[n - k] = v;
        }
        const float* cepstrum = fft->perform();   // quefrencies below N/2 only

        float best = 0.0f;
        float peak = -1.0e9f;
        double cepMean = 0.0;
        for (int q = lagMin; q <= lagMax; ++q)
        {
            const float v = corrected[q - lagMin];
            if (v > best)
                best = v;
            peak = std::max (peak, cepstrum[2 * q]);
            cepMean += cepstrum[2 * q];
        }
        const float periodicity = r0 > 1.0e-12f ? best / r0 : 0.0f;
        f.periodicity = periodicity > 0.0f ? std::min (periodicity, 1.0f) : 0.0f;
        const double lags = lagMax - lagMin + 1;
        cepMean /= lags;
        double variance = 0.0;
        for (int q = lagMin; q <= lagMax; ++q)
        {
            const double d = cepstrum[2 * q] - cepMean;
            variance += d * d;
        }
        variance /= lags;

        const double z = (peak - cepMean) / (std::sqrt (variance) + 1.0e-6);
        f.cepstralPeak = z > 0.0 ? (float) std::min (z, 12.0) : 0.0f;
    }

    // Mel band levels from the magnitudes.
    for (int b = 0; b < numMelBands; ++b)
    {
        double sum = 0.0;
        for (const auto& [k, w] : melBands[(size_t) b])
            sum += (double) w * (double) m[k] * (double) m[k];
        f.melDb[b] = levelDb (sum);
    }

    // The context fields and the detector's keep their presets until finish().
    return f;
}

//==============================================================================
std::shared_ptr<AnalysisResult> Analyzer::finish()
{
    if (result == nullptr)
        return {};

    const juce::ScopedNoDenormals noDenormals;

    try
    {
        processPendingFrames (true);
        result->numSamples = totalSamples;

        if (blockFill > 0)
            closeBlock();

        result->hfRatio = highFrequencyRatio (blockEnergy, blockHighEnergy, result->samplesPerBlock);
        computeCaptureLevels (*result);
        computeContext();
        computeScores();

        std::shared_ptr<AnalysisResult> done (std::move (result));

        // The per-block sums can be large for a long capture; the next prepare()
        // starts them anew anyway.
        std::vector<float>().swap (blockEnergy);
        std::vector<float>().swap (blockHighEnergy);
        return done;
    }
    catch (...)
    {
        result.reset();
        throw;
    }
}

void Analyzer::computeScores()
{
    // Every frame's scores depend only on the finished features, so a long
    // capture is scored in ranges on worker threads.
    AnalysisResult& r = *result;
    forRanges (r.frames.size(), 2048, [&r] (size_t from, size_t to) { detector::scoreFrames (r, from, to); });
}

std::vector<float> Analyzer::highFrequencyRatio (const std::vector<float>& full, const std::vector<float>& high,
                                                 int samplesPerBlock)
{
    const auto nb = (int) std::min (full.size(), high.size());
    std::vector<float> ratio;
    ratio.reserve ((size_t) nb);
    adviseLargePages (ratio.data(), ratio.capacity() * sizeof (float));
    ratio.resize ((size_t) nb, 0.0f);
    const double floorEnergy = samplesPerBlock * 1.0e-12;
    forRanges ((size_t) nb, 32768, [&] (size_t from, size_t to)
    {
        for (int b = (int) from; b < (int) to; ++b)
        {
            double f = 0.0, h = 0.0;
            for (int k = std::max (0, b - 3); k < std::min (b + 3, nb); ++k)
            {
                f += full[(size_t) k];
                h += high[(size_t) k];
            }
            ratio[(size_t) b] = f > floorEnergy ? (float) (h / f) : 0.0f;
        }
    });
    return ratio;
}

void Analyzer::computeCaptureLevels (AnalysisResult& r)
{
    // The levels of the frames that are not silent, and of those that look voiced.
    // NaN never passes the comparisons, so no NaN reaches the selection.
    std::vector<float> all, voiced;
    all.reserve (r.frames.size());
    for (const auto& f : r.frames)
    {
        if (! (f.energyDb >= -100.0f))
            continue;
        all.push_back (f.energyDb);
        if (f.periodicity > 0.5f && f.cepstralPeak > 3.0f)
            voiced.push_back (f.energyDb);
    }

    if (all.empty())
    {
        r.voiceLevelDb = -40.0f;
        r.noiseFloorDb = -100.0f;
        return;
    }

    r.voiceLevelDb = voiced.size() >= 21 ? quantile (voiced, 0.90) : quantile (all, 0.95);
    r.noiseFloorDb = std::min (r.voiceLevelDb - 40.0f, quantile (all, 0.03));
}

void Analyzer::computeContextFeatures (AnalysisResult& r)
{
    auto& frames = r.frames;
    const int n = (int) frames.size();
    if (n == 0)
        return;

    const double msPerFrame = r.hop * 1000.0 / r.sampleRate;
    const int w50 = contextFrames (50.0, r.hop, r.sampleRate);
    const int w300 = contextFrames (300.0, r.hop, r.sampleRate);
    const int w400 = contextFrames (400.0, r.hop, r.sampleRate);
    const int w16 = contextFrames (16.0, r.hop, r.sampleRate);

    const float voicedAbove = r.voiceLevelDb - 30.0f;
    std::vector<uint8_t> voiced ((size_t) n);
    std::vector<int> voicedBefore ((size_t) n + 1, 0);   // voiced frames among 0 .. i-1
    for (int i = 0; i < n; ++i)
    {
        const auto& f = frames[(size_t) i];
        voiced[(size_t) i] = f.periodicity > 0.6f && f.cepstralPeak > 3.0f && f.energyDb > voicedAbove;
        voicedBefore[(size_t) i + 1] = voicedBefore[(size_t) i] + voiced[(size_t) i];
    }

    auto distanceMs = [msPerFrame] (int frameCount)
    {
        return std::min (1000.0f, (float) (frameCount * msPerFrame));
    };

    // msSinceVoiced forwards, msUntilVoiced backwards.
    for (int i = 0, last = -1; i < n; ++i)
    {
        if (voiced[(size_t) i])
            last = i;
        frames[(size_t) i].msSinceVoiced = last >= 0 ? distanceMs (i - last) : 1000.0f;
    }
    for (int i = n - 1, next = -1; i >= 0; --i)
    {
        if (voiced[(size_t) i])
            next = i;
        frames[(size_t) i].msUntilVoiced = next >= 0 ? distanceMs (next - i) : 1000.0f;
    }

    // Each frame writes only its own context fields from fields of its
    // neighbours that nothing here writes, so the frames are done in ranges on
    // worker threads.
    forRanges ((size_t) n, 4096, [&] (size_t from, size_t to)
    {
        for (int i = (int) from; i < (int) to; ++i)
        {
            auto& f = frames[(size_t) i];

            float maxPeriodicity = 0.0f;
            for (int j = std::max (0, i - w50), end = std::min (n - 1, i + w50); j <= end; ++j)
                maxPeriodicity = std::max (maxPeriodicity, frames[(size_t) j].periodicity);
            f.localMaxPeriodicity = maxPeriodicity;

            const int lo = std::max (0, i - w300), hi = std::min (n - 1, i + w300);
            f.voicedFraction = (float) (voicedBefore[(size_t) hi + 1] - voicedBefore[(size_t) lo]) / (float) (hi - lo + 1);

            float loudest = -120.0f;
            for (int j = std::max (0, i - w400), end = std::min (n - 1, i + w400); j <= end; ++j)
                if (voiced[(size_t) j] && frames[(size_t) j].energyDb > loudest)
                    loudest = frames[(size_t) j].energyDb;
            f.localVoiceLevelDb = loudest > -119.0f ? loudest : r.voiceLevelDb;

            f.energySlopeDb = frames[(size_t) std::min (i + w16, n - 1)].energyDb
                            - frames[(size_t) std::max (i - w16, 0)].energyDb;
        }
    });
}

} // namespace tv
