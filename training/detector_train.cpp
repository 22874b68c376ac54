// tv_detector_train: trains the detector's three ESS and three BREATH networks
// from feature files and writes the constant tables as a C++ source file.
//
//   tv_detector_train --features train.bin --out engine/DetectorWeights.cpp
//                     [--valid-features valid.bin] [--valid-list takes.txt..]
//                     [--seed 1] [--epochs 12] [--threads 4] [--positive-weight 2]
//                     [--input-noise 0.3] [--dropout 0.2] [--weight-decay 1e-3]
//                     [--learning-rate 1e-3] [--hard-negative-weight 3] [--low-rate-weight 2]
//                     [--average-epochs 3] [--average-points 4] [--weight-ema 0.999]
//                     [--band-mask 0.3] [--band-mask-levels 1] [--band-mask-classes breath]
//                     [--network-drop 0=takes.txt ..] [--subset-share 0.8] [--bagging 1]
//                     [--focal-gamma 2] [--focal-classes ess]
//                     [--teacher-hidden 256] [--distill-alpha 0.5] [--distill-classes ess] [--teacher-only 1]
//
// Everything is deterministic for a given seed and feature file: each network
// draws from its own random stream and is trained on one thread in a fixed
// order, so the thread count does not change the result.
//
// How the model comes about. The inputs are standardised by their mean and
// deviation over the training frames. Validation takes decide early stopping
// and calibration: the takes of the --valid-features files (sources that no
// network trains on), or without them one training take in ten (9, 19, 29, ..;
// the generator gives those voices and texts of their own).
// Each network sees its own 80 % (--subset-share) of the training takes and its own shuffles,
// so the three members of an ensemble disagree where the data is thin. With
// --network-drop K=takes.txt network K of each class also leaves out the
// training takes of that list (lines as in the --train-list files), so that
// the members can learn from different sources and not all share the habits
// of each one; early stopping and calibration see the same validation takes
// as without it. With --bagging each network draws its takes with replacement
// from each source instead (as many draws as the source has takes). The
// loss is binary cross-entropy over the frames whose class mask is set; a
// positive frame weighs --positive-weight times a negative one, which moves
// the best balance of precision and recall from a probability near 0.5 to one
// near the default threshold of about 0.8. With --focal-gamma G the loss is
// the focal loss instead (training/FocalLoss.h): each frame's cross-entropy
// scaled by (1 - q)^G, q the probability given to its true class, for the
// networks of --focal-classes; their early stopping uses it too. With
// --teacher-hidden H a wider network of H hidden units (the teacher, trained
// on every training take from a random stream of its own) trains first for
// each class of --distill-classes, and its frame figures are printed beside
// each network's; with --distill-alpha A < 1 that class's networks then learn
// from the soft target A * label + (1 - A) * the teacher's probability, which
// tells them how much like the class a frame sounds, not only whether it is
// labelled so; early stopping still judges the labels. A hard ESS negative (a VOICE frame
// of a plosive burst, h, v or eth in a synthesised training take, marked by
// tv_detector_features) weighs --hard-negative-weight times an ordinary one.
// A frame of a take below 44.1 kHz weighs --low-rate-weight times more: its
// 1024 samples span more time, so such a take gives fewer frames a second.
// With --train-list (one list per
// source, in the order of the feature file) and --source-balance 1, every
// source weighs the same in the loss however many frames it has, so the one
// synthesiser with the most takes does not teach its own sound above the
// others. Inputs get a little noise and hidden units a dropout; with
// --band-mask P a share P of the training frames also has a run of 2 to 6
// adjacent mel bands set to their mean in every context frame (see
// training/BandMask.h), so that a network cannot rest on the exact spectrum
// of the sibilants it heard (--band-mask-classes: only one class's networks).
// Output biases stay at their fixed values.
// Each network keeps the weights of its epoch with the lowest validation loss;
// or, with --average-epochs K, the mean of its weights at --average-points
// evenly spaced steps of each of its last K epochs; or, with --weight-ema D,
// an exponential moving average of its weights over every step (decay D a
// step). A mean of weights along the end of training sits in a flatter part
// of the loss than any one point, which tends to carry over better to voices
// unlike the training takes.
// Per class, one factor on the hidden-to-output weights of the three networks
// then moves the fused score so that the validation F1 is best at the
// threshold of the default sensitivity. The embedding standardisation comes
// from network 0 of each class over the training frames; units that never
// fire get mean 0 and deviation 0.001.

#include "engine/Detector.h"
#include "training/BandMask.h"
#include "training/FeatureFile.h"
#include "training/FocalLoss.h"
#include "training/Metrics.h"
#include "training/TakeIo.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tv;
using training::Counts;
using training::FeatureRecord;
using training::thresholdFor;

constexpr int numInputs = DetectorWeights::numInputs;
constexpr int numHidden = DetectorWeights::numHidden;
constexpr int numNetworks = DetectorWeights::numNetworks;

// ----------------------------------------------------------------------------- random numbers

// splitmix64: small, fast and the same on every platform (std:: distributions
// are not), so a seed gives the same model everywhere.
struct Random
{
    uint64_t state;
    explicit Random (uint64_t seed) : state (seed) {}

    uint64_t next() noexcept
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() noexcept { return static_cast<double> (next() >> 11) * (1.0 / 9007199254740992.0); }
    size_t below (size_t n) noexcept { return static_cast<size_t> (next() % n); }
    double normal() noexcept
    {
        const double u1 = std::max (uniform(), 1e-300);
        const double u2 = uniform();
        return std::sqrt (-2.0 * std::log (u1)) * std::cos (6.283185307179586 * u2);
    }
    template <typename T>
    void shuffle (std::vector<T>& v) noexcept
    {
        for (size_t i = v.size(); i > 1; --i)
            std::swap (v[i - 1], v[below (i)]);
    }
};

uint64_t mix (uint64_t a, uint64_t b) noexcept
{
    Random r (a * 0x9E3779B97F4A7C15ull + b);
    return r.next();
}

// ----------------------------------------------------------------------------- the model being trained

// The widest teacher network (--teacher-hidden); the tables' networks have
// numHidden units.
constexpr int maxHidden = 512;

struct Network
{
    int hidden;
    std::vector<float> w1, b1, w2;
    float b2 = 0.0f;

    explicit Network (int width = numHidden)
        : hidden (width), w1 (numInputs * static_cast<size_t> (width)), b1 (static_cast<size_t> (width)),
          w2 (static_cast<size_t> (width)) {}
};

struct Model
{
    std::vector<float> mu = std::vector<float> (numInputs);
    std::vector<float> sd = std::vector<float> (numInputs);
    Network nets[2][numNetworks];
    std::vector<float> embeddingMean = std::vector<float> (DetectorWeights::embeddingSize, 0.0f);
    std::vector<float> embeddingStd = std::vector<float> (DetectorWeights::embeddingSize, 1.0f);

    DetectorModel view() const
    {
        DetectorModel m;
        m.mu = mu.data();
        m.sd = sd.data();
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < numNetworks; ++n)
            {
                m.w1[c][n] = nets[c][n].w1.data();
                m.b1[c][n] = nets[c][n].b1.data();
                m.w2[c][n] = nets[c][n].w2.data();
                m.b2[c][n] = nets[c][n].b2;
            }
        m.embeddingMean = embeddingMean.data();
        m.embeddingStd = embeddingStd.data();
        return m;
    }
};

