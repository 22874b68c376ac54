"""tv_detector_features marks the unlabelled frames of a take's hard-negative
ranges as hard ESS negatives (essUse 2), but never a frame of a sibilant label
nor one within a hop of its edges, nor one of an ignore range.

  hard_negative_test.py build/training/tv_detector_features
"""

import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training"))
import gen_takes  # noqa: E402

TOOL = None
NUM_INPUTS = 338
RECORD = np.dtype([("inputs", "<f4", NUM_INPUTS), ("take", "<u4"), ("label", "u1"), ("essUse", "u1"),
                   ("breathUse", "u1"), ("family", "u1")])


class HardNegativeMarking(unittest.TestCase):
    def test_marks_follow_labels_edges_and_ignores(self):
        fs = 48000   # frames of 1024 samples, hop 256
        rng = np.random.default_rng(2)
        t = np.arange(int(1.5 * fs)) / fs
        x = 0.2 * np.sin(2 * np.pi * 150 * t) * (t < 0.5)
        x += gen_takes.band_noise(rng, len(t), fs, 4000, 12000) * 0.05 * ((t >= 0.6) & (t < 0.8))
        x += gen_takes.band_noise(rng, len(t), fs, 500, 6000) * 0.05 * ((t >= 0.9) & (t < 1.0))
        x += 1e-3 * rng.standard_normal(len(t))   # every frame scored
        labels = [(0.6, 0.8, "ESS")]
        ignores = [(1.2, 1.3, "ESS")]
        hard = [(0.55, 0.7, "ESS"), (0.9, 1.0, "ESS"), (1.2, 1.3, "ESS")]
        with tempfile.TemporaryDirectory() as d:
            stem = os.path.join(d, "take")
            gen_takes.write_wav_float(stem + ".wav", x, fs)
            gen_takes.write_csv(stem + ".csv", labels)
            gen_takes.write_csv(stem + ".ignore.csv", ignores)
            gen_takes.write_csv(stem + ".hard.csv", hard)
            with open(os.path.join(d, "takes.txt"), "w") as f:
                f.write(stem + ".wav\n")
            out = os.path.join(d, "features.bin")
            subprocess.run([TOOL, "--list", os.path.join(d, "takes.txt"), "--out", out, "--threads", "1"],
                           check=True, stdout=subprocess.DEVNULL)
            records = np.fromfile(out, dtype=RECORD, offset=16)
        self.assertTrue(np.all(records["family"] == 0))
        hop, size = 256, 1024
        centre_sample = np.arange(len(records)) * hop + size // 2
        centre = centre_sample / fs

        def inside(a, b):
            return (centre >= a) & (centre < b)
        near_edge = (np.abs(centre_sample - int(0.6 * fs)) < hop) | (np.abs(centre_sample - int(0.8 * fs)) < hop)
        want = np.ones(len(records), dtype=np.uint8)
        want[(inside(0.55, 0.7) | inside(0.9, 1.0)) & ~inside(0.6, 0.8)] = 2
        want[near_edge | inside(1.2, 1.3)] = 0
        np.testing.assert_array_equal(records["essUse"], want)
        # The hard range reaching into the label leaves its ESS frames ordinary positives.
        in_label = inside(0.6, 0.7) & ~near_edge
        self.assertTrue(np.all(records["label"][in_label] == 1))
        self.assertGreater(np.count_nonzero(want == 2), 20)


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
