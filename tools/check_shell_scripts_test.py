#!/usr/bin/env python3
"""check_shell_scripts.py on small trees: each fault fails naming its file and check, clean scripts
and what is no shell script pass, and a tree without scripts is refused."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_shell_scripts.py")

CLEAN = '#!/usr/bin/env bash\nset -euo pipefail\ncd "$(dirname "$0")/.."\n. scripts/lib.sh\ngreeting\n'
LIB = '# shellcheck shell=bash\ngreeting() { echo hello; }\n'


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr


class CheckShellScripts(unittest.TestCase):
    def test_clean_scripts_pass(self):
        code, output = run_check({
            "scripts/run": CLEAN,
            "scripts/lib.sh": LIB,
            # A check turned off on its line, with its reason.
            "scripts/copy": "#!/bin/sh\n# shellcheck disable=SC2086  # the options are meant to split\ncp $OPTIONS a b\n",
            # Neither a script's name nor its first line: not read.
            "tools/notes.txt": "cd $x\n",
            "tools/tool.py": "#!/usr/bin/env python3\nprint('cd $x')\n",
            "build/native/generated.sh": "#!/bin/sh\ncd $x\n",
        })
        self.assertEqual(code, 0, output)
        self.assertIn("3 shell scripts clean", output)

    def test_each_fault_fails_naming_it(self):
        cases = [
            ("an unquoted variable", "scripts/a", "#!/bin/bash\nrm $1\n", "SC2086"),
            ("a cd that may fail unnoticed", "scripts/b", "#!/usr/bin/env bash\ncd /tmp\nrm -f x\n", "SC2164"),
            ("a sourced file without a shell", "scripts/lib.sh", "greeting() { echo hello; }\n", "SC2148"),
            ("a fault inside a sourced file", "scripts/lib.sh", "# shellcheck shell=bash\nx=$(ls *.txt)\n", "SC2035"),
            ("a hidden folder's script", ".ci/run", "#!/bin/sh\necho `date`\n", "SC2006"),
        ]
        for name, path, text, finding in cases:
            with self.subTest(name):
                files = {"scripts/run": CLEAN, "scripts/lib.sh": LIB, path: text}
                code, output = run_check(files)
                self.assertEqual(code, 1, output)
                self.assertIn(finding, output)
                self.assertIn(path, output)

    def test_a_tree_without_scripts_is_refused(self):
        code, output = run_check({"README.md": "nothing to check\n"})
        self.assertEqual(code, 2, output)
        self.assertIn("no shell script", output)


if __name__ == "__main__":
    unittest.main()