struct Options
{
    std::vector<std::string> featureFiles;
    std::vector<std::string> validFeatureFiles;   // takes used only for early stopping and calibration
    std::vector<std::string> validLists;          // the same takes' audio, for calibrating through the segmentation
    std::vector<std::string> trainLists;          // the training takes' lists, one per source, in feature file order
    double sourceBalance = 0.0;                   // 0: every frame weighs the same; 1: every source weighs the same
    std::string out;
    uint64_t seed = 1;
    int epochs = 12;
    int threads = 4;
    int batch = 256;
    double learningRate = 1e-3;
    double weightDecay = 1e-3;
    double positiveWeight = 2.0;
    // A hard ESS negative (a VOICE frame of a plosive burst, h, v or eth in a
    // synthesised training take) weighs this many times an ordinary negative
    // (1: as any other negative).
    double hardNegativeWeight = 1.0;
    double lowRateWeight = 1.0;
    double inputNoise = 0.3;
    double dropout = 0.2;
    double subsetShare = 0.8;
    // Weight averaging (both 0: keep the best epoch's weights).
    int averageEpochs = 0;     // average over the last this many epochs
    int averagePoints = 1;     // snapshots in each of those epochs, evenly spaced, the last at its end
    double weightEma = 0.0;    // decay a step of a moving average of the weights over all steps
    // Share of training frames with a run of mel bands masked (training/BandMask.h),
    // and whether the band levels inside the run are masked too.
    double bandMask = 0.0;
    bool bandMaskLevels = false;
    bool bandMaskEss = true;      // the classes whose networks are masked
    bool bandMaskBreath = true;
    // Each network draws its training takes with replacement, per source,
    // instead of its own subsetShare of them.
    bool bagging = false;
    // Training takes that network k of each class leaves out: (k, list of takes).
    std::vector<std::pair<int, std::string>> networkDrops;
    // Focal loss exponent (0: binary cross-entropy) and the classes whose
    // networks train and stop early on it (training/FocalLoss.h).
    double focalGamma = 0.0;
    bool focalEss = true;
    bool focalBreath = true;
    // Distillation: a teacher of this many hidden units (0: none) is trained
    // first for each class of distillEss/distillBreath, and that class's
    // networks learn from alpha * label + (1 - alpha) * the teacher's
    // probability (alpha 1: from the labels alone). teacherOnly stops after the
    // teachers and their figures.
    int teacherHidden = 0;
    double distillAlpha = 1.0;
    bool distillEss = true;
    bool distillBreath = true;
    bool teacherOnly = false;

    bool distills (int cls) const noexcept
    {
        return teacherHidden > 0 && (cls == DetectorModel::ess ? distillEss : distillBreath);
    }
};

// ----------------------------------------------------------------------------- data

struct Data
{
    std::vector<FeatureRecord> records;   // inputs standardised in place after loading
    uint32_t numTakes = 0;
    // Takes from this index on came from validation files; without such files
    // one training take in ten (9, 19, 29, ..) validates.
    uint32_t firstValidTake = 0;
    bool separateValidation = false;
    // Source of every take (index into the training lists, then the
    // validation lists); empty when the lists were not given.
    std::vector<uint16_t> takeSource;
    // Per network index: 1 for each training take that network leaves out;
    // empty when it leaves none out.
    std::vector<uint8_t> dropped[numNetworks];

    bool droppedBy (int network, uint32_t take) const noexcept
    {
        const auto& d = dropped[network];
        return take < d.size() && d[take] != 0;
    }

    uint16_t sourceOf (uint32_t take) const noexcept
    {
        return take < takeSource.size() ? takeSource[take] : 0;
    }

    bool isValidation (uint32_t take) const noexcept
    {
        return separateValidation ? take >= firstValidTake : take % 10 == 9;
    }

    bool uses (size_t i, int cls) const noexcept
    {
        const auto& r = records[i];
        return cls == DetectorModel::ess ? r.essUse != 0 : r.breathUse != 0;
    }
    // Extra weight of frame i in the class's loss: hardNegativeWeight for a hard
    // ESS negative, times lowRateWeight for a frame of a take below 44.1 kHz.
    float extraWeight (size_t i, int cls, double hardNegativeWeight, double lowRateWeight) const noexcept
    {
        const auto& r = records[i];
        const double hard = cls == DetectorModel::ess && r.essUse == training::essHardNegative ? hardNegativeWeight : 1.0;
        return static_cast<float> (r.family == training::lowRateFamily ? hard * lowRateWeight : hard);
    }
    bool positive (size_t i, int cls) const noexcept
    {
        return records[i].label == (cls == DetectorModel::ess ? training::classEss : training::classBreath);
    }
};

void computeStandardisation (const Data& data, Model& model)
{
    std::vector<double> sum (numInputs, 0.0), sumSq (numInputs, 0.0);
    double n = 0.0;
    for (const auto& r : data.records)
    {
        if (data.separateValidation && data.isValidation (r.take))
            continue;
        n += 1.0;
        for (int k = 0; k < numInputs; ++k)
        {
            sum[k] += r.inputs[k];
            sumSq[k] += static_cast<double> (r.inputs[k]) * r.inputs[k];
        }
    }
    n = std::max (n, 1.0);
    for (int k = 0; k < numInputs; ++k)
    {
        const double mean = sum[k] / n;
        const double var = std::max (0.0, sumSq[k] / n - mean * mean);
        model.mu[k] = static_cast<float> (mean);
        model.sd[k] = static_cast<float> (std::max (std::sqrt (var), 1e-3));
    }
}

void standardise (Data& data, const Model& model)
{
    for (auto& r : data.records)
        for (int k = 0; k < numInputs; ++k)
            r.inputs[k] = (r.inputs[k] - model.mu[k]) / model.sd[k];
}

// ----------------------------------------------------------------------------- training

struct Adam
{
    std::vector<float> m, v;
    explicit Adam (size_t n) : m (n, 0.0f), v (n, 0.0f) {}

    void step (float* w, const float* g, size_t n, double lr, double decay, int t) noexcept
    {
        const float b1 = 0.9f, b2 = 0.999f;
        const float c1 = static_cast<float> (1.0 / (1.0 - std::pow (0.9, t)));
        const float c2 = static_cast<float> (1.0 / (1.0 - std::pow (0.999, t)));
        const float rate = static_cast<float> (lr);
        const float shrink = static_cast<float> (1.0 - lr * decay);
        for (size_t i = 0; i < n; ++i)
        {
            m[i] = b1 * m[i] + (1.0f - b1) * g[i];
            v[i] = b2 * v[i] + (1.0f - b2) * g[i] * g[i];
            w[i] = w[i] * shrink - rate * (m[i] * c1) / (std::sqrt (v[i] * c2) + 1e-8f);
        }
    }
};

// Hidden sums of one frame. A network of the tables' width goes through the
// scorer's own function; a wider teacher through the same sums in the same
// order (from the bias upwards, inputs ascending).
void hiddenSums (const Network& net, const float* z, float* h) noexcept
{
    if (net.hidden == numHidden)
    {
        detector::hiddenSums (net.w1.data(), net.b1.data(), z, h);
        return;
    }
    const size_t width = static_cast<size_t> (net.hidden);
    std::copy (net.b1.begin(), net.b1.end(), h);
    for (size_t k = 0; k < static_cast<size_t> (numInputs); ++k)
    {
        const float zk = z[k];
        const float* row = net.w1.data() + width * k;
        for (size_t j = 0; j < width; ++j)
            h[j] += row[j] * zk;
    }
}

// Forward pass of one frame: hidden sums (h holds net.hidden values), output logit.
float forward (const Network& net, const float* z, float* h) noexcept
{
    hiddenSums (net, z, h);
    float o = net.b2;
    for (int j = 0; j < net.hidden; ++j)
        if (h[j] > 0.0f)
            o += h[j] * net.w2[static_cast<size_t> (j)];
    return o;
}

struct TrainReport
{
    int bestEpoch = 0;
    double bestLoss = 0.0;
    size_t frames = 0, positives = 0;
};

