#!/usr/bin/env python3
"""What the cluster examples' checks share: a tree of recordings to convert,
a way to catch a conversion in the middle of its writing, and the comparison
of a converted tree with the single-file conversion of each input.

    examples/check_tree.py make TREE [--large-mib MIB] [--tasks N]
    examples/check_tree.py mid-write OUTPUT MIB
    examples/check_tree.py compare TREE FOLDER SINGLE [--report FILE]... [--skip NAME]...

make fills TREE with over 4,000 inputs from build/make_recordings, every
name with a space, in nested folders: typical recordings of many sizes, the
fuzzer's seeds and inputs drawn from a fixed seed (some refused, some cut
short or unfinished and so mended), more cut-short and unfinished ones,
refused and not-WAV files named .wav, and files of other names, which no
run may list. With --large-mib it adds one recording of MIB MiB of audio,
named so that it falls in the middle of one of N slices (default 16) of the
sorted list, and prints its name.

mid-write waits (at most a minute, and no longer than its caller) until a morventa process has written
part of OUTPUT, which gets over MIB MiB when complete, stops that process
(SIGSTOP) and prints its pid and the Slurm array task in its environment,
as JOB_TASK ("-" where there is none). The caller kills or cancels it.

compare lists TREE's recordings as the examples do (.wav in any case),
converts each with `morventa IN OUT` (scripts/convert-each; MORVENTA names
the binary, default build/morventa) into SINGLE, and fails unless each
output under FOLDER is byte for byte the single-file conversion's, each
input the single-file run refused has no output, FOLDER holds nothing else
(but the folders named by --skip), and, for each --report of JSON lines,
every input has one line whose outcome is "converted" or "skipped" exactly
where the single-file run succeeded. Prints what it compared.
"""

import argparse
import filecmp
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MAKE_RECORDINGS = os.path.join(ROOT, "build", "make_recordings")
SUCCESSES = ("converted", "skipped")


def made(kind, *arguments):
    """The bytes of one recording from make_recordings."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "made")
        subprocess.run([MAKE_RECORDINGS, kind, path, *map(str, arguments)], check=True)
        with open(path, "rb") as file:
            return file.read()


def contents(scratch):
    """(name, bytes) of every input, before the large one."""
    inputs = []
    typical = [made("typical", 300 + 517 * size) for size in range(40)]
    for number in range(2800):
        folder = f"day {number % 20:02d}/{'calls' if number % 3 else 'memo pad'}"
        suffix = ".WAV" if number % 11 == 0 else ".wav"
        inputs.append((f"{folder}/call {number:04d}{suffix}", typical[number % 40]))
    corpus = os.path.join(scratch, "corpus")
    os.makedirs(corpus)
    subprocess.run([MAKE_RECORDINGS, "corpus", corpus, "1200", "20261225"], check=True)
    for number, name in enumerate(sorted(os.listdir(corpus))):
        with open(os.path.join(corpus, name), "rb") as file:
            inputs.append((f"drawn inputs/batch {number % 7}/{name.replace('-', ' ')}.wav", file.read()))
    unfinished = [made("unfinished", 40 + 97 * size) for size in range(10)]
    for number in range(60):
        inputs.append((f"day {number % 20:02d}/cut off/unfinished {number:02d}.wav", unfinished[number % 10]))
        whole = typical[number % 40]
        inputs.append((f"day {number % 20:02d}/cut off/cut short {number:02d}.wav", whole[:len(whole) - 1 - number * 37]))
    refused = made("refused")
    for number in range(30):
        inputs.append((f"day {number % 20:02d}/other/pcm {number:02d}.wav", refused))
        inputs.append((f"day {number % 20:02d}/other/not a recording {number:02d}.wav", b"a note, not a recording\n" * number))
    return inputs


def make(args):
    with tempfile.TemporaryDirectory() as scratch:
        inputs = contents(scratch)
    names = sorted(os.fsencode(name) for name, _ in inputs)
    for name, content in inputs:
        path = os.path.join(args.tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as file:
            file.write(content)
    for number in range(20):
        with open(os.path.join(args.tree, f"day {number:02d}", "notes on the day.txt"), "w") as file:
            file.write("not listed: not a .wav name\n")
    if args.large_mib:
        # Halfway through a slice: the inputs before it are complete when
        # its conversion is stopped, the ones after it not yet begun.
        beside = os.fsdecode(names[len(names) * (2 * (args.tasks // 2) + 1) // (2 * args.tasks)])
        large = beside[:-len(".wav")] + " long.wav"
        subprocess.run([MAKE_RECORDINGS, "large", os.path.join(args.tree, large), str(args.large_mib)], check=True,
                       stdout=subprocess.DEVNULL)
        print(large)


def holder_of(path):
    """The pid of the morventa process that has `path` open, or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as file:
                if file.read().strip() != "morventa":
                    continue
            for descriptor in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{descriptor}") == path:
                    return int(pid)
        except OSError:
            continue  # gone meanwhile
    return None


