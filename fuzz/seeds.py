#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/). The integers a
target reads come from the end of its input, the texts and raw numbers from the front."""
import os
import struct
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def text(b):  # one length-prefixed piece as the fuzzers read texts: a backslash and one byte end it
    return b.replace(b"\\", b"\\\\") + b"\\e"


def put(target, name, data):
    d = os.path.join(root, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Numbers and texts: the double, the delimiter, the text; the two 16-bit integers at the end.
for i, (x, delim, t, a) in enumerate([
        (3.0, b"|", b"a||b|", 1), (1234567.0, b"|", b"  -4.5e1xyz", 2), (1 / 3, b",", b"3,7", 0),
        (0.000004, b"OK", b"xx login ok", 1), (1 / 256, b"\t", b"&HFFFFFFFF\t&o17\t&b101", 3),
        (-25000000000.0, b"e", b"1e3|83| 12.5|x", -1), (0.125, b"", b"\xa0 N\xb0 \x9c\x8a", 5),
        (1e308, b"aa", b"aaa", 2), (5e-324, b"|", b"       0.05000|       0.04996|", 2),
        (float("nan"), b"#.#", b"12.25", 0), (-0.0, b"###\\'###", b"999999", 8)]):
    put("fuzz_textutil", "seed%02d" % i, struct.pack("<d", x) + text(delim) + t + struct.pack("<hh", a, a + 1))

# Flight data files: the example's first lines, in every kind of line end, and odd forms.
example = os.path.join(os.path.dirname(root), "..", "examples", "glider-flight.txt")
with open(example, "rb") as f:
    head = f.read(2500).split(b"\r")[:5]
flight = b"\r".join(head) + b"\r"
put("fuzz_reader", "example_cr", flight)
put("fuzz_reader", "example_lf", flight.replace(b"\r", b"\n"))
put("fuzz_reader", "example_crlf", flight.replace(b"\r", b"\r\n"))
put("fuzz_reader", "with_end", b"Time|Alt|VVI,fpm\r1|2|3\r2|3|4\rend\r3|4|5\r")
put("fuzz_reader", "mismatch", b"a|b\r1|2\rc|d\r")
put("fuzz_reader", "repeated_header", b"junk\rTime|x\r1|2\rtime|X\r2|3\n\r4|5")
put("fuzz_reader", "many_channels", b"|".join(b"c%d" % i for i in range(25)) + b"\r" + b"|".join(b"%d" % i for i in range(1, 26)))
put("fuzz_reader", "no_header", b"1|2|3\r\n4|5|6\r\n")

# Report texts with the width at the end.
report = b"\tTime\tAlt\tVVI\r1\t0.05\t1234.5\t-12\r2\t0.1\t1235\t-11.5\r"
put("fuzz_wrap", "report72", report * 6 + bytes([74]))
put("fuzz_wrap", "long_word", b"x" * 150 + b" y\r\r  z  \t" + bytes([12]))
put("fuzz_wrap", "blanks", b" " * 80 + b"\t" * 10 + bytes([3]))

# Preference files: a new one and a saved one, and a short one.
F = [b"your.name@your-mail-provider.example", b"flight-reports@velmora-hq.example", b"",
     b"Unknown Contest Data Package", b"smtp.your-mail-provider.example"]
put("fuzz_prefs", "new", b"".join(f + b"\xb8" for f in F + [b"A4C1", b"FAE9"] * 5))
put("fuzz_prefs", "saved", b"".join(f + b"\xb8" for f in F + [b"HQ", b"x"] * 5))
put("fuzz_prefs", "short", b"me@home\xb8you@hq")

# SMTP: the message, then the server's replies as the test suite's server gives them.
dialogue = (b"220 localhost Python SMTP 1.4.4\r\n250 localhost\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n"
            b"354 End data with <CR><LF>.<CR><LF>\r\n250 Message accepted for delivery\r\n221 Bye\r\n")
msg = text(b"hq@velmora.example,copy@velmora.example") + text(b"pilot@home.example") + text(b"Contest") + text(b"\tTime\r.1\t2\r..\r")
put("fuzz_smtp", "delivery", msg + dialogue + bytes([5, 3, 7, 1, 2]))
put("fuzz_smtp", "multiline", msg + b"220-first\r\n220-second\r\n220 last\r\n250-a\r\n250 b\r\n" + bytes([3, 9, 0, 4]))
put("fuzz_smtp", "rejected", msg + b"220 hi\r\n550 no such user\r\n" + bytes([2, 6, 1]))

# Contest replies: the flight first (integers at the end), then one reply per read.
replies = [b"Login OK", b"BOTID OK", b"CPILOT OK", b"CONTESTSIG OK", b"CDATA OK", b"CDATA OK", b"CDATA OK",
           b"CDATA OK", b"EDATA OK - thank you, see you at the next contest!"]
vals = b"".join(struct.pack("<d", v) for v in [0.05, 1200.5, 90.0, 55.0, -1e300, float("inf")] * 3)
put("fuzz_contest_reply", "upload", vals + b"".join(text(r) for r in replies) + bytes([0, 1, 0, 3, 8, 1, 0, 3]))
put("fuzz_contest_reply", "split", vals + b"".join(text(r) for r in [b"Log", b"in OK", b"BOT", b"ID OK", b"xx"]) + bytes([1, 2, 2]))

# The server's side: the client's messages, with a pause after each.
msgs = [b"Helau", b"BRISVANEID = 1.0r008", b"CPILOTID =P-42", b"CONTESTSIG =sig",
        b"CDATA=N\xb0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r", b"CDATA=1\t12\t90\t55\t56\t47.2\t11.3\t1200\t-3\r",
        b"CDATA=2\t13\t91\t55\t56\t47.2\t11.3\t1201\t-2\r", b"EDATA"]
put("fuzz_hq_session", "upload", b"".join(text(m) for m in msgs) + bytes([1] * len(msgs)) + bytes([90]))
put("fuzz_hq_session", "pieces", b"".join(text(m[:4]) + text(m[4:]) for m in msgs) + bytes([0, 1] * len(msgs)) + bytes([40]))
put("fuzz_hq_session", "restart", b"".join(text(m) for m in msgs[:5] + [b"Helau"] + msgs[1:]) + bytes([1] * 14) + bytes([60]))

# Plots: raw bytes are as good as any; a few lengths to start from.
for i, n in enumerate([64, 300, 1200]):
    put("fuzz_plot", "seed%d" % i, bytes((j * 37 + i) & 255 for j in range(n)))
