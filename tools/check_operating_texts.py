#!/usr/bin/env python3
"""check_operating_texts.py: the operator's guide lists every text a player can see, and only those.

  check_operating_texts.py SRC DOC
  check_operating_texts.py --header SRC OUT

The second form writes OUT, a C++ header whose array kProductTexts (namespace
quorvel::simulation) holds every text of SRC a player can see, as found below, for the
simulation of whole clicks: it checks that the window shows no other text. OUT is rewritten
only when its contents change.

SRC is the product's source folder (src/), DOC the guide (docs/operating.md). The texts of the
product are found in the C++ sources of SRC (files ending in _posix.cpp are left out: they are
compiled only into the native test build), comments removed and adjacent literals joined:

  - every string literal with a CJK character in it (the player's texts are Chinese);
  - every message of a failure: the last argument of check(...), or an argument of
    UserError(...) or of a standard library error's constructor (filesystem_error, system_error,
    runtime_error, logic_error, ...), a literal or a named constant kName defined as one
    (`kName = "..."`) anywhere in SRC;
  - the English texts of ENGLISH_TEXTS, which no rule above can see (the window's title);

less the texts of EXCLUDED, each with the reason no player sees it.

The guide's texts are the first cells of the table rows between the lines
"<!-- player texts: begin -->" and "<!-- player texts: end -->", each written in double quotes.
A line break inside a text is written <br>. A text that the product builds from parts at run time
is written with each part it inserts as a placeholder in braces: "大厅请求失败 (HTTP {n})" is
the literal "大厅请求失败 (HTTP " and the literal ")" with a number between them.

It holds when every text of the product is a text of the guide, or one literal part of a text
with placeholders; and every text of the guide, or every literal part of it, is a string literal
of the product. Exit code 0 when it holds, 1 with each problem on a line of its own, 2 on bad
usage.
"""

import os
import re
import sys

BEGIN = "<!-- player texts: begin -->"
END = "<!-- player texts: end -->"

# Texts a player sees that the rules cannot find on their own. Each must still be a literal of the
# product; the check says so when one is not.
ENGLISH_TEXTS = {
    "Quorvel": "the Status window's title and every message box's caption",
}

# Literals the rules find that no player sees, and why.
EXCLUDED = {
    "uncertain": "a failure the self-test raises inside its own vectors; it never leaves the self-test",
    "sendConnect on a Steam engine session that is not open":
        "a programming fault (a call out of order) that no path of the product makes",
    "remove": "the operation named in a folder removal's failure, which the uninstall replaces with its own text",
    "list": "the operation named in a folder listing's failure, which only update.log records",
}

FAILURE_CALLS = re.compile(r"\b(check|UserError|filesystem_error|system_error|runtime_error|logic_error|"
                           r"invalid_argument|out_of_range|length_error|domain_error|range_error)\s*\(")
CJK = re.compile("[\u3000-\u303f\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]")
PLACEHOLDER = re.compile(r"\{[A-Za-z_][A-Za-z0-9_]*\}")
SOURCE_ENDINGS = (".cpp", ".hpp", ".h", ".cc")


# --- the product's literals ----------------------------------------------------------------------

LITERAL_START = re.compile(r'(?:u8|u|U|L)?(R?)"')
SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0", "\\": "\\", '"': '"', "'": "'", "?": "?",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def decode_escapes(body):
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(chr(int(digits, 16)))
            i += 2 + len(digits)
        elif nxt in "uU":
            width = 4 if nxt == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + width], 16)))
            i += 2 + width
        elif nxt in "01234567":
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(chr(int(digits, 8)))
            i += 1 + len(digits)
        else:
            out.append(SIMPLE_ESCAPES.get(nxt, nxt))
            i += 2
    return "".join(out)


