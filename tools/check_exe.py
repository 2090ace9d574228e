#!/usr/bin/env python3
"""check_exe.py EXE...: checks a shipped image, read with pefile (Debian's python3-pefile).

- a PE32+ x86-64 image of the GUI subsystem, at least 64 KiB (the smallest release the updater
  accepts) and under 2 MiB;
- at load time it imports only KnownDLLs (which Windows always maps from System32, never from the
  exe's folder) and ntdll, and it imports SetDefaultDllDirectories, with which the program entry
  limits the DLL search to System32 for everything else;
- winhttp, bcrypt, ole32 and ws2_32 are delay-loaded, and not imported at load time as well:
  winhttp and bcrypt are no KnownDLLs, so they must load only after that limit is set;
- the application manifest (type 24, name 1): per-monitor DPI aware (dpiAwareness PerMonitorV2,
  and dpiAware true/pm for systems before Windows 10 1607) and depending on Common Controls 6;
- the application icon: icon group 1 is the image's first icon group (the one Explorer and the
  taskbar show), with one image of each size 16, 20, 24, 32, 40, 48, 64 and 256, each image
  present and of the size its entry announces;
- the version resource (type 16, name 1) with its fixed part.

Prints what it found, two lines an image, and exits 0; or names the first fault and exits 1 (2
when a file is no PE image with resources).
"""

import re
import struct
import sys

import pefile

RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
MIN_SIZE = 65536
MAX_SIZE = 2 * 1024 * 1024
# ntdll is mapped by the system itself before any search; the rest are KnownDLLs.
LOAD_TIME_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll",
                  "msvcrt.dll", "ws2_32.dll", "ntdll.dll"}
DELAY_LOADED_DLLS = ["winhttp.dll", "bcrypt.dll", "ole32.dll", "ws2_32.dll"]
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

DPI_AWARENESS = ('<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">'
                 "PerMonitorV2</dpiAwareness>")
DPI_AWARE = '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>'
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "publicKeyToken": "6595b64144ccf1df",
}


class Fault(Exception):
    pass


class NotAnImage(Exception):
    pass


