#!/usr/bin/python3
"""Regenerates the detector model from one seed: takes, features, training, tables.

  training/run_pipeline.py                       # full run, writes engine/DetectorWeights.cpp
  training/run_pipeline.py --smoke --work /tmp/x # a few takes and a short training (CI)

Steps (the tools come from the build folder, built by `cmake --build build`):
1. gen_takes.py: training takes (training voices and texts) and held-out takes
   (other voices, texts and seeds) under --work;
2. tv_detector_features: the training takes through the engine's analyser into
   one feature file;
3. tv_detector_train: six networks, calibration, embedding standardisation, and
   the C++ source of the tables (--out);
4. prints the SHA-256 of the tables: the same seed gives the same tables.
Then rebuild and run `tv_detector_eval --list <work>/test/takes.txt` for the
figures (the full run does both unless --no-eval).

The smoke run writes its tables into the work folder, never over the committed
ones, trains twice (with one and with two threads) and fails unless both give
the same bytes.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def run(cmd, **kwargs):
    print("+ " + " ".join(cmd), flush=True)
    subprocess.run(cmd, check=True, **kwargs)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="CMake build folder with the tools")
    parser.add_argument("--work", default=os.path.join(HERE, "work"), help="folder for generated takes and features")
    parser.add_argument("--out", default=None, help="tables source to write (default engine/DetectorWeights.cpp)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--train-takes", type=int, default=480)
    parser.add_argument("--test-takes", type=int, default=120)
    parser.add_argument("--epochs", type=int, default=12)
    parser.add_argument("--jobs", type=int, default=4, help="worker processes and threads")
    parser.add_argument("--smoke", action="store_true", help="tiny run for CI; tables go into --work")
    parser.add_argument("--no-eval", action="store_true", help="skip rebuilding and the evaluation")
    parser.add_argument("--reuse", action="store_true", help="keep takes and features already in --work")
    args = parser.parse_args()

    tools = os.path.join(args.build, "training")
    synth = os.path.join(tools, "tv_espeak_synth")
    for tool in (synth, os.path.join(tools, "tv_detector_features"), os.path.join(tools, "tv_detector_train")):
        if not os.access(tool, os.X_OK):
            sys.exit("missing %s: build the tree first (cmake --build %s)" % (tool, args.build))

    if args.smoke:
        args.train_takes, args.test_takes, args.epochs = 6, 0, 2
        out = args.out or os.path.join(args.work, "DetectorWeights.cpp")
    else:
        out = args.out or os.path.join(ROOT, "engine", "DetectorWeights.cpp")
    os.makedirs(args.work, exist_ok=True)
    started = time.time()

    train_dir = os.path.join(args.work, "train")
    test_dir = os.path.join(args.work, "test")
    features = os.path.join(args.work, "train.features")
    if not (args.reuse and os.path.exists(features)):
        for folder in (train_dir, test_dir):
            shutil.rmtree(folder, ignore_errors=True)
        gen = [sys.executable, os.path.join(HERE, "gen_takes.py"), "--synth", synth, "--seed", str(args.seed),
               "--jobs", str(args.jobs)]
        run(gen + ["--split", "smoke" if args.smoke else "train", "--out", train_dir, "--count", str(args.train_takes)])
        if args.test_takes > 0:
            run(gen + ["--split", "test", "--out", test_dir, "--count", str(args.test_takes)])
        run([os.path.join(tools, "tv_detector_features"), "--list", os.path.join(train_dir, "takes.txt"),
             "--out", features, "--threads", str(args.jobs)])

    train = [os.path.join(tools, "tv_detector_train"), "--features", features, "--seed", str(args.seed),
             "--epochs", str(args.epochs)]
    run(train + ["--out", out, "--threads", str(args.jobs)])
    digest = sha256(out)
    if args.smoke:
        again = out + ".again"
        run(train + ["--out", again, "--threads", "1"], stdout=subprocess.DEVNULL)
        if sha256(again) != digest:
            sys.exit("the same seed gave different tables with another thread count")
        run(["c++", "-std=c++17", "-fsyntax-only", "-I", ROOT, out])
    print("tables %s  sha256 %s  (seed %d, %.0f s)" % (out, digest, args.seed, time.time() - started), flush=True)

    if not args.smoke and not args.no_eval and args.test_takes > 0:
        run(["cmake", "--build", args.build, "--target", "tv_detector_eval", "-j", str(args.jobs)])
        run([os.path.join(tools, "tv_detector_eval"), "--list", os.path.join(test_dir, "takes.txt"),
             "--threads", str(args.jobs)])
    return 0


if __name__ == "__main__":
    sys.exit(main())
