#!/usr/bin/env python3
"""tools/windows_kit.py: the test list it takes from ctest, the per-program count comparison, the
.wsb check, and the JUnit schema (tools/junit.xsd) through xmllint."""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import windows_kit  # noqa: E402

HERE = Path(__file__).resolve().parent
SKIP = {"name": "SKIP_REGULAR_EXPRESSION", "value": ["\\[  SKIPPED \\]"]}


def gtest(name, program, props=()):
    return {"name": name,
            "command": ["/src/scripts/wine-run", "/b/wineprefix", program, f"--gtest_filter={name}",
                        "--gtest_also_run_disabled_tests"],
            "properties": [SKIP, {"name": "TIMEOUT", "value": 300.0}, *props]}


class TestList(unittest.TestCase):
    def listing(self, tests):
        folder = Path(tempfile.mkdtemp())
        (folder / "list.json").write_text(json.dumps({"kind": "ctestInfo", "tests": tests}))
        return folder / "list.json"

    def test_windows_programs_are_taken_with_their_settings_and_host_tests_are_named(self):
        tests, host = windows_kit.ctest_tests(self.listing([
            gtest("Https.Case", "/b/tests/win32_https_tests.exe",
                  [{"name": "FIXTURES_REQUIRED", "value": ["lobby_simulator"]}]),
            gtest("Dpi.Case", "/b/tests/win32_dpi_tests.exe",
                  [{"name": "RESOURCE_LOCK", "value": ["dpi_prefix"]}]),
            {"name": "exe_image_check", "command": ["/src/scripts/check-exe", "/b/bin/x.exe"], "properties": []},
            {"name": "click_records", "command": ["/usr/bin/python3", "t.py", "/src/scripts/wine-run", "/b/p",
                                                  "/b/stand-ins/click.exe"], "properties": []},
        ]), "/b")
        self.assertEqual(host, ["exe_image_check", "click_records"])
        self.assertEqual(len(tests), 2)
        self.assertEqual(tests[0], {
            "name": "Https.Case", "program": "tests/win32_https_tests.exe",
            "arguments": ["--gtest_filter=Https.Case", "--gtest_also_run_disabled_tests"],
            "timeout": 300.0, "simulator": True, "alone": False, "skipText": "[  SKIPPED ]"})
        self.assertTrue(tests[1]["alone"])
        self.assertFalse(tests[1]["simulator"])

    def test_a_setting_the_runner_cannot_honour_or_a_program_elsewhere_is_refused(self):
        for case, test in [
            ("environment", gtest("A.B", "/b/t.exe", [{"name": "ENVIRONMENT", "value": ["X=1"]}])),
            ("outside", gtest("A.B", "/elsewhere/t.exe")),
        ]:
            with self.subTest(case), self.assertRaises(SystemExit):
                windows_kit.ctest_tests(self.listing([test]), "/b")


CTEST = """<testsuite name="Windows" tests="4">
 <testcase name="A.Pass" classname="A.Pass" time="1" status="run"/>
 <testcase name="A.Skip" classname="A.Skip" time="1" status="notrun"><skipped message="Skipped"/></testcase>
 <testcase name="B.Fail" classname="B.Fail" time="1" status="fail"><failure message="x"/></testcase>
 <testcase name="exe_image_check" classname="exe_image_check" time="1" status="run"/>
</testsuite>"""
KIT = """<testsuites><testsuite name="a_tests" tests="2">
 <testcase name="A.Pass" classname="a_tests" time="1"/>
 <testcase name="A.Skip" classname="a_tests" time="1"><skipped message="why"/></testcase>
</testsuite><testsuite name="b_tests" tests="1">
 <testcase name="B.Fail" classname="b_tests" time="1"><failure message="x">out</failure></testcase>
</testsuite></testsuites>"""
LIST = {"tests": [{"name": "A.Pass", "program": "tests/a_tests.exe"},
                  {"name": "A.Skip", "program": "tests/a_tests.exe"},
                  {"name": "B.Fail", "program": "tests/b_tests.exe"}]}


class Compare(unittest.TestCase):
    def run_compare(self, kit):
        folder = Path(tempfile.mkdtemp())
        (folder / "ctest.xml").write_text(CTEST)
        (folder / "kit.xml").write_text(kit)
        (folder / "tests.json").write_text(json.dumps(LIST))
        return windows_kit.compare(folder / "ctest.xml", folder / "kit.xml", folder / "tests.json")

    def test_equal_counts_pass_and_any_difference_fails(self):
        self.assertEqual(self.run_compare(KIT), 0)
        for case, kit in [
            ("a skip counted as a pass", KIT.replace('<skipped message="why"/>', "")),
            ("a program missing", KIT.split("</testsuite>")[0] + "</testsuite></testsuites>"),
            ("a failure counted as a pass", KIT.replace('<failure message="x">out</failure>', "")),
        ]:
            with self.subTest(case):
                self.assertEqual(self.run_compare(kit), 1)


class Wsb(unittest.TestCase):
    def check(self, text):
        folder = Path(tempfile.mkdtemp())
        (folder / "kit.wsb").write_text(text)
        return windows_kit.check_wsb(folder / "kit.wsb")

    def test_the_kits_file_passes_and_broken_copies_fail(self):
        self.assertEqual(self.check(windows_kit.WSB), [])
        for case, text in [
            ("not well-formed", windows_kit.WSB.replace("</MappedFolders>", "")),
            ("an unknown element", windows_kit.WSB.replace("<VGpu>", "<Gpu>").replace("</VGpu>", "</Gpu>")),
            ("no command", windows_kit.WSB.replace("<Command>", "<!--").replace("</Command>", "-->")),
            ("ReadOnly not a boolean", windows_kit.WSB.replace("<ReadOnly>true", "<ReadOnly>yes")),
        ]:
            with self.subTest(case):
                self.assertNotEqual(self.check(text), [])


class JunitSchema(unittest.TestCase):
    def validates(self, text):
        folder = Path(tempfile.mkdtemp())
        (folder / "report.xml").write_text(text)
        return subprocess.run(["xmllint", "--noout", "--schema", str(HERE / "junit.xsd"), str(folder / "report.xml")],
                              capture_output=True, timeout=60).returncode == 0

    def test_reports_of_both_shapes_validate_and_broken_ones_do_not(self):
        self.assertTrue(self.validates(KIT))
        self.assertTrue(self.validates(CTEST))
        for case, text in [
            ("a test case without a name", KIT.replace('name="A.Pass" ', "")),
            ("a count that is no number", KIT.replace('tests="2"', 'tests="two"')),
            ("an element JUnit has not", KIT.replace("<skipped", "<ignored")),
        ]:
            with self.subTest(case):
                self.assertFalse(self.validates(text))


if __name__ == "__main__":
    unittest.main()