def read_resources(pe):
    """{(type, name): data} of the first language of each resource; numeric ids as ints, names
    as strings; plus the order in which the icon groups appear."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        raise NotAnImage("no resource directory")
    resources = {}
    groups = []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        kind_key = kind.id if kind.name is None else str(kind.name)
        for name in getattr(kind, "directory", None) and kind.directory.entries or []:
            name_key = name.id if name.name is None else str(name.name)
            languages = getattr(name, "directory", None) and name.directory.entries or []
            leaf = next((language for language in languages if hasattr(language, "data")), None)
            if leaf is None:
                continue
            data = pe.get_data(leaf.data.struct.OffsetToData, leaf.data.struct.Size)
            if len(data) != leaf.data.struct.Size:
                raise NotAnImage("resource %s/%s runs past the end of the file" % (kind_key, name_key))
            resources[(kind_key, name_key)] = data
            if kind_key == RT_GROUP_ICON:
                groups.append(name_key)
    return resources, groups


def check_manifest(resources):
    manifest = resources.get((RT_MANIFEST, 1))
    if manifest is None:
        raise Fault("no application manifest (resource 24/1)")
    text = manifest.decode("utf-8", "replace")
    for entry in (DPI_AWARENESS, DPI_AWARE):
        if entry not in text:
            raise Fault("the manifest lacks %s" % entry)
    for dependency in re.findall(r"<dependentAssembly>(.*?)</dependentAssembly>", text, re.S):
        identity = re.search(r"<assemblyIdentity\b([^>]*)/>", dependency)
        if not identity:
            continue
        attributes = dict(re.findall(r'([A-Za-z]+)="([^"]*)"', identity.group(1)))
        if all(attributes.get(k) == v for k, v in COMMON_CONTROLS.items()) and \
                attributes.get("processorArchitecture") in ("amd64", "*"):
            return
    raise Fault("the manifest does not depend on Common Controls 6.0.0.0 (amd64 or *, key 6595b64144ccf1df)")


def check_icon(resources, groups):
    if not groups:
        raise Fault("no icon group")
    if groups[0] != 1:
        raise Fault("the first icon group is %r, not 1" % (groups[0],))
    group = resources[(RT_GROUP_ICON, 1)]
    if len(group) < 6:
        raise Fault("icon group 1 is truncated")
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if reserved != 0 or kind != 1 or len(group) < 6 + 14 * count:
        raise Fault("icon group 1 is no icon directory")
    sizes = []
    for i in range(count):
        width, height, _, _, _, _, length, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        if width != height:
            raise Fault("icon image %d is %d x %d, not square" % (ident, width, height))
        image = resources.get((RT_ICON, ident))
        if image is None:
            raise Fault("the %d-pixel icon names image %d, which is missing" % (width, ident))
        if len(image) != length:
            raise Fault("icon image %d has %d bytes, its entry says %d" % (ident, len(image), length))
        if image.startswith(PNG_SIGNATURE):
            actual = struct.unpack_from(">II", image, 16) if len(image) >= 24 else (0, 0)
        elif len(image) >= 12:
            bitmap_width, bitmap_height = struct.unpack_from("<ii", image, 4)
            actual = (bitmap_width, bitmap_height // 2)
        else:
            actual = (0, 0)
        if actual != (width, height):
            raise Fault("icon image %d is %d x %d, its entry says %d x %d" % ((ident,) + tuple(actual) + (width, height)))
        sizes.append(width)
    if sorted(sizes) != ICON_SIZES:
        raise Fault("icon group 1 has the sizes %s, not %s" % (sorted(sizes), ICON_SIZES))
    return sizes


def check_version(pe, resources):
    if (RT_VERSION, 1) not in resources:
        raise Fault("no version resource (16/1)")
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed or fixed[0].Signature != 0xFEEF04BD:
        raise Fault("the version resource has no fixed part")
    ms, ls = fixed[0].FileVersionMS, fixed[0].FileVersionLS
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def check_size(size):
    if size < MIN_SIZE:
        raise Fault("image is %d bytes, under the 65,536 a release needs" % size)
    if size >= MAX_SIZE:
        raise Fault("image is %d bytes, not under 2 MiB" % size)


def check_image(pe):
    if pe.FILE_HEADER.Machine != pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]:
        raise Fault("not an x86-64 image (machine 0x%x)" % pe.FILE_HEADER.Machine)
    if pe.OPTIONAL_HEADER.Magic != pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS:
        raise Fault("optional header is not PE32+ (magic 0x%x)" % pe.OPTIONAL_HEADER.Magic)
    if pe.OPTIONAL_HEADER.Subsystem != pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]:
        raise Fault("not a GUI-subsystem program (subsystem %d)" % pe.OPTIONAL_HEADER.Subsystem)


def dll_name(raw):
    return raw.decode("ascii", "replace").lower()


def check_load_time_imports(pe):
    """The DLLs imported at load time, each a KnownDLL (or ntdll)."""
    dlls = []
    calls = set()
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = dll_name(entry.dll)
        if dll not in LOAD_TIME_DLLS:
            raise Fault("imports %s at load time, which is not a KnownDLL" % entry.dll.decode("ascii", "replace"))
        dlls.append(dll)
        calls.update(i.name for i in entry.imports if i.name)
    if b"SetDefaultDllDirectories" not in calls:
        raise Fault("does not call SetDefaultDllDirectories")
    return dlls


def delay_load_descriptors(pe, raw):
    """The delay-load descriptors: from the image's delay import directory, or, as GNU ld leaves
    that directory empty, from the descriptor array dlltool's delay-load libraries put in the
    image: pefile reads the array on from each descriptor (attributes 1, then the address of the
    DLL's name) that names one of the DLLs that must be delay-loaded."""
    entries = list(getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
    if entries:
        return entries
    starts = []
    for dll in DELAY_LOADED_DLLS:
        for name in re.finditer(re.escape(dll.encode()) + b"\0", raw, re.I):
            rva = pe.get_rva_from_offset(name.start())
            if rva is None:
                continue
            at = raw.find(struct.pack("<II", 1, rva))
            while at >= 0:
                if at % 4 == 0 and pe.get_rva_from_offset(at) is not None:
                    starts.append(pe.get_rva_from_offset(at))
                at = raw.find(struct.pack("<II", 1, rva), at + 1)
    found = {}
    for start in sorted(set(starts)):
        for entry in pe.parse_delay_import_directory(start, len(raw)) or []:
            found.setdefault(dll_name(entry.dll), entry)
    return list(found.values())


def check_delay_loads(pe, raw, load_time):
    delayed = {dll_name(entry.dll): entry for entry in delay_load_descriptors(pe, raw)}
    for dll in DELAY_LOADED_DLLS:
        entry = delayed.get(dll)
        if entry is None or not entry.imports:
            raise Fault("%s is not delay-loaded" % dll)
        if dll in load_time:
            raise Fault("%s is delay-loaded and imported at load time as well" % dll)
    return sorted(delayed)


def check(path):
    """The two lines of what the image holds; raises Fault or NotAnImage."""
    with open(path, "rb") as source:
        raw = source.read()
    check_size(len(raw))
    try:
        pe = pefile.PE(data=raw, fast_load=True)
        pe.parse_data_directories(directories=[
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"],
            pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"],
        ])
    except pefile.PEFormatError as failure:
        raise NotAnImage(failure.value)
    check_image(pe)
    load_time = check_load_time_imports(pe)
    delayed = check_delay_loads(pe, raw, load_time)
    resources, groups = read_resources(pe)
    check_manifest(resources)
    sizes = check_icon(resources, groups)
    version = check_version(pe, resources)
    return ("a PE32+ GUI program of %d bytes importing %s at load time and delay-loading %s"
            % (len(raw), " ".join(load_time), " ".join(delayed)),
            "manifest per-monitor DPI aware with Common Controls 6, icon of %s pixels, version %s"
            % (" ".join(str(s) for s in sorted(sizes)), version))


def main():
    if len(sys.argv) < 2:
        print("usage: check_exe.py EXE...", file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        name = path.rsplit("/", 1)[-1]
        try:
            lines = check(path)
        except (OSError, NotAnImage) as failure:
            print("check-exe: %s: %s" % (path, failure), file=sys.stderr)
            return 2
        except Fault as fault:
            print("check-exe: %s: %s" % (path, fault), file=sys.stderr)
            return 1
        for line in lines:
            print("check-exe: %s: %s" % (name, line))
    return 0


if __name__ == "__main__":
    sys.exit(main())
