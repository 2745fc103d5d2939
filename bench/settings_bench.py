"""Time per key of reading, writing and saving a settings file, against the 100-key floor.

Runs the settings benchmarks of kov_bench (Google Benchmark: 100, 10 000 and 50 000 keys) and
prints, for each of reading (the file read, checked, parsed and held, as at a start), writing
(the text of a save) and saving (the text written by atomic replacement and synced, in real
time), the time per key at each size and its ratio to the time per key at 100 keys, measured in
the same run. A ratio that stays near 1 (or falls, where a fixed cost such as the disk's sync
is shared by more keys) is a cost linear in the number of keys; a quadratic one grows with the
number of keys, about 500 times from 100 to 50 000.

Usage: settings_bench.py --bench build/bench/kov_bench
"""

import argparse
import json
import subprocess
import sys

OPERATIONS = [("settingsRead", "reading"), ("settingsWrite", "writing"), ("settingsSave", "saving")]
KEY_COUNTS = [100, 10000, 50000]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the kov_bench program")
    args = parser.parse_args()

    run = subprocess.run([args.bench, "--benchmark_filter=^settings", "--benchmark_format=json"],
                         stdout=subprocess.PIPE, check=True)
    per_key = {}
    for result in json.loads(run.stdout)["benchmarks"]:
        if result.get("run_type") == "iteration":
            # "settingsSave/100/real_time": the operation and the number of keys.
            per_key["/".join(result["name"].split("/")[:2])] = result["per_key"]

    print("Settings file: time per key (ratio to 100 keys)")
    print("%-9s" % "" + "".join("%22s" % ("%d keys" % n) for n in KEY_COUNTS))
    for name, label in OPERATIONS:
        floor = per_key["%s/%d" % (name, KEY_COUNTS[0])]
        cells = []
        for n in KEY_COUNTS:
            seconds = per_key["%s/%d" % (name, n)]
            cells.append("%22s" % ("%.0f ns (%.2f)" % (seconds * 1e9, seconds / floor)))
        print("%-9s" % label + "".join(cells))
    return 0


if __name__ == "__main__":
    sys.exit(main())
