"""`cmake --install` of the build into a fresh DESTDIR: exactly the expected files, a valid
desktop entry and software-centre listing, the icons, the licence, and a program that runs
from there; and the listing with screenshots once the README has a web address.

Usage: test_install.py --cmake CMAKE --build BUILD_DIR --stage DESTDIR --artifacts DIR
The DESTDIR folder is emptied first.
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from installed_tree import (  # noqa: E402
    PROGRAM, metainfo_shows_the_readme_pictures_once_published, program_shows_its_window_and_quits,
    tree_tests)
from kovapp import run_tests  # noqa: E402

INSTALL_TIMEOUT = 120


def install(cmake, build, stage):
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    env = dict(os.environ, DESTDIR=stage)
    done = subprocess.run([cmake, "--install", build, "--prefix", "/usr"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=INSTALL_TIMEOUT)
    print(done.stdout.decode(errors="replace"), flush=True)
    if done.returncode != 0:
        sys.exit("cmake --install failed with %d" % done.returncode)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--cmake", "--build", "--stage", "--artifacts"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    install(args.cmake, args.build, args.stage)
    run_tests(tree_tests(args.stage) + [metainfo_shows_the_readme_pictures_once_published,
                                        program_shows_its_window_and_quits],
              ["--app", os.path.join(args.stage, PROGRAM), "--artifacts", args.artifacts])
