#!/usr/bin/python3
"""Regenerates the detector model from one seed: takes, features, training, tables.

  training/run_pipeline.py                       # full run, writes engine/DetectorWeights.cpp
  training/run_pipeline.py --smoke --work /tmp/x # a few takes and a short training (CI)

The tools come from the build folder, built by `cmake --build build`. gen_takes.py
makes the takes of every source in the plan below under --work: training
takes, validation takes from sources no network trains on (early stopping and
calibration), and held-out takes from further sources left out of both.
tv_detector_features runs them through the engine's analyser into feature
files, tv_detector_train trains the six networks, calibrates them on the
validation takes and writes the C++ source of the tables (--out), and the SHA-256
of that source is printed: the same seed gives the same tables. The full run
then rebuilds and runs `tv_detector_eval` on each held-out source (unless
--no-eval).

The committed tables learn from the held-out sources too, from training takes
of their own (the training split's texts and random draws, so the held-out
takes themselves are never trained on): every choice of the plan was made on runs that left
those sources out, and the more kinds of voice the networks hear the better
they do on voices nobody trained them on. `--leave-out` makes the run that
leaves them out, the one whose held-out figures the README gives; its tables
go to --out like any other run's.

The full run needs festival with its diphone voices, flite (flite1-dev),
klettres-data and vorbis-tools besides what the build needs:
training/install_sources.sh installs them.

The smoke run writes its tables into the work folder, never over the committed
ones, trains twice (with one and with two threads) and fails unless both give
the same bytes.
"""

import argparse
import hashlib
import json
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


def take_command(tools, source, seed, jobs, split, out, count):
    """The gen_takes.py command that makes `count` takes of one source and split."""
    return [sys.executable, os.path.join(HERE, "gen_takes.py"), "--synth", os.path.join(tools, "tv_espeak_synth"),
            "--flite", os.path.join(tools, "tv_flite_synth"), "--source", source, "--seed", str(seed),
            "--jobs", str(jobs), "--split", split, "--out", out, "--count", str(count)]


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# (split, source, takes) of the full run. Training: espeak-ng, festival's
# English, Italian and Czech voices and recorded letters of seven languages.
# Validation: festival's Finnish voices, recorded letters of three other
# languages and espeak voices of their own. Held out: flite's awb and rms
# voices, recorded letters of five more languages, espeak's held-out voices and
# festival's statistical Catalan voice. festival's Indian voices
# (festival-nsk) are not in the plan: training on them lowered the validation
# figures (training/README.md).
PLAN = [
    ("train", "espeak", 312), ("train", "festival-en", 72), ("train", "festival-it", 48),
    ("train", "festival-cs", 72), ("train", "klettres-train", 96),
    ("valid", "festival-fi", 30), ("valid", "klettres-valid", 30), ("valid", "espeak", 16),
    ("test", "flite", 40), ("test", "klettres-test", 40), ("test", "espeak", 40), ("test", "festival-ca", 40),
]
# Training takes of the held-out sources, left out with --leave-out. They are
# made with the training split's texts and random draws, so no held-out take
# is trained on; but they speak with the same voices, and the letters' takes
# draw on the same recordings.
HELD_OUT_TRAINING = [("train", "flite", 72), ("train", "festival-ca", 60), ("train", "klettres-test", 60)]
# The smoke run keeps two validation takes so that the calibration through the
# segmentation runs too; its eight takes reach every rate of the first lap,
# 22.05 and 16 kHz among them.
SMOKE_PLAN = [("smoke", "espeak", 8), ("valid", "espeak", 2)]

# Groups of the training voices for --network-sources: every maker's voices
# dealt into three groups of about equal takes, so that leaving one group out
# of a network still lets it hear every maker. espeak by base voice (language
# or accent, the part before "+"; en-gb-scotland and nl are the voices of the
# training split's takes 9, 19, 29, ..), festival by language, flite by voice,
# the recorded letters by language.
VOICE_GROUPS = {
    "espeak": [("en-029", "en-gb-scotland", "de", "pl"), ("en-gb-x-rp", "es", "it", "nl"), ("en-us", "en", "fr")],
    "festival": [("festival-en",), ("festival-it", "festival-ca"), ("festival-cs",)],
    "flite": [("awb",), ("rms",), ()],
    "klettres": [("ar", "fr", "ml", "tn"), ("cs", "he", "nl", "uk"), ("da", "es", "hu", "pt_BR")],
}
NETWORK_SOURCES = ("all", "thirds", "makers")


