#!/usr/bin/python3
"""Generates labelled vocal takes for training and evaluating the ESS/BREATH detector.

No labelled vocal corpus is available, so the takes are built:
- phrases come from one source per take (sources.py): espeak-ng through
  tv_espeak_synth, festival's diphone voices (English, Italian, Czech,
  Finnish), flite's voices through tv_flite_synth, each with the time of every
  phone, or recorded letters and syllables of klettres-data in a row;
  sibilants (s z S Z tS dZ ts dz) become ESS labels, trimmed to the part where
  the clean phrase really carries its energy above 4 kHz;
- in training takes every sibilant gets its own spectral tilt, presence peak,
  level and content above the source's band edge (espeak's fricatives are one
  stored spectrum per sound and end at 11 kHz, most other voices at 8 kHz),
  and the whole phrase a take-wide "air" band; validation and held-out takes
  of the other sources keep their own sounds;
- takes sound like vocal takes: short pauses between lines, and half the
  synthesised lines sung (held vowels, a slow pitch glide and vibrato);
- inhalation breaths come from a noise model (broad vocal-tract resonances,
  low-pass, hiss, high-pass, rise-and-fall envelope with a wobble), band-limited
  like the take's speech so that the top mel bands do not give them away; short
  catches to long gasps, some recorded from further away;
- a take is a few phrases with pauses, breaths in most pauses, an occasional
  mouth click or rustle, room reverb on some, the recording chain (band limit,
  tilt, presence peak, proximity bass, compressor) on many, a noise floor and
  hum on some, scaled to a peak level, at one of the six sample rates of the
  three frame-size families. One held-out take in four has no breath at all.

Every take writes <name>.wav (32-bit float mono), <name>.csv (the label
export's format: "start_sec,end_sec,label" with CR LF line ends, labels ESS and
BREATH, dry timings) and <name>.ignore.csv (same format: per class, the ranges
that are left out of that class's loss: f and theta for ESS, breath tails for
BREATH) and <name>.hard.csv (same format, label ESS: the hard VOICE negatives of
the synthesised training takes, plosive bursts, h, x, v, beta and eth, whose
VOICE frames weigh more in the ESS loss). Each take is drawn from its own seed, so the output does not depend on
the number of worker processes.

  gen_takes.py --synth build/training/tv_espeak_synth --out DIR --split train --count 400 --seed 1
  gen_takes.py --synth .. --flite build/training/tv_flite_synth --source flite --split test ..
"""

import argparse
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
from concurrent.futures import ProcessPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sources  # noqa: E402

RATES = [44100, 48000, 88200, 96000, 176400, 192000]

# IPA names (diacritics stripped) that count as sibilants, and the non-sibilant
# fricatives whose frames are left out of the ESS loss.
ESS_PHONEMES = {"s", "z", "ʃ", "ʒ", "tʃ", "dʒ", "ts", "dz", "ɕ", "ʑ", "ʂ", "ʐ", "tɕ", "dʑ", "tʂ", "ʦ", "ʧ", "ʤ"}
ESS_IGNORE_PHONEMES = {"f", "θ"}
VOICED_SIBILANTS = {"z", "ʒ", "dʒ", "dz", "ʑ", "ʐ", "dʑ", "ʤ"}
# Other noisy sounds that get the same random colouring as the sibilants.
OTHER_NOISY_PHONEMES = {"f", "θ", "h", "x", "ç", "p", "t", "k", "pʰ", "tʰ", "kʰ"}
# Hard VOICE negatives of the synthesised training takes: plosive bursts and
# h, x, v, beta and eth, which the networks otherwise score like sibilants.
# Their VOICE frames weigh more in the ESS loss (tv_detector_features marks
# them, outside any sibilant label and its edge hop). f and theta stay out of
# the ESS loss; the palatal fricatives, as hissy as a sh, stay ordinary.
HARD_NEGATIVE_PHONEMES = {"p", "t", "k", "b", "d", "g", "ɡ", "c", "ɟ", "q", "h", "ɦ", "x", "ɣ", "v", "β", "ð"}

# Voices: espeak base voices and variants, split so that the held-out takes hear
# accents and timbres that training never saw.
VOICES = {
    "train": {
        "english": ["en", "en-us", "en-gb-x-rp", "en-029"],
        "other": ["de", "fr", "es", "it", "pl"],
        "variants": ["f1", "f4", "f5", "m1", "m2", "m3", "m6", "m7", "klatt", "klatt2", "klatt4",
                     "Alex", "Andy", "Denis", "Hugo", "Lee", "Marco", "Mike", "Nguyen", "adam", "anika",
                     "antonio", "aunty", "benjamin", "boris", "david", "edward", "john", "linda", "max",
                     "michel", "paul", "pedro", "quincy", "rob", "robert", "steph", "travis"],
    },
    # Validation takes (one training take in ten) hear voices of their own, so
    # that early stopping and calibration see how the model does on voices it
    # was not trained on.
    "valid": {
        "english": ["en-gb-scotland"],
        "other": ["nl"],
        "variants": ["f2", "m4", "klatt5", "Annie", "Gene", "Jacky", "Michael", "belinda", "caleb", "iven",
                     "norbert", "shelby", "victor"],
    },
    "test": {
        "english": ["en-gb-x-gbclan", "en-us-nyc", "en-gb-x-gbcwmd"],
        "other": ["sv", "pt"],
        "variants": ["f3", "m5", "m8", "klatt3", "klatt6", "Alicia", "Andrea", "Diogo", "Henrique", "Mario",
                     "ed", "grandma", "gustave", "iven2", "kaukovalta", "marcelo", "miguel", "pablo", "sandro",
                     "steph2"],
    },
}
SPLIT_IDS = {"train": 1, "test": 2, "smoke": 3, "valid": 4}

# Speech sources. Whole sources are left out of training to judge how the
# detector does on voices nobody trained it on: the pipeline says which
# source goes where.
SOURCES = {
    "espeak": {"kind": "espeak"},
    "festival-en": {"kind": "festival", "language": "en", "voices": sources.FESTIVAL_VOICES["en"]},
    "festival-it": {"kind": "festival", "language": "it", "voices": sources.FESTIVAL_VOICES["it"]},
    "festival-cs": {"kind": "festival", "language": "cs", "voices": sources.FESTIVAL_VOICES["cs"]},
    "festival-fi": {"kind": "festival", "language": "fi", "voices": sources.FESTIVAL_VOICES["fi"]},
    "festival-ca": {"kind": "festival", "language": "ca", "voices": sources.FESTIVAL_VOICES["ca"]},
    # One speaker in three languages: each voice reads its own language.
    "festival-nsk": {"kind": "festival", "voices": [v for lang in ("hi", "mr", "te") for v in sources.FESTIVAL_VOICES[lang]],
                     "languages": {v: lang for lang in ("hi", "mr", "te") for v in sources.FESTIVAL_VOICES[lang]}},
    "flite": {"kind": "flite", "voices": ["awb", "rms"]},
    # Recorded letters and syllables, in three groups of languages.
    "klettres-train": {"kind": "klettres", "voices": ["ar", "cs", "da", "es", "fr", "he", "hu"]},
    "klettres-valid": {"kind": "klettres", "voices": ["lt", "nb", "nds"]},
    "klettres-test": {"kind": "klettres", "voices": ["ml", "nl", "pt_BR", "tn", "uk"]},
}
# Each source's own number in the seeds of its takes; a new source takes the
# next, so that the takes of the others stay the same.
SOURCE_IDS = {name: i for i, name in enumerate(["espeak", "festival-cs", "festival-en", "festival-fi", "festival-it", "flite",
                                                "klettres-test", "klettres-train", "klettres-valid", "festival-ca",
                                                "festival-nsk"])}


def pool_of(split, index):
    """Voice and text pool of a take: held-out takes use the test pool; in the
    other splits take 9, 19, 29, .. use the validation pool (the trainer keeps
    exactly those takes aside)."""
    if split in ("test", "valid"):
        return split
    return "valid" if index % 10 == 9 else "train"


TEXT_FOLDER = "/usr/share/common-licenses"


# ----------------------------------------------------------------------------- text

def load_text_chunks(pool):
    """Clauses of 3 to 18 plain words from the licence texts every Debian system
    carries. A clause's hash decides whether it belongs to the held-out, the
    validation or the training texts."""
    chunks = set()
    names = sorted(n for n in os.listdir(TEXT_FOLDER) if not os.path.islink(os.path.join(TEXT_FOLDER, n)))
    for name in names:
        with open(os.path.join(TEXT_FOLDER, name), encoding="utf-8", errors="replace") as f:
            text = " ".join(f.read().split())
        for clause in re.split(r"[.;:!?()\"]|, ", text):
            words = clause.strip().split()
            if not 3 <= len(words) <= 18:
                continue
            if not all(re.fullmatch(r"[A-Za-z][a-z'-]*", w) for w in words):
                continue
            chunks.add(" ".join(words))
    wanted = {"test": [0], "valid": [1], "train": [2, 3, 4]}[pool]
    return [c for c in sorted(chunks) if int(hashlib.sha1(c.encode()).hexdigest(), 16) % 5 in wanted]


# ----------------------------------------------------------------------------- audio helpers

