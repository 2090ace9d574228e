#!/usr/bin/env python3
"""check_operating_texts.py against a small fixture tree (a source folder and a guide whose table
lists its texts) and changed copies of it, and against a copy of the real src/ that gains a text
the real guide does not list."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import check_operating_texts  # noqa: E402

ENGLISH = {"Caption": "a window title"}
EXCLUDED = {"vector": "a failure inside a self-test vector"}

SOURCE = r'''// 注释里的 "注释文本" is no text, nor is /* "块注释" */ this.
#include "texts.hpp"

inline constexpr const char* kFailed = "连接未完成";  // "行尾注释"
inline constexpr const wchar_t* kTwoLines = L"第一行\r\n"
    /* between */ L"第二行";
constexpr const wchar_t* kTitle = L"Caption";
constexpr int kWait = 30'000;
constexpr unsigned kMask = 0xFFFF'FFFFu;
const char quote = '"';

std::string built(int status) { return "请求失败 (HTTP " + std::to_string(status) + ")"; }

void f(bool a) {
    check(a == (std::string("abc") == "digest"), "English failure");
    check(a, kFailed);
    if (a) throw UserError("vector");
    if (!a) throw std::filesystem::filesystem_error("cannot open file", path, code);
    auto raw = R"x(原始 "文本")x";
}
'''

GUIDE = '''# Guide

Some prose with "不是表格" in it.

<!-- player texts: begin -->
| text | when | what to do |
|---|---|---|
| "连接未完成" | a join fails | click again |
| "第一行<br>第二行" | two lines | nothing |
| "请求失败 (HTTP {n})" | a status | look at the lobby |
| "English failure" | never | nothing |
| "cannot open file" | a file is missing | reinstall |
| "原始 "文本"" | raw | nothing |
| "Caption" | the title | nothing |
<!-- player texts: end -->
'''


class Fixture:
    def __init__(self, folder, source=SOURCE, guide=GUIDE, extra=None):
        self.src = os.path.join(folder, "src")
        os.makedirs(os.path.join(self.src, "app"))
        self.write(os.path.join(self.src, "app", "texts.cpp"), source)
        self.write(os.path.join(self.src, "app", "clock_posix.cpp"), 'const char* k = "仅在测试构建中";\n')
        for name, text in (extra or {}).items():
            self.write(os.path.join(self.src, name), text)
        self.doc = os.path.join(folder, "operating.md")
        self.write(self.doc, guide)

    @staticmethod
    def write(path, text):
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)


def run_check(src, doc, english=None, excluded=None):
    output = io.StringIO()
    with contextlib.redirect_stdout(output):
        if english is None:
            problems = check_operating_texts.check(src, doc, ENGLISH, EXCLUDED)
        else:
            problems = check_operating_texts.check(src, doc, english, excluded)
        for problem in problems:
            print(problem)
    return problems, output.getvalue()


class OperatingTextsCheck(unittest.TestCase):
    def test_the_fixture_holds(self):
        # Comments, a _posix.cpp file, character literals and digit separators ask for no row;
        # adjacent literals are one text, a built text matches its row with a placeholder.
        with tempfile.TemporaryDirectory() as folder:
            fixture = Fixture(folder)
            problems, output = run_check(fixture.src, fixture.doc)
            self.assertEqual(problems, [], output)

    def test_a_text_added_without_a_row_fails(self):
        additions = {
            "a Chinese constant": ('inline constexpr const char* kNew = "新的失败文本";\n', "新的失败文本"),
            "a Chinese text split over two literals": ('auto k = "新的" "两段文本";\n', "新的两段文本"),
            "an English failure": ('void g() { throw UserError("Disk gone"); }\n', "Disk gone"),
            "an English check message": ('void g(bool a) { check(a, "Not ready"); }\n', "Not ready"),
            "an English message in a named constant": (
                'void g(bool a) { check(a, kNotReady); }\ninline constexpr const char* kNotReady =\n    "Not ready";\n',
                "Not ready"),
            "a library error's text": ('void g() { throw std::system_error(code, "thread failed"); }\n',
                                       "thread failed"),
        }
        for what, (source, text) in additions.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                fixture = Fixture(folder, extra={"app/new.hpp": "#pragma once\n" + source})
                problems, output = run_check(fixture.src, fixture.doc)
                self.assertEqual(len(problems), 1, output)
                self.assertIn("app/new.hpp:2: %r has no row in the guide's table" % text, output)

    def test_a_row_the_product_does_not_have_fails(self):
        rows = {
            "a text no longer in the product": ('| "连接未完成" |', '| "连接已完成" |', "'连接已完成' is no text"),
            "a changed part of a built text": ("(HTTP {n})", "(HTTP {n}]", "no literal ']'"),
            "a line break where the product has none": ('| "原始 "文本"" |', '| "原始<br>"文本"" |',
                                                        "no literal '原始\\r\\n\"文本\"'"),
        }
        for what, (old, new, message) in rows.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                fixture = Fixture(folder, guide=GUIDE.replace(old, new))
                problems, output = run_check(fixture.src, fixture.doc)
                self.assertTrue(problems, output)
                self.assertIn(message, output)

    def test_the_tables_form_and_the_lists_are_held(self):
        cases = {
            "a row listed twice": (GUIDE.replace('| "Caption" |', '| "连接未完成" | again |\n| "Caption" |'),
                                   None, "'连接未完成' is listed twice"),
            "a row without quotes": (GUIDE.replace('| "Caption" |', "| Caption |"), None,
                                     "the row's first cell is no text in double quotes: Caption"),
            "no markers": (GUIDE.replace("<!-- player texts: end -->", ""), None, "no table between"),
            "an exclusion the product lost": (GUIDE, ({"Caption": ""}, {"vector": "", "gone": ""}),
                                              "EXCLUDED lists 'gone', which the product no longer has"),
            "an English text the product lost": (GUIDE, ({"Caption": "", "Gone": ""}, EXCLUDED),
                                                 "ENGLISH_TEXTS lists 'Gone', which the product no longer has"),
            "an English text without a row": (GUIDE.replace('| "Caption" | the title | nothing |\n', ""), None,
                                              "ENGLISH_TEXTS: 'Caption' has no row"),
            "an exclusion that is not excluded": (GUIDE, (ENGLISH, {}), "texts.cpp:17: 'vector' has no row"),
        }
        for what, (guide, lists, message) in cases.items():
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                fixture = Fixture(folder, guide=guide)
                english, excluded = lists or (None, None)
                problems, output = run_check(fixture.src, fixture.doc, english, excluded)
                self.assertTrue(problems, output)
                self.assertIn(message, output)

    def test_the_real_guide_fails_when_the_product_gains_a_text(self):
        doc = os.path.join(ROOT, "docs", "operating.md")
        with tempfile.TemporaryDirectory() as folder:
            src = os.path.join(folder, "src")
            shutil.copytree(os.path.join(ROOT, "src"), src)
            problems, output = run_check(src, doc, check_operating_texts.ENGLISH_TEXTS,
                                         check_operating_texts.EXCLUDED)
            self.assertEqual(problems, [], output)
            Fixture.write(os.path.join(src, "launch", "added.hpp"),
                          '#pragma once\ninline constexpr const char* kAdded = "新增的提示，尚未写入指南";\n')
            problems, output = run_check(src, doc, check_operating_texts.ENGLISH_TEXTS,
                                         check_operating_texts.EXCLUDED)
            self.assertEqual(len(problems), 1, output)
            self.assertIn("src/launch/added.hpp:2: '新增的提示，尚未写入指南' has no row", output)

    def test_the_command_line(self):
        with tempfile.TemporaryDirectory() as folder:
            fixture = Fixture(folder, extra={"app/new.hpp": 'auto k = "新的失败文本";\n'})
            output = io.StringIO()
            with contextlib.redirect_stdout(output), contextlib.redirect_stderr(io.StringIO()):
                self.assertEqual(check_operating_texts.main([fixture.src]), 2)
                self.assertEqual(check_operating_texts.main([fixture.src, fixture.doc]), 1)
            self.assertIn("FAILED: src/app/new.hpp:1: '新的失败文本' has no row", output.getvalue())

    @unittest.skipUnless(shutil.which("g++"), "no C++ compiler")
    def test_the_header_holds_each_text_a_player_can_see_as_it_is(self):
        # Compiled and printed back: line breaks, quotes and CJK survive the escaping; the
        # excluded text, the _posix.cpp text, comments and non-failure English are left out.
        with tempfile.TemporaryDirectory() as folder:
            fixture = Fixture(folder, extra={"app/controls.hpp": 'auto k = "制表\\t符与\\\\反斜杠\\x01";\n'})
            header = os.path.join(folder, "generated", "product_texts.hpp")
            check_operating_texts.write_header(fixture.src, header, ENGLISH, EXCLUDED)
            program = os.path.join(folder, "print.cpp")
            Fixture.write(program, '#include "product_texts.hpp"\n#include <cstdio>\n'
                                   "int main() { for (const char* t : quorvel::simulation::kProductTexts) "
                                   "{ std::fputs(t, stdout); std::fputc(0, stdout); } }\n")
            binary = os.path.join(folder, "print")
            subprocess.run(["g++", "-std=c++20", "-I", os.path.dirname(header), program, "-o", binary], check=True)
            printed = subprocess.run([binary], check=True, capture_output=True).stdout.decode("utf-8")
            self.assertEqual(printed.split("\0")[:-1],
                             sorted(["连接未完成", "第一行\r\n第二行", "Caption", "请求失败 (HTTP ", "English failure",
                                     "cannot open file", '原始 "文本"', "制表\t符与\\反斜杠\x01"]))
            # Written again only when it changes, so that the build does not compile it again.
            before = os.stat(header).st_mtime_ns
            os.utime(header, ns=(before - 10**9, before - 10**9))
            check_operating_texts.write_header(fixture.src, header, ENGLISH, EXCLUDED)
            self.assertEqual(os.stat(header).st_mtime_ns, before - 10**9)


if __name__ == "__main__":
    unittest.main()
