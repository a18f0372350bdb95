#!/usr/bin/env python3
"""mkbbs - writes a complete Tavra BBS directory for tests, benchmarks and the demo.

The directory holds what the reader needs from a BBS: "BBS_Configuration",
"System/Addresses", "System/Message_Areas" and, per area, the four message base
files .DATA (295-byte headers), .INDEX (22-byte index records), .TEXT and .LMR.
The output depends only on the options (seed included): no clock, no host state.

The message base is written from the file formats alone, independently of the
program's own writer, so that tests can hold the two against each other.
A manifest (mkbbs-manifest.json, and stdout with --json) tells field by field
what was written and which corruptions were applied.

Usable as a module: csum16str(), crc32str(), pack_xmsg()/unpack_xmsg(),
pack_xidx()/unpack_xidx(), generate(options) and main(argv).
"""

import argparse
import collections
import datetime
import json
import os
import random
import re
import shutil
import struct
import sys
import zlib

GENERATOR = "mkbbs"
MANIFEST_VERSION = 1
MANIFEST_NAME = "mkbbs-manifest.json"

# ---------------------------------------------------------------------------
# Record layouts. Everything little-endian and packed.

XMSG_SIZE = 295
XIDX_SIZE = 22
LMR_SIZE = 8

# The header record: field name, struct code. Offsets follow from the order.
XMSG_FIELDS = (
    ("MajorVersion", "B"), ("MinorVersion", "B"), ("StructLen", "H"),
    ("from", "60s"), ("to", "60s"), ("subj", "70s"), ("date", "35s"),
    ("indate", "4s"), ("msgnum", "I"), ("timesread", "I"), ("timerecv", "i"),
    ("length", "I"), ("start", "i"),
    ("Extra1", "I"), ("Extra2", "I"), ("Extra3", "I"),
    ("o_zone", "H"), ("o_net", "H"), ("o_node", "H"), ("o_point", "H"),
    ("d_zone", "H"), ("d_net", "H"), ("d_node", "H"), ("d_point", "H"),
    ("cost", "H"), ("fflags", "H"), ("xflags", "H"),
    ("iflags", "I"), ("oflags", "I"),
)
XMSG = struct.Struct("<" + "".join(code for _, code in XMSG_FIELDS))
XMSG_NAMES = tuple(name for name, _ in XMSG_FIELDS)
XMSG_STRINGS = ("from", "to", "subj", "date")
FIELD_WIDTH = {"from": 60, "to": 60, "subj": 70, "date": 35}

# The index record. The BBS declares the fields as signed short/long; only
# the bit pattern matters, so they are kept unsigned here.
XIDX_FIELDS = (
    ("to", "H"), ("from", "H"), ("subj", "H"),
    ("msgidcrc", "I"), ("msgidserialno", "I"),
    ("replycrc", "I"), ("replyserialno", "I"),
)
XIDX = struct.Struct("<" + "".join(code for _, code in XIDX_FIELDS))
XIDX_NAMES = tuple(name for name, _ in XIDX_FIELDS)

LMR = struct.Struct("<II")   # bytes 0..3 belong to the BBS, 4..7 last-read record

assert XMSG.size == XMSG_SIZE and XIDX.size == XIDX_SIZE and LMR.size == LMR_SIZE

# Header flag bits.
FF_PRIVATE = 0x0001
FF_RECEIVED = 0x0004
FF_SENT = 0x0008
FF_KILLSENT = 0x0080
FF_LOCAL = 0x0100
XF_DELETED = 0x0001
XF_WAS_DELETED = 0x0040
XF_ECHO_NEW = 0x0004       # new messages of areas with flag 0x10
XF_NETMAIL_NEW = 0x0008    # new messages of areas with flag 0x20

# Area flag bits.
AF_NO_ORIGIN = 0x0001
AF_PRIVATE = 0x0004
AF_ECHO_X = 0x0010
AF_NETMAIL = 0x0020

CONFIG_SIZE = 2048          # BBS_Configuration; the reader needs bytes up to 2019
CONFIG_ORIGIN_AT, CONFIG_ORIGIN_LEN = 66, 70
CONFIG_NAME_AT, CONFIG_NAME_LEN = 1940, 80

AREA_LINE_MAX = 254         # longest line the area parser keeps
STEM_MAX = 259              # stem plus terminator fit 260 bytes
TEXT_OFFSET_MAX = 0x7FFFFFFF  # `start` is a signed long

EDITOR_VERSION = b"TavraED/v0.60/"

# ---------------------------------------------------------------------------
# Index checksums.


def _upper(c):
    return c - 32 if 97 <= c <= 122 else c


def _cstr(s):
    """Bytes of a C string: up to the first zero byte, if any."""
    if isinstance(s, str):
        s = s.encode("cp850")
    z = s.find(b"\0")
    return s if z < 0 else s[:z]


def csum16str(s):
    """16-bit shift-register checksum of a string, letters upper-cased first."""
    reg = 0
    for c in _cstr(s):
        reg ^= _upper(c)
        if reg & 1:
            reg = (reg >> 1) ^ 0xA000
        else:
            reg >>= 1
    return reg


def _make_cr3tab():
    tab = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        tab.append(c)
    return tuple(tab)


CR3TAB = _make_cr3tab()


def crc32str(s, casesensitive=True):
    """Reflected table CRC-32, register starting at 0 and not inverted."""
    reg = 0
    for c in _cstr(s):
        if not casesensitive:
            c = _upper(c)
        reg = (reg >> 8) ^ CR3TAB[(reg ^ c) & 0xFF]
    return reg


def crc32str_fast(data):
    """Same as crc32str(data, True) for bytes without a zero, through zlib.

    zlib inverts the register on entry and exit; starting it at all ones
    and inverting the result gives the plain register."""
    return zlib.crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF


def msgid_crc(serial):
    """msgidcrc of a serial: CRC of its lower-case hex digits, no leading zeros."""
    return crc32str_fast(b"%x" % serial)


# ---------------------------------------------------------------------------
# Packing and unpacking.


def pack_xmsg(**fields):
    values = []
    for name, code in XMSG_FIELDS:
        v = fields.get(name)
        if v is None:
            v = b"" if code.endswith("s") else 0
        values.append(v)
    return XMSG.pack(*values)


def unpack_xmsg(raw):
    return dict(zip(XMSG_NAMES, XMSG.unpack(raw)))


def pack_xidx(**fields):
    return XIDX.pack(*(fields.get(name, 0) for name in XIDX_NAMES))


def unpack_xidx(raw):
    return dict(zip(XIDX_NAMES, XIDX.unpack(raw)))


def decode_field(raw):
    """A fixed string field as text: up to the zero, or the whole field."""
    return _cstr(raw).decode("cp850")


# ---------------------------------------------------------------------------
# Addresses.


def parse_4d(text):
    """zone:net/node[.point][@domain] -> (zone, net, node, point)."""
    m = re.match(r"(\d+):(\d+)/(\d+)(?:\.(\d+))?", text)
    if not m:
        raise ValueError("not a 4D address: %r" % text)
    return tuple(int(g or 0) for g in m.groups())


def fmt_4d(a):
    return "%u:%u/%u.%u" % a


def fmt_fido(a):
    """Address as other FidoNet software writes it: point only when not 0."""
    return "%u:%u/%u" % a[:3] if a[3] == 0 else fmt_4d(a)


# ---------------------------------------------------------------------------
# The BBS around the message base.

OPERATOR = "Carsten Mahlberg"
SYSTEM_ORIGIN = "Mahlberg Mailbox * OS/2 Warp * Bergedorf"

# Address file: several AKAs, domains, blanks, tabs, CRLF line ends.
ADDRESSES_TEXT = ("2:2476/418.0@fidonet\r\n"
                  "2:2476/418.1@fidonet  21:100/5.0@os2net\r\n"
                  "\t1:11/22.0\r\n")
AKAS = ["2:2476/418.0", "2:2476/418.1", "21:100/5.0", "1:11/22.0"]

NUM_KEYWORDS = ("SFLAGS1", "SFLAGS2", "WFLAGS1", "WFLAGS2", "RFLAGS1", "RFLAGS2",
                "SSEC1", "SSEC2", "WSEC1", "WSEC2", "RSEC1", "RSEC2")
# Field names of the parsed definition, keyed by keyword.
KEYWORD_FIELD = {
    "NUMBER": "Number", "FLAGS": "Flags",
    "SFLAGS1": "SFlags1", "SFLAGS2": "SFlags2", "WFLAGS1": "WFlags1",
    "WFLAGS2": "WFlags2", "RFLAGS1": "RFlags1", "RFLAGS2": "RFlags2",
    "SSEC1": "SSec1", "SSEC2": "SSec2", "WSEC1": "WSec1", "WSEC2": "WSec2",
    "RSEC1": "RSec1", "RSEC2": "RSec2",
    "PATH": "Path", "ADDRESS": "Address", "FORCETO": "ForceTo",
    "NAME": "Name", "DESC": "Description", "ORIGIN": "Origin",
}

NAME_RE = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]{0,39}$")


class Area:
    """One area definition plus how mkbbs fills it."""

    def __init__(self, name, number, flags, style, desc, weight=0,
                 subdir=None, address=None, address_line=None, origin=None,
                 forceto=None, security=None, extra_lines=(), no_files=False):
        self.name = name
        self.number = number
        self.flags = flags
        self.style = style          # "local", "netmail" or "echo"
        self.desc = desc            # DESC line text as written (blanks kept)
        self.weight = weight        # share of --messages
        self.subdir = subdir        # directory below the output for PATH, or None
        self.address = address      # stored ADDRESS value
        self.address_line = address_line or address
        self.origin = origin
        self.forceto = forceto
        self.security = security or {}
        self.extra_lines = extra_lines   # keywords the reader does not know
        self.no_files = no_files    # files only written when messages are asked
        self.count = 0
        self.path = None            # PATH value, set once the output is known

    def lines(self):
        out = ["NAME %s" % self.name, "NUMBER %u" % self.number,
               "FLAGS %u" % self.flags]
        for kw in NUM_KEYWORDS:
            if kw in self.security:
                out.append("%s %u" % (kw, self.security[kw]))
        if self.path is not None:
            out.append("PATH %s" % self.path)
        if self.address_line:
            out.append("ADDRESS %s" % self.address_line)
        if self.forceto:
            out.append("FORCETO %s" % self.forceto)
        out.append("DESC %s" % self.desc)
        if self.origin:
            out.append("ORIGIN %s" % self.origin)
        out.extend(self.extra_lines)
        out.append("AREAEND")
        return out

    def areadef(self):
        """The definition the reader's parser must produce from lines()."""
        d = {"Number": self.number, "Flags": self.flags}
        for kw in NUM_KEYWORDS:
            d[KEYWORD_FIELD[kw]] = self.security.get(kw, 0)
        d["Path"] = self.path
        d["Address"] = self.address
        d["ForceTo"] = self.forceto
        d["Name"] = self.name
        d["Description"] = self.desc.lstrip(" \t")
        d["Origin"] = self.origin
        return d

    def rel_dir(self):
        return self.subdir or "Message_Bases"


SEC_SYSOP = {"SSEC1": 100, "SSEC2": 0, "WSEC1": 100, "WSEC2": 0,
             "RSEC1": 100, "RSEC2": 0, "SFLAGS1": 0, "SFLAGS2": 0,
             "WFLAGS1": 1, "WFLAGS2": 0, "RFLAGS1": 1, "RFLAGS2": 0}