// Weight of each source's frames among the given ones: (mean frames per source
// / the source's frames) to the power balance, scaled so that the frames'
// mean weight is 1. With balance 1 every source counts the same however many
// frames it has; with 0 every frame does.
std::vector<float> sourceWeights (const Data& data, const std::vector<uint32_t>& frames, double balance)
{
    const size_t numSources = data.takeSource.empty() ? 1
                            : static_cast<size_t> (*std::max_element (data.takeSource.begin(), data.takeSource.end())) + 1;
    std::vector<double> count (numSources, 0.0);
    for (uint32_t i : frames)
        count[data.sourceOf (data.records[i].take)] += 1.0;
    const double present = static_cast<double> (std::count_if (count.begin(), count.end(), [] (double c) { return c > 0.0; }));
    const double meanCount = static_cast<double> (frames.size()) / std::max (present, 1.0);
    std::vector<double> w (numSources, 1.0);
    double total = 0.0;
    for (size_t s = 0; s < numSources; ++s)
    {
        w[s] = count[s] > 0.0 ? std::pow (meanCount / count[s], balance) : 0.0;
        total += w[s] * count[s];
    }
    std::vector<float> out (numSources, 1.0f);
    for (size_t s = 0; s < numSources; ++s)
        out[s] = total > 0.0 ? static_cast<float> (w[s] * static_cast<double> (frames.size()) / total) : 1.0f;
    return out;
}

// A running mean of a network's weights: a plain mean of snapshots, or an
// exponential moving average whose start-up bias is divided out.
struct WeightAverage
{
    std::vector<double> w1, b1, w2;
    double total = 0.0;   // sum of the weights given to the snapshots

    explicit WeightAverage (const Network& net) : w1 (net.w1.size(), 0.0), b1 (net.b1.size(), 0.0), w2 (net.w2.size(), 0.0) {}

    // Blends net in with weight `share` after scaling what is there by `keep`.
    void add (const Network& net, double keep, double share)
    {
        auto blend = [&] (std::vector<double>& acc, const std::vector<float>& v)
        {
            for (size_t i = 0; i < acc.size(); ++i)
                acc[i] = keep * acc[i] + share * static_cast<double> (v[i]);
        };
        blend (w1, net.w1);
        blend (b1, net.b1);
        blend (w2, net.w2);
        total = keep * total + share;
    }
    void writeTo (Network& net) const
    {
        auto put = [&] (std::vector<float>& out, const std::vector<double>& acc)
        {
            for (size_t i = 0; i < acc.size(); ++i)
                out[i] = static_cast<float> (acc[i] / total);
        };
        put (net.w1, w1);
        put (net.b1, b1);
        put (net.w2, w2);
    }
};

// With --bagging: how many times network `index` learns from each take. Per
// source, as many draws with replacement as the source has training takes
// left to that network, so every source keeps its size and about a third of
// its takes stay out of each draw.
std::vector<uint8_t> baggedCopies (const Data& data, int index, uint64_t seed)
{
    std::vector<std::vector<uint32_t>> bySource;
    for (uint32_t take = 0; take < data.numTakes; ++take)
    {
        if (data.isValidation (take) || data.droppedBy (index, take))
            continue;
        const size_t s = data.sourceOf (take);
        bySource.resize (std::max (bySource.size(), s + 1));
        bySource[s].push_back (take);
    }
    std::vector<uint8_t> copies (data.numTakes, 0);
    Random r (seed);
    for (const auto& takes : bySource)
        for (size_t k = 0; k < takes.size(); ++k)
        {
            auto& c = copies[takes[r.below (takes.size())]];
            c = static_cast<uint8_t> (std::min (255, c + 1));
        }
    return copies;
}

// The index that names a class's teacher in trainNetwork: a wider network
// (--teacher-hidden) trained on every training take before the ensemble,
// whose probabilities the ensemble's networks learn from (--distill-alpha).
constexpr int teacherIndex = numNetworks;

