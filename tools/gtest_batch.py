#!/usr/bin/env python3
"""Runs one batch of a GoogleTest program's cases in one process, for CTest.

    gtest_batch.py BATCH PROGRAM FILTER [ARGS...]

Starting a sanitizer-built test program costs about a second (relocations,
page faults, the leak scan at exit), so CTest runs a whole suite per process
(cmake/QuaverTestBatches.cmake) and this script keeps the report per case:

- every case's result is written, as it ends, to $QV_TEST_RESULTS/<BATCH>.txt
  ("PASS|FAIL|SKIP <case>"), when tools/test.sh asks for it;
- a case that takes the process down (a crash, a sanitizer report) is failed
  by name and the cases after it run in a fresh process;
- a process that fails after all its cases passed (the leak check at exit)
  has its cases run one per process, to name the one that leaks; if none
  fails alone, the batch is failed as a whole ("<BATCH> (together)"): the
  cases depend on each other.

$QV_TEST_ONLY (cases separated by ':') narrows the batch to those cases: the
retries in tools/test.sh use it (a batch failed as a whole runs whole). The exit status is 0 only if every case
passed or was skipped.
"""

import ctypes
import os
import re
import signal
import subprocess
import sys

PR_SET_PDEATHSIG = 1
RUN = re.compile(r"\[ RUN      \] ([^\s,]+)")
ENDED = re.compile(r"\[ +(OK|FAILED|SKIPPED) +\] ([^\s,]+)(?:, where .*)? \(\d+ ms\)")
VERDICT = {"OK": "PASS", "FAILED": "FAIL", "SKIPPED": "SKIP"}


class Results:
    def __init__(self, batch):
        self.cases = {}  # case -> PASS|FAIL|SKIP, in the order they ended
        self.file = None
        folder = os.environ.get("QV_TEST_RESULTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            safe = re.sub(r"[^A-Za-z0-9_.-]", "_", batch)
            self.file = open(os.path.join(folder, safe + ".txt"), "w", encoding="utf-8")

    def record(self, case, verdict):
        self.cases[case] = verdict
        if self.file:
            # Written as it happens: a batch CTest stops at its time limit
            # still has its finished cases counted.
            self.file.write(f"{verdict} {case}\n")
            self.file.flush()

    def running(self, case):
        if self.file:
            self.file.write(f"RUN {case}\n")
            self.file.flush()


def die_with_parent():
    # CTest stops a batch at its time limit by killing this script; the
    # program must not run on without it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def run(program, gtest_filter, args):
    """Runs the program on a filter, echoing its output; returns (status,
    ended cases and verdicts, the case left running if the process died in
    one)."""
    command = [program, f"--gtest_filter={gtest_filter}", *args]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, preexec_fn=die_with_parent)
    ended = []
    current = None
    for raw in process.stdout:
        sys.stdout.buffer.write(raw)
        sys.stdout.buffer.flush()
        line = raw.decode("utf-8", "replace")
        started = RUN.search(line)
        if started:
            current = started.group(1)
            results.running(current)
            continue
        finished = ENDED.search(line)
        if finished and finished.group(2) == current:
            verdict = VERDICT[finished.group(1)]
            ended.append((current, verdict))
            results.record(current, verdict)
            current = None
    status = process.wait()
    return status, ended, current


def describe(status):
    if status < 0:
        return f"signal {signal.Signals(-status).name}"
    return f"status {status}"


def main():
    global results
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    batch, program, gtest_filter, args = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    results = Results(batch)
    positive = gtest_filter.split("-", 1)[0]
    suites = [p[:-2] for p in positive.split(":") if p.endswith(".*")]
    only = [c for c in os.environ.get("QV_TEST_ONLY", "").split(":") if c]
    whole = [c for c in only if c.startswith(batch + " (")]
    if only and not whole:
        mine = [c for c in only if c.rsplit(".", 1)[0] in suites]
        if not mine:
            print(f"{batch}: none of the cases to run again is in this batch")
            return 0
        gtest_filter = ":".join(mine)

    done = []
    failed_exit = False
    while True:
        skip = [case for case, _ in done]
        this_filter = gtest_filter if not skip else gtest_filter + ("-" if "-" not in gtest_filter else ":") + ":".join(skip)
        status, ended, left_in = run(program, this_filter, args)
        done += ended
        if left_in is not None:
            # The process died inside a case: that case failed; the ones it
            # did not reach still run.
            print(f"\n{batch}: {left_in} ended the process ({describe(status)}); running the rest of the batch")
            results.record(left_in, "FAIL")
            done.append((left_in, "FAIL"))
            continue
        if status != 0 and not any(v == "FAIL" for _, v in ended):
            failed_exit = True
        break

    if failed_exit and done:
        # Every case passed, yet the process failed on the way out (the leak
        # check, a crash in a destructor): find the case that does it alone.
        print(f"\n{batch}: the process failed after its cases passed; running each alone to find the one")
        guilty = []
        for case, verdict in done:
            if verdict != "PASS":
                continue
            status, ended, left_in = run(program, case, args)
            if status != 0:
                guilty.append(case)
        for case in guilty:
            results.record(case, "FAIL")
        if not guilty:
            print(f"\n{batch}: no case fails alone; they fail only together")
            results.record(f"{batch} (together)", "FAIL")
        return 1
    if failed_exit:
        print(f"\n{batch}: the program failed before any case ran")
        results.record(f"{batch} (start)", "FAIL")
        return 1
    if any(v == "FAIL" for v in results.cases.values()):
        return 1
    # The batch as a whole failed before; this time it passed.
    for name in whole:
        results.record(name, "PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