SEC_USER = {"SSEC1": 10, "SSEC2": 20, "WSEC1": 10, "WSEC2": 20,
            "RSEC1": 5, "RSEC2": 5, "SFLAGS1": 4294967295, "SFLAGS2": 65536,
            "WFLAGS1": 3, "WFLAGS2": 128, "RFLAGS1": 7, "RFLAGS2": 2147483648}


def default_areas():
    return [
        Area("LOCAL", 1, AF_NO_ORIGIN, "local",
             " Lokale Nachrichten  an den  Sysop ", weight=1,
             security=SEC_SYSOP),
        Area("NETMAIL", 2, AF_NETMAIL, "netmail", "Netmail", weight=2,
             subdir="Netmail", address="2:2476/418.0",
             address_line="2:2476/418.0@fidonet", security=SEC_SYSOP),
        Area("PRIVATE", 3, AF_PRIVATE, "local", "Private Nachrichten", weight=1,
             forceto=OPERATOR, security={"RSEC1": 50, "WSEC1": 10}),
        Area("TAVRA.SUPPORT", 10, 0, "echo", "Support f\u00fcr die Tavra BBS",
             weight=4, subdir="Echo", address="21:100/5.0",
             address_line="21:100/5.0@os2net primary",
             origin="Tavra Support Central - Hamburg", security=SEC_USER,
             extra_lines=("MAXMSGS 500",)),
        Area("OS2.DEUTSCH", 11, AF_ECHO_X, "echo",
             "OS/2 Diskussion (deutsch) - \u00c4pfel & \u00d6l  ", weight=3,
             address="2:2476/418.1", security=SEC_USER),
        Area("NEW.AREA", 99, 0, "echo", "Neues Echo, noch leer",
             security=SEC_USER, no_files=True),
    ]


# ---------------------------------------------------------------------------
# Text material. Everything must be representable in code page 850.

NAMES = [
    "Hans Peter Meier", "J\u00fcrgen Wei\u00df", "Bj\u00f6rn Gr\u00f6\u00dfer",
    "Claudia M\u00fcller", "Uwe K\u00f6hler", "S\u00f6ren Dahl",
    "Frank Sch\u00e4fer", "Maria L\u00f6we", "Thomas Br\u00fcckner",
    "Ingrid H\u00e4hnel", "Klaus-Dieter \u00d6tzel", "Andrea Vogt",
    "Petra Lindqvist", "Gerd Fuchs", "Sabine Nagel", "Ernst Z\u00f6llner",
    "Heike Raab", "Jan de Vries", "Dirk St\u00f6ckl", "Ute Brandl", "Kai Wendt",
    "Norbert Pfeiffer", "Renate Th\u00f6lke", "Olaf Kr\u00fcger",
    "Stefan Bei\u00dfner", "Ren\u00e9 Dupr\u00e9", "Ole S\u00f8rensen",
    "Mike Wallace", "Greg Hollister", "Anja Sch\u00fctz",
]

SUBJECTS = [
    "Neue Version der Nodelist", "Probleme mit dem Modem",
    "OS/2 Warp und serielle Ports", "Frage zu Echomail-Routing",
    "Treffen im M\u00e4rz", "\u00dcbertragungsfehler bei ZModem",
    "HPFS oder FAT?", "Suche Treiber f\u00fcr ISDN-Karte", "Point-Setup",
    "Fehler im Mailer", "Gr\u00f6\u00dfe der Messagebase", "Tausche Disketten",
    "Welcome to the support area", "Crash in the tosser", "Nodelist segment",
    "Question about areafix", "Long file names on HPFS", "Sysop meeting",
    "Test", "Bitte lesen!", "Mailserver offline", "\u00c4nderungen im Echo",
    "Reply-Ketten", "Zeitzonen und TZUTC", "Drucken aus dem Editor",
    "Wer kennt sich mit REXX aus?", "Serial port overruns at 57600",
    "Umlaute in Nachrichten", "Backup der Mailbox", "Polling schedule",
]

SENTENCES = [
    "Ich habe gestern die neue Version installiert und seitdem l\u00e4uft der "
    "Mailer wieder stabil.",
    "Kann mir jemand sagen, wie man den Port auf 57600 Baud einstellt?",
    "Die Nodelist kommt jeden Freitag \u00fcber das Filebone.",
    "Unter OS/2 Warp gibt es daf\u00fcr einen eigenen Treiber, der in der "
    "CONFIG.SYS eingetragen wird.",
    "Bei mir h\u00e4ngt sich der Rechner nach dem dritten Anruf auf.",
    "Das liegt meistens am FIFO der seriellen Schnittstelle.",
    "Gr\u00fc\u00dfe auch an alle anderen Points hier im Netz!",
    "Ich w\u00fcrde vorschlagen, dass wir uns im M\u00e4rz in K\u00f6ln "
    "treffen.",
    "Die Messagebase ist inzwischen \u00fcber 20 MB gro\u00df geworden.",
    "Man sollte die alten Nachrichten einmal im Monat packen lassen.",
    "Wer hat noch Disketten mit der alten Version \u00fcbrig?",
    "Ohne Hilfe der anderen Sysops w\u00e4re das nicht gegangen.",
    "\u00c4rgerlich ist nur, dass die Umlaute im Editor falsch ankommen.",
    "The tosser crashed again last night while unpacking the bundles.",
    "I have switched to HPFS and the long file names work fine now.",
    "Please send your areafix requests to the hub, not to me.",
    "Our polling schedule changes next week because of the new phone line.",
    "Does anybody know where the current nodelist segment can be found?",
    "The problem was a missing semaphore in the configuration.",
    "Thanks for all the answers, the system runs without problems again.",
    "This is a rather long sentence that goes on and on, because some people "
    "never press the return key and simply keep writing until the thought "
    "is done.",
    "Mit einem kleinen REXX-Skript l\u00e4sst sich das automatisch "
    "erledigen.",
    "Der Hub ruft jetzt zweimal am Tag an, morgens und abends.",
    "\u00dcbrigens funktioniert der neue Editor auch mit langen Zeilen.",
    "Einfach den Schalter in den Einstellungen umlegen und neu starten.",
    "Na ja, ganz so einfach ist es dann doch nicht.",
    "Fran\u00e7ois meinte, das sei ein bekannter Fehler im Treiber.",
    "Bis zum n\u00e4chsten Mal, und viel Spa\u00df beim Basteln!",
]