// Trains network `index` of class cls, or with teacherIndex the class's teacher.
// With `teacher` (the teacher's probability of every frame) the training target
// of a frame is alpha * its label + (1 - alpha) * that probability; early
// stopping still judges the labels.
TrainReport trainNetwork (const Data& data, int cls, int index, const Options& opt, Network& net,
                          const std::vector<float>* teacher = nullptr)
{
    const bool isTeacher = index == teacherIndex;
    // The teacher draws from a stream of its own, so the ensemble's streams stay as they are.
    Random rng (isTeacher ? mix (opt.seed ^ 0x7eac4e5ull, static_cast<uint64_t> (cls + 1))
                          : mix (opt.seed, static_cast<uint64_t> (10 * cls + index + 1)));
    const uint64_t subsetSeed = mix (opt.seed ^ 0x5eed, static_cast<uint64_t> (10 * cls + index + 1));
    const bool bagging = opt.bagging && ! isTeacher;
    const auto copies = bagging ? baggedCopies (data, index, subsetSeed) : std::vector<uint8_t>();
    const int width = net.hidden;

    std::vector<uint32_t> train, valid;
    size_t positives = 0, validPositives = 0;
    for (size_t i = 0; i < data.records.size(); ++i)
    {
        if (! data.uses (i, cls))
            continue;
        const uint32_t take = data.records[i].take;
        if (data.isValidation (take))
        {
            valid.push_back (static_cast<uint32_t> (i));
            validPositives += data.positive (i, cls) ? 1 : 0;
            continue;
        }
        if (isTeacher)
        {
            // The teacher learns from every training take.
            train.push_back (static_cast<uint32_t> (i));
            positives += data.positive (i, cls) ? 1 : 0;
            continue;
        }
        if (data.droppedBy (index, take))
            continue;
        const int times = bagging ? copies[take]
                        : static_cast<double> (mix (subsetSeed, take) % 10000) < opt.subsetShare * 10000.0 ? 1 : 0;
        for (int c = 0; c < times; ++c)
        {
            train.push_back (static_cast<uint32_t> (i));
            positives += data.positive (i, cls) ? 1 : 0;
        }
    }
    TrainReport report;
    report.frames = train.size();
    report.positives = positives;
    if (train.empty() || positives == 0 || positives == train.size())
    {
        std::fprintf (stderr, "network %d/%d: no usable training frames of both kinds\n", cls, index);
        return report;
    }

    // Positives weigh positiveWeight times negatives; mean weight 1.
    auto weightsFor = [&] (size_t total, size_t pos)
    {
        const double norm = (opt.positiveWeight * static_cast<double> (pos) + static_cast<double> (total - pos))
                          / static_cast<double> (std::max<size_t> (total, 1));
        return std::array<float, 2> { static_cast<float> (1.0 / norm), static_cast<float> (opt.positiveWeight / norm) };
    };
    const auto weights = weightsFor (train.size(), positives);
    const auto validWeights = weightsFor (valid.size(), validPositives);
    const auto trainBalance = sourceWeights (data, train, opt.sourceBalance);
    const auto validBalance = sourceWeights (data, valid, opt.sourceBalance);
    const double gamma = (cls == DetectorModel::ess ? opt.focalEss : opt.focalBreath) ? opt.focalGamma : 0.0;
    auto validationLoss = [&] (const Network& candidate)
    {
        double loss = 0.0;
        for (uint32_t i : valid)
        {
            float h[maxHidden];
            const bool pos = data.positive (i, cls);
            loss += validWeights[pos ? 1 : 0] * validBalance[data.sourceOf (data.records[i].take)]
                  * data.extraWeight (i, cls, opt.hardNegativeWeight, opt.lowRateWeight)
                  * training::focalLoss (forward (candidate, data.records[i].inputs, h), pos, gamma);
        }
        return loss / static_cast<double> (std::max<size_t> (valid.size(), 1));
    };

    // He initialisation for the hidden layer, small output weights.
    for (auto& w : net.w1)
        w = static_cast<float> (rng.normal() * std::sqrt (2.0 / numInputs));
    for (auto& b : net.b1)
        b = 0.01f;
    for (auto& w : net.w2)
        w = static_cast<float> (rng.normal() * std::sqrt (1.0 / width));
    // Output biases stay at their fixed values; the teacher takes network 0's.
    const int biasIndex = isTeacher ? 0 : index;
    net.b2 = cls == DetectorModel::ess ? DetectorWeights::b2Ess[biasIndex] : DetectorWeights::b2Breath[biasIndex];
    const float alpha = static_cast<float> (opt.distillAlpha);

    Adam adamW1 (net.w1.size()), adamB1 (net.b1.size()), adamW2 (net.w2.size());
    std::vector<float> gw1 (net.w1.size()), gb1 (net.b1.size()), gw2 (net.w2.size());
    std::vector<float> noisy (numInputs);
    const float keepScale = static_cast<float> (1.0 / (1.0 - opt.dropout));
    const double maskShare = (cls == DetectorModel::ess ? opt.bandMaskEss : opt.bandMaskBreath) ? opt.bandMask : 0.0;
    Network best = net;
    report.bestLoss = 1e300;
    int step = 0;
    const size_t batchesPerEpoch = (train.size() + static_cast<size_t> (opt.batch) - 1) / static_cast<size_t> (opt.batch);
    const double totalSteps = static_cast<double> (batchesPerEpoch) * opt.epochs;
    const int firstAveragedEpoch = opt.averageEpochs > 0 ? std::max (1, opt.epochs - opt.averageEpochs + 1) : opt.epochs + 1;
    const size_t pointsPerEpoch = std::clamp<size_t> (static_cast<size_t> (std::max (1, opt.averagePoints)), 1, batchesPerEpoch);
    WeightAverage average (net);

    for (int epoch = 1; epoch <= opt.epochs; ++epoch)
    {
        rng.shuffle (train);
        size_t nextPoint = 1;   // the snapshot due after batch (nextPoint * batchesPerEpoch) / pointsPerEpoch
        for (size_t start = 0, batchIndex = 0; start < train.size(); start += static_cast<size_t> (opt.batch), ++batchIndex)
        {
            const size_t end = std::min (train.size(), start + static_cast<size_t> (opt.batch));
            std::fill (gw1.begin(), gw1.end(), 0.0f);
            std::fill (gb1.begin(), gb1.end(), 0.0f);
            std::fill (gw2.begin(), gw2.end(), 0.0f);
            const float scale = 1.0f / static_cast<float> (end - start);
            for (size_t s = start; s < end; ++s)
            {
                const size_t i = train[s];
                const float* z = data.records[i].inputs;
                if (opt.inputNoise > 0.0)
                {
                    // Uniform noise of the given deviation: cheap, and enough to
                    // keep the networks from leaning on single exact values.
                    const double spread = opt.inputNoise * std::sqrt (3.0) * 2.0;
                    for (int k = 0; k < numInputs; ++k)
                        noisy[static_cast<size_t> (k)] = z[k] + static_cast<float> ((rng.uniform() - 0.5) * spread);
                    z = noisy.data();
                }
                const auto mask = training::BandMask::draw (rng, maskShare);
                if (mask.count > 0)
                {
                    if (z != noisy.data())
                        std::copy (z, z + numInputs, noisy.begin());
                    mask.apply (noisy.data(), opt.bandMaskLevels);
                    z = noisy.data();
                }
                const bool pos = data.positive (i, cls);
                float h[maxHidden], keep[maxHidden];
                hiddenSums (net, z, h);
                // Inverted dropout: a dropped unit gives 0, a kept one is scaled up.
                float o = net.b2;
                for (int j = 0; j < width; ++j)
                {
                    keep[j] = rng.uniform() < opt.dropout ? 0.0f : keepScale;
                    if (h[j] > 0.0f)
                        o += h[j] * keep[j] * net.w2[static_cast<size_t> (j)];
                }
                const float lossGradient = teacher != nullptr
                    ? training::softTargetGradient (o, alpha * (pos ? 1.0f : 0.0f) + (1.0f - alpha) * (*teacher)[i])
                    : training::focalGradient (o, pos, gamma);
                const float g = weights[pos ? 1 : 0] * trainBalance[data.sourceOf (data.records[i].take)]
                              * data.extraWeight (i, cls, opt.hardNegativeWeight, opt.lowRateWeight)
                              * lossGradient * scale;
                float gh[maxHidden];
                for (int j = 0; j < width; ++j)
                {
                    const bool on = h[j] > 0.0f && keep[j] > 0.0f;
                    gw2[static_cast<size_t> (j)] += on ? g * h[j] * keep[j] : 0.0f;
                    gh[j] = on ? g * keep[j] * net.w2[static_cast<size_t> (j)] : 0.0f;
                    gb1[static_cast<size_t> (j)] += gh[j];
                }
                for (int k = 0; k < numInputs; ++k)
                {
                    const float zk = z[k];
                    float* row = gw1.data() + width * k;
                    for (int j = 0; j < width; ++j)
                        row[j] += zk * gh[j];
                }
            }
            ++step;
            // Cosine decay from the initial rate to a twentieth of it.
            const double progress = static_cast<double> (step) / totalSteps;
            const double lr = opt.learningRate * (0.05 + 0.95 * 0.5 * (1.0 + std::cos (3.141592653589793 * progress)));
            adamW1.step (net.w1.data(), gw1.data(), gw1.size(), lr, opt.weightDecay, step);
            adamB1.step (net.b1.data(), gb1.data(), gb1.size(), lr, 0.0, step);
            adamW2.step (net.w2.data(), gw2.data(), gw2.size(), lr, opt.weightDecay, step);
            if (opt.weightEma > 0.0)
                average.add (net, opt.weightEma, 1.0 - opt.weightEma);
            else if (epoch >= firstAveragedEpoch && batchIndex + 1 == nextPoint * batchesPerEpoch / pointsPerEpoch)
            {
                average.add (net, 1.0, 1.0);
                ++nextPoint;
            }
        }

        const double loss = validationLoss (net);
        if (isTeacher)
            std::printf ("  %s teacher    epoch %2d  validation loss %.5f\n", cls == 0 ? "ESS   " : "BREATH", epoch, loss);
        else
            std::printf ("  %s network %d  epoch %2d  validation loss %.5f\n", cls == 0 ? "ESS   " : "BREATH", index, epoch, loss);
        std::fflush (stdout);
        if (valid.empty() || loss < report.bestLoss)
        {
            report.bestLoss = loss;
            report.bestEpoch = epoch;
            best = net;
        }
    }
    if (average.total > 0.0)
    {
        // The averaged weights replace the best epoch's; bestEpoch 0 says so.
        average.writeTo (net);
        report.bestEpoch = 0;
        report.bestLoss = validationLoss (net);
        return report;
    }
    net = best;
    return report;
}

// ----------------------------------------------------------------------------- teachers and their figures

// The probability one network gives every frame of the class's loss (clean
// inputs, no dropout; 0 for the other frames), computed on `threads` threads.
std::vector<float> probabilities (const Data& data, const Network& net, int cls, int threads)
{
    std::vector<float> p (data.records.size(), 0.0f);
    constexpr size_t chunk = 4096;
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&]
        {
            for (size_t start; (start = next.fetch_add (chunk)) < p.size();)
                for (size_t i = start; i < std::min (p.size(), start + chunk); ++i)
                    if (data.uses (i, cls))
                    {
                        float h[maxHidden];
                        p[i] = 1.0f / (1.0f + std::exp (-forward (net, data.records[i].inputs, h)));
                    }
        });
    for (auto& th : pool)
        th.join();
    return p;
}

// The folder a take list lies in: the name of its source.
std::string sourceName (const std::string& list)
{
    const size_t end = list.find_last_of ('/');
    if (end == std::string::npos || end == 0)
        return list;
    const size_t start = list.find_last_of ('/', end - 1) + 1;   // 0 when there is no other slash (npos + 1)
    return list.substr (start, end - start);
}

