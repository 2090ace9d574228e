#!/usr/bin/env python3
"""What scripts/release refuses before it builds anything: lobby hosts that reach no lobby, and
Steam client pin files that are not exactly a pin. Each case goes through release_settings.py;
a few go through scripts/release itself, which must refuse them with its message, naming the
option, and leave no build folder or release tree behind."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import release_settings  # noqa: E402

RELEASE = os.path.join(ROOT, "scripts", "release")

# The built-in pin, as a pin file writes it.
PRODUCTION_PIN = {
    "digest": "caba4826aa3501039d095aee1843a6bfb270fb43a3ab4455b2d6733223579fee",
    "openConnection": "0x970700",
    "releaseConnection": "0x96F880",
    "attachUser": "0x96FBE0",
    "releaseUser": "0x973BD0",
    "gameRequests": "0x971390",
    "connectRequest": 8661600,  # 0x842A60: a place may be a plain number too
}


def release(*args):
    """Runs scripts/release with ARGS and a build folder and release tree in a fresh temporary
    folder; returns (exit code, output, whether either was made)."""
    with tempfile.TemporaryDirectory() as scratch:
        build_dir = os.path.join(scratch, "build")
        dist = os.path.join(scratch, "dist")
        done = subprocess.run([RELEASE, *args, "--build-dir", build_dir, "--dist", dist],
                              capture_output=True, text=True, timeout=120, stdin=subprocess.DEVNULL)
        made = os.path.exists(build_dir) or os.path.exists(dist)
        return done.returncode, done.stdout + done.stderr, made


class LobbyHost(unittest.TestCase):
    ACCEPTED = [
        "play.example-lobby.net",
        "PLAY.Example-Lobby.NET",
        "lobby-1.eu.example-lobby.net",
        "x1.cn",
        "a" * 63 + ".net",
        ".".join(["a" * 49] * 5) + ".net",  # 253 characters
    ]
    REFUSED = {
        "": "is empty",
        "localhost": "own computer",
        "LocalHost": "own computer",
        "lobby.localhost": "own computer",
        "10.0.0.1": "IP address",
        "127.0.0.1": "IP address",
        "lobby.example-lobby.123": "IP address",
        "::1": "only letters, digits, hyphens and dots",
        "[::1]": "only letters, digits, hyphens and dots",
        "play.example-lobby.net:443": "only letters, digits, hyphens and dots",
        "https://play.example-lobby.net": "only letters, digits, hyphens and dots",
        "play_lobby.example-lobby.net": "only letters, digits, hyphens and dots",
        "play.example-lobby.net/": "only letters, digits, hyphens and dots",
        "lobby.quorvel.invalid": "placeholder",
        "lobby.example.invalid": "under .invalid",
        "quorvel.test": "under .test",
        "play.lobby.EXAMPLE": "under .example",
        "a..b": "empty label",
        ".play.example-lobby.net": "empty label",
        "play.example-lobby.net.": "empty label",
        "lobby": "single label",
        "-play.example-lobby.net": "starts or ends with a hyphen",
        "play-.example-lobby.net": "starts or ends with a hyphen",
        "a" * 64 + ".net": "at most 63",
        ".".join(["a" * 49] * 5) + ".nett": "at most 253",
    }

    def test_dns_names_are_accepted_and_the_rest_refused_with_the_reason(self):
        for host in self.ACCEPTED:
            self.assertIsNone(release_settings.lobby_host_fault(host), host)
        for host, reason in self.REFUSED.items():
            with self.subTest(host=host):
                fault = release_settings.lobby_host_fault(host)
                self.assertIsNotNone(fault)
                self.assertIn(reason, fault)

    def test_the_release_refuses_before_building_without_a_usable_host(self):
        cases = [("no --lobby-host", [], "--lobby-host HOST is missing")]
        for host in ("localhost", "10.0.0.1", "lobby.quorvel.invalid", "a..b"):
            cases.append((host, ["--lobby-host", host], "--lobby-host %s " % host))
        for name, args, message in cases:
            with self.subTest(name):
                code, output, made = release(*args, "--build", "2026092002")
                self.assertEqual(code, 1, output)
                self.assertIn("release: " + message, output)
                self.assertIn("nothing was built", output)
                self.assertNotIn("configuring", output)
                self.assertFalse(made, "a refused release made its build folder or release tree")


class SteamClientPin(unittest.TestCase):
    def check(self, pin, raw=None):
        """release_settings.py steam-client-pin on a file holding PIN as JSON (or RAW text);
        returns (exit code, output, header text or None)."""
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "pin.json")
            header = os.path.join(scratch, "pin.hpp")
            with open(path, "w", encoding="utf-8") as out:
                out.write(raw if raw is not None else json.dumps(pin))
            done = subprocess.run([sys.executable, os.path.join(TOOLS, "release_settings.py"),
                                   "steam-client-pin", path, "--header", header],
                                  capture_output=True, text=True, timeout=60)
            text = None
            if os.path.exists(header):
                with open(header, encoding="utf-8") as generated:
                    text = generated.read()
            return done.returncode, done.stdout + done.stderr, text

    def test_the_header_lists_the_pin_in_the_order_of_the_struct(self):
        code, output, header = self.check(PRODUCTION_PIN)
        self.assertEqual(code, 0, output)
        self.assertEqual(output.strip(), PRODUCTION_PIN["digest"])
        # The generated initializer gives the fields in the order SteamClientPin declares them,
        # with the built-in pin's values.
        with open(os.path.join(ROOT, "src", "launch", "steam_client_pin.hpp"), encoding="utf-8") as source:
            text = source.read()
        struct = re.search(r"struct SteamClientPin \{(.*?)\n\};", text, re.S).group(1)
        declared = re.findall(r"^\s+std::\w+ (\w+);", struct, re.M)
        self.assertEqual(declared, list(release_settings.FIELDS))
        built_in = re.search(r"kProductionSteamClientPin\{(.*?)\};", text, re.S).group(1)
        values = lambda body: [v.lower() for v in re.findall(r'"[0-9a-f]{64}"|0x[0-9A-Fa-f]+', body)]
        self.assertEqual(values(header.split("kFileSteamClientPin{")[1]), values(built_in))

    def test_a_malformed_pin_is_refused_naming_its_field(self):
        cases = []
        for field in release_settings.FIELDS:
            cases.append(({k: v for k, v in PRODUCTION_PIN.items() if k != field}, '"%s" is missing' % field))
        digest = PRODUCTION_PIN["digest"]
        for bad in (digest.upper(), digest[:-1], digest + "0", "g" + digest[1:], 12345, None):
            cases.append((dict(PRODUCTION_PIN, digest=bad), 'field "digest": the library\'s SHA-256'))
        for bad in ("abc", "970700", "0x", "0x1234567890", 1.5, True, None, [1], {"a": 1}):
            cases.append((dict(PRODUCTION_PIN, attachUser=bad), 'field "attachUser": a place is a number'))
        for bad in (0, -1, "0x0", 0x100000000):
            cases.append((dict(PRODUCTION_PIN, gameRequests=bad), 'field "gameRequests": a place is a distance'))
        cases.append((dict(PRODUCTION_PIN, comment="for Steam of May"), 'field "comment" is unknown'))
        cases.append((dict(PRODUCTION_PIN, OpenConnection="0x1"), 'field "OpenConnection" is unknown'))
        for pin, message in cases:
            with self.subTest(message=message, pin=pin):
                code, output, header = self.check(pin)
                self.assertEqual(code, 1, output)
                self.assertIn(message, output)
                self.assertIsNone(header)

    def test_a_file_that_is_no_single_json_object_is_refused(self):
        whole = json.dumps(PRODUCTION_PIN)
        cases = {
            whole[:-1]: "is not JSON",
            "[%s]" % whole: "holds no JSON object",
            whole.replace('"connectRequest": 8661600', '"connectRequest": NaN'): "NaN is not a JSON number",
            whole[:-1] + ', "digest": "%s"}' % ("0" * 64): 'field "digest" appears twice',
            "": "is not JSON",
        }
        for raw, message in cases.items():
            with self.subTest(message=message):
                code, output, header = self.check(None, raw)
                self.assertEqual(code, 1, output)
                self.assertIn(message, output)
                self.assertIsNone(header)

    def test_the_release_refuses_a_malformed_pin_before_building(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "pin.json")
            with open(path, "w", encoding="utf-8") as out:
                json.dump(dict(PRODUCTION_PIN, releaseUser="soon"), out)
            code, output, made = release("--lobby-host", "play.example-lobby.net", "--steam-client-pin", path)
        self.assertEqual(code, 1, output)
        self.assertIn('release: --steam-client-pin %s: field "releaseUser": a place is a number' % path, output)
        self.assertIn("nothing was built", output)
        self.assertFalse(made, "a refused release made its build folder or release tree")


class ImageCarries(unittest.TestCase):
    def test_the_host_must_be_a_whole_utf16_string_and_the_digest_present(self):
        digest = PRODUCTION_PIN["digest"]
        with tempfile.TemporaryDirectory() as scratch:
            image = os.path.join(scratch, "image.exe")

            def missing(content, host):
                with open(image, "wb") as out:
                    out.write(b"MZ\0\0" + content + b"\0" * 16)
                return release_settings.carries(image, host, digest)

            host = "play.example-lobby.net"
            wide = host.encode("utf-16-le") + b"\0\0"
            self.assertEqual(missing(wide + digest.encode(), host), [])
            # Its prefix only (another host that the wanted one extends), or narrow text, is not it.
            self.assertEqual(len(missing("play.example-lobby.ne".encode("utf-16-le") + b"\0\0" + digest.encode(), host)), 1)
            self.assertEqual(len(missing(host.encode() + b"\0" + digest.encode(), host)), 1)
            self.assertIn("digest", missing(wide + digest[:-1].encode(), host)[0])


if __name__ == "__main__":
    unittest.main()
