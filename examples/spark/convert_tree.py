#!/usr/bin/env python3
"""Converts a tree of KD57 recordings on a Spark cluster with morventa.

    spark-submit convert_tree.py [--partitions N] [--morventa PATH] [--report FILE] TREE FOLDER

Lists TREE on the driver (every file whose name ends in .wav, any case),
splits the paths into N partitions and pipes each partition into one

    cd TREE && morventa --files-from=- --json -n FOLDER

process (RDD.pipe). Each path is relative to TREE, so it keeps its folders
under FOLDER. FOLDER must be on a file system that every executor shares,
and morventa installed on each. Every input gives one JSON line back; the
job fails when a line reports a failure or a line is missing; --report
writes every line to FILE. A retried or speculative task is safe: -n leaves
every complete output as it is, and the tool's output lock refuses a second
writer of a file, which then says so.

Names must be UTF-8 here, as RDD.pipe writes its elements as UTF-8 text.
Exits 0 when every recording was converted or skipped, 1 otherwise.
"""

import argparse
import json
import os
import shlex
import sys

SUCCESSES = ("converted", "skipped")


def list_tree(tree):
    """The recordings under `tree`, as paths relative to it, sorted."""
    found = []
    for folder, subfolders, names in os.walk(tree):
        subfolders.sort()
        for name in names:
            if name.lower().endswith(".wav"):
                found.append(os.path.relpath(os.path.join(folder, name), tree))
    return sorted(found)


def command_for(morventa, tree, folder):
    """One shell command: the partition's paths on standard input."""
    run = f"cd {shlex.quote(tree)} && exec {shlex.quote(morventa)} --files-from=- --json -n {shlex.quote(folder)}"
    return "sh -c " + shlex.quote(run)


def lines_with_spark(paths, partitions, command, master):
    from pyspark.sql import SparkSession

    builder = SparkSession.builder.appName("morventa")
    if master:
        builder = builder.master(master)
    spark = builder.getOrCreate()
    try:
        return spark.sparkContext.parallelize(paths, partitions).pipe(command).collect()
    finally:
        spark.stop()


def report(paths, lines):
    """Prints the failures and a summary; True when every input was converted
    or skipped and every input has its line."""
    results = [json.loads(line) for line in lines]
    counts = {}
    for result in results:
        counts[result["outcome"]] = counts.get(result["outcome"], 0) + 1
        if result["outcome"] not in SUCCESSES:
            print(f"{result['input']}: {result['outcome']}")
    missing = len(paths) - len(results)
    summary = ", ".join(f"{count} {outcome}" for outcome, count in sorted(counts.items()))
    print(f"morventa job: {len(results)} of {len(paths)} inputs reported: {summary or 'none'}")
    if missing:
        print(f"{missing} inputs have no line: a process died")
    return missing == 0 and all(result["outcome"] in SUCCESSES for result in results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("folder")
    parser.add_argument("--partitions", type=int, default=8)
    parser.add_argument("--morventa", default="morventa")
    parser.add_argument("--master", help="Spark's master, as local[4] (default: spark-submit's)")
    parser.add_argument("--report", help="write every input's JSON line to this file")
    args = parser.parse_args()
    tree, folder = os.path.abspath(args.tree), os.path.abspath(args.folder)
    os.makedirs(folder, exist_ok=True)
    paths = list_tree(tree)
    command = command_for(args.morventa, tree, folder)
    lines = lines_with_spark(paths, args.partitions, command, args.master)
    if args.report:
        with open(args.report, "w") as file:
            file.writelines(line + "\n" for line in lines)
    sys.exit(0 if report(paths, lines) else 1)


if __name__ == "__main__":
    main()