// One network's frame figures, to compare networks of different widths: on the
// validation takes, precision, recall and F1 at the probability threshold with
// the best F1 (and each validation source's F1 there); on the training takes,
// at the same threshold, the share of labelled frames it misses and of hard
// negatives (plosive bursts, h, v, eth) and other negatives it fires on: what
// it could not fit among the frames it learned from.
void printFrameFigures (const std::string& name, const Data& data, const Options& opt, int cls, const std::vector<float>& p,
                        double validationLoss)
{
    constexpr int bins = 1000;
    std::vector<double> pos (bins, 0.0), neg (bins, 0.0);
    double positives = 0.0;
    for (size_t i = 0; i < data.records.size(); ++i)
        if (data.uses (i, cls) && data.isValidation (data.records[i].take))
        {
            const int bin = std::clamp (static_cast<int> (p[i] * static_cast<float> (bins)), 0, bins - 1);
            (data.positive (i, cls) ? pos : neg)[static_cast<size_t> (bin)] += 1.0;
            positives += data.positive (i, cls) ? 1.0 : 0.0;
        }
    // Frames at or above bin b's lower edge are detected.
    Counts best;
    int bestBin = bins / 2;
    double tp = 0.0, fp = 0.0;
    for (int b = bins - 1; b >= 1; --b)
    {
        tp += pos[static_cast<size_t> (b)];
        fp += neg[static_cast<size_t> (b)];
        Counts c;
        c.tp = tp;
        c.fp = fp;
        c.fn = positives - tp;
        if (c.f1() > best.f1())
        {
            best = c;
            bestBin = b;
        }
    }
    const float threshold = static_cast<float> (bestBin) / static_cast<float> (bins);
    std::map<size_t, Counts> perSource;
    Counts train;
    double hard = 0.0, hardFired = 0.0, other = 0.0, otherFired = 0.0;
    for (size_t i = 0; i < data.records.size(); ++i)
    {
        if (! data.uses (i, cls))
            continue;
        const auto& r = data.records[i];
        const bool fired = p[i] >= threshold, isPositive = data.positive (i, cls);
        if (data.isValidation (r.take))
        {
            perSource[data.sourceOf (r.take)].add (fired, isPositive);
            continue;
        }
        train.add (fired, isPositive);
        if (isPositive)
            continue;
        const bool isHard = cls == DetectorModel::ess && r.essUse == training::essHardNegative;
        (isHard ? hard : other) += 1.0;
        (isHard ? hardFired : otherFired) += fired ? 1.0 : 0.0;
    }
    std::printf ("%s: validation loss %.5f; validation frames at threshold %.3f: precision %.4f recall %.4f F1 %.4f (",
                 name.c_str(), validationLoss, static_cast<double> (threshold), best.precision(), best.recall(), best.f1());
    const char* separator = "";
    for (const auto& [source, c] : perSource)
    {
        const size_t list = source >= opt.trainLists.size() ? source - opt.trainLists.size() : opt.validLists.size();
        std::printf ("%s%s %.4f", separator, list < opt.validLists.size() ? sourceName (opt.validLists[list]).c_str() : "all",
                     c.f1());
        separator = ", ";
    }
    std::printf (")\n  training frames: misses %.4f of the labelled, fires on %.4f of the hard negatives and %.4f of the others\n",
                 1.0 - train.recall(), hardFired / std::max (hard, 1.0), otherFired / std::max (other, 1.0));
}

// ----------------------------------------------------------------------------- calibration



// Per validation frame of one class: the sums of the three networks' ReLU
// outputs times their output weights, without the bias.
struct ClassSums
{
    std::vector<std::array<float, numNetworks>> sums;
    std::vector<uint8_t> positive;
};

ClassSums validationSums (const Data& data, const Model& model, int cls)
{
    ClassSums out;
    for (size_t i = 0; i < data.records.size(); ++i)
    {
        if (! data.isValidation (data.records[i].take) || ! data.uses (i, cls))
            continue;
        std::array<float, numNetworks> s {};
        for (int n = 0; n < numNetworks; ++n)
        {
            float h[numHidden];
            const Network& net = model.nets[cls][n];
            const float o = forward (net, data.records[i].inputs, h);
            s[static_cast<size_t> (n)] = o - net.b2;
        }
        out.sums.push_back (s);
        out.positive.push_back (data.positive (i, cls) ? 1 : 0);
    }
    return out;
}

Counts countAt (const ClassSums& v, const Model& model, int cls, float factor, float threshold)
{
    Counts c;
    for (size_t i = 0; i < v.sums.size(); ++i)
    {
        float p = 0.0f;
        for (int n = 0; n < numNetworks; ++n)
            p += 1.0f / (1.0f + std::exp (-(model.nets[cls][n].b2 + factor * v.sums[i][static_cast<size_t> (n)])));
        const bool detected = detector::fuse (p) > threshold;
        const bool pos = v.positive[i] != 0;
        c.tp += detected && pos;
        c.fp += detected && ! pos;
        c.fn += ! detected && pos;
    }
    return c;
}

void calibrate (const Data& data, Model& model, int cls)
{
    const ClassSums v = validationSums (data, model, cls);
    if (v.sums.empty())
        return;
    const float defaultThreshold = thresholdFor (0.5f);
    float bestFactor = 1.0f;
    double bestF1 = -1.0;
    for (int step = 0; step <= 56; ++step)
    {
        const float factor = 0.2f + 0.05f * static_cast<float> (step);
        const double f1 = countAt (v, model, cls, factor, defaultThreshold).f1();
        if (f1 > bestF1 + 1e-9)
        {
            bestF1 = f1;
            bestFactor = factor;
        }
    }
    for (auto& net : model.nets[cls])
        for (auto& w : net.w2)
            w *= bestFactor;

    std::printf ("%s calibration: output weights x %.2f; validation frames %zu\n",
                 cls == 0 ? "ESS" : "BREATH", static_cast<double> (bestFactor), v.sums.size());
    for (float s : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
    {
        const Counts c = countAt (v, model, cls, 1.0f, thresholdFor (s));
        std::printf ("  sensitivity %.2f  threshold %.4f  precision %.4f  recall %.4f  F1 %.4f\n",
                     static_cast<double> (s), static_cast<double> (thresholdFor (s)), c.precision(), c.recall(), c.f1());
    }
}

// Calibration through the segmentation: the validation takes are analysed, and
// each class's factor is chosen so that the frame F1 of the segmentation at
// default settings, averaged over the validation sources (one per list, so a
// large source does not outvote a small one), is best. This is what a user
// sees; the frame-level factor above is its starting point.
struct ValidationTake
{
    training::Take take;
    std::shared_ptr<AnalysisResult> analysis;
    std::vector<std::array<float, numNetworks>> sums[2];   // per scored frame, per class: w2 . relu(h)
    size_t source = 0;
};

void prepareValidationTake (const Model& model, ValidationTake& v)
{
    v.analysis = training::analyse (v.take);
    if (v.analysis == nullptr)
        return;
    const auto& a = *v.analysis;
    for (auto& s : v.sums)
        s.assign (a.frames.size(), {});
    float x[numInputs], h[numHidden];
    for (size_t i = 0; i < a.frames.size(); ++i)
    {
        if (a.frames[i].energyDb < detector::minScoredEnergyDb)
            continue;
        detector::buildInputs (a, i, x);
        for (int k = 0; k < numInputs; ++k)
            x[k] = (x[k] - model.mu[static_cast<size_t> (k)]) / model.sd[static_cast<size_t> (k)];
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < numNetworks; ++n)
            {
                const Network& net = model.nets[c][n];
                v.sums[c][i][static_cast<size_t> (n)] = forward (net, x, h) - net.b2;
            }
    }
}