def tokens(text):
    """The source as a list of ("string", value, offset) and ("code", text, offsets) pieces, where
    offsets holds each code character's offset in the source; comments and character literals
    are gone, and adjacent string literals are joined into one."""
    pieces, code, offsets, i, n = [], [], [], 0, len(text)

    def add(characters, at):
        code.append(characters)
        offsets.extend([at] * len(characters))

    def flush_code():
        if code:
            pieces.append(("code", "".join(code), list(offsets)))
            code.clear()
            offsets.clear()

    while i < n:
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            add(" ", i)
            i = n if end < 0 else end + 2
            continue
        literal = LITERAL_START.match(text, i) if (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) else None
        if literal:
            start = i
            i = literal.end()
            if literal.group(1):  # raw string R"delim( ... )delim"
                open_paren = text.index("(", i)
                delimiter = text[i:open_paren]
                close = text.index(")" + delimiter + '"', open_paren)
                value = text[open_paren + 1:close]
                i = close + len(delimiter) + 2
            else:
                j = i
                while text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                value = decode_escapes(text[i:j])
                i = j + 1
            # Joined to the literal before it when only blanks and comments lie between.
            if pieces and pieces[-1][0] == "string" and not "".join(code).strip():
                code.clear()
                offsets.clear()
                pieces[-1] = ("string", pieces[-1][1] + value, pieces[-1][2])
            else:
                flush_code()
                pieces.append(("string", value, start))
            continue
        if text[i] == "'" and not (i > 0 and re.match(r"[0-9A-Fa-f]'[0-9A-Fa-f]", text[i - 1:i + 2])):
            j = i + 1
            while text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            add(" 0 ", i)
            i = j + 1
            continue
        add(text[i], i)
        i += 1
    flush_code()
    return pieces


CONSTANT_NAME = re.compile(r"\bk[A-Z][A-Za-z0-9_]*\b")
CONSTANT_DEFINITION = re.compile(r"\b(k[A-Z][A-Za-z0-9_]*)\s*=\s*$")


def failure_messages(pieces):
    """What a failure call takes as its message (the last argument of check(...), any argument of
    the error constructors): ("string", value, offset) for a literal, ("name", name, offset) for
    a named constant (kName)."""
    found = []
    for index, (kind, value, _) in enumerate(pieces):
        if kind != "code":
            continue
        for call in FAILURE_CALLS.finditer(value):
            # Walk from the call's parenthesis to its match, across later pieces.
            depth, arguments, current = 0, [], []
            position, k, done = call.end() - 1, index, False
            while k < len(pieces) and not done:
                kind_k, value_k, offset_k = pieces[k]
                if kind_k == "string":
                    current.append(("string", value_k, offset_k))
                    k += 1
                    position = 0
                    continue
                while position < len(value_k):
                    c = value_k[position]
                    if c in "([{":
                        depth += 1
                    elif c in ")]}":
                        depth -= 1
                        if depth == 0:
                            arguments.append(current)
                            done = True
                            break
                    elif c == "," and depth == 1:
                        arguments.append(current)
                        current = []
                    elif depth >= 1:
                        name = CONSTANT_NAME.match(value_k, position)
                        if name and (position == 0 or not (value_k[position - 1].isalnum() or value_k[position - 1] == "_")):
                            current.append(("name", name.group(0), offset_k[position]))
                            position = name.end()
                            continue
                    position += 1
                k += 1
                position = 0
            if not done:
                continue
            if call.group(1) == "check":
                found.extend(arguments[-1] if arguments else [])
            else:
                for argument in arguments:
                    found.extend(argument)
    return found