def voice_group(maker, key):
    """The group (0 to 2) of VOICE_GROUPS[maker] that holds key."""
    for group, keys in enumerate(VOICE_GROUPS[maker]):
        if key in keys:
            return group
    sys.exit("no group of --network-sources holds the %s voice %s: add it to VOICE_GROUPS" % (maker, key))


def dropped_by(scheme, source, voice):
    """The network (0 to 2) of each class that leaves a training take of this
    source and voice out, or None when every network learns from it.
    thirds: network k leaves out group k of every maker. makers: network 0
    never hears festival, network 1 never the recorded letters, network 2
    never espeak's group 2."""
    if source.startswith("festival-"):
        maker, key = "festival", source
    elif source.startswith("klettres-"):
        maker, key = "klettres", voice
    elif source == "flite":
        maker, key = "flite", voice
    else:
        maker, key = "espeak", voice.split("+")[0]
    group = voice_group(maker, key)
    if scheme == "thirds":
        return group
    if scheme == "makers":
        return {"festival": 0, "klettres": 1}.get(maker, 2 if maker == "espeak" and group == 2 else None)
    return None


def network_drop_lists(scheme, train_lists, work):
    """Writes, for each network, the list of training takes it leaves out under
    the scheme, and returns the trainer's --network-drop arguments."""
    dropped = {}
    for source, path in train_lists:
        with open(path) as f:
            for take in (line.strip() for line in f):
                if not take:
                    continue
                with open(os.path.splitext(take)[0] + ".json") as meta:
                    voice = json.load(meta)["voice"]
                network = dropped_by(scheme, source, voice)
                if network is not None:
                    dropped.setdefault(network, []).append(take)
    args = []
    for network in sorted(dropped):
        out = os.path.join(work, "network-drop-%s-%d.txt" % (scheme, network))
        with open(out, "w") as f:
            f.write("\n".join(dropped[network]) + "\n")
        args += ["--network-drop", "%d=%s" % (network, out)]
    return args