void rescore (const Model& model, const float factors[2], ValidationTake& v)
{
    auto& a = *v.analysis;
    for (size_t i = 0; i < a.frames.size(); ++i)
    {
        if (a.frames[i].energyDb < detector::minScoredEnergyDb)
            continue;
        float score[2];
        for (int c = 0; c < 2; ++c)
        {
            float p = 0.0f;
            for (int n = 0; n < numNetworks; ++n)
                p += 1.0f / (1.0f + std::exp (-(model.nets[c][n].b2 + factors[c] * v.sums[c][i][static_cast<size_t> (n)])));
            score[c] = detector::fuse (p);
        }
        a.frames[i].essScore = score[0];
        a.frames[i].breathScore = score[1];
    }
    // The segmentation keeps the evidence of a shared analysis in its memo and
    // knows it again by frames that the new scores leave as they were: forget
    // it, or every factor would be judged by the first one's scores.
    a.memo.clear();
}

// Mean over the sources of the segmented frame F1 of class cls.
double segmentedF1 (const Model& model, const float factors[2], std::vector<ValidationTake>& takes, size_t numSources, int cls,
                    int threads)
{
    std::vector<Counts> perTake (takes.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&]
        {
            for (size_t i; (i = next++) < takes.size();)
            {
                rescore (model, factors, takes[i]);
                const auto seg = segmentAnalysis (*takes[i].analysis, DetectionSettings(), nullptr);
                perTake[i] = training::segmentationCounts (takes[i].take, *takes[i].analysis, *seg,
                                                           cls == DetectorModel::ess ? training::classEss : training::classBreath);
            }
        });
    for (auto& th : pool)
        th.join();
    // Summed in take order, so the thread count does not change the result.
    std::vector<Counts> perSource (numSources);
    for (size_t i = 0; i < takes.size(); ++i)
        perSource[takes[i].source] += perTake[i];
    double sum = 0.0;
    size_t used = 0;
    for (const auto& c : perSource)
        if (c.tp + c.fn > 0)
        {
            sum += c.f1();
            ++used;
        }
    return used > 0 ? sum / static_cast<double> (used) : 0.0;
}

bool calibrateThroughSegmentation (Model& model, const Options& opt)
{
    std::vector<ValidationTake> takes;
    for (size_t s = 0; s < opt.validLists.size(); ++s)
        for (const auto& path : training::readList (opt.validLists[s]))
        {
            ValidationTake v;
            std::string error;
            if (! training::loadTake (path, v.take, error))
            {
                std::fprintf (stderr, "%s\n", error.c_str());
                return false;
            }
            v.source = s;
            takes.push_back (std::move (v));
        }
    {
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> pool;
        for (int t = 0; t < opt.threads; ++t)
            pool.emplace_back ([&]
            {
                for (size_t i; (i = next++) < takes.size();)
                    prepareValidationTake (model, takes[i]);
            });
        for (auto& th : pool)
            th.join();
    }
    for (const auto& v : takes)
        if (v.analysis == nullptr)
        {
            std::fprintf (stderr, "cannot analyse %s\n", v.take.path.c_str());
            return false;
        }

    float factors[2] = { 1.0f, 1.0f };   // relative to the frame-level calibration
    for (int cls : { DetectorModel::ess, DetectorModel::breath })
    {
        float best = 1.0f;
        double bestF1 = -1.0;
        for (int step = 0; step <= 33; ++step)
        {
            factors[cls] = 0.1f + 0.05f * static_cast<float> (step);
            const double f1 = segmentedF1 (model, factors, takes, opt.validLists.size(), cls, opt.threads);
            std::printf ("  %s x %.2f: mean segmented F1 over the validation sources %.4f\n", cls == 0 ? "ESS   " : "BREATH",
                         static_cast<double> (factors[cls]), f1);
            if (f1 > bestF1 + 1e-9)
            {
                bestF1 = f1;
                best = factors[cls];
            }
        }
        factors[cls] = best;
        std::printf ("%s calibration through the segmentation: output weights x %.2f more, mean segmented F1 %.4f\n",
                     cls == 0 ? "ESS" : "BREATH", static_cast<double> (best), bestF1);
    }
    for (int c = 0; c < 2; ++c)
        for (auto& net : model.nets[c])
            for (auto& w : net.w2)
                w *= factors[c];
    return true;
}

// ----------------------------------------------------------------------------- embedding

void computeEmbeddingStandardisation (const Data& data, Model& model)
{
    for (int c = 0; c < 2; ++c)
    {
        std::vector<double> sum (numHidden, 0.0), sumSq (numHidden, 0.0);
        std::vector<size_t> active (numHidden, 0);
        for (const auto& r : data.records)
        {
            float h[numHidden];
            forward (model.nets[c][0], r.inputs, h);
            for (int j = 0; j < numHidden; ++j)
            {
                const double a = std::max (h[j], 0.0f);
                sum[static_cast<size_t> (j)] += a;
                sumSq[static_cast<size_t> (j)] += a * a;
                active[static_cast<size_t> (j)] += a > 0.0 ? 1 : 0;
            }
        }
        const double n = static_cast<double> (data.records.size());
        int flat = 0;
        for (int j = 0; j < numHidden; ++j)
        {
            const size_t t = static_cast<size_t> (numHidden * c + j);
            const double mean = sum[static_cast<size_t> (j)] / n;
            const double sd = std::sqrt (std::max (0.0, sumSq[static_cast<size_t> (j)] / n - mean * mean));
            if (active[static_cast<size_t> (j)] == 0 || sd < 1e-3)
            {
                model.embeddingMean[t] = 0.0f;
                model.embeddingStd[t] = 0.001f;
                ++flat;
            }
            else
            {
                model.embeddingMean[t] = static_cast<float> (mean);
                model.embeddingStd[t] = static_cast<float> (sd);
            }
        }
        std::printf ("%s network 0: %d of %d hidden units never fire\n", c == 0 ? "ESS" : "BREATH", flat, numHidden);
    }
}

// ----------------------------------------------------------------------------- export

std::string literal (float v)
{
    char buf[48];
    std::snprintf (buf, sizeof buf, "%.9g", static_cast<double> (v));
    std::string s (buf);
    if (s.find_first_of (".en") == std::string::npos)
        s += ".0";
    return s + "f";
}

void writeArray (std::FILE* f, const char* name, const char* size, const std::vector<float>& values)
{
    std::fprintf (f, "const float %s[%s] = {", name, size);
    for (size_t i = 0; i < values.size(); ++i)
        std::fprintf (f, "%s%s,", i % 8 == 0 ? "\n    " : " ", literal (values[i]).c_str());
    std::fprintf (f, "\n};\n\n");
}

bool writeSource (const Model& model, const Options& opt, const std::string& path)
{
    std::FILE* f = std::fopen (path.c_str(), "w");
    if (f == nullptr)
        return false;
    std::fprintf (f, "// The trained detector tables. Written by tv_detector_train (training/run_pipeline.py,\n"
                     "// seed %llu); do not edit by hand: run the pipeline again instead.\n\n"
                     "#include \"engine/DetectorWeights.h\"\n\n"
                     "namespace tv\n{\nnamespace DetectorWeights\n{\n\n",
                  static_cast<unsigned long long> (opt.seed));
    writeArray (f, "mu", "numInputs", model.mu);
    writeArray (f, "sd", "numInputs", model.sd);
    const char* classNames[2] = { "Ess", "Breath" };
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < numNetworks; ++n)
        {
            const Network& net = model.nets[c][n];
            const std::string suffix = std::string (classNames[c]) + std::to_string (n);
            writeArray (f, ("w1" + suffix).c_str(), "numInputs * numHidden", net.w1);
            writeArray (f, ("b1" + suffix).c_str(), "numHidden", net.b1);
            writeArray (f, ("w2" + suffix).c_str(), "numHidden", net.w2);
        }
    for (const char* table : { "w1", "b1", "w2" })
        for (const char* cls : classNames)
            std::fprintf (f, "const float* const %s%s[numNetworks] = { %s%s0, %s%s1, %s%s2 };\n",
                          table, cls, table, cls, table, cls, table, cls);
    std::fprintf (f, "\n");
    writeArray (f, "embeddingMean", "embeddingSize", model.embeddingMean);
    writeArray (f, "embeddingStd", "embeddingSize", model.embeddingStd);
    std::fprintf (f, "} // namespace DetectorWeights\n} // namespace tv\n");
    return std::fclose (f) == 0;
}