def nice_length(n):
    """Smallest 2^a 3^b 5^c not below n, so numpy's FFTs stay fast."""
    best = 1 << max(0, int(n - 1).bit_length())
    p5 = 1
    while p5 < 2 * n:
        p35 = p5
        while p35 < 2 * n:
            m = p35
            while m < n:
                m *= 2
            best = min(best, m)
            p35 *= 3
        p5 *= 5
    return best


def resample(x, rate_in, rate_out):
    """Band-limited resampling through the spectrum, for phrases (the input is
    padded with silence, so the circular wrap is harmless). Transform lengths
    keep the exact rate ratio and stay products of small primes."""
    from fractions import Fraction
    ratio = Fraction(int(rate_out), int(rate_in))
    n_out = int(round(len(x) * rate_out / rate_in))
    blocks = nice_length(-(-(len(x) + 64) // ratio.denominator))
    n_fft_in, n_fft_out = blocks * ratio.denominator, blocks * ratio.numerator
    spectrum = np.fft.rfft(x, n_fft_in)
    grown = np.zeros(n_fft_out // 2 + 1, dtype=complex)
    keep = min(len(spectrum), len(grown))
    grown[:keep] = spectrum[:keep]
    y = np.fft.irfft(grown, n_fft_out) * (n_fft_out / n_fft_in)
    return y[:n_out]


def fft_convolve(x, h, block=1 << 16):
    """Full linear convolution by overlap-add in blocks (numpy's transforms get
    slow far beyond a million points)."""
    n = 1 << int(block + len(h) - 2).bit_length()
    spectrum_h = np.fft.rfft(h, n)
    y = np.zeros(len(x) + len(h) - 1)
    for start in range(0, len(x), block):
        seg = x[start:start + block]
        out = np.fft.irfft(np.fft.rfft(seg, n) * spectrum_h, n)[:len(seg) + len(h) - 1]
        y[start:start + len(out)] += out
    return y


def upsample(x, factor):
    """Integer upsampling: zero stuffing and a Kaiser-windowed sinc low-pass at
    0.45 of the original rate (the takes hold nothing above 21 kHz)."""
    if factor == 1:
        return x
    half = 48 * factor
    t = np.arange(-half, half + 1) / factor
    h = 0.9 * np.sinc(0.9 * t) * np.kaiser(len(t), 9.0)
    stuffed = np.zeros(len(x) * factor)
    stuffed[::factor] = x
    return fft_convolve(stuffed, h)[half:half + len(stuffed)]


def filter_spectrum(x, fs, gain_of_freq):
    """Zero-phase filtering by a magnitude response given as a function of Hz."""
    n = nice_length(len(x) + 32)
    spectrum = np.fft.rfft(x, n)
    f = np.fft.rfftfreq(n, 1.0 / fs)
    return np.fft.irfft(spectrum * gain_of_freq(f), n)[:len(x)]


def band_noise(rng, n, fs, low_hz, high_hz, tilt_db_per_oct=0.0):
    """White noise kept between low_hz and high_hz with soft edges and a tilt."""
    def response(f):
        g = np.ones_like(f)
        g *= 1.0 / np.sqrt(1.0 + (low_hz / np.maximum(f, 1.0)) ** 8)
        g *= 1.0 / np.sqrt(1.0 + (f / high_hz) ** 16)
        g *= (np.maximum(f, 1.0) / max(low_hz, 1.0)) ** (tilt_db_per_oct / 6.02)
        return g
    y = filter_spectrum(rng.standard_normal(n), fs, response)
    return y / (np.sqrt(np.mean(y * y)) + 1e-12)


def rms_envelope(x, fs, ms):
    """Moving RMS over a window of the given length (same length as x)."""
    w = max(1, int(fs * ms / 1000))
    c = np.concatenate(([0.0], np.cumsum(x * x)))
    half = w // 2
    idx = np.arange(len(x))
    a = np.clip(idx - half, 0, len(x))
    b = np.clip(idx - half + w, 0, len(x))
    return np.sqrt((c[b] - c[a]) / np.maximum(b - a, 1))


def active_level_db(x, fs):
    """Level of the loud part: RMS over the 20 ms windows within 30 dB of the loudest."""
    env = rms_envelope(x, fs, 20)[:: max(1, int(fs / 200))]
    peak = env.max() + 1e-12
    loud = env[env > peak * 10 ** (-30 / 20)]
    return 20 * np.log10(np.sqrt(np.mean(loud * loud)) + 1e-12)


def smooth_noise(rng, n, fs, rate_hz):
    """Slow random wobble around 0 with about unit deviation."""
    m = max(4, int(n * rate_hz / fs) + 4)
    points = rng.standard_normal(m)
    return np.interp(np.linspace(0, m - 1, n), np.arange(m), points)


def write_wav_float(path, x, fs):
    data = np.asarray(x, dtype="<f4").tobytes()
    header = b"RIFF" + (36 + len(data)).to_bytes(4, "little") + b"WAVE"
    header += b"fmt " + (16).to_bytes(4, "little") + (3).to_bytes(2, "little") + (1).to_bytes(2, "little")
    header += int(fs).to_bytes(4, "little") + int(fs * 4).to_bytes(4, "little")
    header += (4).to_bytes(2, "little") + (32).to_bytes(2, "little")
    header += b"data" + len(data).to_bytes(4, "little")
    with open(path, "wb") as f:
        f.write(header + data)


def write_csv(path, rows):
    """The label export's format: header, seconds with four decimals, CR LF."""
    lines = ["start_sec,end_sec,label"] + ["%.4f,%.4f,%s" % (a, b, label) for a, b, label in rows]
    with open(path, "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")


# ----------------------------------------------------------------------------- phrases

def strip_diacritics(name):
    return "".join(ch for ch in name if ch not in "ːˑʲʰʷ̃ˈˌ͡")


def phoneme_intervals(events, n):
    """(start, end, name) per phoneme in samples; a phoneme reported at the same
    instant as the next one gets an empty interval (espeak's swallowed phonemes)."""
    out = []
    for i, (start, name) in enumerate(events):
        end = n
        for later, _ in events[i + 1:]:
            if later > start:
                end = later
                break
        if i + 1 < len(events) and events[i + 1][0] == start:
            end = start
        out.append((min(start, n), min(end, n), name))
    return out


def trim_sibilant(x, fs, start, end, runs=False):
    """Part of a sibilant interval (samples) where the clean signal's share of energy
    above 4 kHz is high: share at least max(0.3, half the interval's best) and the
    high band within 25 dB of its loudest, searched 5 ms beyond each end. Returns
    None when less than 12 ms qualify. With runs (for a recorded syllable, which
    may hold a sibilant, a vowel and another sibilant), returns the list of
    stretches that qualify instead, split where more than 25 ms do not, each at
    least 12 ms long; the vowel between two sibilants is no sibilant."""
    win = int(0.0116 * fs) // 2 * 2
    hop = max(1, fs // 1000)
    a = max(0, start - 5 * hop)
    b = min(len(x), end + 5 * hop)
    if b - a < win:
        return None
    pad = np.concatenate((np.zeros(win // 2), x[a:b], np.zeros(win // 2)))
    frames = np.lib.stride_tricks.sliding_window_view(pad, win)[::hop] * np.hanning(win)
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    f = np.fft.rfftfreq(win, 1.0 / fs)
    high = power[:, f >= 4000].sum(1)
    share = high / (power[:, f >= 100].sum(1) + 1e-12)
    centres = a + np.arange(len(share)) * hop
    inside = (centres >= start) & (centres < end)
    if not inside.any():
        return None
    best_share = share[inside].max()
    best_high = high[inside].max()
    ok = (share >= max(0.3, 0.5 * best_share)) & (high >= best_high * 10 ** (-25 / 10))
    idx = np.nonzero(ok)[0]
    if runs:
        breaks = np.nonzero(np.diff(idx) > 25)[0] if len(idx) else []
        pieces = np.split(idx, np.asarray(breaks) + 1) if len(idx) else []
        out = [(int(centres[p[0]]), int(centres[p[-1]] + hop)) for p in pieces]
        return [(a, b) for a, b in out if b - a >= 0.012 * fs]
    if len(idx) == 0:
        return None
    s, e = int(centres[idx[0]]), int(centres[idx[-1]] + hop)
    if e - s < 0.012 * fs:
        return None
    return s, e


def synthesise_phrase(synth, workdir, voice, text, wpm, pitch, pitch_range, tag):
    text_path = os.path.join(workdir, tag + ".txt")
    wav_path = os.path.join(workdir, tag + ".wav")
    pho_path = os.path.join(workdir, tag + ".pho")
    with open(text_path, "w", encoding="utf-8") as f:
        f.write(text)
    subprocess.run([synth, voice, str(wpm), str(pitch), str(pitch_range), text_path, wav_path, pho_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    x, rate = sources.read_wav_int16(wav_path)
    events = []
    with open(pho_path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 2:
                events.append((int(parts[0]), parts[1]))
    return x, rate, events


def shift_noise_spectrum(rng, x, fs, ratio):
    """The same noise with its spectrum moved: the short-time magnitude at
    frequency f comes from f / ratio, with fresh random phases (right for a
    hiss, not for a voiced sound), overlap-added with a Hann window of about
    11 ms at a quarter of its length, so length, envelope and energy stay."""
    n = 1 << int(round(np.log2(0.011 * fs)))
    hop = n // 4
    window = np.hanning(n + 1)[:-1]
    padded = np.concatenate((np.zeros(n), x, np.zeros(n)))
    out = np.zeros(len(padded))
    bins = np.arange(n // 2 + 1, dtype=float)
    for at in range(0, len(padded) - n + 1, hop):
        magnitude = np.abs(np.fft.rfft(padded[at:at + n] * window))
        moved = np.interp(bins / ratio, bins, magnitude, right=0.0)
        phase = np.exp(1j * rng.uniform(0, 2 * np.pi, len(bins)))
        out[at:at + n] += np.fft.irfft(moved * phase, n) * window
    # Fresh phases add without coherence, so the level is set back to the
    # noise's own.
    out = out[n:n + len(x)]
    power = float(np.dot(out, out))
    return out * np.sqrt(float(np.dot(x, x)) / power) if power > 0 else out


# Real frication for the synthesised sibilants of training takes: stretches
# cut from the recorded letters of the training languages, built once per
# worker process.
_frication_bank = None


def frication_bank():
    """Stretches of real sibilant frication, [(samples, rate)], at least 40 ms
    each: the stretches a training take of the recorded letters labels ESS
    (recorded_stretches) in the files whose written form holds a sibilant,
    cut from the recording itself."""
    global _frication_bank
    if _frication_bank is None:
        bank = []
        with tempfile.TemporaryDirectory(prefix="tvbank") as workdir:
            for language in SOURCES["klettres-train"]["voices"]:
                for path, _, holds in sources.klettres_files(language):
                    if not holds:
                        continue
                    x, rate = sources.decode_ogg(path, workdir, "bank")
                    found = recorded_stretches(x, rate)
                    if found is None:
                        continue
                    _, stretches, a, _, pad = found
                    for s, e in stretches:
                        s, e = max(0, s - pad + a), min(len(x), e - pad + a)
                        if e - s >= 0.04 * rate:
                            bank.append((x[s:e].copy(), rate))
        _frication_bank = bank
    return _frication_bank


def raised_cosine(n):
    """n samples rising from 0 to 1 along half a cosine period."""
    return 0.5 - 0.5 * np.cos(np.pi * (np.arange(n) + 0.5) / max(1, n))


def transplant_frication(rng, seg, fs, start, end):
    """Replaces seg[start:end], a synthesised sibilant's frication, by a real
    stretch from frication_bank(): moved to rate fs, a random window of it as
    long as the sound (the stretch tiled with equal-power crossfades when it is
    shorter), at the replaced sound's energy, with raised-cosine crossfades of
    3 to 5 ms at both ends. Changes seg in place."""
    n = end - start
    bank = frication_bank()
    if n < 16 or not bank:
        return
    x, rate = bank[rng.integers(len(bank))]
    if rate != fs:
        x = resample(x, rate, fs)
    fade = int(rng.uniform(0.003, 0.005) * fs)
    if len(x) < n:
        # Each copy overlaps the one before; uncorrelated noise keeps its
        # level through sine and cosine fades.
        lap = max(1, min(fade, len(x) // 4))
        rise = np.sin(0.5 * np.pi * raised_cosine(lap))
        tiled = x.copy()
        while len(tiled) < n:
            tiled[-lap:] = tiled[-lap:] * rise[::-1] + x[:lap] * rise
            tiled = np.concatenate((tiled, x[lap:]))
        x = tiled
    at = int(rng.integers(len(x) - n + 1))
    piece = x[at:at + n].copy()
    old = seg[start:end]
    piece *= np.sqrt(float(np.dot(old, old)) / (float(np.dot(piece, piece)) + 1e-20))
    ramp = raised_cosine(min(fade, n // 2))
    mix = np.ones(n)
    mix[:len(ramp)] = ramp
    mix[n - len(ramp):] = ramp[::-1]
    seg[start:end] = old * (1 - mix) + piece * mix


def augment_noise_sound(rng, y, fs, start, end, look, kind, source_top=11000.0, real_share=0.0):
    """Gives one noisy sound (samples [start, end) at rate fs) its own colour:
    a spectral tilt, a presence peak, for unvoiced sounds a low cut of varying
    depth (real sibilants carry almost nothing below 2 to 3 kHz), a level change,
    and content above 11 kHz that follows its own high-band envelope. kind is
    "s" or "sh" for sibilants, "z" for voiced sibilants, "other" for the other
    fricatives and the plosive bursts, which get the same treatment so that
    espeak's one stored spectrum per sound gives nothing away. With real_share
    that share of the unvoiced sibilants first get real frication in place of
    the synthesiser's (transplant_frication). Changes y in place."""
    margin = int(0.012 * fs)
    a, b = max(0, start - margin), min(len(y), end + margin)
    seg = y[a:b].copy()
    if len(seg) < 32:
        return
    # Where the tongue makes the hiss moves its spectrum: a retracted or
    # apical s peaks near 4 kHz, a dental one near 8. Half the unvoiced
    # sibilants move up or down, so that no one place stands for "sibilant".
    # The move draws from its own stream (seeded by the take's look and the
    # sound's place), so every other draw of the take stays as it was.
    ratio = 1.0
    place = [int(look["sib_top"] * 1000), int(look["air_top"] * 1000), start, end]
    if kind in ("s", "sh") and real_share > 0:
        # Its own stream too, seeded like the move's.
        real = np.random.default_rng(place + [1])
        if real.random() < real_share:
            transplant_frication(real, seg, fs, start - a, end - a)
    if kind in ("s", "sh"):
        moves = np.random.default_rng(place)
        if moves.random() < 0.5:
            ratio = moves.uniform(0.55, 1.15) if kind == "s" else moves.uniform(0.8, 1.2)
            seg = shift_noise_spectrum(moves, seg, fs, ratio)
    tilt = look["tilt"] + rng.normal(0, 1.5)
    if kind == "other":
        peak_hz = rng.uniform(1500, 9000)
    else:
        peak_hz = (rng.uniform(4500, 9500) if kind != "sh" else rng.uniform(2500, 5000)) * look["peak_scale"]
    peak_db = rng.uniform(0, 9)
    peak_q = rng.uniform(0.8, 2.5)
    lf_db = 0.0 if kind == "z" else -max(0.0, look["lf_cut_db"] + rng.normal(0, 6))
    lf_hz = {"s": (2500, 4500), "z": (2500, 4500), "sh": (1200, 2500), "other": (1000, 3500)}[kind]
    lf_hz = rng.uniform(*lf_hz) * min(1.0, ratio)

    def response(f):
        octaves = np.log2(np.maximum(f, 1.0) / 5000.0)
        ramp = np.clip((f - 1500.0) / 1500.0, 0.0, 1.0)
        g_db = ramp * (tilt * octaves) + peak_db / (1 + ((f - peak_hz) / (peak_hz / peak_q)) ** 2)
        g_db += lf_db / (1 + (np.maximum(f, 1.0) / lf_hz) ** 4)
        return 10 ** (g_db / 20)

    coloured = filter_spectrum(seg, fs, response)
    high_band = filter_spectrum(coloured, fs, lambda f: ((f > source_top * 0.55) & (f < source_top)).astype(float))
    env = rms_envelope(high_band, fs, 3)
    top = min(look["sib_top"] * rng.uniform(0.9, 1.1), 0.47 * fs)
    ext = np.zeros_like(seg)
    if top > source_top + 500:
        ext = band_noise(rng, len(seg), fs, source_top * 0.86, top, look["ext_tilt"]) * env
        ext *= 10 ** ((look["ext_db"] + rng.normal(0, 2.5)) / 20)
    level = 10 ** ((look["level_db"] + rng.normal(0, 2.0 if kind != "other" else 3.5)) / 20)
    new = (coloured + ext) * level
    fade = np.ones(len(seg))
    ramp = min(margin, len(seg) // 2)
    if ramp > 0:
        fade[:ramp] = np.sin(np.linspace(0, np.pi / 2, ramp)) ** 2
        fade[-ramp:] = fade[:ramp][::-1]
    y[a:b] = seg + (new - seg) * fade


def espeak_phrase(rng, synth, workdir, tag, text, voice, sung=False):
    """One phrase from espeak-ng: (signal, rate, [(start, end, IPA name)]).
    Lines to be sung get a higher and flatter voice: their melody comes later."""
    # Mostly speaking rates where espeak's timing is exact; one phrase in four
    # slow, for the long vowels of sung or drawn-out lines.
    wpm = int(rng.uniform(95, 140) if rng.random() < 0.25 else rng.uniform(140, 220))
    pitch = int(rng.uniform(40, 90) if sung else rng.uniform(20, 80))
    pitch_range = int(rng.uniform(5, 40) if sung else rng.uniform(20, 90))
    x, rate, events = synthesise_phrase(synth, workdir, voice, text, wpm, pitch, pitch_range, tag)
    return x, rate, phoneme_intervals(events, len(x))


def hard_negative(name):
    """Whether a phone (the voice's name, mapped to the generator's) is a hard
    VOICE negative for ESS; marks such as aspiration or a dental bridge do not
    change that."""
    return "".join(ch for ch in strip_diacritics(name) if not unicodedata.combining(ch)) in HARD_NEGATIVE_PHONEMES


def build_phrase(rng, x, rate, intervals, look, fs, colour=True, hard=False, real_frication=0.0):
    """One phrase at rate fs with its ESS labels and ESS-ignore ranges (seconds
    relative to the phrase start), from a synthesised signal and its phones.
    Without colour the noisy sounds and the band keep the source's own. With
    hard the phones of HARD_NEGATIVE_PHONEMES come back as ranges labelled
    HARD among the ignore ranges (make_take writes them to their own file).
    real_frication is the share of unvoiced sibilants that get real frication."""
    if len(x) < rate // 5:
        return None
    pad = rate // 20
    x = np.concatenate((np.zeros(pad), x, np.zeros(pad)))
    labels, ignores, noisy = [], [], []
    for start, end, name in intervals:
        start, end = start + pad, end + pad
        base = strip_diacritics(name)
        if end <= start:
            continue
        if base in ESS_PHONEMES:
            trimmed = trim_sibilant(x, rate, start, end)
            if base in VOICED_SIBILANTS:
                kind = "z"
            else:
                kind = "s" if base in ("s", "ts", "ʦ") else "sh"
            if trimmed is None:
                ignores.append((start / rate, end / rate, "ESS"))
            else:
                labels.append((trimmed[0] / rate, trimmed[1] / rate, "ESS"))
                noisy.append((trimmed[0], trimmed[1], kind))
        elif base in OTHER_NOISY_PHONEMES:
            noisy.append((start, end, "other"))
        if base in ESS_IGNORE_PHONEMES:
            ignores.append((start / rate, end / rate, "ESS"))
        if hard and hard_negative(name):
            ignores.append((start / rate, end / rate, "HARD"))

    y = resample(x, rate, fs)
    scale = fs / rate
    # Where the source's own band ends: espeak's fricatives stop near 11 kHz,
    # 16 kHz voices at 8 kHz.
    source_top = min(11000.0, 0.47 * rate)
    for start, end, kind in (noisy if colour else []):
        augment_noise_sound(rng, y, fs, int(start * scale), int(end * scale), look, kind, source_top, real_frication)

    # Take-wide "air": noise above the source's band that follows the phrase's
    # own envelope in the octave below that edge, so that every sound (not
    # only sibilants) has some. Some takes keep the source's band as it is.
    if colour and look["air_top"] > source_top + 500 and look["air_top"] < 0.47 * fs:
        band = filter_spectrum(y, fs, lambda f: ((f > source_top / 2) & (f < source_top)).astype(float))
        env = rms_envelope(band, fs, 5)
        y = y + band_noise(rng, len(y), fs, source_top * 0.9, look["air_top"], look["ext_tilt"]) * env * 10 ** (look["air_db"] / 20)
    y *= 10 ** (rng.normal(0, 2.0) / 20)
    return y, labels, ignores


def recorded_stretches(x, rate):
    """The voice of a recorded letter or syllable and the stretches of it where
    the high band dominates: (gated voice padded with silence, stretches in its
    samples, first and last sample of the voice in x, padding), or None for a
    silent file."""
    # The files hiss about 40 dB below their peaks: drop what lies more than
    # 30 dB down, so that the trimming sees the voice alone.
    env = rms_envelope(x, rate, 10)
    gate = env > env.max() * 10 ** (-30 / 20)
    idx = np.nonzero(gate)[0]
    if len(idx) == 0:
        return None
    a, b = max(0, idx[0] - rate // 50), min(len(x), idx[-1] + rate // 50)
    x = x[a:b] * np.clip(moving_average(gate[a:b].astype(float), rate // 50) * 1.5, 0, 1)
    pad = rate // 20
    x = np.concatenate((np.zeros(pad), x, np.zeros(pad)))
    return x, trim_sibilant(x, rate, pad, len(x) - pad, runs=True), a, b, pad


def recorded_phrase(rng, x, rate, holds_sibilant, fs, room_tone=False):
    """A recorded letter or syllable at rate fs. Its ESS label is the stretch
    where the high band dominates, when the written form says a sibilant is
    spoken; otherwise that stretch (an f, h or plosive burst, or a sibilant the
    spelling does not show) is left out of the ESS loss. A sibilant the
    acoustics cannot find leaves the whole file out of the ESS loss. With
    room_tone the file keeps up to 0.3 s of its own quiet lead-in and tail
    (room tone, lip noise, the fading voice) ungated: sounds of a real room
    that must stay VOICE; the labels still come from the gated voice."""
    found = recorded_stretches(x, rate)
    if found is None:
        return None
    raw = x
    x, stretches, a, b, pad = found
    if room_tone:
        a0 = max(0, a - int(rng.uniform(0.05, 0.3) * rate))
        b0 = min(len(raw), b + int(rng.uniform(0.05, 0.3) * rate))
        x = np.concatenate((np.zeros(pad), raw[a0:b0], np.zeros(pad)))
        stretches = [(s + a - a0, e + a - a0) for s, e in stretches]
    labels, ignores = [], []
    if holds_sibilant and not stretches:
        ignores.append((0.0, len(x) / rate, "ESS"))
    for s, e in stretches:
        (labels if holds_sibilant else ignores).append((s / rate, e / rate, "ESS"))
    return resample(x, rate, fs), labels, ignores


# First letters of vowel phones in espeak's IPA names and in festival's and
# flite's phone sets (US English aa..uw, Italian a e E i o O u, Czech and
# Finnish a e i o u y with length marks).
VOWEL_STARTS = set("aeiouyæɐɑɒɔəɛɜɪʊʌøœɯɤɨʉɘɵɞɶEO")


def hold_vowels(rng, x, rate, intervals):
    """Lengthens the vowels of a phrase as a singer holds them: every vowel of
    at least 30 ms to 0.12 to 0.45 s, one in four to a held note of 0.5 to
    1.5 s, never shorter than it was; consonants keep their length and timing.
    Inside a held vowel the signal is stretched by overlap-add of 24 ms frames,
    each read from where it best continues the previous frame's waveform
    (within 11 ms of the wanted position), so pitch periods line up and the
    pitch stays; elsewhere frames are read exactly where they belong. Returns
    the new signal and the phone intervals on its time line."""
    n = len(x)
    knots_in, knots_out = [0.0], [0.0]
    for start, end, name in intervals:
        base = strip_diacritics(name)
        length = end - start
        if not base or base[0] not in VOWEL_STARTS or length < 0.03 * rate or start < knots_in[-1]:
            continue
        want = rng.uniform(0.5, 1.5) if rng.random() < 0.25 else rng.uniform(0.12, 0.45)
        grown = max(float(length), want * rate)
        knots_out.append(knots_out[-1] + (start - knots_in[-1]))
        knots_in.append(float(start))
        knots_out.append(knots_out[-1] + grown)
        knots_in.append(float(end))
    knots_out.append(knots_out[-1] + (n - knots_in[-1]))
    knots_in.append(float(n))
    if len(knots_in) <= 2:
        return x, intervals
    hop = max(16, int(0.012 * rate))
    win = 2 * hop
    tol = int(rate / 90)
    window = np.hanning(win + 1)[:win]
    m = int(knots_out[-1])
    off = win + tol
    padded = np.concatenate((np.zeros(off), x, np.zeros(2 * win + tol)))
    y = np.zeros(m + 2 * win)
    norm = np.zeros(m + 2 * win)
    prev = None
    for t_out in range(-hop, m + hop, hop):
        centre = t_out + hop
        nominal = int(round(np.interp(centre, knots_out, knots_in))) - hop
        # Knot segments alternate: kept consonants (even), held vowels (odd).
        held = (np.searchsorted(knots_out, centre, "right") - 1) % 2 == 1
        if prev is None or not held:
            pos = nominal
        else:
            template = padded[off + prev + hop: off + prev + hop + win]
            lo = max(-off, nominal - tol)
            region = padded[off + lo: off + nominal + tol + win]
            corr = np.correlate(region, template, "valid")
            energy = np.convolve(region * region, np.ones(win), "valid")
            pos = lo + int(np.argmax(corr / np.sqrt(energy * np.dot(template, template) + 1e-12)))
        pos = min(max(pos, -off), n + win)
        if t_out >= 0:
            y[t_out:t_out + win] += padded[off + pos: off + pos + win] * window
            norm[t_out:t_out + win] += window
        else:
            y[:win + t_out] += padded[off + pos - t_out: off + pos + win] * window[-t_out:]
            norm[:win + t_out] += window[-t_out:]
        prev = pos
    y = y[:m] / np.maximum(norm[:m], 1e-3)

    def moved(sample):
        return int(round(np.interp(sample, knots_in, knots_out)))
    return y, [(moved(a), moved(b), name) for a, b, name in intervals]


def sing(rng, y, fs, labels, ignores):
    """Turns a spoken phrase into a sung-like line: a slow pitch glide of a few
    semitones and vibrato (4.5 to 6.5 Hz), made by reading the phrase at a
    varying rate; the labels follow the new timing."""
    n = len(y)
    m = int(n * 1.5) + fs
    tt = np.arange(m) / fs
    duration = n / fs
    glide = rng.uniform(-4, 4) * np.clip(tt / duration, 0, 1) + rng.uniform(0.5, 2.0) * smooth_noise(rng, m, fs, 1.5)
    depth = rng.uniform(0.2, 0.8)
    onset = np.clip(tt / rng.uniform(0.1, 0.6), 0, 1)
    vibrato = depth * onset * np.sin(2 * np.pi * rng.uniform(4.5, 6.5) * tt + rng.uniform(0, 6.3))
    # Read a little faster or slower: singers sit above the low speaking
    # pitches of some voices.
    speed = rng.uniform(0.9, 1.3)
    position = np.cumsum(speed * 2 ** ((glide + vibrato) / 12))   # input sample read at each output sample
    position -= position[0]
    keep = position < n - 1
    position = position[keep]
    out = np.interp(position, np.arange(n), y)

    def moved(rows):
        return [(float(np.interp(a * fs, position, tt[:len(position)])), float(np.interp(b * fs, position, tt[:len(position)])), c)
                for a, b, c in rows]
    return out, moved(labels), moved(ignores)


# ----------------------------------------------------------------------------- breaths, clicks, rooms

def enveloped(y, env):
    """A breath's noise under its envelope, scaled to unit RMS where the
    envelope is above 0.3 of its peak. Returns (signal, envelope)."""
    y *= env
    active = env > 0.3 * env.max()
    y /= np.sqrt(np.mean(y[active] ** 2)) + 1e-12
    return y, env


def synth_breath(rng, fs, duration, top_hz, peak_at=(0.25, 0.7)):
    """One inhalation of the given duration (s): noise through broad resonances
    near neutral-vowel formants that glide from one vocal-tract shape to another,
    a low-pass (darker for nasal breaths), some hiss, a high-pass near 150 Hz and
    the take's bandwidth. Returns (signal with unit active RMS, envelope)."""
    n = int(duration * fs)
    nasal = rng.random() < 0.3
    f_lp = rng.uniform(900, 2200) if nasal else rng.uniform(2500, 8000)
    lp_order = rng.uniform(0.8, 2.5)
    f_hp = rng.uniform(100, 250)
    hiss_db = rng.uniform(-32, -10)
    floor = rng.uniform(0.03, 0.25)

    def shape():
        scale = rng.uniform(0.82, 1.22)
        res = [(f0 * scale * rng.uniform(0.9, 1.1), rng.uniform(250, 1000), 10 ** (rng.uniform(-14, 0) / 20))
               for f0 in (500, 1500, 2500, 3500, 4500)]

        def response(f):
            g = np.full_like(f, floor)
            for fc, bw, gain in res:
                g += gain / (1 + ((f - fc) / (bw / 2)) ** 2)
            g /= np.sqrt(1 + (f / f_lp) ** (2 * lp_order))
            g += 10 ** (hiss_db / 20) * np.clip((f - 4000) / 2000, 0, 1)
            g *= (f / f_hp) ** 2 / (1 + (f / f_hp) ** 2)
            g /= np.sqrt(1 + (f / top_hz) ** 24)
            return g
        return filter_spectrum(rng.standard_normal(n), fs, response)

    first, second = shape(), shape()
    mix = np.linspace(0, 1, n)
    y = first * (1 - mix) + second * mix
    t = np.linspace(0, 1, n)
    top = rng.uniform(*peak_at)
    rise, fall = rng.uniform(0.6, 2.5), rng.uniform(0.6, 2.5)
    env = np.where(t < top, (t / top) ** rise, ((1 - t) / (1 - top)) ** fall)
    env *= 1 + rng.uniform(0.05, 0.3) * smooth_noise(rng, n, fs, rng.uniform(3, 12))
    env = np.clip(env, 0, None)
    return enveloped(y, env)


def lpc(frame, order, fs):
    """All-pole coefficients a[0..order] (a[0] = 1) of a frame, by the
    autocorrelation method with a lag window."""
    r = np.correlate(frame, frame, "full")[len(frame) - 1:len(frame) + order]
    r = r * np.exp(-0.5 * (2 * np.pi * 60.0 / fs * np.arange(order + 1)) ** 2)
    r[0] *= 1.0 + 1e-6
    a = np.zeros(order + 1)
    a[0] = 1.0
    err = r[0] + 1e-20
    for i in range(1, order + 1):
        k = -(r[i] + np.dot(a[1:i], r[i - 1:0:-1])) / err
        a[1:i + 1] = a[1:i + 1] + k * np.concatenate((a[i - 1:0:-1], [1.0]))
        err *= 1.0 - k * k
    return a


def synth_breath_whisper(rng, fs, duration, top_hz, voice):
    """One breath made another way than synth_breath: a whisper of the take's
    own voice. Turbulence noise drives the vocal tracts of two of the voice's own
    loud frames (all-pole fits with widened formants) and glides between them,
    under an attack-hold-release envelope, sometimes in two pulls. Returns
    (signal with unit active RMS, envelope)."""
    n = int(duration * fs)
    win = int(0.04 * fs)
    level = rms_envelope(voice, fs, 40)
    loud = np.nonzero(level > np.quantile(level, 0.7))[0]
    loud = loud[(loud > win) & (loud < len(voice) - win)]
    order = int(rng.integers(18, 34))
    pre = rng.uniform(0.85, 0.97)
    # Formants from a whispered vowel's (narrow) to a relaxed open tract's (wide).
    gamma = rng.uniform(0.88, 0.995)
    tilt = rng.uniform(-3.0, 3.0)
    nasal = rng.random() < 0.25
    f_lp = rng.uniform(1200, 2800)
    f_hp = rng.uniform(80, 300)

    def tract():
        if len(loud):
            c = int(rng.choice(loud))
            frame = voice[c - win // 2:c - win // 2 + win]
        else:
            frame = rng.standard_normal(win)
        frame = np.append(frame[0], frame[1:] - pre * frame[:-1]) * np.hanning(len(frame))
        a = lpc(frame, order, fs) * gamma ** np.arange(order + 1)

        def response(f):
            z = np.exp(-2j * np.pi * np.outer(f / fs, np.arange(order + 1)))
            g = 1.0 / np.maximum(np.abs(z @ a), 1e-3)
            g *= (np.maximum(f, 1.0) / 1000.0) ** (tilt / 6.02)
            g *= (f / f_hp) ** 2 / (1 + (f / f_hp) ** 2)
            if nasal:
                g /= np.sqrt(1 + (f / f_lp) ** 4)
            g /= np.sqrt(1 + (f / top_hz) ** 24)
            return g
        return filter_spectrum(rng.standard_normal(n), fs, response)

    first, second = tract(), tract()
    first /= np.sqrt(np.mean(first ** 2)) + 1e-12
    second /= np.sqrt(np.mean(second ** 2)) + 1e-12
    glide = np.clip((np.linspace(0, 1, n) - rng.uniform(0, 0.4)) / rng.uniform(0.2, 0.6), 0, 1)
    y = first * np.sqrt(1 - glide) + second * np.sqrt(glide)
    t = np.linspace(0, 1, n)

    def pull(lo, hi):
        attack = rng.uniform(0.05, 0.4) * (hi - lo)
        release = rng.uniform(0.1, 0.5) * (hi - lo)
        e = np.clip(np.minimum((t - lo) / attack, (hi - t) / release), 0, 1)
        return 0.5 - 0.5 * np.cos(np.pi * e)

    if rng.random() < 0.2 and duration > 0.3:
        split = rng.uniform(0.35, 0.6)
        env = np.maximum(pull(0.0, split), rng.uniform(0.5, 1.0) * pull(split - 0.05, 1.0))
    else:
        env = pull(0.0, 1.0)
    env *= np.exp(rng.uniform(0.05, 0.25) * smooth_noise(rng, n, fs, rng.uniform(8, 30)))
    return enveloped(y, env)


ESPEAK_BREATHS = ["hah", "huh", "hoo", "heh", "hih", "hoh", "haw", "who"]


def synth_breath_espeak(rng, synth, fs, duration, top_hz):
    """One breath from a third maker, for measuring only: espeak-ng's whisper
    voice saying a breathy syllable, cut or stretched to the duration by
    overlap-add of short grains (it is noise, so grains need no alignment),
    under a random envelope. Returns (signal with unit active RMS, envelope)."""
    with tempfile.TemporaryDirectory(prefix="tvbreath") as workdir:
        voice = "en+whisperf" if rng.random() < 0.5 else "en+whisper"
        x, rate, _ = synthesise_phrase(synth, workdir, voice, str(rng.choice(ESPEAK_BREATHS)),
                                       int(rng.integers(60, 140)), int(rng.integers(20, 80)), 10, "b")
    x = np.asarray(x, dtype=float)
    level = rms_envelope(x, rate, 20)
    active = np.nonzero(level > 0.1 * level.max())[0]
    x = x[active[0]:active[-1] + 1]
    x = resample(x, rate, fs)
    n = int(duration * fs)
    grain = int(0.04 * fs)
    y = np.zeros(n + grain)
    hop = grain // 4
    window = np.hanning(grain)
    for at in range(0, n, hop):
        src = int((len(x) - grain) * at / max(1, n)) + int(rng.integers(-hop, hop + 1))
        src = min(max(0, src), max(0, len(x) - grain))
        piece = x[src:src + grain]
        y[at:at + len(piece)] += piece * window[:len(piece)]
    y = filter_spectrum(y[:n], fs, lambda f: 1 / np.sqrt(1 + (f / top_hz) ** 24))
    t = np.linspace(0, 1, n)
    top = rng.uniform(0.2, 0.7)
    env = np.where(t < top, (t / top) ** rng.uniform(0.5, 2), ((1 - t) / (1 - top)) ** rng.uniform(0.5, 2))
    return enveloped(y, env)


def place_breath(dry, y, env, start, fs, labels, ignores):
    """Adds a breath to the dry take at sample start. Its label covers the part
    where its envelope is within 20 dB of its peak; the quieter ends are left
    out of the BREATH loss."""
    dry[start:start + len(y)] += y
    audible = np.nonzero(env >= 0.1 * env.max())[0]
    a, b = start + audible[0], start + audible[-1] + 1
    labels.append((a / fs, b / fs, "BREATH"))
    ignores.append((start / fs, a / fs, "BREATH"))
    ignores.append((b / fs, (start + len(y)) / fs, "BREATH"))


def synth_click(rng, fs):
    n = int(rng.uniform(0.002, 0.012) * fs)
    t = np.arange(n) / fs
    y = rng.standard_normal(n) * np.exp(-t / rng.uniform(0.0008, 0.004))
    y = filter_spectrum(y, fs, lambda f: 1 / np.sqrt(1 + (f / rng.uniform(2000, 12000)) ** 4))
    return y / (np.abs(y).max() + 1e-12)


def room_impulse(rng, fs):
    rt60 = rng.uniform(0.15, 0.9)
    n = int(rt60 * 1.2 * fs)
    t = np.arange(n) / fs
    ir = rng.standard_normal(n) * np.exp(-6.9 * t / rt60)
    damp = rng.uniform(3000, 12000)
    ir = filter_spectrum(ir, fs, lambda f: 1 / np.sqrt(1 + (f / damp) ** 2))
    pre = int(rng.uniform(0.004, 0.03) * fs)
    ir = np.concatenate((np.zeros(pre), ir))
    return ir / np.sqrt(np.sum(ir * ir))


def drop_drowned_sibilants(mix, fs, labels, ignores):
    """A weak sibilant after a loud vowel can vanish under the room's echo of
    that vowel. An ESS label whose stretch of the mix carries less than 5 % of
    its energy above 4 kHz (a clean sibilant carries 30 % and more) is no
    audible sibilant: it is left out of the ESS loss instead."""
    kept, dropped = [], []
    for a, b, label in labels:
        seg = mix[int(a * fs):int(b * fs)]
        if label == "ESS" and len(seg) >= 16:
            power = np.abs(np.fft.rfft(seg * np.hanning(len(seg)))) ** 2
            f = np.fft.rfftfreq(len(seg), 1.0 / fs)
            if power[f >= 4000].sum() < 0.05 * (power[f >= 100].sum() + 1e-20):
                dropped.append((a, b, label))
                continue
        kept.append((a, b, label))
    return kept, ignores + dropped


def compressor_gain(level_db, threshold, ratio, smooth, most_db=np.inf):
    """A compressor's gain for a side-chain level in dB: the level above the
    threshold is reduced by the ratio, by at most most_db, and the gain is
    smoothed over `smooth` samples."""
    reduction = np.minimum(most_db, np.maximum(0.0, level_db - threshold) * (1 - 1 / ratio))
    return 10 ** (moving_average(-reduction, smooth) / 20)


def de_esser(rng, x, fs):
    """A de-esser as a mix engineer sets one: the band above a crossover of 3
    to 8 kHz is watched over a few milliseconds, and where it rises above a
    threshold 8 to 24 dB below its loud moments (the top 3 %), that band (in
    a third of the takes the whole signal) is turned down by the ratio, never
    by more than the range of 6 to 24 dB. It catches whatever hisses loudly: the
    sibilants most, plosive bursts and f as well. Returns the take and a note
    of the setting."""
    crossover = rng.uniform(3000, 8000)
    high = filter_spectrum(x, fs, lambda f: 1 / np.sqrt(1 + (crossover / np.maximum(f, 1.0)) ** 8))
    level_db = 20 * np.log10(rms_envelope(high, fs, rng.uniform(2, 6)) + 1e-12)
    threshold = np.percentile(level_db, 97) - rng.uniform(8, 24)
    ratio = rng.uniform(4, 20)
    depth = rng.uniform(6, 24)
    gain = compressor_gain(level_db, threshold, ratio, max(1, int(rng.uniform(0.002, 0.008) * fs)), depth)
    whole = rng.random() < 1 / 3
    y = x * gain if whole else x + high * (gain - 1)
    return y, {"crossover": round(float(crossover)), "ratio": round(float(ratio), 2),
               "range": round(float(depth), 1), "wholeBand": bool(whole)}


def moving_average(x, w):
    c = np.concatenate(([0.0], np.cumsum(x)))
    half = w // 2
    idx = np.arange(len(x))
    a = np.clip(idx - half, 0, len(x))
    b = np.clip(idx - half + w, 0, len(x))
    return (c[b] - c[a]) / np.maximum(b - a, 1)


def activity_gate(x, fs, hold_ms):
    """1 within hold_ms of any sound louder than 70 dB below the peak, 0
    elsewhere, with 20 ms ramps."""
    env = rms_envelope(x, fs, 10)
    active = (env > env.max() * 10 ** (-70 / 20)).astype(float)
    held = moving_average(active, int(2 * hold_ms * fs / 1000)) > 0
    return np.clip(moving_average(held.astype(float), int(0.02 * fs)), 0.0, 1.0)


def coloured_noise(rng, n, fs, slope):
    """Noise whose power goes with f^slope (0 white, -1 pink), unit RMS, shaped by
    a 4097-tap filter in blocks."""
    taps = 4097
    f = np.fft.rfftfreq(taps - 1, 1.0 / fs)
    magnitude = np.maximum(f, 20.0) ** (slope / 2)
    h = np.fft.fftshift(np.fft.irfft(magnitude, taps - 1))
    h = np.concatenate((h, [0.0])) * np.hanning(taps)
    y = fft_convolve(rng.standard_normal(n + taps), h)[taps:taps + n]
    return y / (np.sqrt(np.mean(y * y)) + 1e-12)


# ----------------------------------------------------------------------------- takes

def pick_voice(rng, source, pool):
    """The take's speaker: an espeak voice and variant, a festival or flite
    voice, or (for recorded letters) a language of the source's group."""
    if source == "espeak":
        voices = VOICES[pool]
        bases = voices["other"] if rng.random() < 0.25 else voices["english"]
        return bases[rng.integers(len(bases))] + "+" + voices["variants"][rng.integers(len(voices["variants"]))]
    choices = SOURCES[source]["voices"]
    return choices[rng.integers(len(choices))]


def speak_phrases(rng, source, voice, pool, chunks, tools, workdir, sung):
    """One phrase of the take's speaker per entry of sung, as (signal, rate,
    phones) for the synthesisers, or (signal, rate, holds sibilant) for recorded
    letters. Lines to be sung get shorter texts: their vowels are held later."""
    count = len(sung)
    kind = SOURCES[source]["kind"]
    language = SOURCES[source].get("languages", {}).get(voice, SOURCES[source].get("language", "en"))

    def english_text(short=False):
        words, target = [], rng.integers(3, 11) if short else rng.integers(5, 22)
        while len(words) < target:
            words += chunks[rng.integers(len(chunks))].split()
            if rng.random() < 0.5:
                words[-1] += ","
        return " ".join(words).rstrip(",") + "."

    def text(short):
        if language == "en":
            return english_text(short)
        return sources.pseudo_text(rng, language, int(rng.integers(2, 7) if short else rng.integers(4, 12))) + "."

    if kind == "espeak":
        return [espeak_phrase(rng, tools["espeak"], workdir, "p%d" % p, english_text(sung[p]), voice, sung[p]) for p in range(count)]
    if kind == "festival":
        stretch = rng.uniform(1.15, 1.7) if rng.random() < 0.3 else rng.uniform(0.85, 1.15)
        return sources.festival_phrases(workdir, voice, language, [text(short) for short in sung], stretch)
    if kind == "flite":
        return [sources.flite_phrase(tools["flite"], workdir, voice, english_text(sung[p]),
                                     rng.uniform(1.15, 1.7) if rng.random() < 0.3 else rng.uniform(0.85, 1.15), "p%d" % p)
                for p in range(count)]
    # Recorded letters and syllables: several files of one language make a phrase.
    files = sources.klettres_files(voice)
    out = []
    with_sibilant = [f for f in files if f[2]] or files
    for p in range(count):
        # Half the files from those with a sibilant: few letters have one.
        picks = []
        for _ in range(int(rng.integers(2, 6))):
            group = with_sibilant if rng.random() < 0.5 else files
            picks.append(group[rng.integers(len(group))])
        out.append([(sources.decode_ogg(path, workdir, "k%d_%d" % (p, i)), holds) for i, (path, _, holds) in enumerate(picks)])
    return out


def build_recorded(rng, files, fs, room_tone=False):
    """Recorded letters in a row with short pauses, as one phrase. With
    room_tone, half the files keep some of their own quiet lead-in and tail."""
    y, labels, ignores = np.zeros(0), [], []
    for (x, rate), holds in files:
        built = recorded_phrase(rng, x, rate, holds, fs, room_tone and rng.random() < 0.5)
        if built is None:
            continue
        part, part_labels, part_ignores = built
        offset = len(y) / fs
        labels += [(a + offset, b + offset, c) for a, b, c in part_labels]
        ignores += [(a + offset, b + offset, c) for a, b, c in part_ignores]
        y = np.concatenate((y, part, np.zeros(int(rng.uniform(0.05, 0.35) * fs))))
    if len(y) == 0:
        return None
    return y * 10 ** (rng.normal(0, 2.0) / 20), labels, ignores


def microphone_and_desk(rng, x, fs):
    """What the recording chain does to a take: a band limit (about 8, 11, 16
    or 20 kHz, or none), a tilt above 2 kHz, a presence peak, proximity bass,
    and now and then a compressor. Returns the take and a note of what was done."""
    note = {}
    top = [8000.0, 11000.0, 16000.0, 20000.0, 0.0][rng.choice(5, p=[0.1, 0.1, 0.15, 0.15, 0.5])]
    top = top if 0 < top < 0.47 * fs else 0.0
    tilt = rng.uniform(-5, 4) if rng.random() < 0.7 else 0.0
    presence = (rng.uniform(2500, 7000), rng.uniform(0, 7), rng.uniform(0.7, 2.0)) if rng.random() < 0.5 else None
    bass = (rng.uniform(120, 300), rng.uniform(3, 12)) if rng.random() < 0.3 else None
    note.update(bandTop=top, tilt=round(tilt, 2), presence=presence is not None, bass=bass is not None)

    def response(f):
        f = np.maximum(f, 1.0)
        g_db = tilt * np.log2(np.maximum(f, 2000.0) / 2000.0)
        if presence is not None:
            fc, gain, q = presence
            g_db = g_db + gain / (1 + ((f - fc) / (fc / q)) ** 2)
        if bass is not None:
            fc, gain = bass
            g_db = g_db + gain / (1 + (f / fc) ** 2)
        g = 10 ** (g_db / 20)
        if top > 0:
            g = g / np.sqrt(1 + (f / top) ** rng_order)
        return g
    rng_order = float(rng.uniform(12, 48))
    y = filter_spectrum(x, fs, response)
    if rng.random() < 0.3:
        # A compressor: level over 10 ms, threshold below the loud parts.
        env_db = 20 * np.log10(rms_envelope(y, fs, 10) + 1e-9)
        threshold = env_db.max() - rng.uniform(6, 20)
        ratio = rng.uniform(2, 8)
        y = y * compressor_gain(env_db, threshold, ratio, int(0.005 * fs))
        note["compressed"] = round(float(ratio), 2)
    return y, note


def synth_rustle(rng, fs, top_hz):
    """Clothing or paper rustle: broadband noise in irregular crackles."""
    n = int(rng.uniform(0.1, 0.6) * fs)
    env = np.abs(smooth_noise(rng, n, fs, rng.uniform(20, 80))) ** rng.uniform(1.5, 3)
    low = rng.uniform(200, 1500)
    y = band_noise(rng, n, fs, low, min(top_hz, 0.47 * fs), rng.uniform(-6, 2)) * env
    return y / (np.sqrt(np.mean(y * y)) + 1e-12)


def rate_of_take(index):
    """The take's rate: RATES in turn, except that every other take of the
    44.1 kHz slot goes to 22.05 kHz and every other take of the 48 and 192 kHz
    slots to 16 kHz. Speech corpora, dictation and synthesisers deliver such
    files, where a frame of 1024 samples spans up to 64 ms and the mel bands
    end at Nyquist; a 16 kHz take gives about a third of the frames of a
    44.1 kHz one, hence its larger share."""
    rate = RATES[index % len(RATES)]
    lap = index // len(RATES)
    if lap % 2 == 0 or rate not in (44100, 48000, 192000):
        return rate
    return 22050 if rate == 44100 else 16000


def make_take(job):
    tools, out_dir, split, index, seed, chunks, source, whisper_share, espeak_share, deessed_share, real_share = job
    rng = np.random.default_rng([seed, SPLIT_IDS[split], index, SOURCE_IDS[source]])
    pool = pool_of(split, index)
    # Built at 44.1 or 48 kHz and moved to the take's rate at the end: the
    # speech holds nothing above about 20 kHz, and the noise floor is added at
    # the final rate so that it fills the whole band as a converter's would.
    out_fs = rate_of_take(index)
    fs = 44100 if out_fs % 11025 == 0 else 48000
    voice = pick_voice(rng, source, pool)
    recorded = SOURCES[source]["kind"] == "klettres"
    # Sources left out for validation and evaluation keep their own sounds;
    # espeak's one stored hiss per sibilant is always varied.
    colour = source == "espeak" or split in ("train", "smoke")

    air_top = rng.uniform(12000, 20000) if rng.random() < 0.75 else 0.0
    look = {
        "tilt": rng.uniform(-4, 3),
        "peak_scale": rng.uniform(0.85, 1.15),
        # Sibilants from well below to level with the vowels: hot takes and
        # de-essed ones.
        "level_db": rng.uniform(-12, 7),
        "lf_cut_db": rng.uniform(0, 45),
        "sib_top": rng.uniform(12500, 21000) if rng.random() < 0.85 else 0.0,
        "ext_db": rng.uniform(-14, 0),
        "ext_tilt": rng.uniform(-6, 0),
        "air_top": air_top,
        "air_db": rng.uniform(-22, -8),
    }
    # Breaths end where the take's speech ends, give or take: near the
    # source's own band edge when the take has no air band, near the air
    # band's top otherwise.
    speech_top = 20000.0 if recorded else max(air_top, look["sib_top"] * 0.8, 11025.0)
    breath_top = min(speech_top * rng.uniform(0.85, 1.1), 0.47 * fs)
    # One held-out take in four has no breath at all, for counting false breaths.
    breathless = split == "test" and index % 4 == 3

    n_phrases = int(rng.integers(2, 6))
    # Half the lines of the synthesisers are sung, with held vowels.
    sung_lines = [not recorded and rng.random() < 0.5 for _ in range(n_phrases)]
    pieces = []   # (start sample, signal, kind)
    labels, ignores = [], []
    t = int(rng.uniform(0.05, 0.6) * fs)
    phrase_level = None
    breath_plan = []
    sung = 0
    with tempfile.TemporaryDirectory(prefix="tvtake") as workdir:
        spoken = speak_phrases(rng, source, voice, pool, chunks, tools, workdir, sung_lines)
        for p, raw in enumerate(spoken):
            if recorded:
                built = build_recorded(rng, raw, fs, room_tone=split in ("train", "smoke"))
            else:
                if sung_lines[p]:
                    x, rate, intervals = raw
                    x, intervals = hold_vowels(rng, x, rate, intervals)
                    raw = (x, rate, intervals)
                # Real frication reaches training takes only: validation and
                # held-out takes keep the synthesiser's.
                built = build_phrase(rng, *raw, look, fs, colour=colour, hard=split in ("train", "smoke"),
                                     real_frication=real_share if split == "train" else 0.0)
            if built is None:
                continue
            y, phrase_labels, phrase_ignores = built
            if sung_lines[p]:
                y, phrase_labels, phrase_ignores = sing(rng, y, fs, phrase_labels, phrase_ignores)
                sung += 1
            # Real takes pause briefly between lines, now and then longer.
            gap = (rng.uniform(0.15, 1.0) if rng.random() < 0.85 else rng.uniform(1.0, 2.0)) if pieces else t / fs
            start = t if not pieces else t + int(gap * fs)
            breath_plan.append((start, gap))
            pieces.append((start, y, "phrase"))
            for a, b, label in phrase_labels:
                labels.append((start / fs + a, start / fs + b, label))
            for a, b, label in phrase_ignores:
                ignores.append((start / fs + a, start / fs + b, label))
            t = start + len(y)
            level = active_level_db(y, fs)
            phrase_level = level if phrase_level is None else max(phrase_level, level)
    if not pieces:
        raise RuntimeError("take %s/%d produced no phrase" % (split, index))

    tail = int(rng.uniform(0.2, 0.8) * fs)
    total = t + tail
    dry = np.zeros(total)
    phrase_levels = {}
    for start, y, kind in pieces:
        dry[start:start + len(y)] += y
        phrase_levels[start] = active_level_db(y, fs)

    # Breaths come from two models: the noise model, and in a share of them
    # a whisper of the take's own voice. The whisper draws from a stream of its
    # own and the noise model's draws are made either way, so the rest of
    # every take is made as it is without whispers.
    whispers = np.random.default_rng([seed, SPLIT_IDS[split], index, SOURCE_IDS[source], 1])

    def make_breath(duration, voice, peak_at=(0.25, 0.7)):
        made = synth_breath(rng, fs, duration, breath_top, peak_at)
        if whisper_share > 0 and whispers.random() < whisper_share:
            # A breath may stop well below the take's speech: a whisper's
            # noise carries little above 8 to 12 kHz.
            top = breath_top if whispers.random() < 0.5 else max(6000.0, breath_top * whispers.uniform(0.4, 1.0))
            made = synth_breath_whisper(whispers, fs, duration, top, voice)
        elif espeak_share > 0 and whispers.random() < espeak_share:
            made = synth_breath_espeak(whispers, tools["espeak"], fs, duration, breath_top)
        return made

    # Breaths in most pauses, ending a little before the next phrase starts.
    noise_db = rng.uniform(-95, -60)
    peak_db = rng.uniform(-18, -1)
    breath_spans = []   # (start of the phrase the breath precedes, breath start)
    for i, (start, gap) in enumerate(breath_plan):
        prev_end = pieces[i - 1][0] + len(pieces[i - 1][1]) if i > 0 else 0
        room = (start - prev_end) / fs - 0.08
        if breathless or room < 0.1 or rng.random() > (0.85 if room > 0.3 else 0.6):
            continue
        # Short catches (the only kind a short pause has room for), ordinary
        # breaths and long gasps.
        catch = rng.random() < 0.2 or room < 0.3
        duration = min(rng.uniform(0.08, 0.25) if catch else rng.uniform(0.2, 1.1), room)
        lead = min(rng.uniform(0.01, 0.25), room - duration)
        b_end = start - int((lead + 0.02) * fs)
        b_start = b_end - int(duration * fs)
        if b_start <= prev_end + int(0.03 * fs):
            continue
        y, env = make_breath(duration, pieces[i][1])
        breath_spans.append((start, b_start))
        level = phrase_levels[start] - rng.uniform(14, 34)
        if rng.random() < 0.25:
            # Recorded from further away: duller and quieter.
            y = filter_spectrum(y, fs, lambda f, c=rng.uniform(2500, 6000): 1 / np.sqrt(1 + (f / c) ** 4))
            level -= rng.uniform(0, 8)
        y *= 10 ** (level / 20)
        place_breath(dry, y, env, b_start, fs, labels, ignores)

    # Exhalations: now and then right after a phrase whose pause holds no
    # inhalation, and after the last phrase of some takes.
    exhale_at = []
    for i in range(len(pieces)):
        end = pieces[i][0] + len(pieces[i][1])
        next_start = pieces[i + 1][0] if i + 1 < len(pieces) else total
        if i + 1 < len(pieces) and (rng.random() > 0.3 or any(p[0] == next_start for p in breath_spans)):
            continue
        if i + 1 == len(pieces) and rng.random() > 0.35:
            continue
        exhale_at.append((end, next_start))
    for end, next_start in ([] if breathless else exhale_at):
        after = int(rng.uniform(0.02, 0.2) * fs)
        room = (next_start - end - after) / fs - 0.1
        if room < 0.15:
            continue
        duration = min(rng.uniform(0.15, 0.7), room)
        b_start = end + after
        before = max((p for p in pieces if p[0] < end), key=lambda p: p[0])
        y, env = make_breath(duration, before[1], peak_at=(0.08, 0.4))
        y *= 10 ** ((phrase_level - rng.uniform(16, 36)) / 20)
        place_breath(dry, y, env, b_start, fs, labels, ignores)

    # The odd mouth click in a pause.
    for i in range(1, len(pieces)):
        if rng.random() < 0.2:
            prev_end = pieces[i - 1][0] + len(pieces[i - 1][1])
            pos = int(rng.uniform(prev_end, pieces[i][0]))
            click = synth_click(rng, fs) * 10 ** ((phrase_level - rng.uniform(6, 30)) / 20)
            dry[pos:pos + len(click)] += click[:max(0, total - pos)]

    # Rustle of clothes or paper now and then in a pause: it must stay VOICE.
    for i in range(1, len(pieces)):
        if rng.random() < 0.12:
            prev_end = pieces[i - 1][0] + len(pieces[i - 1][1])
            rustle = synth_rustle(rng, fs, breath_top) * 10 ** ((phrase_level - rng.uniform(20, 40)) / 20)
            pos = int(rng.uniform(prev_end, max(prev_end + 1, pieces[i][0] - len(rustle))))
            dry[pos:pos + len(rustle)] += rustle[:max(0, total - pos)]

    mix = dry
    if rng.random() < 0.35:
        wet = fft_convolve(dry, room_impulse(rng, fs))[:len(dry)]
        mix = dry + wet * 10 ** (rng.uniform(-26, -8) / 20)
    # A share of the takes went through a de-esser. Its draws come from a
    # stream of their own, so every other take is made as it is without it;
    # sibilants it turns down to no audible hiss leave the ESS loss below.
    deessed = None
    if deessed_share > 0:
        deessers = np.random.default_rng([seed, SPLIT_IDS[split], index, SOURCE_IDS[source], 2])
        if deessers.random() < deessed_share:
            mix, deessed = de_esser(deessers, mix, fs)
    labels, ignores = drop_drowned_sibilants(mix, fs, labels, ignores)

    mix, chain = microphone_and_desk(rng, mix, fs)
    if deessed is not None:
        chain["deEssed"] = deessed
    gain = 10 ** (peak_db / 20) / (np.abs(mix).max() + 1e-12)
    mix = upsample(mix * gain, out_fs // fs) if out_fs >= fs else resample(mix * gain, fs, out_fs)
    fs, total = out_fs, len(mix)
    noise = coloured_noise(rng, total, fs, rng.uniform(-1.5, 0.3)) * 10 ** (noise_db / 20)
    floor_kind = rng.random()
    if floor_kind < 0.1:
        # Digital silence between the sounds, as in a gated or edited take.
        noise *= activity_gate(mix, fs, hold_ms=rng.uniform(50, 300))
    elif floor_kind < 0.18:
        noise *= 0.0
    if rng.random() < 0.2:
        mains = 50.0 if rng.random() < 0.5 else 60.0
        tt = np.arange(total) / fs
        hum = sum(np.sin(2 * np.pi * mains * h * tt + rng.uniform(0, 6.3)) / h for h in range(1, 6))
        noise += hum * 10 ** ((noise_db + rng.uniform(0, 12)) / 20) / np.sqrt(np.mean(hum * hum))
    mix += noise

    name = "%s_%04d" % (split, index) if source == "espeak" else "%s_%s_%04d" % (split, source, index)
    write_wav_float(os.path.join(out_dir, name + ".wav"), mix, fs)
    write_csv(os.path.join(out_dir, name + ".csv"), sorted(labels))
    write_csv(os.path.join(out_dir, name + ".ignore.csv"), sorted(r for r in ignores if r[2] != "HARD"))
    write_csv(os.path.join(out_dir, name + ".hard.csv"), sorted((a, b, "ESS") for a, b, c in ignores if c == "HARD"))
    with open(os.path.join(out_dir, name + ".json"), "w") as f:
        json.dump({"rate": fs, "source": source, "voice": voice, "phrases": len(pieces), "sung": sung,
                   "breathless": breathless, "chain": chain, "noiseDb": round(noise_db, 2),
                   "peakDb": round(peak_db, 2), "look": {k: round(v, 3) for k, v in look.items()}}, f)
    return name


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--synth", required=True, help="path of tv_espeak_synth")
    parser.add_argument("--flite", default="", help="path of tv_flite_synth (for --source flite)")
    parser.add_argument("--source", choices=sorted(SOURCES), default="espeak")
    parser.add_argument("--out", required=True, help="output folder")
    parser.add_argument("--split", choices=sorted(SPLIT_IDS), required=True)
    parser.add_argument("--count", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--whisper-breaths", type=float, default=0.0,
                        help="share of the breaths made as a whisper of the take's own voice instead of by the "
                             "noise model (0 to 1)")
    parser.add_argument("--espeak-breaths", type=float, default=0.0,
                        help="share of the breaths said by espeak-ng's whisper voice (0 to 1): a third maker, "
                             "for measuring breaths that no training take holds")
    parser.add_argument("--deessed", type=float, default=0.0,
                        help="share of the takes that went through a de-esser (0 to 1)")
    parser.add_argument("--real-frication", type=float, default=0.0,
                        help="share of the unvoiced sibilants of synthesised training takes whose frication is "
                             "replaced by real frication from the recorded letters (0 to 1)")
    args = parser.parse_args()

    os.makedirs(args.out, exist_ok=True)
    chunks = {pool: load_text_chunks(pool) for pool in VOICES}
    tools = {"espeak": os.path.abspath(args.synth), "flite": os.path.abspath(args.flite) if args.flite else ""}
    jobs = [(tools, args.out, args.split, i, args.seed, chunks[pool_of(args.split, i)], args.source,
             args.whisper_breaths, args.espeak_breaths, args.deessed, args.real_frication)
            for i in range(args.count)]
    names = []
    with ProcessPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        for name in pool.map(make_take, jobs):
            names.append(name)
    with open(os.path.join(args.out, "takes.txt"), "w") as f:
        f.write("\n".join(os.path.join(os.path.abspath(args.out), n + ".wav") for n in names) + "\n")
    print("wrote %d %s %s takes to %s (text clauses: %s)" % (
        len(names), args.source, args.split, args.out, ", ".join("%s %d" % (k, len(v)) for k, v in chunks.items())))


if __name__ == "__main__":
    sys.exit(main())
