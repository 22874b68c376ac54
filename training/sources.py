"""Speech sources for the take generator beyond espeak-ng: festival's diphone
voices, flite's built-in voices and the real recorded letters and syllables of
klettres-data. Each gives phrases with phone intervals named in the IPA-like
names the generator labels by (s z ʃ ʒ tʃ dʒ ts dz for sibilants, f θ for the
fricatives left out of the ESS loss), or, for the recorded letters, whether a
file holds a sibilant at all.

Some voices and recordings are kept for an evaluation made elsewhere; they are
refused by name here, so that no take, validation or figure of this pipeline
ever hears them.
"""

import os
import re
import subprocess
import wave
import xml.etree.ElementTree as ElementTree

import numpy as np

# Kept out of everything this pipeline makes.
RESERVED_FESTIVAL = {"us_slt_hts", "cmu_us_slt_arctic_hts", "slt_hts", "msu_ru_nsh_clunits", "ru"}
RESERVED_FLITE = {"slt", "cmu_us_slt"}
RESERVED_KLETTRES = {"en", "en_GB", "de", "it", "ru"}

FESTIVAL_VOICES = {
    "en": ["kal_diphone", "ked_diphone"],
    "it": ["lp_diphone", "pc_diphone"],
    "cs": ["czech_dita", "czech_krb", "czech_machac", "czech_ph"],
    "fi": ["suo_fi_lj_diphone", "hy_fi_mv_diphone"],
    # Catalan: a statistical (HTS) voice, the one synthesiser of another kind.
    "ca": ["upc_ca_ona_hts"],
    # One male speaker's diphones in three Indian languages, each read from its
    # own script (festival-hi, festival-mr and festival-te hold the phone sets).
    "hi": ["hindi_NSK_diphone"],
    "mr": ["marathi_NSK_diphone"],
    "te": ["telugu_NSK_diphone"],
}
FLITE_VOICES = ["kal", "kal16", "awb", "rms"]
KLETTRES_ROOT = "/usr/share/klettres"

# festival's and flite's phone names (US English, Italian, Czech, Finnish sets)
# in the generator's names; phones not listed keep their own name.
PHONE_NAMES = {
    "s": "s", "s:": "s", "z": "z", "sh": "ʃ", "S": "ʃ", "s~": "ʃ", "zh": "ʒ", "Z": "ʒ", "z~": "ʒ",
    "ch": "tʃ", "tS": "tʃ", "c~": "tʃ", "jh": "dʒ", "dZ": "dʒ", "dz~": "dʒ", "ts": "ts", "c": "ts", "dz": "dz",
    "f": "f", "th": "θ", "hh": "h", "h": "h", "x": "x", "p": "p", "t": "t", "k": "k",
    "dh": "ð", "t~": "c", "d~": "ɟ",
}
# Czech "ch" is a velar fricative, not the English affricate.
CZECH_PHONE_NAMES = dict(PHONE_NAMES, ch="x")
# The Indian voices' set: ch and j are the palatal affricates, ksh and sri the
# clusters of k and shri (trimmed to their frication like every sibilant), th
# and dh the dental plosives, T and D the retroflex ones, kh gh bh the
# aspirated plosives.
INDIC_PHONE_NAMES = dict(PHONE_NAMES, ch="tʃ", j="dʒ", ksh="ʃ", sri="ʃ", th="t", dh="d", T="t", D="d",
                         kh="kʰ", gh="gʰ", bh="bʰ")
LANGUAGE_PHONE_NAMES = {"cs": CZECH_PHONE_NAMES, "hi": INDIC_PHONE_NAMES, "mr": INDIC_PHONE_NAMES, "te": INDIC_PHONE_NAMES}
# Text encodings festival reads each language's scripts in (Latin-1 otherwise).
LANGUAGE_ENCODINGS = {"cs": "iso-8859-2", "hi": "utf-8", "mr": "utf-8", "te": "utf-8"}


def refuse_reserved(kind, name):
    reserved = {"festival": RESERVED_FESTIVAL, "flite": RESERVED_FLITE, "klettres": RESERVED_KLETTRES}[kind]
    if name in reserved or any(name.startswith(r + "_") or name.endswith("_" + r) for r in reserved if kind != "klettres"):
        raise ValueError("%s voice %s is reserved for an independent evaluation and is never used here" % (kind, name))


# ----------------------------------------------------------------------------- texts

