#!/usr/bin/env python3
"""Prints the counts of a JUnit file (ctest's --output-junit, or the validation kit's) as
   F tests failed out of T (S skipped)
the line scripts/test keeps for each suite; exits 1 when the file is missing or unreadable.
   junit_counts.py FILE"""
import sys
import xml.etree.ElementTree as ET


def counts(path):
    total = failed = skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        total += 1
        if case.find("failure") is not None or case.find("error") is not None or case.get("status") == "fail":
            failed += 1
        elif case.find("skipped") is not None or case.get("status") in ("notrun", "disabled"):
            skipped += 1
    return total, failed, skipped


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        total, failed, skipped = counts(argv[0])
    except (OSError, ET.ParseError) as error:
        print(f"junit_counts: {error}", file=sys.stderr)
        return 1
    print(f"{failed} tests failed out of {total} ({skipped} skipped)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
