#!/usr/bin/python3
"""Measures how the built detector hears breaths that no training take holds.

  training/breath_check.py --work /tmp/breaths [--count 24] [--jobs 4]

The training takes' breaths all come from one noise model. This makes takes
of the validation and held-out sources (seed 11, the held-out split's texts
and voices) three times over, alike but for their breaths: once with the noise
model's, once with whispers of each take's own voice (`--whisper-breaths 1`)
and once with espeak-ng's whisper voices saying a breathy syllable
(`--espeak-breaths 1`), and runs the build's tv_detector_eval on each set
("noise/", "whisper/", "espeak/" before the source's name). The evaluation
measures the tables compiled into the build.
"""

import argparse
import os
import subprocess
import sys

import run_pipeline

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SOURCES = ["festival-fi", "klettres-valid", "espeak", "flite", "festival-ca"]
MAKERS = {"noise": [], "whisper": ["--whisper-breaths", "1"], "espeak": ["--espeak-breaths", "1"]}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="CMake build folder with the tools")
    parser.add_argument("--work", required=True, help="folder for the takes")
    parser.add_argument("--count", type=int, default=24, help="takes of each source and breath maker")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    tools = os.path.join(args.build, "training")
    evaluate = [os.path.join(tools, "tv_detector_eval"), "--threads", str(args.jobs)]
    for maker, option in MAKERS.items():
        for source in SOURCES:
            folder = os.path.join(args.work, maker, source)
            if not os.path.exists(os.path.join(folder, "takes.txt")):
                subprocess.run(run_pipeline.take_command(tools, source, 11, args.jobs, "test", folder, args.count)
                               + option, check=True)
            evaluate += ["--source", "%s/%s=%s" % (maker, source, os.path.join(folder, "takes.txt"))]
    return subprocess.run(evaluate).returncode


if __name__ == "__main__":
    sys.exit(main())