# Pseudo-words in languages whose voices read spelling regularly: syllables
# weighted towards sibilants and the other fricatives, so that short takes hold
# many of them.
SYLLABLES = {
    "cs": (["s", "z", "š", "ž", "c", "č", "dz", "dž", "st", "sk", "š", "p", "t", "k", "b", "d", "m", "n", "l", "r",
            "v", "j", "h", "ch", "f", "ř", "zd", "sl", ""],
           ["a", "e", "i", "o", "u", "á", "í", "y", "ou", "ě"]),
    "it": (["s", "s", "z", "sc", "c", "g", "st", "sp", "p", "t", "r", "l", "m", "n", "d", "v", "f", "tt", "ss", "zz", ""],
           ["a", "e", "i", "o", "u", "ia", "io"]),
    "fi": (["s", "s", "ss", "st", "ts", "k", "t", "p", "l", "m", "n", "r", "v", "h", "j", "kk", "tt", ""],
           ["a", "e", "i", "o", "u", "y", "ä", "ö", "aa", "ii", "uo", "ie"]),
    "ca": (["s", "s", "ss", "c", "ç", "z", "x", "tx", "j", "g", "st", "sp", "p", "t", "c", "b", "d", "m", "n", "l", "r",
            "v", "f", "ll", "ny", ""],
           ["a", "e", "i", "o", "u", "à", "è", "é", "ò", "ó", "í", "ú"]),
    # Consonant letters and vowel signs ("" the inherent vowel) of Devanagari
    # (Hindi, Marathi) and of the Telugu script. The Hindi letter-to-sound
    # rules know no nukta and no "pū", so neither is written.
    "hi": (["स", "स", "श", "ष", "च", "छ", "ज", "झ", "ज", "स्त", "स्क", "प", "त", "क", "ब", "द", "म", "न", "ल", "र",
            "व", "ह", "ग", "ट", "ड", "फ", "ख"],
           ["", "ा", "ि", "ी", "ु", "े", "ै", "ो", "ौ"]),
    "te": (["స", "స", "శ", "ష", "చ", "ఛ", "జ", "ఝ", "స్త", "ప", "త", "క", "బ", "ద", "మ", "న", "ల", "ర", "వ", "హ", "గ",
            "ట", "డ"],
           ["", "ా", "ి", "ీ", "ు", "ూ", "ె", "ే", "ొ", "ో", "ై"]),
}
SYLLABLES["mr"] = SYLLABLES["hi"]
# Word endings added to one word in four.
CODAS = {"cs": ["s", "n", "t", "š", "st", "l"], "ca": ["s", "n", "t", "l", "ts", "ix"], "hi": ["स", "न", "त", "ल"],
         "mr": ["स", "न", "त", "ल"], "te": ["ను", "సు", "టి", "లు"]}


def pseudo_text(rng, language, words):
    onsets, vowels = SYLLABLES[language]
    out = []
    for _ in range(words):
        word = "".join(onsets[rng.integers(len(onsets))] + vowels[rng.integers(len(vowels))]
                       for _ in range(int(rng.integers(1, 4))))
        if rng.random() < 0.25:
            codas = CODAS.get(language, ["n", "s", "t", "l"])
            word += codas[rng.integers(len(codas))]
        out.append(word)
    return " ".join(out)


# ----------------------------------------------------------------------------- synthesis

def read_wav_int16(path):
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    return data, rate


def segs_to_intervals(ends, rate, names):
    """(start sample, end sample, name) from a list of (end seconds, phone)."""
    out, start = [], 0
    for end_sec, phone in ends:
        end = int(round(end_sec * rate))
        out.append((start, max(start, end), names.get(phone, phone)))
        start = max(start, end)
    return out


