#!/usr/bin/env python3
"""The settings scripts/release builds into the exe, checked before anything is built, and found
again in the image afterwards.

    release_settings.py lobby-host HOST
        HOST is a DNS name a player's computer can reach: exit 0, or 1 with the reason.
    release_settings.py steam-client-pin FILE [--header OUT]
        FILE is a well-formed Steam client pin (docs/release.md): prints its digest, and with
        --header writes the C++ header that builds it into the exe (OUT is left untouched when its
        text would not change); exit 1 naming the field at fault.
    release_settings.py carries EXE HOST DIGEST
        The image holds HOST as the program's lobby host (a NUL-terminated UTF-16 string) and
        DIGEST as its Steam client pin's: exit 0, or 1 naming what is missing.
"""

import json
import os
import re
import sys

PLACEHOLDER_HOST = "lobby.quorvel.invalid"
RESERVED_SUFFIXES = ("invalid", "test", "example")
LABEL = re.compile(r"^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?$")

# The pin's fields, in the order the header lists them (launch/steam_client_pin.hpp).
PLACES = ("openConnection", "releaseConnection", "attachUser", "releaseUser", "gameRequests", "connectRequest")
FIELDS = ("digest",) + PLACES
DIGEST = re.compile(r"^[0-9a-f]{64}$")
HEX_PLACE = re.compile(r"^0x[0-9A-Fa-f]{1,8}$")
PLACE_LIMIT = 0xFFFFFFFF  # a distance inside a loaded library, whose image size is a 32-bit field


class Refused(Exception):
    pass


def lobby_host_fault(host):
    """Why HOST cannot be a release's lobby host, or None when it can."""
    if host == "":
        return "is empty"
    if len(host) > 253:
        return "is %d characters long; a DNS name has at most 253" % len(host)
    if not re.fullmatch(r"[A-Za-z0-9.-]+", host):
        return "may hold only letters, digits, hyphens and dots"
    lowered = host.lower()
    if lowered == "localhost" or lowered.endswith(".localhost"):
        return "names the player's own computer, not a lobby"
    labels = host.split(".")
    if "" in labels:
        return "has an empty label (a dot at either end or two dots in a row)"
    if len(labels) < 2:
        return "is a single label; a lobby host has at least two, such as play.example-lobby.net"
    for label in labels:
        if len(label) > 63:
            return "has a label of %d characters (%s...); a label has at most 63" % (len(label), label[:16])
        if not LABEL.match(label):
            return "has the label %s, which starts or ends with a hyphen" % label
    if labels[-1].isdigit():
        return "is an IP address (or ends in a number, which no top-level domain is); name the host by its DNS name"
    if lowered == PLACEHOLDER_HOST:
        return "is the placeholder the source carries, which reaches no host"
    for suffix in RESERVED_SUFFIXES:
        if lowered == suffix or lowered.endswith("." + suffix):
            return "is under .%s, a name reserved so that it never reaches a lobby" % suffix
    return None


def place_value(field, value):
    # bool is an int in Python; true is no place.
    if isinstance(value, int) and not isinstance(value, bool):
        number = value
    elif isinstance(value, str) and HEX_PLACE.match(value):
        number = int(value, 16)
    else:
        raise Refused('field "%s": a place is a number, such as 9897728 or "0x970700", not %s'
                      % (field, json.dumps(value, ensure_ascii=False)))
    if not 1 <= number <= PLACE_LIMIT:
        raise Refused('field "%s": a place is a distance inside the library, from 1 to 0x%X, not %s'
                      % (field, PLACE_LIMIT, json.dumps(value)))
    return number


def no_duplicates(pairs):
    seen = {}
    for name, value in pairs:
        if name in seen:
            raise Refused('field "%s" appears twice' % name)
        seen[name] = value
    return seen


def not_json(constant):
    raise Refused("%s is not a JSON number" % constant)


def read_pin(path):
    """The pin in FILE as a dict of its fields (places as numbers); Refused names what is wrong."""
    try:
        with open(path, "rb") as source:
            raw = source.read(65536 + 1)
    except OSError as error:
        raise Refused("cannot be read: %s" % error.strerror)
    if len(raw) > 65536:
        raise Refused("is larger than 64 KiB; a pin file is a small JSON object")
    try:
        text = raw.decode("utf-8")
        value = json.loads(text, object_pairs_hook=no_duplicates, parse_constant=not_json)
    except UnicodeDecodeError:
        raise Refused("is not UTF-8 text")
    except json.JSONDecodeError as error:
        raise Refused("is not JSON: %s" % error)
    if not isinstance(value, dict):
        raise Refused("holds no JSON object; a pin is one object with the fields %s" % ", ".join(FIELDS))
    unknown = [name for name in value if name not in FIELDS]
    if unknown:
        raise Refused('field "%s" is unknown; a pin has the fields %s' % (unknown[0], ", ".join(FIELDS)))
    for field in FIELDS:
        if field not in value:
            raise Refused('field "%s" is missing' % field)
    digest = value["digest"]
    if not isinstance(digest, str) or not DIGEST.match(digest):
        raise Refused('field "digest": the library\'s SHA-256 in 64 lower-case hexadecimal characters, not %s'
                      % json.dumps(digest, ensure_ascii=False))
    pin = {"digest": digest}
    for field in PLACES:
        pin[field] = place_value(field, value[field])
    return pin


def pin_header(pin):
    places = "".join("    0x%X,  // %s\n" % (pin[field], field) for field in PLACES)
    return ("#pragma once\n"
            "// Generated at build time from the Steam client pin file the build was configured with\n"
            "// (QUORVEL_STEAM_CLIENT_PIN); do not edit.\n\n"
            '#include "launch/steam_client_pin.hpp"\n\n'
            "namespace quorvel::config {\n"
            "inline constexpr SteamClientPin kFileSteamClientPin{\n"
            '    "%s",\n%s};\n'
            "}  // namespace quorvel::config\n" % (pin["digest"], places))


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as current:
            if current.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path + ".part", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".part", path)


def carries(image_path, host, digest):
    with open(image_path, "rb") as image:
        data = image.read()
    missing = []
    if host.encode("utf-16-le") + b"\0\0" not in data:
        missing.append("the lobby host %s" % host)
    if digest.encode("ascii") not in data:
        missing.append("the Steam client pin's digest %s" % digest)
    return missing


def main(argv):
    usage = ("usage: release_settings.py lobby-host HOST | steam-client-pin FILE [--header OUT]"
             " | carries EXE HOST DIGEST")
    if len(argv) == 2 and argv[0] == "lobby-host":
        fault = lobby_host_fault(argv[1])
        if fault:
            print("%s %s" % (argv[1], fault), file=sys.stderr)
            return 1
        return 0
    if argv[:1] == ["steam-client-pin"] and (len(argv) == 2 or (len(argv) == 4 and argv[2] == "--header")):
        try:
            pin = read_pin(argv[1])
        except Refused as refusal:
            print("%s: %s" % (argv[1], refusal), file=sys.stderr)
            return 1
        if len(argv) == 4:
            write_if_changed(argv[3], pin_header(pin))
        print(pin["digest"])
        return 0
    if len(argv) == 4 and argv[0] == "carries":
        missing = carries(argv[1], argv[2], argv[3])
        if missing:
            print("%s does not carry %s" % (argv[1], " nor ".join(missing)), file=sys.stderr)
            return 1
        return 0
    print(usage, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