def compiled_tables(build):
    """The tables source that the build folder compiles (from the source tree
    its CMake cache names), or None when the cache cannot say."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    home = line.split("=", 1)[1].strip()
                    return os.path.realpath(os.path.join(home, "engine", "DetectorWeights.cpp"))
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="CMake build folder with the tools")
    parser.add_argument("--work", default=os.path.join(HERE, "work"), help="folder for generated takes and features")
    parser.add_argument("--out", default=None, help="tables source to write (default engine/DetectorWeights.cpp)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies the number of takes of every source")
    parser.add_argument("--epochs", type=int, default=6)
    parser.add_argument("--source-balance", type=float, default=1.0,
                        help="1: every training source weighs the same in the loss; 0: every training frame does")
    parser.add_argument("--hard-negative-weight", type=float, default=1.0,
                        help="weight of a plosive burst, h, v or eth frame of a synthesised training take in the ESS loss")
    parser.add_argument("--low-rate-weight", type=float, default=1.0,
                        help="weight of a frame of a take below 44.1 kHz in the loss")
    parser.add_argument("--whisper-breaths", type=float, default=0.0,
                        help="share of the training and validation takes' breaths made as a whisper of the take's "
                             "own voice instead of by the noise model (the held-out takes keep the noise model's); "
                             "tried at 0.25 and 0.5, not kept (training/README.md)")
    parser.add_argument("--deessed", type=float, default=0.5,
                        help="share of the training and validation takes that went through a de-esser (the "
                             "held-out takes keep their sibilants as spoken)")
    parser.add_argument("--real-frication", type=float, default=0.0,
                        help="share of the unvoiced sibilants of the synthesised training takes whose frication is "
                             "replaced by real frication cut from the training letters' recordings")
    parser.add_argument("--average-epochs", type=int, default=0,
                        help="keep each network's mean weights over its last K epochs instead of its best epoch's")
    parser.add_argument("--average-points", type=int, default=1,
                        help="snapshots of the weights averaged in each of those epochs, evenly spaced")
    parser.add_argument("--weight-ema", type=float, default=0.0,
                        help="keep a moving average of each network's weights over the steps, with this decay a step")
    parser.add_argument("--band-mask", type=float, default=0.3,
                        help="share of the training frames in which a run of 2 to 6 adjacent mel bands is set to its "
                             "mean in every context frame (and the far groups it covers)")
    parser.add_argument("--band-mask-levels", action="store_true",
                        help="with --band-mask, mask the band levels that lie inside the masked run too")
    parser.add_argument("--band-mask-classes", choices=("both", "ess", "breath"), default="breath",
                        help="with --band-mask, the class whose networks are masked (masking the ESS networks "
                             "too was tried and not kept: training/README.md)")
    parser.add_argument("--focal-gamma", type=float, default=0.0,
                        help="train the networks of --focal-classes on the focal loss, cross-entropy scaled by "
                             "(1 - q)^G with q the probability given to the frame's true class (0: cross-entropy)")
    parser.add_argument("--focal-classes", choices=("both", "ess", "breath"), default="ess",
                        help="with --focal-gamma, the class whose networks train on the focal loss")
    parser.add_argument("--teacher-hidden", type=int, default=0,
                        help="train a teacher network of this many hidden units for each class of --distill-classes "
                             "first and print its frame figures beside the networks' (0: no teacher)")
    parser.add_argument("--distill-alpha", type=float, default=1.0,
                        help="with --teacher-hidden, the networks of --distill-classes learn from alpha * label + "
                             "(1 - alpha) * the teacher's probability (1: from the labels alone); tried at 0.3, 0.5 and 0.7 "
                             "with a 256-unit ESS teacher, not kept (training/README.md)")
    parser.add_argument("--distill-classes", choices=("both", "ess", "breath"), default="ess",
                        help="with --teacher-hidden, the classes that get a teacher")
    parser.add_argument("--network-sources", choices=NETWORK_SOURCES, default="all",
                        help="which training takes each network of a class learns from: all (each its own 80 %% "
                             "of every source), thirds (network k also leaves out the k-th third of every maker's "
                             "voices) or makers (network 0 never hears festival, 1 never the recorded letters, 2 "
                             "never a third of espeak's voices)")
    parser.add_argument("--subset-share", type=float, default=0.8,
                        help="share of the training takes (of those its --network-sources leaves it) that each "
                             "network draws to learn from")
    parser.add_argument("--bagging", action="store_true",
                        help="each network draws its training takes with replacement, per source, instead of its "
                             "--subset-share of them")
    parser.add_argument("--leave-out", action="store_true",
                        help="train without the held-out sources: the run whose held-out figures judge the plan")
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

    full_plan = PLAN + ([] if args.leave_out else HELD_OUT_TRAINING)
    plan = SMOKE_PLAN if args.smoke else [(split, source, max(1, int(round(n * args.scale))))
                                          for split, source, n in full_plan]
    if args.smoke:
        args.epochs = 2
        out = args.out or os.path.join(args.work, "DetectorWeights.cpp")
    else:
        out = args.out or os.path.join(ROOT, "engine", "DetectorWeights.cpp")
    os.makedirs(args.work, exist_ok=True)
    started = time.time()

    lists = {}
    for split, source, count in plan:
        folder = os.path.join(args.work, split, source)
        lists.setdefault("valid" if split == "valid" else "test" if split == "test" else "train", []).append(
            (source, os.path.join(folder, "takes.txt")))
    features = {group: os.path.join(args.work, group + ".features") for group in ("train", "valid")}
    if not (args.reuse and all(os.path.exists(features[g]) for g in lists if g in features)):
        for split in {p[0] for p in plan}:
            shutil.rmtree(os.path.join(args.work, split), ignore_errors=True)
        for split, source, count in plan:
            run(take_command(tools, source, args.seed, args.jobs, split, os.path.join(args.work, split, source), count)
                + ["--whisper-breaths", str(0.0 if split == "test" else args.whisper_breaths),
                   "--deessed", str(0.0 if split == "test" else args.deessed),
                   "--real-frication", str(args.real_frication if split == "train" else 0.0)])
        for group in ("train", "valid"):
            if group not in lists:
                continue
            combined = os.path.join(args.work, group + ".txt")
            with open(combined, "w") as f:
                for _, path in lists[group]:
                    with open(path) as part:
                        f.write(part.read())
            run([os.path.join(tools, "tv_detector_features"), "--list", combined, "--out", features[group],
                 "--threads", str(args.jobs)])

    train = [os.path.join(tools, "tv_detector_train"), "--features", features["train"], "--seed", str(args.seed),
             "--epochs", str(args.epochs), "--source-balance", str(args.source_balance),
             "--hard-negative-weight", str(args.hard_negative_weight), "--low-rate-weight", str(args.low_rate_weight),
             "--average-epochs", str(args.average_epochs), "--average-points", str(args.average_points),
             "--weight-ema", str(args.weight_ema), "--band-mask", str(args.band_mask),
             "--band-mask-levels", "1" if args.band_mask_levels else "0", "--band-mask-classes", args.band_mask_classes,
             "--subset-share", str(args.subset_share), "--bagging", "1" if args.bagging else "0",
             "--focal-gamma", str(args.focal_gamma), "--focal-classes", args.focal_classes]
    if args.teacher_hidden > 0:
        train += ["--teacher-hidden", str(args.teacher_hidden), "--distill-alpha", str(args.distill_alpha),
                  "--distill-classes", args.distill_classes]
    for _, path in lists.get("train", []):
        train += ["--train-list", path]
    if args.network_sources != "all":
        train += network_drop_lists(args.network_sources, lists.get("train", []), args.work)
    if "valid" in lists:
        train += ["--valid-features", features["valid"]]
        for _, path in lists["valid"]:
            train += ["--valid-list", path]
    command = train + ["--out", out, "--threads", str(args.jobs)]
    print("+ " + " ".join(command), flush=True)
    trained = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    print(trained, end="", flush=True)
    digest = sha256(out)
    if args.smoke:
        # The calibration scales the ESS networks' outputs from 0.1 to 1.75 times
        # and segments the validation takes each time: if every factor gives the
        # same F1, the segmentation did not see the new scores.
        scan = {line.rsplit(" ", 1)[-1] for line in trained.splitlines() if line.startswith("  ESS    x ")}
        if len(scan) < 2:
            sys.exit("the calibration through the segmentation does not respond to the scores")
        again = out + ".again"
        run(train + ["--out", again, "--threads", "1"], stdout=subprocess.DEVNULL)
        if sha256(again) != digest:
            sys.exit("the same seed gave different tables with another thread count")
        # The weight averages, the band masks, the networks that leave groups
        # of voices out, the bagging, the focal loss and the networks that
        # learn from a wider teacher too: the same bytes
        # with one and two threads, and not the plain run's tables.
        for variant in (["--average-epochs", "2", "--average-points", "3"], ["--weight-ema", "0.99"],
                        ["--band-mask", "0.5", "--band-mask-levels", "1"],
                        network_drop_lists("thirds", lists["train"], args.work), ["--bagging", "1"],
                        ["--focal-gamma", "2", "--focal-classes", "both"],
                        ["--teacher-hidden", "64", "--distill-alpha", "0.5", "--distill-classes", "both"]):
            tables = [out + ".variant%d" % threads for threads in (1, 2)]
            for path, threads in zip(tables, (1, 2)):
                run(train + variant + ["--out", path, "--threads", str(threads)], stdout=subprocess.DEVNULL)
            if sha256(tables[0]) != sha256(tables[1]):
                sys.exit("the same seed gave different tables (%s) with another thread count" % " ".join(variant))
            if sha256(tables[0]) == digest:
                sys.exit("%s changed nothing" % " ".join(variant))
        # A list of takes to leave out that names no training take is refused,
        # not read as leaving nothing out.
        stray = os.path.join(args.work, "network-drop-stray.txt")
        with open(stray, "w") as f:
            f.write(os.path.join(args.work, "no-such-take.wav") + "\n")
        if subprocess.run(train + ["--network-drop", "1=" + stray, "--out", out + ".stray"],
                          stdout=subprocess.DEVNULL).returncode == 0:
            sys.exit("the trainer took a list of takes to leave out that names no training take")
        run(["c++", "-std=c++17", "-fsyntax-only", "-I", ROOT, out])
    print("tables %s  sha256 %s  (seed %d, %.0f s)" % (out, digest, args.seed, time.time() - started), flush=True)

    if not args.smoke and not args.no_eval and "test" in lists:
        compiled = compiled_tables(args.build)
        if compiled != os.path.realpath(out):
            # The evaluation program scores with the tables compiled into the
            # build: run on any other file, it would print another model's figures.
            print("not evaluated: %s measures the tables built from %s, and these went to %s; put them there "
                  "(in a tree of their own) and run tv_detector_eval on the takes' lists in %s"
                  % (os.path.join(tools, "tv_detector_eval"), compiled or "an unknown source tree", out, args.work),
                  flush=True)
            return 0
        run(["cmake", "--build", args.build, "--target", "tv_detector_eval", "-j", str(args.jobs)])
        evaluate = [os.path.join(tools, "tv_detector_eval"), "--threads", str(args.jobs)]
        trained = set() if args.leave_out else {source for _, source, _ in HELD_OUT_TRAINING}
        for source, path in lists["test"] + lists.get("valid", []):
            # A held-out source whose other takes the networks trained on is
            # named so: its figures say less about voices nobody trained on.
            evaluate += ["--source", source + (" (trained on)" if source in trained else "") + "=" + path]
        run(evaluate)
    return 0


if __name__ == "__main__":
    sys.exit(main())
