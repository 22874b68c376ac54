"""Checks of the take generator's speech sources: reserved voices are refused,
recorded letters are labelled by what they say and where they hiss."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training"))
import cut_sibilants  # noqa: E402
import gen_takes  # noqa: E402
import run_pipeline  # noqa: E402
import sources  # noqa: E402


class ReservedVoices(unittest.TestCase):
    def test_reserved_voices_are_refused(self):
        for kind, name in [("festival", "us_slt_hts"), ("festival", "cmu_us_slt_arctic_hts"), ("festival", "msu_ru_nsh_clunits"),
                           ("flite", "slt"), ("klettres", "en"), ("klettres", "en_GB"), ("klettres", "de"),
                           ("klettres", "it"), ("klettres", "ru")]:
            with self.assertRaises(ValueError, msg=name):
                sources.refuse_reserved(kind, name)
        with self.assertRaises(ValueError):
            sources.klettres_files("de")

    def test_no_source_lists_a_reserved_voice(self):
        for name, source in gen_takes.SOURCES.items():
            for voice in source.get("voices", []):
                sources.refuse_reserved(source["kind"], voice)   # raises for a reserved one


class Plan(unittest.TestCase):
    def test_no_network_trains_on_a_validation_or_left_out_source(self):
        # espeak's splits draw on voices and texts of their own; every other
        # source has one role only.
        roles = {}
        for split, source, _ in run_pipeline.PLAN:
            self.assertIn(source, gen_takes.SOURCES)
            if source != "espeak":
                roles.setdefault(source, set()).add(split)
        self.assertTrue(all(len(r) == 1 for r in roles.values()), roles)
        self.assertEqual(roles["festival-ca"], {"test"})


class NetworkSources(unittest.TestCase):
    @staticmethod
    def training_voices():
        """(source, voice) of every voice a training take of the full plan can have."""
        pools = [gen_takes.VOICES[pool] for pool in ("train", "valid")]   # the training split's two pools
        for split, source, _ in run_pipeline.PLAN + run_pipeline.HELD_OUT_TRAINING:
            if split != "train":
                continue
            if source == "espeak":
                for pool in pools:
                    for base in pool["english"] + pool["other"]:
                        yield source, base + "+" + pool["variants"][0]
            else:
                for voice in gen_takes.SOURCES[source]["voices"]:
                    yield source, voice

    def test_every_network_keeps_espeak_and_recorded_letters(self):
        # Per scheme: for each network, the makers it must still hear and the
        # ones it must never hear.
        cases = [("thirds", [({"espeak", "klettres", "festival"}, set())] * 3),
                 ("makers", [({"espeak", "klettres"}, {"festival"}), ({"espeak", "festival"}, {"klettres"}),
                             ({"espeak", "klettres", "festival"}, set())])]
        maker = lambda source: source.split("-")[0]
        voices = list(self.training_voices())
        for scheme, expected in cases:
            heard = [set() for _ in range(3)]
            dropped = [set() for _ in range(3)]
            for source, voice in voices:
                network = run_pipeline.dropped_by(scheme, source, voice)
                for k in range(3):
                    (dropped if k == network else heard)[k].add(maker(source))
            for k, (must_hear, never) in enumerate(expected):
                self.assertLessEqual(must_hear, heard[k], (scheme, k))
                self.assertFalse(never & heard[k], (scheme, k))
            if scheme == "thirds":
                # Each network leaves out part of every maker but flite (two voices).
                self.assertTrue(all({"espeak", "festival", "klettres"} <= d for d in dropped), dropped)
        self.assertIsNone(run_pipeline.dropped_by("all", "espeak", "en+f1"))


class FestivalVoices(unittest.TestCase):
    def test_phone_names_of_each_language(self):
        cases = [("en", "ch", "tʃ"), ("en", "jh", "dʒ"), ("en", "th", "θ"), ("cs", "ch", "x"), ("cs", "c~", "tʃ"),
                 ("ca", "S", "ʃ"), ("ca", "Z", "ʒ"), ("ca", "z", "z"), ("hi", "ch", "tʃ"), ("hi", "j", "dʒ"),
                 ("hi", "sh", "ʃ"), ("hi", "th", "t"), ("te", "T", "t"), ("mr", "ksh", "ʃ")]
        for language, phone, name in cases:
            names = sources.LANGUAGE_PHONE_NAMES.get(language, sources.PHONE_NAMES)
            self.assertEqual(names.get(phone, phone), name, (language, phone))

    def test_texts_stay_in_the_script_the_voice_reads(self):
        scripts = {"hi": (0x0900, 0x097F), "mr": (0x0900, 0x097F), "te": (0x0C00, 0x0C7F)}
        rng = np.random.default_rng(6)
        for language in ("ca", "hi", "mr", "te"):
            for _ in range(20):
                text = sources.pseudo_text(rng, language, 6)
                encoding = sources.LANGUAGE_ENCODINGS.get(language, "iso-8859-1")
                text.encode(encoding)   # raises if festival could not read it
                if language in scripts:
                    low, high = scripts[language]
                    self.assertTrue(all(ch == " " or low <= ord(ch) <= high for ch in text), (language, text))


class RecordedLetters(unittest.TestCase):
    def test_sibilant_by_written_form(self):
        cases = [("cs", "S", "a-18", True), ("cs", "SE", "ad-1", True), ("cs", "MA", "ad-2", False),
                 ("es", "C", "a-2", False), ("es", "ZA", "za", False), ("es", "CHA", "cha", True),
                 ("fr", "J", "a-9", True), ("da", "J", "a-9", False), ("uk", "Ш", "sha", True),
                 ("hu", "CS", "cs", True), ("nl", "MA", "ma", False)]
        for language, name, stem, expected in cases:
            self.assertEqual(sources.holds_sibilant(language, name, stem), expected, (language, name))

    def test_label_follows_the_hiss(self):
        rate, fs = 44100, 48000
        rng = np.random.default_rng(3)
        t = np.arange(int(0.6 * rate)) / rate
        vowel = 0.3 * np.sin(2 * np.pi * 180 * t) * (t < 0.3)
        hiss = gen_takes.band_noise(rng, len(t), rate, 4000, 12000) * 0.05 * ((t >= 0.35) & (t < 0.5))
        x = vowel + hiss + 1e-4 * rng.standard_normal(len(t))
        y, labels, ignores = gen_takes.recorded_phrase(rng, x, rate, True, fs)
        self.assertEqual(len(labels), 1)
        start, end, label = labels[0]
        self.assertEqual(label, "ESS")
        # The vowel starts at once, so the file keeps its start and gets 50 ms
        # of silence in front.
        offset = 0.05
        self.assertAlmostEqual(start - offset, 0.35, delta=0.015)
        self.assertAlmostEqual(end - offset, 0.5, delta=0.015)
        _, labels, ignores = gen_takes.recorded_phrase(rng, x, rate, False, fs)
        self.assertEqual(labels, [])
        self.assertEqual(len(ignores), 1)

    def test_vowel_between_two_sibilants_stays_unlabelled(self):
        # "s-a-s": each hiss is labelled on its own; the vowel between is not.
        # With the file's own room tone kept, the labels move with the lead-in.
        rate, fs = 44100, 48000
        rng = np.random.default_rng(4)
        t = np.arange(int(0.8 * rate)) / rate
        first, second = (t >= 0.1) & (t < 0.25), (t >= 0.5) & (t < 0.65)
        hiss = gen_takes.band_noise(rng, len(t), rate, 4000, 12000) * 0.05 * (first | second)
        vowel = 0.3 * np.sin(2 * np.pi * 180 * t) * ((t >= 0.25) & (t < 0.5))
        x = hiss + vowel + 1e-4 * rng.standard_normal(len(t))
        for room_tone in (False, True):
            y, labels, _ = gen_takes.recorded_phrase(rng, x, rate, True, fs, room_tone)
            self.assertEqual(len(labels), 2, room_tone)
            # Where the first hiss begins in the output tells the offset.
            env = gen_takes.rms_envelope(y, fs, 5)
            onset = np.nonzero(env > 0.2 * env.max())[0][0] / fs - 0.1
            for (start, end, _), (a, b) in zip(labels, [(0.1, 0.25), (0.5, 0.65)]):
                self.assertAlmostEqual(start - onset, a, delta=0.015, msg=room_tone)
                self.assertAlmostEqual(end - onset, b, delta=0.015, msg=room_tone)


class Labels(unittest.TestCase):
    def test_sibilant_drowned_by_the_room_is_left_out(self):
        # The same weak hiss after a loud vowel, once dry and once under a
        # strong low echo: the dry one stays ESS, the drowned one is ignored.
        fs = 44100
        rng = np.random.default_rng(7)
        t = np.arange(fs) / fs
        hiss = gen_takes.band_noise(rng, fs, fs, 4000, 12000) * 0.01 * ((t >= 0.5) & (t < 0.6))
        echo = gen_takes.band_noise(rng, fs, fs, 100, 1500) * 0.2 * (t >= 0.4)
        rows = [(0.5, 0.6, "ESS"), (0.7, 0.9, "BREATH")]
        self.assertEqual(gen_takes.drop_drowned_sibilants(hiss, fs, rows, []), (rows, []))
        kept, ignored = gen_takes.drop_drowned_sibilants(hiss + echo, fs, rows, [(0.0, 0.1, "BREATH")])
        self.assertEqual(kept, [(0.7, 0.9, "BREATH")])
        self.assertEqual(ignored, [(0.0, 0.1, "BREATH"), (0.5, 0.6, "ESS")])


class MovedHiss(unittest.TestCase):
    def test_spectrum_moves_and_envelope_and_energy_stay(self):
        rng = np.random.default_rng(5)
        for fs in (44100, 96000, 192000):
            n = int(0.15 * fs)
            x = gen_takes.band_noise(rng, n, fs, 6000, 9000) * np.hanning(n)
            centroid = lambda s: float((np.fft.rfftfreq(n, 1 / fs) * np.abs(np.fft.rfft(s)) ** 2).sum()
                                       / (np.abs(np.fft.rfft(s)) ** 2).sum())
            for ratio in (0.55, 1.15):
                y = gen_takes.shift_noise_spectrum(rng, x, fs, ratio)
                self.assertEqual(len(y), n)
                self.assertAlmostEqual(centroid(y) / centroid(x), ratio, delta=0.03)
                self.assertAlmostEqual(float(np.dot(y, y) / np.dot(x, x)), 1.0, places=6)
                quarter = n // 4   # the hiss still swells and fades where it did
                self.assertGreater(np.abs(y[quarter:3 * quarter]).mean(), 3 * np.abs(y[:n // 16]).mean())


class WhisperBreaths(unittest.TestCase):
    def test_whisper_takes_the_voice_tract_but_not_its_pitch(self):
        # A vowel-like voice: 150 Hz harmonics through a formant near 700 Hz.
        fs = 48000
        t = np.arange(int(0.6 * fs)) / fs
        voice = sum(np.sin(2 * np.pi * 150 * h * t) / (1 + ((150 * h - 700) / 150) ** 2) for h in range(1, 60))
        rng = np.random.default_rng(3)
        for top in (6000.0, 20000.0):
            y, env = gen_takes.synth_breath_whisper(rng, fs, 0.4, top, voice)
            self.assertEqual(len(y), len(env))
            self.assertEqual(len(y), int(0.4 * fs))
            self.assertTrue(np.all(np.isfinite(y)))
            loud = env > 0.3 * env.max()
            self.assertAlmostEqual(float(np.sqrt(np.mean(y[loud] ** 2))), 1.0, places=6)
            spectrum = np.abs(np.fft.rfft(y)) ** 2
            f = np.fft.rfftfreq(len(y), 1 / fs)
            self.assertLess(spectrum[f > 1.3 * top].sum() / spectrum.sum(), 1e-3)   # the take's band
            # Noise, not the voice: no peak at the voice's pitch period.
            frame = y[len(y) // 2 - 2048:len(y) // 2 + 2048]
            ac = np.correlate(frame, frame, "full")[len(frame) - 1:]
            self.assertLess(ac[fs // 150 - 5:fs // 150 + 5].max() / ac[0], 0.3)


class DeEsser(unittest.TestCase):
    def test_turns_down_the_loud_hiss_alone(self):
        # A vowel, a loud hiss, a pause and a hiss 30 dB below the loud one.
        fs = 48000
        n = int(0.2 * fs)
        t = np.arange(n) / fs
        noise = np.random.default_rng(8).standard_normal(n)
        hiss = gen_takes.filter_spectrum(noise, fs, lambda f: (f > 5000).astype(float))
        vowel = np.sin(2 * np.pi * 500 * t)
        x = np.concatenate((vowel, hiss, np.zeros(n), hiss * 10 ** (-30 / 20)))
        middle = slice(n // 4, 3 * n // 4)

        def level_db(y, part):
            return 10 * np.log10(np.mean(y[part * n:(part + 1) * n][middle] ** 2))

        modes = set()
        for seed in range(12):
            y, note = gen_takes.de_esser(np.random.default_rng(seed), x, fs)
            modes.add(note["wholeBand"])
            self.assertEqual(len(y), len(x))
            turned_down = level_db(x, 1) - level_db(y, 1)
            self.assertGreater(turned_down, 2.0)
            self.assertLessEqual(turned_down, note["range"] + 0.1)
            self.assertAlmostEqual(level_db(y, 0), level_db(x, 0), delta=0.05)   # the vowel
            self.assertAlmostEqual(level_db(y, 3), level_db(x, 3), delta=0.05)   # below the threshold
        self.assertEqual(modes, {True, False})


class CutSibilants(unittest.TestCase):
    def test_cut_covers_the_label_and_leaves_the_rest(self):
        fs = 48000
        t = np.arange(fs) / fs
        hum = np.sin(2 * np.pi * 300 * t)
        x = hum + 0.1 * np.random.default_rng(4).standard_normal(fs)
        ramp = int(cut_sibilants.RAMP_SEC * fs)
        inside, outside = slice(int(0.3 * fs), int(0.5 * fs)), np.r_[0:int(0.3 * fs) - ramp, int(0.5 * fs) + ramp:fs]
        whole = cut_sibilants.cut_take(x, fs, [(0.3, 0.5)], 8.0, "whole")
        np.testing.assert_allclose(whole[inside], x[inside] * 10 ** (-8 / 20), rtol=1e-12)
        np.testing.assert_array_equal(whole[outside], x[outside])
        # Above 3.5 kHz only: the hum under the label stays, the hiss drops.
        high = cut_sibilants.cut_take(x, fs, [(0.3, 0.5)], 8.0, "high")
        np.testing.assert_array_equal(high[outside], x[outside])

        def band_db(y, low, top):
            power = np.abs(np.fft.rfft(y[inside])) ** 2
            f = np.fft.rfftfreq(len(y[inside]), 1 / fs)
            return 10 * np.log10(power[(f > low) & (f < top)].sum())

        self.assertAlmostEqual(band_db(high, 4000, fs / 2) - band_db(x, 4000, fs / 2), -8.0, delta=0.1)
        self.assertAlmostEqual(band_db(high, 0, 3000) - band_db(x, 0, 3000), 0.0, delta=0.1)


class HardNegatives(unittest.TestCase):
    def test_plosives_and_weak_fricatives_of_training_phrases_are_marked(self):
        # espeak's names with aspiration and a dental bridge, festival's eth
        # and Czech palatal t (mapped), a sibilant, f and the palatal fricative.
        rate = 22050
        names = ["a", "tʰ", "s", sources.PHONE_NAMES["dh"], "t̪", "f", "ç", "ɡ", sources.CZECH_PHONE_NAMES["t~"], "n"]
        bounds = np.linspace(0, rate, len(names) + 1).astype(int)
        intervals = [(int(a), int(b), name) for a, b, name in zip(bounds[:-1], bounds[1:], names)]
        x = 1e-3 * np.random.default_rng(5).standard_normal(rate)
        pad = rate // 20
        hard_names = {"tʰ", "ð", "t̪", "ɡ", "c"}
        expected = [((a + pad) / rate, (b + pad) / rate, "HARD") for a, b, name in intervals if name in hard_names]
        _, _, ignores = gen_takes.build_phrase(np.random.default_rng(1), x, rate, intervals, {}, 44100, colour=False, hard=True)
        self.assertEqual([r for r in ignores if r[2] == "HARD"], expected)
        # Validation and held-out phrases carry no hard negatives.
        _, _, ignores = gen_takes.build_phrase(np.random.default_rng(1), x, rate, intervals, {}, 44100, colour=False)
        self.assertEqual([r for r in ignores if r[2] == "HARD"], [])


class Singing(unittest.TestCase):
    def test_labels_follow_the_new_timing(self):
        fs = 48000
        rng = np.random.default_rng(5)
        y = np.zeros(fs)
        y[int(0.4 * fs):int(0.5 * fs)] = 1.0
        out, labels, _ = gen_takes.sing(rng, y, fs, [(0.4, 0.5, "ESS")], [])
        start, end, _ = labels[0]
        marked = np.nonzero(out > 0.5)[0] / fs
        self.assertAlmostEqual(start, marked[0], delta=0.002)
        self.assertAlmostEqual(end, marked[-1], delta=0.002)

    def test_held_vowels_keep_pitch_and_consonant_timing(self):
        # noise, a 150 Hz vowel of 0.3 s, noise: the vowel grows, keeps its
        # pitch, and the noise after it is copied unchanged to its new place.
        rate = 22050
        rng = np.random.default_rng(6)
        t = np.arange(int(0.3 * rate)) / rate
        vowel = sum(np.sin(2 * np.pi * 150 * h * t) / h for h in range(1, 20))
        noise = rng.standard_normal(int(0.1 * rate)) * 0.3
        x = np.concatenate((noise, vowel, noise[::-1]))
        n0, n1 = len(noise), len(noise) + len(vowel)
        phones = [(0, n0, "s"), (n0, n1, "a"), (n1, len(x), "s")]
        held = 0
        for seed in range(6):
            y, moved = gen_takes.hold_vowels(np.random.default_rng(seed), x, rate, phones)
            (a0, b0, _), (a1, b1, _), (a2, b2, _) = moved
            self.assertEqual((a0, b0, a1), (0, n0, n0))
            self.assertEqual((b1, a2, b2 - a2), (a2, b1, len(x) - n1))
            self.assertGreaterEqual(b1 - a1, n1 - n0)
            held = max(held, (b1 - a1) / rate)
            np.testing.assert_allclose(y[a2 + 300:b2 - 1], x[n1 + 300:len(x) - 1], atol=1e-9)
            np.testing.assert_allclose(y[:n0 - 300], x[:n0 - 300], atol=1e-9)
            middle = y[a1 + 400:b1 - 400]
            spectrum = np.abs(np.fft.rfft(middle * np.hanning(len(middle)))) ** 2
            f = np.fft.rfftfreq(len(middle), 1.0 / rate)
            harmonic = np.zeros(len(f), bool)
            for h in range(1, 20):
                harmonic |= np.abs(f - 150 * h) < 8
            self.assertGreater(spectrum[harmonic].sum() / spectrum.sum(), 0.99, seed)
        self.assertGreater(held, 0.45)


if __name__ == "__main__":
    unittest.main()
