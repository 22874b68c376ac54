#!/usr/bin/python3
"""Copies generated takes with every ESS label turned down, to measure how the
detector hears weaker sibilants than the takes hold: a de-essed vocal, a dull
microphone, a speaker whose s is soft.

    training/cut_sibilants.py --cut 8 --band high SRC DST
    build/training/tv_detector_eval --source flite=DST/flite/takes.txt ...

SRC holds one folder per source, each with its takes.txt (a work folder's
valid/ or test/); DST gets the same folders, labels and notes, and the takes
with the cut. With --band high only the band above 3.5 kHz is turned down,
as a split-band de-esser does; with --band whole the whole signal. The cut
ramps in and out over 5 ms outside each label, so the label itself is cut
in full and the rest of the take is the same samples."""

import argparse
import os
import shutil
import sys

import numpy as np

from gen_takes import filter_spectrum, write_wav_float

RAMP_SEC = 0.005
CROSSOVER_HZ = 3500.0
HEADER = 44


def read_take(path):
    """A take as the generator writes it: 32-bit float mono, 44-byte header."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < HEADER or data[:4] != b"RIFF" or data[8:12] != b"WAVE" or data[20:22] != (3).to_bytes(2, "little") \
            or data[22:24] != (1).to_bytes(2, "little") or data[36:40] != b"data":
        raise ValueError("%s is not a take of gen_takes.py (32-bit float mono)" % path)
    fs = int.from_bytes(data[24:28], "little")
    return np.frombuffer(data[HEADER:], dtype="<f4").astype(float), fs


def cut_envelope(n, fs, spans):
    """1 inside every span, rising and falling over RAMP_SEC outside it, 0 elsewhere."""
    env = np.zeros(n)
    ramp = max(1, int(RAMP_SEC * fs))
    rise = np.sin(np.linspace(0, np.pi / 2, ramp, endpoint=False)) ** 2
    for start, end in spans:
        a, b = max(0, int(start * fs)), min(n, int(end * fs))
        if b <= a:
            continue
        env[a:b] = 1.0
        lo = max(0, a - ramp)
        env[lo:a] = np.maximum(env[lo:a], rise[ramp - (a - lo):])
        hi = min(n, b + ramp)
        env[b:hi] = np.maximum(env[b:hi], rise[::-1][:hi - b])
    return env


def cut_take(x, fs, spans, cut_db, band):
    env = cut_envelope(len(x), fs, spans)
    loss = 1.0 - 10 ** (-abs(cut_db) / 20)
    if band == "whole":
        return x * (1.0 - loss * env)
    high = filter_spectrum(x, fs, lambda f: (f > CROSSOVER_HZ).astype(float))
    return x - loss * env * high


def ess_spans(csv_path):
    spans = []
    with open(csv_path) as f:
        for line in f.read().splitlines()[1:]:
            parts = line.strip().split(",")
            if len(parts) == 3 and parts[2] == "ESS":
                spans.append((float(parts[0]), float(parts[1])))
    return spans


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cut", type=float, required=True, help="dB to turn every ESS label down by")
    parser.add_argument("--band", choices=("high", "whole"), default="high")
    parser.add_argument("src")
    parser.add_argument("dst")
    args = parser.parse_args()
    if os.path.realpath(args.src) == os.path.realpath(args.dst):
        sys.exit("DST must be another folder than SRC")
    if not os.path.isdir(args.src):
        sys.exit("no folder %s" % args.src)
    sources = sorted(d for d in os.listdir(args.src) if os.path.isfile(os.path.join(args.src, d, "takes.txt")))
    if not sources:
        sys.exit("no folder with a takes.txt in %s" % args.src)
    for source in sources:
        out_dir = os.path.join(args.dst, source)
        os.makedirs(out_dir, exist_ok=True)
        written = []
        with open(os.path.join(args.src, source, "takes.txt")) as f:
            takes = [line.strip() for line in f if line.strip()]
        for take in takes:
            stem = take[:-len(".wav")]
            x, fs = read_take(take)
            y = cut_take(x, fs, ess_spans(stem + ".csv"), args.cut, args.band)
            out_stem = os.path.join(out_dir, os.path.basename(stem))
            write_wav_float(out_stem + ".wav", y, fs)
            for ext in (".csv", ".ignore.csv", ".hard.csv", ".json"):
                if os.path.exists(stem + ext):
                    shutil.copyfile(stem + ext, out_stem + ext)
            written.append(os.path.abspath(out_stem + ".wav"))
        with open(os.path.join(out_dir, "takes.txt"), "w") as f:
            f.write("\n".join(written) + "\n")
        print("%s: %d takes cut by %g dB (%s)" % (source, len(written), abs(args.cut), args.band))
    return 0


if __name__ == "__main__":
    sys.exit(main())
