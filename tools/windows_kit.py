#!/usr/bin/env python3
"""The Windows validation kit (docs/windows-validation.md).

  windows_kit.py build BUILD_DIR SOURCE_DIR CTEST_JSON OUT_ZIP
      assembles the kit from a built `windows` preset: validate.exe, tests.json (from the build's own
      test list, `ctest --show-only=json-v1`), the files the tests use, the stand-ins, click.exe, the
      lobby simulator, the .wsb and the README.
  windows_kit.py compare CTEST_JUNIT KIT_JUNIT TESTS_JSON
      per test program, the passed, failed and skipped counts of ctest's JUnit file and of the
      runner's must be equal; a program of the list missing from either is a difference.
  windows_kit.py check-wsb FILE
      the .wsb is well-formed XML with the elements Windows Sandbox documents.

Standard library only.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile
from collections import Counter, defaultdict
from pathlib import Path, PurePosixPath

# Folders of the build tree the Windows tests take files from (buildFolder() in tests/support).
DATA_FOLDERS = ("bin", "next-release", "stand-ins", "planting", "probes")
DATA_SUFFIXES = (".exe", ".dll")
# Fixtures and resource locks the runner knows how to honour (DEPENDS, the order ctest derives from
# a fixture, holds as the runner starts the simulator before any test).
SIMULATOR_FIXTURE = "lobby_simulator"
ALONE_LOCK = "dpi_prefix"

WSB = """<Configuration>
  <!-- Windows Sandbox (Windows 10/11 Pro or Enterprise): unpack the kit into C:\\QuorvelKit, then
       open this file. The kit is mapped read-only; the reports appear in C:\\QuorvelKit\\results. -->
  <VGpu>Disable</VGpu>
  <MappedFolders>
    <MappedFolder>
      <HostFolder>C:\\QuorvelKit</HostFolder>
      <SandboxFolder>C:\\QuorvelKit</SandboxFolder>
      <ReadOnly>true</ReadOnly>
    </MappedFolder>
    <MappedFolder>
      <HostFolder>C:\\QuorvelKit\\results</HostFolder>
      <SandboxFolder>C:\\QuorvelResults</SandboxFolder>
      <ReadOnly>false</ReadOnly>
    </MappedFolder>
  </MappedFolders>
  <LogonCommand>
    <Command>cmd.exe /c C:\\QuorvelKit\\validate.exe --out C:\\QuorvelResults &gt; C:\\QuorvelResults\\validate-console.txt 2&gt;&amp;1</Command>
  </LogonCommand>
</Configuration>
"""

README = """Quorvel validation kit, build {build}

validate.exe runs every Windows test of this build ({count} tests in {programs} programs) the way
the build's own test run does, each in a temporary folder of its own, and writes
quorvel-validation.xml (JUnit) and quorvel-validation.txt (the Windows version, the display DPI,
whether it ran elevated, and per program the passed, failed and skipped tests with each reason).
It exits 0 only when nothing failed.

Where it is safe to run: a disposable Windows - Windows Sandbox (quorvel-validation.wsb), a fresh
virtual machine, a CI runner. The tests keep to a sandboxed registry key and their own folders,
but several of them create, move aside and remove the helper's registration and Install root and
Steam's registry values while they run. validate.exe therefore refuses to start, naming the reason,
on a machine where Steam's registry values, a txqjoin registration, the Uninstall entry or the
Install root (%LOCALAPPDATA%\\TXQConnectorNative) exist: a player's or operator's own machine.
`validate.exe --check-only` runs only these checks.

Windows Sandbox: unpack this zip into C:\\QuorvelKit (so that C:\\QuorvelKit\\validate.exe exists)
and double-click quorvel-validation.wsb. The kit is mapped read-only; the reports appear in
C:\\QuorvelKit\\results when the run ends (the sandbox window can be closed then).

The tests that talk to the lobby simulator need Python 3 and the openssl command on the PATH:
  validate.exe --simulator "python C:\\QuorvelKit\\lobby_sim.py --dir {{dir}} --idle-exit 3600"
Without --simulator they are reported as skipped, with that reason. The runner trusts the
simulator's fresh CA for the run (for the machine when elevated, else for the user, which Windows
confirms in a dialog) and removes it at the end.