// ----------------------------------------------------------------------------- report

void printInputStatistics (const Model& model)
{
    // The ten rows known from the shipped model, against this model's values.
    struct Row { int k; float mean, sd; };
    const Row rows[] = { { 0, -15.35f, 17.26f }, { 1, -13.39f, 16.60f }, { 2, 39.83f, 17.81f }, { 3, 47.16f, 7.69f },
                         { 10, 2.872f, 0.390f }, { 11, 0.051f, 0.094f }, { 12, 0.782f, 0.290f }, { 14, 0.634f, 0.317f },
                         { 18, -20.37f, 12.61f }, { 19, 5.059f, 2.126f } };
    std::printf ("input   reference mean / sd     this model mean / sd\n");
    for (const Row& r : rows)
        std::printf ("%5d   %9.3f / %7.3f     %9.3f / %7.3f\n", r.k, static_cast<double> (r.mean), static_cast<double> (r.sd),
                     static_cast<double> (model.mu[static_cast<size_t> (r.k)]), static_cast<double> (model.sd[static_cast<size_t> (r.k)]));
}

// Marks the training takes each network leaves out (--network-drop). A take is
// named as in the training lists; a name that is no training take is refused,
// since a misspelt list would otherwise drop nothing without a word.
bool markDroppedTakes (const Options& opt, Data& data)
{
    if (opt.trainLists.empty())
    {
        std::fprintf (stderr, "--network-drop needs the training takes' lists (--train-list)\n");
        return false;
    }
    std::map<std::string, uint32_t> takeIndex;
    uint32_t take = 0;
    for (const auto& list : opt.trainLists)
        for (const auto& name : training::readList (list))
            takeIndex.emplace (name, take++);
    for (const auto& [network, list] : opt.networkDrops)
    {
        std::ifstream probe (list);
        if (! probe)
        {
            std::fprintf (stderr, "cannot read %s\n", list.c_str());
            return false;
        }
        auto& d = data.dropped[network];
        d.resize (data.numTakes, 0);
        for (const auto& name : training::readList (list))
        {
            const auto found = takeIndex.find (name);
            if (found == takeIndex.end())
            {
                std::fprintf (stderr, "%s in %s is no training take\n", name.c_str(), list.c_str());
                return false;
            }
            d[found->second] = 1;
        }
    }
    for (int n = 0; n < numNetworks; ++n)
    {
        const auto& d = data.dropped[n];
        if (d.empty())
            continue;
        std::vector<size_t> perSource;
        for (uint32_t t = 0; t < d.size(); ++t)
            if (d[t] != 0)
            {
                const size_t s = data.sourceOf (t);
                perSource.resize (std::max (perSource.size(), s + 1), 0);
                ++perSource[s];
            }
        std::printf ("network %d of each class leaves out", n);
        for (size_t s = 0; s < perSource.size(); ++s)
            if (perSource[s] > 0)
                std::printf (" %zu takes of %s", perSource[s], opt.trainLists[s].c_str());
        std::printf ("\n");
    }
    return true;
}

// both, ess or breath: which classes' networks an option applies to.
bool parseClasses (const std::string& classes, bool& ess, bool& breath)
{
    if (classes != "both" && classes != "ess" && classes != "breath")
        return false;
    ess = classes != "breath";
    breath = classes != "ess";
    return true;
}

