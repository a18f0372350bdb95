"""Tests of the BBS directory generator.

The files are read back here with explicit byte offsets rather than through
the generator's own struct layouts, so that a wrong layout shows up as a
mismatch between the manifest and the bytes.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import mkbbs

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "mkbbs.py")


def u16(b, at):
    return int.from_bytes(b[at:at + 2], "little")


def u32(b, at):
    return int.from_bytes(b[at:at + 4], "little")


def cfield(b, at, width):
    raw = b[at:at + width]
    z = raw.find(b"\0")
    return raw if z < 0 else raw[:z]


def read_headers(stem):
    with open(stem + ".DATA", "rb") as f:
        data = f.read()
    return [data[i:i + 295] for i in range(0, len(data) - len(data) % 295, 295)]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def run(*args):
    return subprocess.run([sys.executable, SCRIPT] + list(args),
                          capture_output=True, text=True, timeout=120)


def parse_areas(raw):
    """The area file read by the BBS's rules: keyword lines, blocks closed by AREAEND."""
    numbers = {kw: f for kw, f in mkbbs.KEYWORD_FIELD.items()
               if kw not in ("PATH", "ADDRESS", "FORCETO", "NAME", "DESC", "ORIGIN")}
    areas, cur = [], {}
    for line in re.split(rb"[\r\n]+", raw):
        line = line.decode("cp850")
        m = re.match(r"[ \t]*(\S+)[ \t]*(\S*)(.*)$", line)
        if not m:
            continue
        kw, word, rest = m.groups()
        if kw == "AREAEND":
            areas.append(cur)
            cur = {}
        elif kw in numbers:
            if word.isdigit():
                cur[numbers[kw]] = int(word)
        elif kw in ("DESC", "FORCETO", "ORIGIN", "PATH"):
            cur[mkbbs.KEYWORD_FIELD[kw]] = word + rest
        elif kw == "ADDRESS":
            cur["Address"] = word.split("@", 1)[0]
        elif kw == "NAME":
            cur["Name"] = word
    return areas


class Checksums(unittest.TestCase):
    def test_known_values(self):
        self.assertEqual(mkbbs.csum16str(b"abc"), 0x2839)
        self.assertEqual(mkbbs.csum16str(b"ABC"), 0x2839)
        self.assertEqual(mkbbs.crc32str(b"abc"), 0xCA6598D0)
        self.assertEqual(mkbbs.crc32str(b"ABC"), 0x5CC2DA5A)
        self.assertEqual(mkbbs.crc32str(b"abc", casesensitive=False), 0x5CC2DA5A)
        self.assertEqual(mkbbs.CR3TAB[1], 0x77073096)

    def test_strings_end_at_zero_and_only_ascii_letters_fold(self):
        self.assertEqual(mkbbs.csum16str(b"abc\0zzz"), 0x2839)
        self.assertEqual(mkbbs.crc32str(b"abc\0zzz"), 0xCA6598D0)
        # CP850 u-umlaut and U-umlaut are different bytes and stay different.
        self.assertNotEqual(mkbbs.csum16str(b"\x81"), mkbbs.csum16str(b"\x9a"))
        self.assertEqual(mkbbs.csum16str(b""), 0)
        self.assertEqual(mkbbs.crc32str(b""), 0)

    def test_fast_crc_agrees_with_table(self):
        for s in (b"0", b"7030509", b"4e38220c", b"J\x81rgen Wei\xe1", bytes(range(1, 256))):
            self.assertEqual(mkbbs.crc32str_fast(s), mkbbs.crc32str(s), s)

    def test_msgid_crc_uses_digits_without_leading_zeros(self):
        self.assertEqual(mkbbs.msgid_crc(0x07030509), mkbbs.crc32str(b"7030509"))
        self.assertEqual(mkbbs.msgid_crc(0), mkbbs.crc32str(b"0"))
        self.assertEqual(mkbbs.msgid_crc(0xFFFFFFFF), mkbbs.crc32str(b"ffffffff"))


