#!/usr/bin/env python3
"""click.exe's own test, under Wine: it records every text a status window is given, also texts
that stand for no time at all, and says which of them the window replaced or closed before it
painted them (text_probe.exe's window: "zero", then "one" and "two" back to back, one paint,
"two" again, then "three" and the window's end at once).

  click_test.py WINE_RUN PREFIX CLICK_EXE TEXT_PROBE_EXE RECORD
"""
import os
import subprocess
import sys


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    wine_run, prefix, click, probe, record = sys.argv[1:6]
    if os.path.exists(record):
        os.remove(record)
    done = subprocess.run([wine_run, prefix, click, "--record", windows_path(record), "--timeout", "60000", "--run",
                           windows_path(probe)], stdin=subprocess.DEVNULL, timeout=300)
    with open(record, encoding="utf-8") as f:
        lines = f.read().splitlines()
    print("\n".join(lines))
    events = [line.split(" ", 2)[1:] for line in lines]
    seen = [(event, rest) for event, rest in ((e[0], e[1] if len(e) > 1 else "") for e in events)
            if event in ("text", "unpainted", "gone", "unhooked")]
    expected = [("text", "zero"), ("text", "one"), ("unpainted", "one"), ("text", "two"), ("text", "three"),
                ("unpainted", "three"), ("gone", "")]
    problems = []
    if seen != expected:
        problems.append("recorded %s, expected %s" % (seen, expected))
    if done.returncode != 0:
        problems.append("click.exe ended %d, expected 0" % done.returncode)
    for p in problems:
        print("FAILED: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