GREETINGS = ["Hallo %s!", "Hi %s,", "Moin %s,", "Hello %s,", "Lieber %s,"]
CLOSINGS = [["Gru\u00df", "%s"], ["Tsch\u00fc\u00df, %s"], ["Bye, %s"],
            ["Viele Gr\u00fc\u00dfe", "%s"], ["cu", "%s"]]

NODES = ["2:2476/100", "2:240/5832", "2:2476/418.3", "1:11/22", "1:11/33.2",
         "21:100/7", "2:2410/305", "2:2476/420", "2:2432/280.12", "2:244/1120"]
BBS_ORIGINS = ["Bits & Bytes BBS, K\u00f6ln", "Die Insel - 24h online",
               "Point of no return", "Warpzone Mailbox * 28800 V.34",
               "M\u00fcnchner Kindl Box"]
BBS_TEARS = [b"TavraBBS/2 1.41", b"MsgWrite/2 2.1", b"Pointed 1.07", b""]
BBS_PIDS = [b"TavraBBS/2 1.41", b"MsgWrite/2 2.1", b"Pointed 1.07"]
SEEN_BY = [b"SEEN-BY: 240/5832 2410/305 2432/280 2476/100 418 420",
           b"SEEN-BY: 244/1120 2476/100 418",
           b"SEEN-BY: 11/22 33 100/5 7"]

MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
EPOCH = datetime.datetime(1970, 1, 1)
TWO_YEARS = 2 * 365 * 86400


def enc(s):
    return s.encode("cp850")


def initials(name):
    """Initials of a name as quote prefixes carry them: at most two."""
    name = name.lstrip(" ")
    for cut in "%@:":
        name = name.split(cut, 1)[0]
    out = name[:1]
    for word in name.split(" ")[1:]:
        if len(out) >= 2:
            break
        if word:
            out += word[0]
    return out


def wrap(words, width):
    """Greedy word wrap of a list of words; works on str and on bytes alike."""
    lines, cur = [], None
    for w in words:
        if not w:
            continue
        if cur is None:
            cur = w
        elif len(cur) + 1 + len(w) > width:
            lines.append(cur)
            cur = w
        else:
            cur = cur + (" " if isinstance(w, str) else b" ") + w
    if cur is not None:
        lines.append(cur)
    return lines