class SystemText(unittest.TestCase):
    """Texts of the program's own writer, byte for byte."""

    def test_netmail_reply(self):
        text = mkbbs.system_text(mkbbs.AF_NETMAIL, b"1:11/22.3 4e38220c",
                                 (1, 11, 22, 3), (1, 11, 33, 0), b"1:11/33.0 12345678",
                                 b"My BBS", b"Hi")
        self.assertEqual(text,
                         b"\x01MSGID: 1:11/22.3 4e38220c\r\x01MSGTO: 1:11/33.0\r"
                         b"\x01FMPT 3\r\x01REPLY: 1:11/33.0 12345678\r"
                         b"\x01PID: TavraED/v0.60/\rHi\r--- TavraED/v0.60/\r"
                         b" * Origin: My BBS (1:11/22.3)\r\0")

    def test_area_flags_and_empty_text(self):
        addr = (1, 11, 22, 3)
        cases = [  # flags, body, expected
            (0, b"Hi", b"\x01MSGID: x\r\x01PID: TavraED/v0.60/\rHi\r--- TavraED/v0.60/"
                       b"\r * Origin: O (1:11/22.3)\r\0"),
            (mkbbs.AF_NO_ORIGIN, b"Hi",
             b"\x01MSGID: x\r\x01PID: TavraED/v0.60/\rHi\r--- TavraED/v0.60/\r\0"),
            (0, b"", b"\x01MSGID: x\r\x01PID: TavraED/v0.60/\r\0"),
        ]
        for flags, body, expected in cases:
            with self.subTest(flags=flags, body=body):
                self.assertEqual(mkbbs.system_text(flags, b"x", addr, (1, 11, 33, 4),
                                                   None, b"O", body), expected)