Options: --out FOLDER (reports; default: the current folder), --work FOLDER (temporary folders;
default: %TEMP%\\quorvel-validation-PID), --jobs N (tests at a time; default: the processor count).
"""


def ctest_tests(ctest_json, build_dir):
    """The Windows test programs' tests of the build's list, in the runner's form, and the names of
    the tests that run on the build machine itself (scripts and checks, not Windows programs)."""
    build_dir = Path(build_dir).resolve()
    tests, host_only = [], []
    for test in json.loads(Path(ctest_json).read_text())["tests"]:
        command = test.get("command") or []
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        # A Windows test program runs through the emulator: wine-run PREFIX PROGRAM ARGS...; any
        # other command (a script, even one handed an exe to check) runs on the build machine.
        if len(command) < 3 or Path(command[0]).name != "wine-run" or not command[2].lower().endswith(".exe"):
            host_only.append(test["name"])
            continue
        exe = 2
        program = Path(command[exe]).resolve()
        try:
            relative = program.relative_to(build_dir)
        except ValueError:
            raise SystemExit(f"windows_kit: {test['name']} runs {program}, outside the build folder")
        skip = props.get("SKIP_REGULAR_EXPRESSION") or []
        skip = skip if isinstance(skip, list) else [skip]
        if len(skip) > 1:
            raise SystemExit(f"windows_kit: {test['name']} has several skip expressions: {skip}")
        unknown = set(props) - {"TIMEOUT", "FIXTURES_REQUIRED", "RESOURCE_LOCK", "LABELS",
                                "SKIP_REGULAR_EXPRESSION", "WORKING_DIRECTORY", "DEPENDS"}
        if unknown:
            raise SystemExit(f"windows_kit: {test['name']} has properties the runner does not honour: "
                             f"{sorted(unknown)}")
        tests.append({
            "name": test["name"],
            "program": str(PurePosixPath(*relative.parts)),
            "arguments": command[exe + 1:],
            "timeout": float(props.get("TIMEOUT", 1500)),
            "simulator": SIMULATOR_FIXTURE in (props.get("FIXTURES_REQUIRED") or []),
            "alone": ALONE_LOCK in (props.get("RESOURCE_LOCK") or []),
            # ctest's expression is a regular expression; gtest's skip line is a fixed text.
            "skipText": re.sub(r"\\(.)", r"\1", skip[0]) if skip else "",
        })
    return tests, host_only


def running_build(build_dir):
    config = (Path(build_dir) / "generated" / "build_config.hpp").read_text()
    match = re.search(r"kRunningBuild = (\d+)", config)
    if not match:
        raise SystemExit("windows_kit: no kRunningBuild in generated/build_config.hpp")
    return match.group(1)


def build(build_dir, source_dir, ctest_json, out_zip):
    build_dir, source_dir = Path(build_dir), Path(source_dir)
    tests, host_only = ctest_tests(ctest_json, build_dir)
    if not tests:
        raise SystemExit("windows_kit: the build's test list holds no Windows test program")
    number = running_build(build_dir)
    files = {}  # name in the kit -> path
    for program in sorted({t["program"] for t in tests}):
        files["build/" + program] = build_dir / program
    for folder in DATA_FOLDERS:
        for path in sorted((build_dir / folder).glob("*")):
            if path.is_file() and path.suffix.lower() in DATA_SUFFIXES:
                files[f"build/{folder}/{path.name}"] = path
    files["validate.exe"] = build_dir / "kit-tools" / "validate.exe"
    files["lobby_sim.py"] = source_dir / "tools" / "lobby_sim.py"
    files["source/tests/lobby/entry_cases.json"] = source_dir / "tests" / "lobby" / "entry_cases.json"
    missing = [name for name, path in files.items() if not path.is_file()]
    if missing:
        raise SystemExit(f"windows_kit: not built: {', '.join(missing)}")
    listing = {"build": number, "tests": tests, "hostOnly": host_only}
    out_zip = Path(out_zip)
    out_zip.parent.mkdir(parents=True, exist_ok=True)
    partial = out_zip.with_suffix(".partial")
    programs = len({t["program"] for t in tests})
    # A fixed time for every member, so that the same build gives the same zip.
    stamp = (2020, 1, 1, 0, 0, 0)

    def add(archive, name, data):
        info = zipfile.ZipInfo(name, stamp)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        archive.writestr(info, data)

    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(files):
            add(archive, name, files[name].read_bytes())
        add(archive, "tests.json", json.dumps(listing, indent=1, ensure_ascii=False) + "\n")
        add(archive, "quorvel-validation.wsb", WSB.replace("\n", "\r\n"))
        add(archive, "README.txt",
            README.format(build=number, count=len(tests), programs=programs).replace("\n", "\r\n"))
        add(archive, "results/.keep", "")
    partial.replace(out_zip)
    print(f"windows_kit: {out_zip} ({len(tests)} tests in {programs} programs, {len(files)} files)")


def junit_counts(path, program_of):
    """Per program: Counter of passed/failed/skipped, from a JUnit file whose test cases are named
    as in the list (ctest's) or carry the program as classname (the runner's)."""
    counts = defaultdict(Counter)
    for case in ET.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        if name not in program_of:
            continue  # a test of the build machine, not of a Windows program
        program = program_of[name]
        if case.get("classname") not in (None, "", program) and case.get("classname") in program_of.values():
            program = case.get("classname")
        status = case.get("status", "")
        if case.find("failure") is not None or case.find("error") is not None or status == "fail":
            counts[program]["failed"] += 1
        elif case.find("skipped") is not None or status in ("notrun", "disabled"):
            counts[program]["skipped"] += 1
        else:
            counts[program]["passed"] += 1
    return counts


def compare(ctest_junit, kit_junit, tests_json):
    listing = json.loads(Path(tests_json).read_text())
    program_of = {t["name"]: Path(t["program"]).stem for t in listing["tests"]}
    duplicates = [n for n, c in Counter(t["name"] for t in listing["tests"]).items() if c > 1]
    if duplicates:
        print(f"windows_kit: test names in more than one program: {duplicates}")
        return 1
    ours, theirs = junit_counts(ctest_junit, program_of), junit_counts(kit_junit, program_of)
    differences = 0
    for program in sorted(set(program_of.values())):
        a = tuple(ours[program][k] for k in ("passed", "failed", "skipped"))
        b = tuple(theirs[program][k] for k in ("passed", "failed", "skipped"))
        mark = "" if a == b else "   <- differs"
        differences += a != b
        print(f"{program}: ctest {a[0]} passed, {a[1]} failed, {a[2]} skipped; "
              f"kit {b[0]} passed, {b[1]} failed, {b[2]} skipped{mark}")
    print(f"windows_kit: {differences} program(s) differ")
    return 1 if differences else 0


def check_wsb(path):
    """Well-formed, and only the elements Windows Sandbox documents, in their places."""
    allowed = {
        "Configuration": {"VGpu", "Networking", "MappedFolders", "LogonCommand", "AudioInput", "VideoInput",
                          "ProtectedClient", "PrinterRedirection", "ClipboardRedirection", "MemoryInMB"},
        "MappedFolders": {"MappedFolder"},
        "MappedFolder": {"HostFolder", "SandboxFolder", "ReadOnly"},
        "LogonCommand": {"Command"},
    }
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as error:
        return [f"not well-formed XML: {error}"]
    faults = [] if root.tag == "Configuration" else [f"the root element is {root.tag}, not Configuration"]
    for parent in root.iter():
        for child in parent:
            if parent.tag in allowed and child.tag not in allowed[parent.tag]:
                faults.append(f"{child.tag} is no element of {parent.tag}")
            elif parent.tag not in allowed:
                faults.append(f"{parent.tag} holds elements")
    for folder in root.iter("MappedFolder"):
        for name in ("HostFolder", "SandboxFolder", "ReadOnly"):
            if not (folder.findtext(name) or "").strip():
                faults.append(f"a MappedFolder without {name}")
        if (folder.findtext("ReadOnly") or "").strip() not in ("true", "false"):
            faults.append("ReadOnly is neither true nor false")
    if not (root.findtext("LogonCommand/Command") or "").strip():
        faults.append("no LogonCommand/Command")
    return faults


def main(argv):
    if len(argv) == 5 and argv[0] == "build":
        build(*argv[1:])
        return 0
    if len(argv) == 4 and argv[0] == "compare":
        return compare(*argv[1:])
    if len(argv) == 2 and argv[0] == "check-wsb":
        faults = check_wsb(argv[1])
        for fault in faults:
            print(f"{argv[1]}: {fault}")
        return 1 if faults else 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