def mid_write(args):
    path, complete = os.path.abspath(args.output), args.mib << 20
    deadline, parent = time.monotonic() + 60, os.getppid()
    while time.monotonic() < deadline:
        if os.getppid() != parent:
            sys.exit("mid-write: the check that started it has ended")
        try:
            size = os.stat(path).st_size
        except FileNotFoundError:
            size = 0
        pid = holder_of(path) if 0 < size < complete else None
        if pid is not None:
            os.kill(pid, signal.SIGSTOP)
            size = os.stat(path).st_size
            if not 0 < size < complete:
                os.kill(pid, signal.SIGCONT)
                sys.exit(f"mid-write: {path} was complete before its writer stopped")
            with open(f"/proc/{pid}/environ", "rb") as file:
                environment = dict(entry.split(b"=", 1) for entry in file.read().split(b"\0") if b"=" in entry)
            array, task = environment.get(b"SLURM_ARRAY_JOB_ID"), environment.get(b"SLURM_ARRAY_TASK_ID")
            print(pid, f"{array.decode()}_{task.decode()}" if array and task else "-")
            return
        time.sleep(0.001)
    sys.exit(f"mid-write: no morventa wrote {path} within a minute")


def recordings(tree):
    found = []
    for folder, _, names in os.walk(tree):
        found.extend(os.path.relpath(os.path.join(folder, name), tree) for name in names
                     if name.lower().endswith(".wav"))
    return sorted(found, key=os.fsencode)


def same_bytes(a, b):
    """Both files absent, or both there with the same bytes."""
    if not os.path.exists(a) or not os.path.exists(b):
        return os.path.exists(a) == os.path.exists(b)
    return filecmp.cmp(a, b, shallow=False)


def compare(args):
    names = recordings(args.tree)
    os.makedirs(args.single, exist_ok=True)
    listing = os.path.join(args.single, "list.txt")
    with open(listing, "w") as file:
        file.writelines(os.path.join(args.tree, name) + "\n" for name in names)
    morventa = os.environ.get("MORVENTA", os.path.join(ROOT, "build", "morventa"))
    subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "convert-each"), listing, args.single, morventa],
                   check=True)
    with open(os.path.join(args.single, "statuses.txt")) as file:
        statuses = {int(n): int(status) for n, status in (line.split() for line in file)}
    problems = []
    for n, name in enumerate(names):
        if not same_bytes(os.path.join(args.single, f"{n}.wav"), os.path.join(args.folder, name)):
            problems.append(f"{name}: the output differs from the single-file conversion")
    expected = {name for n, name in enumerate(names) if os.path.exists(os.path.join(args.single, f"{n}.wav"))}
    skipped = {os.path.join(args.folder, name) for name in args.skip}
    for folder, subfolders, files in os.walk(args.folder):
        subfolders[:] = [name for name in subfolders if os.path.join(folder, name) not in skipped]
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), args.folder)
            if relative not in expected:
                problems.append(f"{relative}: a file in the output folder that no input gives")
    for report in args.report:
        with open(report) as file:
            outcomes = {}
            for line in file:
                result = json.loads(line)
                if result["input"] in outcomes:
                    problems.append(f"{report}: {result['input']} reported twice")
                outcomes[result["input"]] = result["outcome"]
        for n, name in enumerate(names):
            if name not in outcomes:
                problems.append(f"{report}: no line for {name}")
            elif (outcomes[name] in SUCCESSES) != (statuses[n] == 0):
                problems.append(f"{report}: {name} is {outcomes[name]}, its single-file conversion ended {statuses[n]}")
        for name in set(outcomes) - set(names):
            problems.append(f"{report}: a line for {name}, which is not an input")
    for problem in problems[:20]:
        print(f"compare: {problem}", file=sys.stderr)
    if problems:
        sys.exit(f"compare: {len(problems)} differences")
    refused = sum(1 for status in statuses.values() if status != 0)
    print(f"compare: {len(names)} inputs: {len(names) - refused} outputs equal their single-file conversions, "
          f"{refused} refused inputs left none, as in {len(args.report)} report(s)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    making = commands.add_parser("make")
    making.add_argument("tree")
    making.add_argument("--large-mib", type=int, default=0)
    making.add_argument("--tasks", type=int, default=16)
    stopping = commands.add_parser("mid-write")
    stopping.add_argument("output")
    stopping.add_argument("mib", type=int)
    comparing = commands.add_parser("compare")
    comparing.add_argument("tree")
    comparing.add_argument("folder")
    comparing.add_argument("single")
    comparing.add_argument("--report", action="append", default=[])
    comparing.add_argument("--skip", action="append", default=[])
    args = parser.parse_args()
    {"make": make, "mid-write": mid_write, "compare": compare}[args.command](args)


if __name__ == "__main__":
    main()