class Generated(unittest.TestCase):
    """One demo-sized BBS, checked against its manifest and the file formats."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.tmp.name, "bbs")
        cls.manifest = mkbbs.generate(cls.out, seed=1, messages=200)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def areas_with_files(self):
        return [a for a in self.manifest["areas"] if a["files"]]

    def stem(self, area):
        return os.path.join(self.out, area["stem"])

    def test_manifest_agrees_with_files(self):
        total = 0
        for area in self.areas_with_files():
            stem = self.stem(area)
            data, index = read_file(stem + ".DATA"), read_file(stem + ".INDEX")
            lmr = read_file(stem + ".LMR")
            n = area["message_count"]
            total += n
            self.assertEqual((len(data), len(index), len(lmr)), (n * 295, n * 22, 8))
            self.assertEqual(u32(lmr, 4), area["lmr"])
            self.assertLessEqual(area["lmr"], n)
            self.assertEqual(area["messages_listed"], n)
            for m in area["messages"]:
                h = data[(m["record"] - 1) * 295:m["record"] * 295]
                x = index[(m["record"] - 1) * 22:m["record"] * 22]
                got = {
                    "from": cfield(h, 4, 60), "to": cfield(h, 64, 60),
                    "subj": cfield(h, 124, 70), "date": cfield(h, 194, 35),
                    "length": u32(h, 245), "start": u32(h, 249), "Extra3": u32(h, 261),
                    "o": [u16(h, 265 + 2 * i) for i in range(4)],
                    "d": [u16(h, 273 + 2 * i) for i in range(4)],
                    "fflags": u16(h, 283), "xflags": u16(h, 285),
                }
                want = {k: m[k].encode("cp850") for k in ("from", "to", "subj", "date")}
                want.update({k: m[k] for k in ("length", "start", "Extra3", "fflags",
                                               "xflags")})
                want["o"] = [m[k] for k in ("o_zone", "o_net", "o_node", "o_point")]
                want["d"] = [m[k] for k in ("d_zone", "d_net", "d_node", "d_point")]
                self.assertEqual(got, want, (area["name"], m["record"]))
                self.assertEqual(h[:4], bytes(4))   # versions and StructLen
                xi = m["index"]
                self.assertEqual([u16(x, 0), u16(x, 2), u16(x, 4)],
                                 [xi["to"], xi["from"], xi["subj"]])
                self.assertEqual([u32(x, 6 + 4 * i) for i in range(4)],
                                 [xi["msgidcrc"], xi["msgidserialno"],
                                  xi["replycrc"], xi["replyserialno"]])
        self.assertEqual(total, 200)

    def test_index_checksums_and_reply_links(self):
        for area in self.areas_with_files():
            text = read_file(self.stem(area) + ".TEXT")
            msgs = area["messages"]
            for m in msgs:
                h = read_headers(self.stem(area))[m["record"] - 1]
                xi = m["index"]
                self.assertEqual(xi["to"], mkbbs.csum16str(cfield(h, 64, 60)))
                self.assertEqual(xi["from"], mkbbs.csum16str(cfield(h, 4, 60)))
                self.assertEqual(xi["subj"], mkbbs.csum16str(cfield(h, 124, 70)))
                self.assertEqual(xi["msgidcrc"],
                                 mkbbs.crc32str(b"%x" % xi["msgidserialno"]))
                body = text[m["start"]:m["start"] + m["length"]]
                if m["length"]:
                    serial = re.search(rb"\x01MSGID: \S+ ([0-9a-f]{8})\r", body).group(1)
                    self.assertEqual(int(serial, 16), xi["msgidserialno"])
                if m["reply_to"] is None:
                    self.assertEqual((xi["replycrc"], xi["replyserialno"]), (0, 0))
                    continue
                t = msgs[m["reply_to"] - 1]
                self.assertLess(t["record"], m["record"])
                self.assertEqual((xi["replycrc"], xi["replyserialno"]),
                                 (t["index"]["msgidcrc"], t["index"]["msgidserialno"]))
                if m["length"]:
                    self.assertIn(b"\x01REPLY: " + t["msgid"].encode() + b"\r", body)
                    self.assertTrue(m["subj"].startswith("Re: "))
                    self.assertEqual(m["to"], t["from"])

    def test_texts(self):
        seen = set()
        for area in self.areas_with_files():
            text = read_file(self.stem(area) + ".TEXT")
            self.assertNotIn(b"\n", text)
            text.decode("cp850")
            pos = 0
            for m in area["messages"]:
                self.assertEqual(m["start"], pos, "texts lie back to back")
                pos += m["length"]
                body = text[m["start"]:m["start"] + m["length"]]
                self.assertEqual(body.endswith(b"\0"), m["text_ends_with_zero"])
                self.assertEqual(body.count(b"\0"), 1 if m["text_ends_with_zero"] else 0)
                if m["kind"] == "system":
                    self.assertTrue(m["text_ends_with_zero"])
                    self.assertEqual((m["Extra3"], m["fflags"] & 0x100), (1, 0x100))
                    self.assertIn(b"\x01PID: TavraED/v0.60/\r", body)
                    tear = b"\r--- TavraED/v0.60/\r" in body
                    self.assertEqual(b"\r * Origin: " in body,
                                     tear and not area["areadef"]["Flags"] & 1)
                    self.assertEqual(b"\x01MSGTO: " in body,
                                     bool(area["areadef"]["Flags"] & 0x20))
                    if area["areadef"]["Flags"] & 0x04:
                        self.assertTrue(m["fflags"] & 1)
                else:
                    self.assertFalse(m["text_ends_with_zero"])
                if re.search(rb"\rSEEN-BY: .*\r\x01PATH: ", body):
                    seen.add("seen-by")
                if m["reply_to"] is not None and m["length"]:
                    uid = mkbbs.initials(area["messages"][m["reply_to"] - 1]["from"])
                    if re.search(rb"\r %s>+ " % re.escape(uid.encode("cp850")), body):
                        seen.add("quote")
                if re.search(rb"[\x80-\xff]", body):
                    seen.add("cp850")
                if re.search(rb"[^\r]{120}", body):
                    seen.add("long line")
                if b"\r\r" in body:
                    seen.add("empty line")
                if m["length"] == 0:
                    seen.add("empty text")
                if m["xflags"] & 0x41 == 0x41:
                    seen.add("deleted")
                seen.add("read" if m["Extra3"] else "unread")
                seen.add(m["kind"])
            self.assertEqual(pos, len(text))
        self.assertEqual(seen, {"seen-by", "quote", "cp850", "long line", "empty line",
                                "empty text", "deleted", "read", "unread", "system",
                                "bbs"})

    def test_configuration(self):
        cfg = read_file(os.path.join(self.out, "BBS_Configuration"))
        self.assertGreaterEqual(len(cfg), 2020)
        self.assertEqual(cfield(cfg, 66, 70).decode("cp850"), self.manifest["config"]["origin"])
        self.assertEqual(cfield(cfg, 1940, 80).decode("cp850"),
                         self.manifest["config"]["operator"])
        rest = bytearray(cfg)
        rest[66:66 + 70] = bytes(70)
        rest[1940:1940 + 80] = bytes(80)
        self.assertEqual(rest, bytes(len(cfg)))

        addresses = read_file(os.path.join(self.out, "System", "Addresses")).decode("cp850")
        self.assertIn("@", addresses)
        self.assertEqual([t.split("@")[0] for t in addresses.split()],
                         self.manifest["addresses"]["akas"])
        self.assertGreater(len(self.manifest["addresses"]["akas"]), 2)

    def test_area_definitions(self):
        raw = read_file(os.path.join(self.out, "System", "Message_Areas"))
        parsed = parse_areas(raw)
        self.assertEqual(len(parsed), len(self.manifest["areas"]))
        for got, area in zip(parsed, self.manifest["areas"]):
            want = {k: v for k, v in area["areadef"].items() if v not in (None, 0)}
            self.assertEqual({k: v for k, v in got.items() if v != 0}, want)
        keywords = set(re.findall(rb"^(\w+)", raw, re.M))
        self.assertLessEqual({k.encode() for k in mkbbs.KEYWORD_FIELD} | {b"AREAEND"},
                             keywords)
        flags = {a["areadef"]["Flags"] for a in self.manifest["areas"]}
        self.assertLessEqual({0, 0x01, 0x04, 0x10, 0x20}, flags)
        with_path = [a for a in self.manifest["areas"] if a["areadef"]["Path"]]
        self.assertTrue(with_path)
        self.assertTrue(any(a["areadef"]["Path"] is None for a in self.manifest["areas"]))
        for a in self.manifest["areas"]:
            path = a["areadef"]["Path"] or os.path.join(self.out, "Message_Bases")
            self.assertTrue(os.path.isabs(path))
            stem = os.path.join(path, a["areadef"]["Name"])
            self.assertEqual(os.path.normpath(stem), os.path.normpath(self.stem(a)))
            self.assertEqual(os.path.exists(stem + ".DATA"), a["files"])
        self.assertIn(False, [a["files"] for a in self.manifest["areas"]])

    def test_same_seed_same_bytes_other_seed_other_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            again, other = os.path.join(tmp, "again"), os.path.join(tmp, "other")
            mkbbs.generate(again, seed=1, messages=200)
            mkbbs.generate(other, seed=2, messages=200)
            for root, _, files in os.walk(self.out):
                for name in files:
                    rel = os.path.relpath(os.path.join(root, name), self.out)
                    a = read_file(os.path.join(self.out, rel))
                    b = read_file(os.path.join(again, rel))
                    # The absolute output path is part of the area file and manifest.
                    b = b.replace(again.encode(), self.out.encode())
                    self.assertEqual(a, b, rel)
            for rel in ("Echo/TAVRA.SUPPORT.TEXT", "Message_Bases/LOCAL.DATA"):
                self.assertNotEqual(read_file(os.path.join(self.out, rel)),
                                    read_file(os.path.join(other, rel)), rel)


class Corruptions(unittest.TestCase):
    """Every kind damages exactly what it names, in the area it is given."""

    PLAN = {"header-partial": "LOCAL", "index-short": "NETMAIL",
            "start-beyond": "PRIVATE", "length-beyond": "TAVRA.SUPPORT",
            "length-huge": "OS2.DEUTSCH",
            "names-unterminated": "LOCAL", "lmr-short": "NETMAIL",
            "text-missing": "PRIVATE"}

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.clean = os.path.join(cls.tmp.name, "clean")
        cls.manifest = mkbbs.generate(cls.clean, seed=3, messages=100)
        # Two runs, so that no two kinds meet in the same file.
        kinds = list(cls.PLAN)
        cls.runs = {}
        for i, part in enumerate((kinds[:5], kinds[5:])):
            out = os.path.join(cls.tmp.name, "bad%d" % i)
            m = mkbbs.generate(out, seed=3, messages=100,
                               corruptions=[(k, cls.PLAN[k]) for k in part])
            for k in part:
                cls.runs[k] = (out, m)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def files(self, kind, ext):
        out, m = self.runs[kind]
        area = next(a for a in m["areas"] if a["name"] == self.PLAN[kind])
        stem = area["stem"] + ext
        bad = os.path.join(out, stem)
        return (read_file(os.path.join(self.clean, stem)),
                read_file(bad) if os.path.exists(bad) else None, area)

    def record(self, kind):
        clean, bad, area = self.files(kind, ".DATA")
        rec = area["corruptions"][0]
        self.assertEqual(rec["kind"], kind)
        n = rec["record"]
        before, after = clean[(n - 1) * 295:n * 295], bad[(n - 1) * 295:n * 295]
        # Only the named record changed, and the manifest shows the change.
        self.assertEqual(clean[:(n - 1) * 295] + clean[n * 295:],
                         bad[:(n - 1) * 295] + bad[n * 295:])
        listed = area["messages"][n - 1]
        self.assertEqual((listed["start"], listed["length"]), (u32(after, 249), u32(after, 245)))
        text_size = len(self.files(kind, ".TEXT")[1])
        return before, after, text_size

    def test_header_partial(self):
        clean, bad, area = self.files("header-partial", ".DATA")
        self.assertNotEqual(len(bad) % 295, 0)
        self.assertEqual(len(bad) // 295, area["message_count"])
        self.assertEqual(bad[:len(clean)], clean)

    def test_index_short(self):
        clean, bad, area = self.files("index-short", ".INDEX")
        self.assertLess(len(bad), area["message_count"] * 22)
        self.assertEqual(bad, clean[:len(bad)])

    def test_start_beyond(self):
        _, after, text_size = self.record("start-beyond")
        self.assertGreater(u32(after, 249), text_size)

    def test_length_beyond(self):
        _, after, text_size = self.record("length-beyond")
        start, length = u32(after, 249), u32(after, 245)
        self.assertLessEqual(start, text_size)
        self.assertGreater(start + length, text_size)

    def test_length_huge(self):
        _, after, _ = self.record("length-huge")
        self.assertGreaterEqual(u32(after, 245), 0xFFFFFF00)

    def test_names_unterminated(self):
        _, after, _ = self.record("names-unterminated")
        for at, width in ((4, 60), (64, 60), (124, 70), (194, 35)):
            self.assertNotIn(b"\0", after[at:at + width], at)
        self.assertEqual(after[229:], self.record("names-unterminated")[0][229:])
        out, m = self.runs["names-unterminated"]
        idx = read_file(os.path.join(out, "Message_Bases", "LOCAL.INDEX"))[:22]
        self.assertEqual(u16(idx, 0), mkbbs.csum16str(after[64:124]))
        self.assertEqual(u16(idx, 2), mkbbs.csum16str(after[4:64]))

    def test_lmr_short(self):
        _, bad, _ = self.files("lmr-short", ".LMR")
        self.assertEqual(len(bad), 3)

    def test_text_missing(self):
        _, bad, _ = self.files("text-missing", ".TEXT")
        self.assertIsNone(bad)
        clean, data, _ = self.files("text-missing", ".DATA")
        self.assertEqual(clean, data)

    def test_manifest_names_what_was_applied(self):
        for kind, area in self.PLAN.items():
            _, m = self.runs[kind]
            self.assertIn({"kind": kind, "area": area}, m["corruptions"])

    def test_default_area_and_bad_requests(self):
        with tempfile.TemporaryDirectory() as tmp:
            m = mkbbs.generate(os.path.join(tmp, "d"), seed=3, messages=100,
                               corruptions=[("length-huge", None)])
            (applied,) = m["corruptions"]
            area = next(a for a in m["areas"] if a["name"] == applied["area"])
            self.assertGreater(area["message_count"], 0)
            self.assertEqual(area["corruptions"][0]["length"], mkbbs.HUGE_LENGTH)
            for bad in ([("torn", None)], [("length-huge", "NOSUCH")],
                        [("start-beyond", "NEW.AREA")], [("text-missing", "NEW.AREA")]):
                with self.subTest(bad=bad), self.assertRaises(SystemExit):
                    mkbbs.generate(os.path.join(tmp, "e"), seed=3, messages=10,
                                   corruptions=bad)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def test_refuses_a_foreign_directory(self):
        out = os.path.join(self.tmp.name, "realbbs")
        os.makedirs(os.path.join(out, "System"))
        with open(os.path.join(out, "System", "Message_Areas"), "wb") as f:
            f.write(b"NAME MINE\r\nAREAEND\r\n")
        with open(os.path.join(out, mkbbs.MANIFEST_NAME), "w") as f:
            f.write('{"generator": "someone else"}')
        r = run("--out", out, "--messages", "5")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("refusing", r.stderr)
        self.assertEqual(sorted(os.listdir(out)), sorted(["System", mkbbs.MANIFEST_NAME]))
        self.assertEqual(read_file(os.path.join(out, "System", "Message_Areas")),
                         b"NAME MINE\r\nAREAEND\r\n")

    def test_rewrites_its_own_output(self):
        out = os.path.join(self.tmp.name, "demo")
        self.assertEqual(run("--out", out, "--messages", "20").returncode, 0)
        # What the reader leaves behind in a generated BBS, and a note of the user.
        stale = os.path.join(out, "Message_Bases", "NEW.AREA.DATA")
        open(stale, "wb").close()
        with open(os.path.join(out, "notes.txt"), "w") as f:
            f.write("mine")
        r = run("--out", out, "--messages", "30", "--seed", "4", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        printed = json.loads(r.stdout)
        with open(os.path.join(out, mkbbs.MANIFEST_NAME), encoding="utf-8") as f:
            self.assertEqual(printed, json.load(f))
        self.assertEqual(sum(a["message_count"] for a in printed["areas"]), 30)
        self.assertFalse(os.path.exists(stale))
        self.assertTrue(os.path.exists(os.path.join(out, "notes.txt")))

    def test_area_sizes_and_manifest_limit(self):
        out = os.path.join(self.tmp.name, "big")
        r = run("--out", out, "--messages", "10", "--area-messages", "BIG=300",
                "--area-messages", "local=7", "--manifest-messages", "50", "--json")
        self.assertEqual(r.returncode, 0, r.stderr)
        areas = {a["name"]: a for a in json.loads(r.stdout)["areas"]}
        self.assertEqual((areas["BIG"]["message_count"], areas["LOCAL"]["message_count"]),
                         (300, 7))
        self.assertEqual(sum(a["message_count"] for a in areas.values()), 317)
        self.assertEqual(areas["BIG"]["messages_listed"], 50)
        self.assertEqual(len(areas["BIG"]["messages"]), 50)
        self.assertEqual(os.path.getsize(os.path.join(out, areas["BIG"]["stem"] + ".DATA")),
                         300 * 295)

    def test_bad_arguments(self):
        for args in (["--area-messages", "../x=5"], ["--area-messages", "X"],
                     ["--corrupt", "torn"], ["--messages", "-1"]):
            with self.subTest(args=args):
                out = os.path.join(self.tmp.name, "bad")
                r = run("--out", out, *args)
                self.assertNotEqual(r.returncode, 0)
                self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "x.DATA")))


if __name__ == "__main__":
    unittest.main()