int usage()
{
    std::fprintf (stderr, "usage: tv_detector_train --features FILE [--features FILE..] [--valid-features FILE..] --out FILE.cpp\n"
                          "       [--valid-list takes.txt..] [--seed N] [--epochs N] [--threads N] [--positive-weight X] [--input-noise X]\n"
                          "       [--dropout X] [--weight-decay X] [--learning-rate X] [--hard-negative-weight X] [--low-rate-weight X]\n"
                          "       [--train-list takes.txt..] [--source-balance X] [--average-epochs K] [--average-points P]\n"
                          "       [--weight-ema D] [--band-mask P] [--band-mask-levels 0|1]\n"
                          "       [--band-mask-classes both|ess|breath] [--network-drop K=takes.txt..] [--subset-share X] [--bagging 0|1]\n"
                          "       [--focal-gamma G] [--focal-classes both|ess|breath]\n"
                          "       [--teacher-hidden H] [--distill-alpha A] [--distill-classes both|ess|breath] [--teacher-only 0|1]\n");
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--features" && hasValue) opt.featureFiles.push_back (argv[++i]);
        else if (a == "--valid-features" && hasValue) opt.validFeatureFiles.push_back (argv[++i]);
        else if (a == "--valid-list" && hasValue) opt.validLists.push_back (argv[++i]);
        else if (a == "--train-list" && hasValue) opt.trainLists.push_back (argv[++i]);
        else if (a == "--source-balance" && hasValue) opt.sourceBalance = std::clamp (std::atof (argv[++i]), 0.0, 1.0);
        else if (a == "--out" && hasValue) opt.out = argv[++i];
        else if (a == "--seed" && hasValue) opt.seed = std::strtoull (argv[++i], nullptr, 10);
        else if (a == "--epochs" && hasValue) opt.epochs = std::max (1, std::atoi (argv[++i]));
        else if (a == "--threads" && hasValue) opt.threads = std::max (1, std::atoi (argv[++i]));
        else if (a == "--positive-weight" && hasValue) opt.positiveWeight = std::max (0.01, std::atof (argv[++i]));
        else if (a == "--hard-negative-weight" && hasValue) opt.hardNegativeWeight = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--low-rate-weight" && hasValue) opt.lowRateWeight = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--input-noise" && hasValue) opt.inputNoise = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--dropout" && hasValue) opt.dropout = std::clamp (std::atof (argv[++i]), 0.0, 0.9);
        else if (a == "--bagging" && hasValue) opt.bagging = std::atoi (argv[++i]) != 0;
        else if (a == "--subset-share" && hasValue) opt.subsetShare = std::clamp (std::atof (argv[++i]), 0.05, 1.0);
        else if (a == "--weight-decay" && hasValue) opt.weightDecay = std::max (0.0, std::atof (argv[++i]));
        else if (a == "--learning-rate" && hasValue) opt.learningRate = std::max (1e-6, std::atof (argv[++i]));
        else if (a == "--average-epochs" && hasValue) opt.averageEpochs = std::max (0, std::atoi (argv[++i]));
        else if (a == "--average-points" && hasValue) opt.averagePoints = std::max (1, std::atoi (argv[++i]));
        else if (a == "--weight-ema" && hasValue) opt.weightEma = std::clamp (std::atof (argv[++i]), 0.0, 0.999999);
        else if (a == "--band-mask" && hasValue) opt.bandMask = std::clamp (std::atof (argv[++i]), 0.0, 1.0);
        else if (a == "--band-mask-levels" && hasValue) opt.bandMaskLevels = std::atoi (argv[++i]) != 0;
        else if (a == "--band-mask-classes" && hasValue)
        {
            if (! parseClasses (argv[++i], opt.bandMaskEss, opt.bandMaskBreath))
                return usage();
        }
        else if (a == "--focal-gamma" && hasValue) opt.focalGamma = std::clamp (std::atof (argv[++i]), 0.0, 5.0);
        else if (a == "--focal-classes" && hasValue)
        {
            if (! parseClasses (argv[++i], opt.focalEss, opt.focalBreath))
                return usage();
        }
        else if (a == "--teacher-hidden" && hasValue) opt.teacherHidden = std::clamp (std::atoi (argv[++i]), 0, maxHidden);
        else if (a == "--distill-alpha" && hasValue) opt.distillAlpha = std::clamp (std::atof (argv[++i]), 0.0, 1.0);
        else if (a == "--distill-classes" && hasValue)
        {
            if (! parseClasses (argv[++i], opt.distillEss, opt.distillBreath))
                return usage();
        }
        else if (a == "--teacher-only" && hasValue) opt.teacherOnly = std::atoi (argv[++i]) != 0;
        else if (a == "--network-drop" && hasValue)
        {
            // K=path: K a single digit naming one of the networks.
            const std::string value = argv[++i];
            if (value.size() < 3 || value[1] != '=' || value[0] < '0' || value[0] >= '0' + numNetworks)
            {
                std::fprintf (stderr, "--network-drop takes K=takes.txt with K from 0 to %d, not %s\n", numNetworks - 1, value.c_str());
                return 1;
            }
            opt.networkDrops.emplace_back (value[0] - '0', value.substr (2));
        }
        else return usage();
    }
    if (opt.featureFiles.empty() || opt.out.empty())
        return usage();
    if ((opt.distillAlpha < 1.0 || opt.teacherOnly) && opt.teacherHidden == 0)
    {
        std::fprintf (stderr, "--distill-alpha and --teacher-only need a teacher (--teacher-hidden H)\n");
        return 1;
    }
    for (int cls : { DetectorModel::ess, DetectorModel::breath })
        if (opt.distills (cls) && opt.distillAlpha < 1.0 && opt.focalGamma > 0.0
            && (cls == DetectorModel::ess ? opt.focalEss : opt.focalBreath))
        {
            std::fprintf (stderr, "the %s networks cannot learn from a teacher and the focal loss at once\n",
                          cls == DetectorModel::ess ? "ESS" : "BREATH");
            return 1;
        }

    Data data;
    std::vector<std::string> files = opt.featureFiles;
    files.insert (files.end(), opt.validFeatureFiles.begin(), opt.validFeatureFiles.end());
    for (size_t fileIndex = 0; fileIndex < files.size(); ++fileIndex)
    {
        const std::string& path = files[fileIndex];
        if (fileIndex == opt.featureFiles.size())
        {
            data.firstValidTake = data.numTakes;
            data.separateValidation = true;
        }
        std::string error;
        const size_t before = data.records.size();
        if (! training::readFeatureFile (path, data.records, error))
        {
            std::fprintf (stderr, "%s\n", error.c_str());
            return 1;
        }
        // Takes of later files follow those of earlier ones.
        for (size_t i = before; i < data.records.size(); ++i)
            data.records[i].take += data.numTakes;
        for (size_t i = before; i < data.records.size(); ++i)
            data.numTakes = std::max (data.numTakes, data.records[i].take + 1);
    }
    if (data.records.empty())
    {
        std::fprintf (stderr, "no frames in the feature files\n");
        return 1;
    }
    std::printf ("%zu frames from %u takes\n", data.records.size(), data.numTakes);
    if (! opt.trainLists.empty())
    {
        // The training lists, then the validation lists, give the takes in the
        // order of the feature files: the source of each take is its list.
        std::vector<std::string> lists = opt.trainLists;
        if (data.separateValidation)
            lists.insert (lists.end(), opt.validLists.begin(), opt.validLists.end());
        for (size_t l = 0; l < lists.size(); ++l)
        {
            if (data.separateValidation && l == opt.trainLists.size() && data.takeSource.size() != data.firstValidTake)
            {
                std::fprintf (stderr, "the training lists hold %zu takes, the training features %u\n",
                              data.takeSource.size(), data.firstValidTake);
                return 1;
            }
            const auto takes = training::readList (lists[l]);
            data.takeSource.insert (data.takeSource.end(), takes.size(), static_cast<uint16_t> (l));
        }
        if (data.takeSource.size() != data.numTakes)
        {
            std::fprintf (stderr, "the take lists hold %zu takes, the feature files %u\n", data.takeSource.size(), data.numTakes);
            return 1;
        }
    }
    if (! opt.networkDrops.empty() && ! markDroppedTakes (opt, data))
        return 1;

    Model model;
    computeStandardisation (data, model);
    printInputStatistics (model);
    standardise (data, model);

    // The teachers first, one a class, each whole on one thread; then the
    // probability each gives every frame.
    std::vector<float> teacherProbability[2];
    if (opt.teacherHidden > 0)
    {
        std::vector<int> classes;
        for (int cls : { DetectorModel::ess, DetectorModel::breath })
            if (opt.distills (cls))
                classes.push_back (cls);
        std::vector<Network> teachers (2, Network (opt.teacherHidden));
        TrainReport teacherReports[2];
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> pool;
        for (int t = 0; t < std::min (opt.threads, static_cast<int> (classes.size())); ++t)
            pool.emplace_back ([&]
            {
                for (size_t job; (job = next++) < classes.size();)
                    teacherReports[classes[job]] = trainNetwork (data, classes[job], teacherIndex, opt, teachers[static_cast<size_t> (classes[job])]);
            });
        for (auto& th : pool)
            th.join();
        for (int cls : classes)
        {
            if (teacherReports[cls].positives == 0)
                return 1;
            teacherProbability[cls] = probabilities (data, teachers[static_cast<size_t> (cls)], cls, opt.threads);
            printFrameFigures (std::string (cls == 0 ? "ESS" : "BREATH") + " teacher (" + std::to_string (opt.teacherHidden)
                                   + " units, best epoch " + std::to_string (teacherReports[cls].bestEpoch) + ")",
                               data, opt, cls, teacherProbability[cls], teacherReports[cls].bestLoss);
        }
        if (opt.teacherOnly)
            return 0;
    }

    // Six independent trainings; each runs whole on one thread, so the result
    // does not depend on how many threads share the work.
    TrainReport reports[2][numNetworks];
    std::atomic<int> nextJob { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < std::min (opt.threads, 2 * numNetworks); ++t)
        pool.emplace_back ([&]
        {
            for (int job; (job = nextJob++) < 2 * numNetworks;)
            {
                const int cls = job / numNetworks, index = job % numNetworks;
                const bool distilled = opt.distills (cls) && opt.distillAlpha < 1.0;
                reports[cls][index] = trainNetwork (data, cls, index, opt, model.nets[cls][index],
                                                    distilled ? &teacherProbability[cls] : nullptr);
            }
        });
    for (auto& th : pool)
        th.join();
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < numNetworks; ++n)
        {
            const auto& r = reports[c][n];
            if (r.positives == 0)
                return 1;
            if (r.bestEpoch == 0)
                std::printf ("%s network %d: %zu frames (%zu positive), averaged weights, validation loss %.5f\n",
                             c == 0 ? "ESS" : "BREATH", n, r.frames, r.positives, r.bestLoss);
            else
                std::printf ("%s network %d: %zu frames (%zu positive), best epoch %d, validation loss %.5f\n",
                             c == 0 ? "ESS" : "BREATH", n, r.frames, r.positives, r.bestEpoch, r.bestLoss);
            if (opt.distills (c))
                printFrameFigures (std::string (c == 0 ? "ESS" : "BREATH") + " network " + std::to_string (n), data, opt, c,
                                   probabilities (data, model.nets[c][n], c, opt.threads), r.bestLoss);
        }

    calibrate (data, model, DetectorModel::ess);
    calibrate (data, model, DetectorModel::breath);
    if (! opt.validLists.empty() && ! calibrateThroughSegmentation (model, opt))
        return 1;
    computeEmbeddingStandardisation (data, model);

    if (! writeSource (model, opt, opt.out))
    {
        std::fprintf (stderr, "cannot write %s\n", opt.out.c_str());
        return 1;
    }
    std::printf ("wrote %s\n", opt.out.c_str());
    return 0;
}