def product_literals(src, english=ENGLISH_TEXTS):
    """(every literal of the product, the texts a player can see with where each is)."""
    literals, texts, constants, uses = set(), {}, {}, []
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS) or name.endswith("_posix.cpp"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as source:
                text = source.read()
            pieces = tokens(text)
            where = os.path.relpath(path, os.path.dirname(os.path.abspath(src)))

            def at(offset, where=where, text=text):
                return "%s:%d" % (where, text.count("\n", 0, offset) + 1)

            for i, (kind, value, offset) in enumerate(pieces):
                if kind == "code":
                    definition = CONSTANT_DEFINITION.search(value)
                    if definition and i + 1 < len(pieces) and pieces[i + 1][0] == "string":
                        constants.setdefault(definition.group(1), pieces[i + 1][1])
                    continue
                literals.add(value)
                if CJK.search(value):
                    texts.setdefault(value, at(offset))
            for kind, value, offset in failure_messages(pieces):
                if kind == "string":
                    texts.setdefault(value, at(offset))
                else:
                    uses.append((value, at(offset)))
    # A message named by a constant: the constant's literal, wherever it is defined.
    for name, where in uses:
        if name in constants:
            texts.setdefault(constants[name], where)
    for value in english:
        texts.setdefault(value, "ENGLISH_TEXTS")
    return literals, texts


def player_texts(src, english=ENGLISH_TEXTS, excluded=EXCLUDED):
    """The texts of the product a player can see, sorted."""
    _, texts = product_literals(src, english)
    return sorted(value for value in texts if value not in excluded)


def cpp_literal(text):
    """`text` as a C++ narrow string literal of a UTF-8 source."""
    out = []
    for c in text:
        if c in '\\"':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20 or c == "\x7f":
            out.append("\\%03o" % ord(c))  # octal: a hex escape would take the digits after it
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def cpp_header(texts):
    lines = ["#pragma once",
             "// Generated by tools/check_operating_texts.py --header from src/: every text a player can see.",
             "",
             "namespace quorvel::simulation {",
             "",
             "inline constexpr const char* kProductTexts[] = {"]
    lines += ["    %s," % cpp_literal(text) for text in texts]
    lines += ["};", "", "}  // namespace quorvel::simulation", ""]
    return "\n".join(lines)


def write_header(src, output, english=ENGLISH_TEXTS, excluded=EXCLUDED):
    text = cpp_header(player_texts(src, english, excluded))
    try:
        with open(output, encoding="utf-8") as existing:
            if existing.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


# --- the guide's table ---------------------------------------------------------------------------

def guide_texts(doc):
    """The quoted first cells of the table rows between the markers, with their line numbers, and
    the problems found in reading them."""
    with open(doc, encoding="utf-8") as text:
        lines = text.read().split("\n")
    problems, rows = [], []
    try:
        first = lines.index(BEGIN)
        last = lines.index(END, first)
    except ValueError:
        return [], ["%s: no table between %r and %r" % (doc, BEGIN, END)]
    for number in range(first + 1, last):
        line = lines[number].strip()
        if not line.startswith("|"):
            continue
        if set(line) <= set("|-: "):
            continue  # the separator under a header
        cell = line[1:].split(" | ", 1)[0].strip()
        if cell == "text":
            continue  # a header
        match = re.fullmatch(r'"(.*)"', cell)
        if not match:
            problems.append("%s:%d: the row's first cell is no text in double quotes: %s" % (doc, number + 1, cell))
            continue
        rows.append((match.group(1).replace("<br>", "\r\n"), number + 1))
    if not rows:
        problems.append("%s: the table between the markers has no texts" % doc)
    return rows, problems


def parts(text):
    return [part for part in PLACEHOLDER.split(text) if part]


def check(src, doc, english=ENGLISH_TEXTS, excluded=EXCLUDED):
    literals, texts = product_literals(src, english)
    rows, problems = guide_texts(doc)
    seen = {}
    for text, line in rows:
        if text in seen:
            problems.append("%s:%d: %r is listed twice (first on line %d)" % (doc, line, text, seen[text]))
        seen.setdefault(text, line)
    listed = set(seen)
    listed_parts = {part for text in listed for part in parts(text) if PLACEHOLDER.search(text)}
    for value in sorted(excluded):
        if value not in texts:
            problems.append("EXCLUDED lists %r, which the product no longer has" % value)
    for value in sorted(english):
        if value not in literals:
            problems.append("ENGLISH_TEXTS lists %r, which the product no longer has" % value)
    for value, where in sorted(texts.items(), key=lambda item: item[1]):
        if value in excluded or value in listed or value in listed_parts:
            continue
        problems.append("%s: %r has no row in the guide's table" % (where, value))
    for text, line in rows:
        missing = [part for part in parts(text) if part not in literals]
        if missing:
            problems.append("%s:%d: %r is no text of the product (%s)"
                            % (doc, line, text, ", ".join("no literal %r" % part for part in missing)))
    return problems


def main(argv):
    if len(argv) == 3 and argv[0] == "--header":
        write_header(argv[1], argv[2])
        return 0
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    problems = check(argv[0], argv[1])
    for problem in problems:
        print("FAILED: " + problem)
    if not problems:
        print("%s lists every text of %s" % (argv[1], argv[0]))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