class Rng:
    """Seeded choices through random() only, which is stable across Python versions."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.random = self.r.random

    def below(self, n):
        return int(self.random() * n)

    def pick(self, seq):
        return seq[int(self.random() * len(seq))]

    def chance(self, p):
        return self.random() < p

    def bits32(self):
        return self.r.getrandbits(32)


def make_pool(rng, size=240):
    """Paragraphs (CR-joined bytes) to draw bodies from, so that huge areas
    cost no per-word work."""
    pool = []
    for _ in range(size):
        words = " ".join(rng.pick(SENTENCES) for _ in range(1 + rng.below(6))).split()
        if rng.chance(0.2):
            pool.append(enc(" ".join(words)))          # one long line, never wrapped
        else:
            pool.append(b"\r".join(enc(line) for line in wrap(words, 72 + rng.below(6))))
    return pool


# ---------------------------------------------------------------------------
# Writing one area.


class Recent:
    """What a reply needs to know about an earlier message."""
    __slots__ = ("record", "from_", "subj", "addr", "msgid", "crc", "serial",
                 "uid", "quote")


class Generator:
    def __init__(self, seed, manifest_limit):
        self.seed = seed
        self.manifest_limit = manifest_limit
        self.pool = make_pool(Rng(seed * 7919 + 17))
        self._csum = {}
        self._enc = {}
        base = Rng(seed)
        # Somewhere between 1994 and 1999; two-digit years as the BBS writes them.
        self.start = int((datetime.datetime(1994, 1, 1) - EPOCH).total_seconds()) \
            + base.below(5 * 365) * 86400

    def csum(self, b):
        v = self._csum.get(b)
        if v is None:
            v = self._csum[b] = csum16str(b)
        return v

    def e(self, s):
        v = self._enc.get(s)
        if v is None:
            v = self._enc[s] = enc(s)
        return v

    def body(self, rng, greet_name, closing_name, target):
        parts = []
        if greet_name and rng.chance(0.6):
            parts.append(self.e(rng.pick(GREETINGS) % greet_name.split(" ")[0]))
            parts.append(b"")
        if target is not None:
            for q in target.quote[:2 + rng.below(4)]:
                parts.append(requote(q, target.uid))
            parts.append(b"")
        for i in range(1 + rng.below(4)):
            if i:
                parts.append(b"")
                if rng.chance(0.1):
                    parts.append(b"")
            parts.append(rng.pick(self.pool))
        if rng.chance(0.7):
            parts.append(b"")
            for line in rng.pick(CLOSINGS):
                parts.append(self.e(line % closing_name.split(" ")[0]
                                    if "%s" in line else line))
        return b"\r".join(parts)

    def write_area(self, area, out, akas):
        stem = os.path.join(out, area.rel_dir(), area.name)
        info = {"name": area.name, "number": area.number,
                "stem": "%s/%s" % (area.rel_dir(), area.name),
                "areadef": area.areadef(), "message_count": area.count,
                "files": not (area.no_files and area.count == 0),
                "lmr": 0, "corruptions": [], "messages": []}
        if not info["files"]:
            info["messages_listed"] = 0
            return info

        rng = Rng((self.seed * 1000003 + zlib.crc32(enc(area.name))) & 0xFFFFFFFF)
        own = parse_4d(area.address or akas[0])
        own_text = fmt_4d(own)
        origin = area.origin or SYSTEM_ORIGIN
        avg = max(1, TWO_YEARS // max(1, area.count))
        t = self.start + rng.below(86400 * 30)
        lmr = rng.below(area.count + 1)
        recent = collections.deque(maxlen=64)
        p_system = {"local": 0.5, "netmail": 0.3, "echo": 0.25}[area.style]
        pos = 0
        listed = info["messages"]

        with open(stem + ".DATA", "wb", buffering=1 << 20) as fd, \
                open(stem + ".INDEX", "wb", buffering=1 << 20) as fi, \
                open(stem + ".TEXT", "wb", buffering=1 << 20) as ft:
            for n in range(1, area.count + 1):
                t += 1 + rng.below(2 * avg)
                when = EPOCH + datetime.timedelta(seconds=t)
                hund = rng.below(100)
                system = rng.chance(p_system)
                target = recent[rng.below(len(recent))] if recent and rng.chance(0.4) else None
                # Every area gets one message without a body early on: the
                # program's own (kludges and zero byte only) or the BBS's (no text).
                empty = n == 5

                if system:
                    frm = OPERATOR
                    oaddr = own
                else:
                    frm = rng.pick(NAMES)
                    oaddr = parse_4d(rng.pick(NODES))
                if target is not None:
                    to = target.from_
                    subj = "Re: " + target.subj
                    daddr = target.addr
                else:
                    subj = rng.pick(SUBJECTS)
                    if area.style == "echo":
                        to = "All" if rng.chance(0.6) else rng.pick(NAMES)
                        daddr = own if system else (0, 0, 0, 0)
                    elif area.style == "netmail":
                        to = rng.pick(NAMES) if system else OPERATOR
                        daddr = parse_4d(rng.pick(NODES)) if system else own
                    else:
                        to = rng.pick(NAMES) if system else OPERATOR
                        daddr = own
                if area.style != "netmail" and not system:
                    daddr = (0, 0, 0, 0)

                if system:
                    # The program's serial: hours, minutes, seconds, hundredths.
                    serial = (when.hour | when.minute << 8 | when.second << 16
                              | hund << 24)
                    msgid_addr = fmt_4d(oaddr)
                else:
                    serial = rng.bits32()
                    if rng.chance(0.1):
                        serial >>= 4 + rng.below(16)   # fewer than eight digits
                    msgid_addr = fmt_fido(oaddr)
                msgid = b"%s %08x" % (self.e(msgid_addr), serial)

                if system:
                    body = b"" if empty else self.body(
                        rng, to if to != "All" else None, OPERATOR, target)
                    text = system_text(area.flags, msgid, oaddr, daddr,
                                       target.msgid if target else None,
                                       self.e(origin), body)
                else:
                    text = self.bbs_text(rng, area, msgid, oaddr, daddr, target,
                                         to, frm, when, empty)

                if pos + len(text) > TEXT_OFFSET_MAX:
                    raise SystemExit("mkbbs: text file of %s would pass 2 GiB" % area.name)

                fflags = 0
                xflags = 0
                if system:
                    fflags |= FF_LOCAL
                    if area.flags & AF_PRIVATE:
                        fflags |= FF_PRIVATE
                    if area.flags & AF_NETMAIL:
                        xflags |= XF_NETMAIL_NEW
                    elif area.flags & AF_ECHO_X:
                        xflags |= XF_ECHO_NEW
                    if area.style == "netmail" and rng.chance(0.7):
                        fflags |= FF_SENT | FF_KILLSENT
                elif area.style == "netmail" or area.flags & AF_PRIVATE:
                    fflags |= FF_PRIVATE | (FF_RECEIVED if n <= lmr else 0)
                if rng.chance(0.05):
                    xflags |= XF_DELETED | XF_WAS_DELETED
                elif rng.chance(0.02):
                    xflags |= XF_WAS_DELETED       # deleted once, restored
                read = system or (rng.chance(0.9) if n <= lmr else rng.chance(0.1))

                date = b"%02d %s %02d  %02d:%02d:%02d" % (
                    when.day, MONTHS[when.month - 1].encode(), when.year % 100,
                    when.hour, when.minute, when.second)
                bfrom, bto, bsubj = self.e(frm), self.e(to), self.e(subj)
                header = XMSG.pack(
                    0, 0, 0, bfrom, bto, bsubj, date, b"",
                    0 if system else n,                       # msgnum
                    0 if system else (1 + rng.below(9) if read else 0),
                    0 if system else t + 60 + rng.below(7200),  # timerecv
                    len(text), pos, 0, 0, 1 if read else 0,
                    oaddr[0], oaddr[1], oaddr[2], oaddr[3],
                    daddr[0], daddr[1], daddr[2], daddr[3],
                    0, fflags, xflags, 0, 0)
                crc = msgid_crc(serial)
                index = XIDX.pack(self.csum(bto), self.csum(bfrom), self.csum(bsubj),
                                  crc, serial,
                                  target.crc if target else 0,
                                  target.serial if target else 0)
                ft.write(text)
                fd.write(header)
                fi.write(index)

                if n <= self.manifest_limit:
                    m = describe(n, header, index)
                    m["kind"] = "system" if system else "bbs"
                    m["reply_to"] = target.record if target else None
                    m["msgid"] = msgid.decode("cp850")
                    m["text_ends_with_zero"] = text.endswith(b"\0")
                    listed.append(m)

                r = Recent()
                r.record, r.from_, r.addr = n, frm, oaddr
                r.subj = subj[4:] if subj.startswith("Re: ") else subj
                r.msgid, r.crc, r.serial = msgid, crc, serial
                r.uid = self.e(initials(frm))
                r.quote = self.quote_of(text)
                recent.append(r)
                pos += len(text)

        with open(stem + ".LMR", "wb") as fl:
            fl.write(LMR.pack(1, lmr))
        info["lmr"] = lmr
        info["messages_listed"] = len(listed)
        return info

    def bbs_text(self, rng, area, msgid, oaddr, daddr, target, to, frm, when, empty):
        """A text as the BBS and other software store it: no zero byte."""
        if empty:
            return b""
        k = []
        if area.style == "netmail":
            k.append(b"\x01INTL %s %s\r" % (self.e(fmt_fido(daddr[:3] + (0,))),
                                            self.e(fmt_fido(oaddr[:3] + (0,)))))
            if daddr[3]:
                k.append(b"\x01TOPT %u\r" % daddr[3])
            if oaddr[3]:
                k.append(b"\x01FMPT %u\r" % oaddr[3])
        k.append(b"\x01MSGID: " + msgid + b"\r")
        if target is not None:
            k.append(b"\x01REPLY: " + target.msgid + b"\r")
        k.append(b"\x01PID: " + rng.pick(BBS_PIDS) + b"\r")
        if rng.chance(0.5):
            k.append(b"\x01CHRS: CP850 2\r")
        if rng.chance(0.3):
            k.append(b"\x01TZUTC: 0100\r")
        body = self.body(rng, to if to not in ("All", OPERATOR) else None, frm, target)
        tear = rng.pick(BBS_TEARS)
        out = [b"".join(k), body, b"\r--- ", tear, b"\r"]
        if area.style == "echo":
            out.append(b" * Origin: %s (%s)\r" % (self.e(rng.pick(BBS_ORIGINS)),
                                                 self.e(fmt_fido(oaddr))))
            for i in range(1 + rng.below(2)):
                out.append(SEEN_BY[(i + rng.below(3)) % 3] + b"\r")
            out.append(b"\x01PATH: %u/%u 2476/100 418\r" % (oaddr[1], oaddr[2]))
        elif area.style == "netmail":
            stamp = when.strftime("%Y%m%d.%H%M%S").encode()
            out.append(b"\x01Via %s @%s.UTC TavraBBS/2 1.41\r"
                       % (self.e(fmt_fido(oaddr)), stamp))
        return b"".join(out)

    @staticmethod
    def quote_of(text):
        """The body lines a reply may quote: no kludges, trailer or empty lines."""
        lines = []
        for line in text.rstrip(b"\0").split(b"\r"):
            if line.startswith(b"--- ") or line == b"---":
                break
            if not line or line.startswith(b"\x01"):
                continue
            # Long lines arrive wrapped, as the quoting editor leaves them;
            # lines that are quotes already keep their prefix on one line.
            if len(line) > 74 and not QUOTED.match(line):
                lines.extend(wrap(line.split(b" "), 70))
            else:
                lines.append(line)
            if len(lines) >= 6:
                return lines[:6]
        return lines


def system_text(flags, msgid, oaddr, daddr, reply, origin, body):
    """A text as the program itself writes it into an area with `flags`.

    msgid is the MSGID value (address and serial), reply the answered
    message's MSGID value or None, body the editor text with CR line ends.
    The zero byte at the end belongs to the text."""
    k = [b"\x01MSGID: " + msgid + b"\r"]
    if flags & AF_NETMAIL:
        k.append(b"\x01MSGTO: %s\r" % enc(fmt_4d(daddr)))
        if oaddr[3]:
            k.append(b"\x01FMPT %u\r" % oaddr[3])
        if daddr[3]:
            k.append(b"\x01TOPT %u\r" % daddr[3])
    if reply:
        k.append(b"\x01REPLY: " + reply + b"\r")
    k.append(b"\x01PID: " + EDITOR_VERSION + b"\r")
    kludges = b"".join(k)
    if not body:
        return kludges + b"\0"        # an empty text gets no trailer
    trailer = b"\r--- " + EDITOR_VERSION
    if flags & AF_NO_ORIGIN:
        trailer += b"\r"
    else:
        trailer += b"\r * Origin: %s (%s)\r" % (origin, enc(fmt_4d(oaddr)))
    return kludges + body + trailer + b"\0"


QUOTED = re.compile(rb"^ ?([A-Za-z]*)(>+) ?(.*)$")


def requote(line, uid):
    """A line of the answered text as it appears quoted in the reply."""
    m = QUOTED.match(line)
    if m:
        return b" %s%s> %s" % (m.group(1), m.group(2), m.group(3))
    return b" %s> %s" % (uid, line)


def describe(n, header, index):
    """Manifest entry of one message, decoded from the bytes written."""
    h = unpack_xmsg(header)
    m = {"record": n}
    for name in XMSG_NAMES:
        v = h[name]
        if name in XMSG_STRINGS:
            v = decode_field(v)
        elif name == "indate":
            v = v.hex()
        m[name] = v
    m["index"] = unpack_xidx(index)
    return m


# ---------------------------------------------------------------------------
# Corruptions.

CORRUPTIONS = ("header-partial", "index-short", "start-beyond", "length-beyond",
               "length-huge", "names-unterminated", "lmr-short", "text-missing")
NEEDS_MESSAGES = {"header-partial", "index-short", "start-beyond", "length-beyond",
                  "length-huge", "names-unterminated"}
HUGE_LENGTH = 0xFFFFFFF0
UNTERMINATED = {
    "from": "Konstantin \u00dcberma\u00df-Langenscheidt von und zu Hohenstein ",
    "to": "Wilhelmine Schl\u00fcter-B\u00f6ttcher geb. Grafenreuth-Ostheim ",
    "subj": "Betreff ohne Ende: dieser Text f\u00fcllt das Feld bis zum letzten Byte ",
    "date": "05 Jan 96  23:59:10 und noch mehr Text ",
}


def _fill(text, width):
    raw = enc(text)
    while len(raw) < width:
        raw += raw
    return raw[:width]


def apply_corruption(out, info, kind):
    stem = os.path.join(out, info["stem"])
    count = info["message_count"]
    rec = {"kind": kind}
    if kind in NEEDS_MESSAGES and count == 0:
        raise SystemExit("mkbbs: --corrupt %s needs an area with messages, %s has none"
                         % (kind, info["name"]))
    if kind == "text-missing" and not info["files"]:
        raise SystemExit("mkbbs: --corrupt %s: %s has no files" % (kind, info["name"]))

    def patch(n, **fields):
        with open(stem + ".DATA", "r+b") as f:
            f.seek((n - 1) * XMSG_SIZE)
            h = unpack_xmsg(f.read(XMSG_SIZE))
            h.update(fields)
            f.seek((n - 1) * XMSG_SIZE)
            f.write(XMSG.pack(*(h[k] for k in XMSG_NAMES)))
        if n <= info["messages_listed"]:
            old = info["messages"][n - 1]
            new = describe(n, XMSG.pack(*(h[k] for k in XMSG_NAMES)),
                           pack_xidx(**old["index"]))
            for k in XMSG_NAMES:
                old[k] = new[k]
        rec["record"] = n
        return h

    if kind == "header-partial":
        # Half a record behind the last one: the count stays the same.
        with open(stem + ".DATA", "ab") as f:
            f.write(bytes(range(1, 148)))
        rec["data_size"] = count * XMSG_SIZE + 147
    elif kind == "index-short":
        # The last index record is missing and the one before it cut short.
        size = max(0, (count - 2) * XIDX_SIZE + 10) if count >= 2 else 10 if count else 0
        with open(stem + ".INDEX", "r+b") as f:
            f.truncate(size)
        rec["index_size"] = size
    elif kind in ("start-beyond", "length-beyond"):
        text_size = os.path.getsize(stem + ".TEXT")
        if kind == "start-beyond":
            n = (count + 1) // 2
            h = patch(n, start=text_size + 1000)
        else:
            n = count
            with open(stem + ".DATA", "rb") as f:
                f.seek((n - 1) * XMSG_SIZE)
                start = unpack_xmsg(f.read(XMSG_SIZE))["start"]
            h = patch(n, length=text_size - start + 500)
        rec["text_size"] = text_size
        rec["start"], rec["length"] = h["start"], h["length"]
    elif kind == "length-huge":
        n = min(2, count)
        h = patch(n, length=HUGE_LENGTH)
        rec["start"], rec["length"] = h["start"], h["length"]
    elif kind == "names-unterminated":
        n = 1
        fields = {k: _fill(v, FIELD_WIDTH[k]) for k, v in UNTERMINATED.items()}
        patch(n, **fields)
        # The index checksums follow the fields, read no further than the field.
        with open(stem + ".INDEX", "r+b") as f:
            f.seek(0)
            idx = unpack_xidx(f.read(XIDX_SIZE))
            idx.update({"to": csum16str(fields["to"]), "from": csum16str(fields["from"]),
                        "subj": csum16str(fields["subj"])})
            f.seek(0)
            f.write(pack_xidx(**idx))
        if info["messages_listed"]:
            info["messages"][0]["index"] = idx
    elif kind == "lmr-short":
        with open(stem + ".LMR", "wb") as f:
            f.write(b"\x01\x00\x00")
        rec["lmr_size"] = 3
    elif kind == "text-missing":
        os.remove(stem + ".TEXT")
    info["corruptions"].append(rec)


# ---------------------------------------------------------------------------
# The output directory.

OWN_ENTRIES = ("BBS_Configuration", "System", "Message_Bases", "Netmail", "Echo",
               MANIFEST_NAME)


def is_earlier_output(out):
    try:
        with open(os.path.join(out, MANIFEST_NAME), encoding="utf-8") as f:
            return json.load(f).get("generator") == GENERATOR
    except (OSError, ValueError, AttributeError):
        return False


def prepare_out(out):
    """Create the output, or clear an earlier mkbbs output; never touch anything else."""
    if os.path.lexists(out) and not os.path.isdir(out):
        raise SystemExit("mkbbs: %s exists and is not a directory" % out)
    if os.path.isdir(out) and os.listdir(out):
        if not is_earlier_output(out):
            raise SystemExit("mkbbs: %s is not empty and holds no earlier mkbbs output; "
                             "refusing to write into it" % out)
        for name in OWN_ENTRIES:
            p = os.path.join(out, name)
            if os.path.islink(p) or os.path.isfile(p):
                os.remove(p)
            elif os.path.isdir(p):
                shutil.rmtree(p)
    os.makedirs(out, exist_ok=True)


# ---------------------------------------------------------------------------
# Putting it together.


def spread(total, areas):
    weights = [a.weight for a in areas]
    wsum = sum(weights) or 1
    counts = [total * w // wsum for w in weights]
    rest = total - sum(counts)
    for i in range(len(areas)):
        if rest == 0:
            break
        if weights[i]:
            counts[i] += 1
            rest -= 1
    return counts


def plan_areas(messages, area_messages):
    areas = default_areas()
    by_upper = {a.name.upper(): a for a in areas}
    sized = set()
    next_number = 100
    for name, count in area_messages:
        a = by_upper.get(name.upper())
        if a is None:
            a = Area(name, next_number, 0, "echo", "Echo %s" % name, security=SEC_USER)
            next_number += 1
            areas.append(a)
            by_upper[name.upper()] = a
        a.count = count
        sized.add(a.name)
    free = [a for a in areas if a.name not in sized and a.weight]
    for a, c in zip(free, spread(messages, free)):
        a.count = c
    return areas


def write_config(out):
    cfg = bytearray(CONFIG_SIZE)
    o = enc(SYSTEM_ORIGIN)
    cfg[CONFIG_ORIGIN_AT:CONFIG_ORIGIN_AT + len(o)] = o
    n = enc(OPERATOR)
    cfg[CONFIG_NAME_AT:CONFIG_NAME_AT + len(n)] = n
    with open(os.path.join(out, "BBS_Configuration"), "wb") as f:
        f.write(cfg)
    with open(os.path.join(out, "System", "Addresses"), "wb") as f:
        f.write(enc(ADDRESSES_TEXT))


def write_areas_file(out, areas):
    lines = ["", ""]    # the BBS leaves blank lines wherever it likes
    for a in areas:
        lines.extend(a.lines())
        lines.append("")
    for line in lines:
        if len(enc(line)) > AREA_LINE_MAX:
            raise SystemExit("mkbbs: area line too long for the BBS (%d > %d): %s"
                             % (len(enc(line)), AREA_LINE_MAX, line))
    with open(os.path.join(out, "System", "Message_Areas"), "wb") as f:
        f.write(enc("\r\n".join(lines)))


def generate(out, seed=1, messages=None, area_messages=(), corruptions=(),
             manifest_limit=10000):
    """Write a BBS directory into `out` and return its manifest."""
    if messages is None:
        messages = 0 if area_messages else 200
    for name, count in area_messages:
        if not NAME_RE.match(name):
            raise SystemExit("mkbbs: bad area name %r (letters, digits, . _ -)" % name)
        if count < 0:
            raise SystemExit("mkbbs: negative message count for %s" % name)
    if messages < 0:
        raise SystemExit("mkbbs: negative --messages")
    for kind, _ in corruptions:
        if kind not in CORRUPTIONS:
            raise SystemExit("mkbbs: unknown corruption %r (one of %s)"
                             % (kind, ", ".join(CORRUPTIONS)))

    out = os.path.abspath(out)
    try:
        out.encode("ascii")
    except UnicodeEncodeError:
        raise SystemExit("mkbbs: the output path must be ASCII: the BBS writes it "
                         "into its area file in code page 850")
    areas = plan_areas(messages, area_messages)
    for a in areas:
        if a.subdir:
            a.path = os.path.join(out, a.subdir)
        stem = os.path.join(out, a.rel_dir(), a.name)
        if len(stem) > STEM_MAX:
            raise SystemExit("mkbbs: output path too long, the stem %s would pass %d "
                             "bytes" % (stem, STEM_MAX))

    prepare_out(out)
    os.makedirs(os.path.join(out, "System"), exist_ok=True)
    for a in areas:
        os.makedirs(os.path.join(out, a.rel_dir()), exist_ok=True)
    write_config(out)
    write_areas_file(out, areas)

    gen = Generator(seed, manifest_limit)
    infos = [gen.write_area(a, out, AKAS) for a in areas]
    by_upper = {i["name"].upper(): i for i in infos}

    applied = []
    for k, (kind, area_name) in enumerate(corruptions):
        if area_name is None:
            index = CORRUPTIONS.index(kind)
            cands = [i for i in infos if i["message_count"] > 0] if kind in NEEDS_MESSAGES \
                else [i for i in infos if i["files"]]
            if not cands:
                raise SystemExit("mkbbs: no area to apply %s to" % kind)
            info = cands[index % len(cands)]
        else:
            info = by_upper.get(area_name.upper())
            if info is None:
                raise SystemExit("mkbbs: --corrupt %s: no area %s" % (kind, area_name))
        apply_corruption(out, info, kind)
        applied.append({"kind": kind, "area": info["name"]})

    manifest = {
        "generator": GENERATOR, "version": MANIFEST_VERSION, "seed": seed,
        "out": out,
        "config": {"file": "BBS_Configuration", "size": CONFIG_SIZE,
                   "operator": OPERATOR, "operator_offset": CONFIG_NAME_AT,
                   "origin": SYSTEM_ORIGIN, "origin_offset": CONFIG_ORIGIN_AT},
        "addresses": {"file": "System/Addresses", "akas": AKAS},
        "areas_file": "System/Message_Areas",
        "corruptions": applied,
        "areas": infos,
    }
    with open(os.path.join(out, MANIFEST_NAME), "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")
    return manifest


def parse_args(argv):
    p = argparse.ArgumentParser(
        prog="mkbbs.py", description="Write a Tavra BBS directory with message bases.")
    p.add_argument("--out", required=True, help="output directory (created)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--messages", type=int, default=None,
                   help="messages spread over the areas not sized with --area-messages "
                        "(default 200, or 0 when --area-messages is given)")
    p.add_argument("--area-messages", action="append", default=[], metavar="NAME=N",
                   help="messages of one area; an unknown NAME adds an echo area")
    p.add_argument("--corrupt", action="append", default=[], metavar="KIND[:AREA]",
                   help="damage an area on purpose: " + ", ".join(CORRUPTIONS))
    p.add_argument("--manifest-messages", type=int, default=10000, metavar="N",
                   help="list at most N messages per area in the manifest")
    p.add_argument("--json", action="store_true", help="print the manifest")
    args = p.parse_args(argv)
    sized = []
    for item in args.area_messages:
        name, sep, n = item.partition("=")
        if not sep or not n.strip().isdigit():
            p.error("--area-messages wants NAME=N, not %r" % item)
        sized.append((name, int(n)))
    corrupt = []
    for item in args.corrupt:
        kind, sep, area = item.partition(":")
        corrupt.append((kind, area if sep else None))
    return args, sized, corrupt


def main(argv=None):
    args, sized, corrupt = parse_args(sys.argv[1:] if argv is None else argv)
    manifest = generate(args.out, args.seed, args.messages, sized, corrupt,
                        args.manifest_messages)
    if args.json:
        json.dump(manifest, sys.stdout, indent=1)
        sys.stdout.write("\n")
    else:
        total = sum(a["message_count"] for a in manifest["areas"])
        print("mkbbs: %d areas, %d messages in %s" % (len(manifest["areas"]), total,
                                                      manifest["out"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
