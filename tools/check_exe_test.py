#!/usr/bin/env python3
"""check_exe.py on a built exe and on copies of it with one fault each (a few bytes changed in
place, so that the image stays whole): the exe passes, each copy fails naming its fault.
Usage: check_exe_test.py EXE"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_exe.py")
sys.path.insert(0, HERE)
import check_exe  # noqa: E402
import pefile  # noqa: E402

EXE = None


def run_check(image):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "TXQNativeConnector.exe")
        with open(path, "wb") as out:
            out.write(image)
        done = subprocess.run([sys.executable, CHECK, path], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr


def replaced(image, old, new):
    assert len(old) == len(new) and image.count(old) == 1, old
    return image.replace(old, new)


def group_entry_changed(image, size, field, value):
    """The image with one field of the icon group's entry for `size` changed."""
    resources, _ = check_exe.read_resources(pefile.PE(data=image))
    group = resources[(check_exe.RT_GROUP_ICON, 1)]
    at = image.find(group)
    count = struct.unpack_from("<H", group, 4)[0]
    for i in range(count):
        entry = at + 6 + 14 * i
        if (image[entry] or 256) == size:
            changed = bytearray(image)
            offset, fmt = {"width": (0, "<BB"), "id": (12, "<H")}[field]
            packed = struct.pack(fmt, value, value) if field == "width" else struct.pack(fmt, value)
            changed[entry + offset:entry + offset + len(packed)] = packed
            return bytes(changed)
    raise AssertionError("no %d-pixel entry" % size)


def header_field_changed(image, header, field, value):
    """The image with one field of its file or optional header set to `value` (a u16)."""
    pe = pefile.PE(data=image, fast_load=True)
    at = getattr(pe, header).get_field_absolute_offset(field)
    changed = bytearray(image)
    changed[at:at + 2] = struct.pack("<H", value)
    return bytes(changed)


def import_name_changed(image, old, new):
    """The image with the name of the DLL `old` in its load-time import table replaced by `new`
    (of the same length or shorter, padded with NULs)."""
    pe = pefile.PE(data=image)
    for entry in pe.DIRECTORY_ENTRY_IMPORT:
        if entry.dll.lower() == old:
            at = pe.get_offset_from_rva(entry.struct.Name)
            changed = bytearray(image)
            changed[at:at + len(old)] = new.ljust(len(old), b"\0")
            return bytes(changed)
    raise AssertionError("no load-time import of %s" % old)


class CheckExe(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(EXE, "rb") as source:
            cls.image = source.read()

    def test_the_built_exe_passes(self):
        code, output = run_check(self.image)
        self.assertEqual(code, 0, output)
        self.assertIn("icon of 16 20 24 32 40 48 64 256 pixels", output)
        self.assertIn("delay-loading bcrypt.dll ole32.dll winhttp.dll ws2_32.dll", output)

    def test_each_fault_fails_naming_it(self):
        image = self.image
        cases = [
            ("an image under 64 KiB", image[:60000], "under the 65,536 a release needs"),
            ("an image of 2 MiB", image + b"\0" * (2 * 1024 * 1024 - len(image)), "not under 2 MiB"),
            ("a 32-bit x86 image", header_field_changed(image, "FILE_HEADER", "Machine", 0x14C),
             "not an x86-64 image"),
            ("a console program", header_field_changed(image, "OPTIONAL_HEADER", "Subsystem", 3),
             "not a GUI-subsystem program"),
            ("a DLL that is no KnownDLL at load time", import_name_changed(image, b"gdi32.dll", b"gdi64.dll"),
             "imports gdi64.dll at load time, which is not a KnownDLL"),
            ("no limit on the DLL search", replaced(image, b"SetDefaultDllDirectories\0", b"SetDefaultDllDirectorieZ\0"),
             "does not call SetDefaultDllDirectories"),
            ("winhttp not delay-loaded", replaced(image, b"winhttp.dll\0", b"winhttq.dll\0"),
             "winhttp.dll is not delay-loaded"),
            ("ws2_32 imported at load time as well", import_name_changed(image, b"shell32.dll", b"ws2_32.dll"),
             "ws2_32.dll is delay-loaded and imported at load time as well"),
            ("system DPI aware only", replaced(image, b">PerMonitorV2<", b">PerMonitorV1<"),
             "lacks <dpiAwareness"),
            ("no fallback for older systems", replaced(image, b">true/pm<", b">true/xx<"), "lacks <dpiAware "),
            ("another publisher's key", replaced(image, b'"6595b64144ccf1df"', b'"6595b64144ccf1d0"'),
             "does not depend on Common Controls 6"),
            ("Common Controls 5", replaced(image, b'Common-Controls" version="6.0.0.0"',
                                           b'Common-Controls" version="5.0.0.0"'),
             "does not depend on Common Controls 6"),
            ("an entry announcing the wrong size", group_entry_changed(image, 20, "width", 21),
             "its entry says 21 x 21"),
            ("an entry naming a missing image", group_entry_changed(image, 40, "id", 999),
             "names image 999, which is missing"),
            ("no version resource's fixed part", replaced(image, struct.pack("<I", 0xFEEF04BD), b"\0\0\0\0"),
             "no fixed part"),
        ]
        for name, broken, message in cases:
            with self.subTest(name):
                code, output = run_check(broken)
                self.assertEqual(code, 1, output)
                self.assertIn(message, output)

    def test_a_file_that_is_no_image_is_refused(self):
        code, output = run_check(b"MZ" + b"\0" * 70000)
        self.assertEqual(code, 2, output)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: check_exe_test.py EXE", file=sys.stderr)
        sys.exit(2)
    EXE = sys.argv.pop(1)
    unittest.main()
