#!/usr/bin/env python3
"""Prints the end of each failed test's output from ctest's last log, so a
log that is read from its end still shows why a test failed."""
import re
import sys

LINES = 60


def main(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return
    for block in re.split(r"\n-{58}\n\n", text):
        name = re.search(r"^\d+/\d+ Test: (.+)$", block, re.M)
        if not name or "\nTest Passed." in block:
            continue
        output = block.split("Output:\n" + "-" * 58 + "\n", 1)[-1]
        output = output.split("<end of output>", 1)[0].rstrip("\n").split("\n")
        print("=" * 20, name.group(1), "(its last %d lines)" % LINES)
        print("\n".join(output[-LINES:]))
        verdict = re.search(r"<end of output>\nTest time =.*\n-{58}\n(.+)", block)
        if verdict:
            print(verdict.group(1))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Testing/Temporary/LastTest.log")
