#!/usr/bin/env python3
"""Shares of a forestFit run from the index, by phase, from `perf script` of a call-graph profile.

    perf script -F tid,ip,sym --no-inline -i perf.data | python3 bench/perf_phase_shares.py

Each sample goes to the outermost phase on its stack (nearest the root): the whole-data checks,
the measure of the kept model, the searches (the tree search itself apart), the working-set solves
(their read-backs from the index apart), the whole-list sweeps (split into the coordinate steps,
the spill-file reads, the read-backs from the index and the batches' bookkeeping: cache look-ups,
ordering by home, pinning), and the rest. Samples of the spill file's read-ahead thread count as
spill reads. Besides, across the phases: parsing read-backs, and the time in the open, read, close
and fstat system calls. Prints the shares of all samples (CPU time over every thread) and of the
main thread's (which follows the run's wall time where the main thread works throughout).
"""
import re
import sys
from collections import Counter

PHASES = [
    ("checks", re.compile(r"IndexedTraining::check\b|IndexedTraining::checkPhase")),
    ("kept-model measure", re.compile(r"IndexedTraining::(keepBest|measure)\b")),
    ("searches", re.compile(r"IndexSelector::select|IndexedTraining::search\b")),
    ("working-set solves", re.compile(r"IndexedTraining::(optimize|optimiseWorkingSet)\b")),
    ("sweeps", re.compile(r"IndexedTraining::(sweepRelevantList|splitRelevantList|"
                          r"optimizeRelevantList|refineRelevantList)|removeFromModel")),
]
TREE_SEARCH = re.compile(r"queryByNN")
SPILL = re.compile(r"RelevantListPasses::(readSpill|spillWhole)|SpillFile::|ReadAheadFile")
# The coordinate steps, also where a pass calls them as it reads each record.
STEPS = re.compile(r"L2L1SVM::|LinearSVM::|WeightVector::|CoordinateDescent::|Sweep::|"
                   r"IndexedTraining::(sweepRelevantList|splitRelevantList)\(.*\)::\{lambda")
READ_BACK = re.compile(r"PinnedBatches::pin|IndexReader::fetch|BSPTreeReader::fetch")
PARSE = re.compile(r"parseCheckedRecord|parseBlock|parseRecord|readPairs|readBlockEntry|"
                   r"operator>>|basic_istream|istringstream|\(anonymous namespace\)::readBlock\b")
SYSCALLS = [
    ("openat", re.compile(r"do_sys_openat2|__x64_sys_openat")),
    ("read/pread", re.compile(r"ksys_read|ksys_pread64|__x64_sys_pread64|__x64_sys_read\b")),
    ("close", re.compile(r"__x64_sys_close|__se_sys_close")),
    ("fstat", re.compile(r"newfstatat|__x64_sys_newfstat")),
]


def samples(lines):
    tid, frames = None, []
    for line in lines:
        if not line.strip():
            if tid is not None:
                yield tid, frames
            tid, frames = None, []
        elif not line.startswith("\t"):
            tid, frames = int(line.split()[0]), []
        else:
            parts = line.strip().split(None, 1)
            frames.append(parts[1] if len(parts) > 1 else "")
    if tid is not None:
        yield tid, frames


def classify(frames):
    """frames run from the leaf to the root."""
    for frame in reversed(frames):
        for name, pattern in PHASES:
            if pattern.search(frame):
                if name == "searches" and any(TREE_SEARCH.search(f) for f in frames):
                    return "searches: tree search"
                if name == "searches":
                    return "searches: the rest"
                if name == "sweeps":
                    if any(STEPS.search(f) for f in frames):
                        return "sweeps: coordinate steps"
                    if any(SPILL.search(f) for f in frames):
                        return "sweeps: spill reads"
                    if any(READ_BACK.search(f) for f in frames):
                        return "sweeps: read-backs from the index"
                    return "sweeps: batch bookkeeping"
                if name == "working-set solves":
                    return split_read_backs(name, frames)
                return name
    if any(SPILL.search(f) for f in frames):
        return "sweeps: spill reads"
    # A trainer whose loop makes the working-set solve inline.
    if any("IndexedTraining::train" in f for f in frames) and any(
            "PinnedBatches::forEachBatch" in f for f in frames):
        return split_read_backs("working-set solves", frames)
    if any(PARSE.search(f) for f in frames) and "[unknown]" in frames[-1]:
        return "parsing, stack not unwound"
    return "rest"


def split_read_backs(phase, frames):
    if any(READ_BACK.search(f) for f in frames):
        return phase + ": read-backs from the index"
    return phase + ": the solve"


def main():
    counts = {"all": Counter(), "main": Counter()}
    totals = Counter()
    main_tid = None
    collected = list(samples(sys.stdin))
    if collected:
        main_tid = min(tid for tid, _ in collected)
    for tid, frames in collected:
        scopes = ["all"] + (["main"] if tid == main_tid else [])
        keys = [classify(frames)]
        if any(PARSE.search(f) for f in frames):
            keys.append("(across) parsing read-backs")
        for name, pattern in SYSCALLS:
            if any(pattern.search(f) for f in frames):
                keys.append("(across) syscall " + name)
        for scope in scopes:
            totals[scope] += 1
            for key in keys:
                counts[scope][key] += 1
    order = ["checks", "kept-model measure", "searches: tree search", "searches: the rest",
             "working-set solves: read-backs from the index", "working-set solves: the solve",
             "sweeps: spill reads", "sweeps: read-backs from the index",
             "sweeps: coordinate steps", "sweeps: batch bookkeeping", "parsing, stack not unwound",
             "rest", "(across) parsing read-backs"]
    order += ["(across) syscall " + name for name, _ in SYSCALLS]
    print("| phase | all threads % | main thread % |")
    print("|---|---|---|")
    for key in order:
        shares = [100.0 * counts[s][key] / totals[s] if totals[s] else 0.0 for s in ("all", "main")]
        print(f"| {key} | {shares[0]:.1f} | {shares[1]:.1f} |")
    print(f"| samples | {totals['all']} | {totals['main']} |")


if __name__ == "__main__":
    main()