def festival_phrases(workdir, voice, language, texts, stretch):
    """Speaks every text with one festival voice in one festival process (the
    voice takes a second or two to load). Returns [(signal, rate, intervals)]."""
    refuse_reserved("festival", voice)
    lines = ["(voice_%s)" % voice, "(Parameter.set 'Duration_Stretch %.3f)" % stretch]
    for i, text in enumerate(texts):
        clean = text.replace("\\", " ").replace('"', " ")
        lines += ['(set! u (Utterance Text "%s"))' % clean, "(utt.synth u)",
                  '(utt.save.wave u "%s/f%d.wav" \'riff)' % (workdir, i), '(utt.save.segs u "%s/f%d.segs")' % (workdir, i)]
    script = os.path.join(workdir, "say.scm")
    encoding = LANGUAGE_ENCODINGS.get(language, "iso-8859-1")
    with open(script, "w", encoding=encoding, errors="replace") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["festival", "--batch", script], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    names = LANGUAGE_PHONE_NAMES.get(language, PHONE_NAMES)
    out = []
    for i in range(len(texts)):
        x, rate = read_wav_int16(os.path.join(workdir, "f%d.wav" % i))
        ends = []
        with open(os.path.join(workdir, "f%d.segs" % i), encoding="latin-1") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[0] != "#":
                    ends.append((float(parts[0]), parts[2]))
        out.append((x, rate, segs_to_intervals(ends, rate, names)))
    return out


def flite_phrase(synth, workdir, voice, text, stretch, tag):
    refuse_reserved("flite", voice)
    text_path, wav_path, segs_path = (os.path.join(workdir, tag + ext) for ext in (".txt", ".wav", ".segs"))
    with open(text_path, "w", encoding="utf-8") as f:
        f.write(text)
    subprocess.run([synth, voice, "%.3f" % stretch, text_path, wav_path, segs_path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    x, rate = read_wav_int16(wav_path)
    ends = []
    with open(segs_path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                ends.append((float(parts[0]), parts[1]))
    return x, rate, segs_to_intervals(ends, rate, PHONE_NAMES)


# ----------------------------------------------------------------------------- recorded letters and syllables

# Letter names that hold a sibilant, per language, where the letter alone does
# not say so (C is "tse"/"se", X "iks"; French G, J and H, Brazilian G, J, X).
SIBILANT_LETTER_NAMES = {
    "*": {"s", "x", "c", "z"},
    "es": {"s", "x"},
    "fr": {"s", "x", "c", "z", "g", "j", "h"},
    "pt_BR": {"s", "x", "c", "z", "g", "j"},
}
SIBILANT_CHARS = set("sszšžčśźçşжшщчцзсשסצזجزسشص")


def holds_sibilant(language, name, file_stem):
    """Whether a recorded letter or syllable holds a sibilant, from its written
    form. False says only "not known to": the generator leaves such a file's
    frication out of the ESS loss instead of calling it a negative."""
    text = name.lower()
    if language in ("ml", "tn"):
        text = re.sub(r"[-_]?\d+$", "", file_stem.lower())
    letters = [ch for ch in text if ch.isalpha()]
    if len(letters) == 1 and letters[0].isascii():
        return letters[0] in SIBILANT_LETTER_NAMES.get(language, SIBILANT_LETTER_NAMES["*"])
    if language == "es":
        return any(ch in "sxš" for ch in text) or "ch" in text
    if any(ch in SIBILANT_CHARS for ch in text):
        return True
    if language in ("ml", "tn") and any(s in text for s in ("sh", "ch", "j", "tsh", "tlh")):
        return True
    if language in ("fr", "pt_BR") and (re.search(r"c[eiy]|g[eiy]|j|ch", text) is not None):
        return True
    if language in ("cs", "hu", "lt", "uk") and "c" in text:
        return True
    return re.search(r"c[eiy]", text) is not None


def klettres_files(language):
    """(path, written form, holds sibilant) of every recording of a language."""
    refuse_reserved("klettres", language)
    folder = os.path.join(KLETTRES_ROOT, language)
    xml_path = os.path.join(folder, "sounds.xml")
    if not os.path.exists(xml_path):
        return []
    out, seen = [], set()
    for sound in ElementTree.parse(xml_path).getroot().iter("sound"):
        rel = sound.get("file", "")
        path = os.path.join(KLETTRES_ROOT, rel)
        if not rel.startswith(language + "/") or path in seen or not os.path.exists(path):
            continue
        seen.add(path)
        stem = os.path.splitext(os.path.basename(rel))[0]
        out.append((path, sound.get("name", ""), holds_sibilant(language, sound.get("name", ""), stem)))
    return sorted(out)


def decode_ogg(path, workdir, tag):
    """Ogg Vorbis to samples through oggdec (vorbis-tools); mono mix."""
    wav_path = os.path.join(workdir, tag + ".wav")
    subprocess.run(["oggdec", "-Q", "-o", wav_path, path], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    with wave.open(wav_path, "rb") as w:
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    if channels > 1:
        data = data.reshape(-1, channels).mean(axis=1)
    return data, rate
