#!/usr/bin/python3
"""Frame features and context of a few short signals, computed a second time.

This program does not share a line with the analyser: it computes every
frame's features (fields 0 to 39) and context (fields 40 to 45) plainly, in
double precision with numpy, from the definitions of the analysis: 60 Hz
high-pass of the mono signal, Hann frames a quarter frame apart with a
zero-padded last frame, band levels, centroid, flatness, autocorrelation
periodicity with the window correction, cepstral peak z-score, 24 mel bands,
the capture's voice level, and the context against the voiced frames around
each frame.

Its output, the golden file frame_features.golden beside this program, is
what engine_tests compares the analyser with (FrameFeatureReference). The
signals are made here and in that test from the same integer noise generator
and the same formulas, so both see the same float samples; the golden file
carries each signal's sum and sum of squares so that the test can tell a
different signal from different features.

    /usr/bin/python3 frame_features.py            # rewrite the golden file
    /usr/bin/python3 frame_features.py --check    # exit 1 when it differs

The program refuses to write a golden file in which some frame lies so close
to one of the voicing thresholds that the analyser's single-precision
rounding could put it on the other side.
"""

import math
import os
import sys

import numpy as np

RATES = (44100.0, 96000.0, 192000.0)
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "frame_features.golden")
NUM_FIELDS = 46

# ---------------------------------------------------------------------------
# Signals. The test builds the same ones (FrameFeatureReferenceTest.cpp).


