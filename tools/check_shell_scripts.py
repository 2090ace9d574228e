#!/usr/bin/env python3
"""check_shell_scripts.py ROOT: shellcheck over every shell script of the tree under ROOT.

A shell script is a file ending in .sh, or one whose first line is a #! naming sh or bash; the
build folders, .git and node_modules are left out. shellcheck runs from ROOT with every check at
its default severity (style and up), following the files the scripts source. A check is turned
off only on the line that needs it, with its reason beside it.

Prints the findings and exits 1 when there is one, 0 when every script is clean (naming how many
it read), 2 when shellcheck is missing or ROOT holds no shell script.
"""

import os
import re
import shutil
import subprocess
import sys

SKIPPED_FOLDERS = {".git", "build", "node_modules", "__pycache__"}
SHEBANG = re.compile(rb"^#!\s*(/usr)?(/bin/|/usr/bin/env\s+)(ba)?sh\b")


def shell_scripts(root):
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED_FOLDERS)
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if name.endswith(".sh"):
                found.append(path)
                continue
            with open(path, "rb") as source:
                if SHEBANG.match(source.readline(200)):
                    found.append(path)
    return [os.path.relpath(path, root) for path in found]


def main():
    if len(sys.argv) != 2:
        print("usage: check_shell_scripts.py ROOT", file=sys.stderr)
        return 2
    root = sys.argv[1]
    if shutil.which("shellcheck") is None:
        print("check_shell_scripts: shellcheck is not installed (scripts/setup installs it)", file=sys.stderr)
        return 2
    scripts = shell_scripts(root)
    if not scripts:
        print("check_shell_scripts: no shell script under %s" % root, file=sys.stderr)
        return 2
    done = subprocess.run(["shellcheck", "--external-sources", "--source-path=SCRIPTDIR", "--format=gcc",
                           *scripts], cwd=root, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.stdout.write(done.stdout)
        sys.stderr.write(done.stderr)
        findings = len(done.stdout.splitlines())
        print("check_shell_scripts: %d finding(s) in %d script(s)" % (findings, len(scripts)), file=sys.stderr)
        return 1
    print("check_shell_scripts: %d shell scripts clean: %s" % (len(scripts), " ".join(scripts)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
