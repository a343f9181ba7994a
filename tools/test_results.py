#!/usr/bin/env python3
"""The result of every test case of one CTest run, for tools/test.sh.

    test_results.py RESULTS_DIR TESTS FAILED SKIPPED

TESTS, FAILED and SKIPPED name CTest tests, one a line: those the run
covered, those that failed, those skipped. A test run through
tools/gtest_batch.py left its cases' results in RESULTS_DIR; any other test is
one case of its own. Prints "PASS|FAIL|SKIP <CTest test>\t<case>" a case a line.
"""

import os
import re
import sys


def names(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


def main():
    results_dir, tests, failed, skipped = sys.argv[1], names(sys.argv[2]), set(names(sys.argv[3])), set(names(sys.argv[4]))
    for test in tests:
        path = os.path.join(results_dir, re.sub(r"[^A-Za-z0-9_.-]", "_", test) + ".txt")
        if not os.path.exists(path):
            verdict = "FAIL" if test in failed else "SKIP" if test in skipped else "PASS"
            print(f"{verdict} {test}\t{test}")
            continue
        verdicts = {}
        running = None
        for line in names(path):
            verdict, _, case = line.partition(" ")
            if verdict == "RUN":
                running = case
                continue
            verdicts[case] = verdict  # the last word on a case holds
            if case == running:
                running = None
        if test in failed:
            if running is not None and running not in verdicts:
                # Stopped inside this case (CTest's time limit).
                verdicts[running] = "FAIL"
            if not any(v == "FAIL" for v in verdicts.values()):
                # The batch failed with no case to blame (see its output).
                verdicts[test] = "FAIL"
        for case, verdict in verdicts.items():
            print(f"{verdict} {test}\t{case}")


if __name__ == "__main__":
    main()