class Lcg:
    """32-bit linear congruential generator; next() is uniform in [-1, 1) and
    exactly representable as a float."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / 8388608.0 - 1.0

    def block(self, n):
        return np.array([self.next() for _ in range(n)], dtype=np.float64)


def length(rate, seconds):
    return int(rate * seconds)


def sine_between_bins(rate):
    n = length(rate, 0.07)
    t = np.arange(n, dtype=np.float64) / rate
    # Over a faint noise floor: the far bands of a bare sine hold only the
    # transforms' rounding, which no reference can reproduce.
    return (0.5 * np.sin(2.0 * math.pi * 1010.0 * t) + 0.001 * Lcg(17).block(n)).astype(np.float32)


def white_noise(rate):
    return (0.3 * Lcg(7).block(length(rate, 0.07))).astype(np.float32)


def pink_noise(rate):
    # White noise through three first-order low-passes (about -3 dB per octave
    # over the voice range), in double precision.
    w = Lcg(11).block(length(rate, 0.07))
    out = np.empty_like(w)
    b0 = b1 = b2 = 0.0
    for i, x in enumerate(w):
        b0 = 0.99765 * b0 + x * 0.0990460
        b1 = 0.96300 * b1 + x * 0.2965164
        b2 = 0.57000 * b2 + x * 1.0526913
        out[i] = b0 + b1 + b2 + x * 0.1848
    return (0.05 * out).astype(np.float32)


def tone_with_burst(rate):
    # A harmonic tone whose partials lie two bins apart, so that its cepstral
    # peak sits at the longest pitch lag; a burst of noise; then the tone 25 dB
    # lower. All over a faint noise floor.
    n = length(rate, 0.3)
    burst_start, burst_end = length(rate, 0.12), length(rate, 0.17)
    f0 = 2.0 * rate / frame_size(rate)
    t = np.arange(n, dtype=np.float64) / rate
    tone = np.zeros(n)
    for h in range(1, int(6000.0 / f0) + 1):
        tone += np.sin(2.0 * math.pi * f0 * h * t) / math.sqrt(h)
    gain = np.where(np.arange(n) < burst_start, 0.05, 0.05 * 10.0 ** (-25.0 / 20.0))
    x = gain * tone + 0.001 * Lcg(3).block(n)
    x[burst_start:burst_end] = 0.05 * Lcg(5).block(burst_end - burst_start)
    return x.astype(np.float32)


def silence(rate):
    return np.zeros(length(rate, 0.05), dtype=np.float32)


def clipped_square(rate):
    # A 97 Hz sine driven into clipping: a square with rounded edges, whose
    # period lies at the long end of the pitch lags.
    n = length(rate, 0.07)
    t = np.arange(n, dtype=np.float64) / rate
    return (0.4 * np.clip(4.0 * np.sin(2.0 * math.pi * 97.0 * t), -1.0, 1.0)).astype(np.float32)


SIGNALS = (
    ("sine_between_bins", sine_between_bins),
    ("white_noise", white_noise),
    ("pink_noise", pink_noise),
    ("tone_with_burst", tone_with_burst),
    ("silence", silence),
    ("clipped_square", clipped_square),
)

# ---------------------------------------------------------------------------
# Analysis


def frame_size(rate):
    if rate > 100000.0:
        return 4096
    if rate > 50000.0:
        return 2048
    return 1024


def high_pass(x, rate, freq, q):
    """The 60 Hz high-pass: a second-order section of the bilinear design
    (JUCE's makeHighPass) in single precision, run in transposed direct form
    II as JUCE's IIR filter runs it. Its poles lie so near 1 that its
    single-precision rounding noise reaches the low bands of a clean signal;
    running it in single precision here keeps that noise out of the
    comparison, which is about the features."""
    f32 = np.float32
    n = f32(math.tan(float(f32(f32(math.pi) * f32(freq) / f32(rate)))))
    n2 = f32(n * n)
    inv_q = f32(f32(1.0) / f32(q))
    c1 = f32(f32(1.0) / f32(f32(f32(1.0) + f32(inv_q * n)) + n2))
    b0, b1, b2 = c1, f32(c1 * f32(-2.0)), c1
    a1 = f32(f32(c1 * f32(2.0)) * f32(n2 - f32(1.0)))
    a2 = f32(c1 * f32(f32(f32(1.0) - f32(inv_q * n)) + n2))
    y = np.empty(len(x), dtype=np.float32)
    s1 = s2 = f32(0.0)
    for i, v in enumerate(x.astype(np.float32)):
        out = f32(b0 * v) + s1
        s1 = f32(f32(b1 * v) - f32(a1 * out)) + s2
        s2 = f32(b2 * v) - f32(a2 * out)
        y[i] = out
    return y.astype(np.float64)


def round_half_away(v):
    return int(math.floor(abs(v) + 0.5)) * (1 if v >= 0 else -1)


class Tables:
    def __init__(self, rate):
        self.rate = rate
        self.n = n = frame_size(rate)
        self.hop = n // 4
        i = np.arange(n)
        self.window = 0.5 - 0.5 * np.cos(2.0 * math.pi * i / n)
        # Circular autocorrelation of the window, normalised, lags below N/2.
        w = self.window
        s = np.sum(w * w)
        self.window_autocorr = np.zeros(n)
        for lag in range(n // 2):
            self.window_autocorr[lag] = np.sum(np.roll(w, -lag) * w) / s
        # Bins of frequencies: the quotient and its rounding are single precision.
        self.bin_hz = np.float32(rate / n)
        self.bin_freq = float(rate / n)

        def e(f):
            k = round_half_away(float(np.float32(np.float32(f) / self.bin_hz)))
            return 1 if k <= 0 else min(k, n // 2)

        self.e = e
        # Pitch lags.
        t400, t70 = int(rate / 400.0), int(rate / 70.0)
        lag_min = min(t400, n // 2 - 1) if t400 >= 2 else 2
        lag_max = lag_min + 1 if lag_min >= t70 else min(t70, n // 2 - 1)
        self.lags = np.arange(lag_min, lag_max + 1)
        # Mel filterbank.
        mel = lambda f: 2595.0 * math.log10(1.0 + f / 700.0)
        inv = lambda m: 700.0 * (10.0 ** (m / 2595.0) - 1.0)
        low = 150.48910240709708
        span = mel(min(rate / 2.0, 12000.0)) - low
        edges = [inv(low + k * span / 25.0) for k in range(26)]
        self.mel = np.zeros((24, n // 2 + 1))
        for b in range(24):
            lo, mid, hi = edges[b], edges[b + 1], edges[b + 2]
            for k in range(1, n // 2 + 1):
                fk = k * self.bin_freq
                if lo < fk < mid:
                    self.mel[b, k] = (fk - lo) / (mid - lo)
                elif mid <= fk < hi:
                    self.mel[b, k] = (hi - fk) / (hi - mid)
            if not np.any(self.mel[b] > 0.0):
                j = min(max(round_half_away(mid / self.bin_freq), 1), n // 2)
                self.mel[b, j] = 1.0


def db(power):
    return 10.0 * math.log10(power + 1e-12)


def features(frame, tb):
    n = tb.n
    half = n // 2
    e = tb.e
    out = np.zeros(NUM_FIELDS)
    out[0] = db(np.sum(frame * frame) / n)

    m = np.abs(np.fft.rfft(frame * tb.window))   # m_k, k = 0 .. N/2
    p = m * m
    k = np.arange(half + 1)

    def band(lo, hi_excl):
        return np.sum(p[max(lo, 1):hi_excl])

    low = band(e(80), e(1000))
    mid = band(e(1000), e(4000))
    high = band(e(4000), e(12000) + 1)
    out[1], out[2], out[3] = db(low), db(mid), db(high)
    out[4] = db(high) - db(low + mid)

    c_lo, c_hi = e(100), e(12000)
    den = np.sum(p[c_lo:c_hi + 1])
    num = np.sum(k[c_lo:c_hi + 1] * tb.bin_freq * p[c_lo:c_hi + 1])
    out[5] = num / den if den > 0.0 else 0.0

    f_lo, f_hi = e(200), e(8000)
    count = max(f_hi - f_lo, 0) + 1
    seg = p[f_lo:f_hi + 1]
    geometric = math.exp(np.sum(np.log(seg + 1e-12)) / count)
    out[6] = min(max(geometric / (np.sum(seg) / count + 1e-12), 0.0), 1.0)

    # Periodicity: the autocorrelation of the windowed frame from its power
    # spectrum, each lag divided by the window's own (floored) autocorrelation.
    r = np.fft.irfft(p, n) * n
    corrected = r[tb.lags] / np.maximum(tb.window_autocorr[tb.lags], 0.05)
    best = max(float(np.max(corrected)), 0.0)
    out[7] = min(max(best / r[0], 0.0), 1.0) if r[0] > 1e-12 else 0.0

    # Cepstral peak: the log spectrum between 100 Hz and 5 kHz with its mean
    # removed, zero elsewhere, mirrored; its transform over the pitch lags.
    lo, hi = e(100), e(5000)
    logm = np.log(m[lo:hi + 1] + 1e-9)
    centred = np.zeros(n)
    centred[lo:hi + 1] = logm - np.mean(logm)
    for kk in range(lo, hi + 1):
        if 0 < kk < n:
            centred[n - kk] = centred[kk]
    cep = np.fft.fft(centred).real[tb.lags]
    z = (np.max(cep) - np.mean(cep)) / (math.sqrt(np.var(cep)) + 1e-6)
    out[8] = 0.0 if z < 0.0 else min(z, 12.0)

    limits = [e(80), e(500), e(1000), e(2000), e(4000), e(6000), e(9000), e(12000)]
    for b in range(7):
        out[9 + b] = db(band(limits[b], limits[b + 1]))
    out[16:40] = [db(np.sum(tb.mel[b] * p)) for b in range(24)]
    return out


def quantile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int((len(v) - 1) * p))]


def context(frames, tb):
    """Voice level, then fields 40 to 45 of every frame."""
    energy, period, cep = frames[:, 0], frames[:, 7], frames[:, 8]
    a = [x for x in energy if x >= -100.0]
    b = [energy[i] for i in range(len(frames)) if energy[i] >= -100.0 and period[i] > 0.5 and cep[i] > 3.0]
    if not a:
        voice = -40.0
    elif len(b) >= 21:
        voice = quantile(b, 0.90)
    else:
        voice = quantile(a, 0.95)

    ms_per_frame = tb.hop * 1000.0 / tb.rate

    def width(ms):
        w = round_half_away(ms / ms_per_frame)
        return 1 if w < 2 else w

    w50, w300, w400, w16 = width(50), width(300), width(400), width(16)
    count = len(frames)
    voiced = [period[i] > 0.6 and cep[i] > 3.0 and energy[i] > voice - 30.0 for i in range(count)]
    for i in range(count):
        lo, hi = max(0, i - w50), min(count - 1, i + w50)
        frames[i, 40] = max(0.0, float(np.max(period[lo:hi + 1])))
        lo, hi = max(0, i - w300), min(count - 1, i + w300)
        frames[i, 41] = sum(voiced[lo:hi + 1]) / (hi - lo + 1)
        before = [j for j in range(i + 1) if voiced[j]]
        after = [j for j in range(i, count) if voiced[j]]
        frames[i, 42] = min(1000.0, (i - before[-1]) * ms_per_frame) if before else 1000.0
        frames[i, 43] = min(1000.0, (after[0] - i) * ms_per_frame) if after else 1000.0
        lo, hi = max(0, i - w400), min(count - 1, i + w400)
        loud = max([energy[j] for j in range(lo, hi + 1) if voiced[j]], default=-120.0)
        frames[i, 44] = loud if loud > -119.0 else voice
        frames[i, 45] = energy[min(i + w16, count - 1)] - energy[max(i - w16, 0)]
    return voice, voiced


def analyse(x, rate):
    tb = Tables(rate)
    y = high_pass(x, rate, 60.0, 0.707)
    n, hop, total = tb.n, tb.hop, len(y)
    starts = []
    if total > 0:
        full = (total - n) // hop + 1 if total >= n else 0
        starts = [i * hop for i in range(full)] + [full * hop]
    frames = []
    for s in starts:
        frame = np.zeros(n)
        chunk = y[s:s + n]
        frame[:len(chunk)] = chunk
        frames.append(features(frame, tb))
    frames = np.array(frames).reshape(len(starts), NUM_FIELDS)
    voice, voiced = context(frames, tb)
    return tb, frames, voice, voiced


def borderline(frames, voice):
    """Frames whose voicing decisions a rounding could turn: each decision is
    taken once with its thresholds eased and once with them tightened."""
    def decisions(f, m):
        in_a = f[0] >= -100.0 - m * 0.05
        in_b = in_a and f[7] > 0.5 - m * 2e-3 and f[8] > 3.0 - m * 2e-2
        voiced = f[7] > 0.6 - m * 2e-3 and f[8] > 3.0 - m * 2e-2 and f[0] > voice - 30.0 - m * 0.05
        return in_a, in_b, voiced

    return [i for i, f in enumerate(frames) if decisions(f, 1.0) != decisions(f, -1.0)]


def golden_text():
    lines = ["# frame features and context (fields 0 to 45) of the reference signals",
             "# case <name> <rate> <frames> <sum> <sum of squares> <voiceLevelDb>, then one line per frame"]
    for rate in RATES:
        for name, make in SIGNALS:
            x = make(rate)
            tb, frames, voice, voiced = analyse(x, rate)
            bad = borderline(frames, voice)
            if bad:
                raise SystemExit("%s at %g Hz: frames %s lie on a voicing threshold" % (name, rate, bad))
            x64 = x.astype(np.float64)
            lines.append("case %s %.0f %d %.17g %.17g %.9g" % (name, rate, len(frames), np.sum(x64),
                                                               np.sum(x64 * x64), voice))
            lines += [" ".join("%.7g" % v for v in f) for f in frames]
    return "\n".join(lines) + "\n"


def main():
    text = golden_text()
    if "--check" in sys.argv[1:]:
        with open(GOLDEN) as f:
            if f.read() != text:
                print("frame_features.golden is not what the reference computes now; "
                      "run tests/engine/reference/frame_features.py")
                return 1
        print("frame_features.golden matches the reference")
        return 0
    with open(GOLDEN, "w") as f:
        f.write(text)
    print("wrote", GOLDEN)
    return 0


if __name__ == "__main__":
    sys.exit(main())
