#!/usr/bin/env python3
"""Writes a flight simulator data file of a glider flight, deterministic for a seed.

The file looks as the simulator writes it: one header line of channel names, then one line of
numbers per sample; every name and number is padded with blanks to a fixed width and followed
by "| "; the header line is repeated now and then; a line "end" closes the recording.

    genflight.py --rows 311000 --channels 20 --out big.txt
"""
import argparse
import math
import random
import sys

# The first field is padded to 14 characters, every later one to 13 behind the "| " of the
# field before it: "   _totl,_time|   _real,_time| ...".
FIRST_WIDTH = 14
WIDTH = 13

# (name, how the value moves): the simulator's own short channel names.
CHANNELS = [
    "_totl,_time", "_real,_time", "_Vind,_kias", "_Vind,_keas", "Vtrue,_ktas", "Vtrue,_ktgs",
    "__VVI,__fpm", "Gload,norml", "Gload,axial", "Gload,_side", "pitch,__deg", "_roll,__deg",
    "hding,_true", "hding,__mag", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,ftagl",
    "alpha,__deg", "_beta,__deg", "_Mach,ratio", "_wind,__kts", "_wind,__deg", "_trim,_elev",
]


class Glider:
    """A glider that climbs in thermals and glides between them."""

    def __init__(self, rng):
        self.rng = rng
        self.t = 0.0
        self.real = 0.0
        self.alt = 2500.0
        self.ground = 1200.0
        self.lat = 47.2583
        self.lon = 11.3516
        self.heading = 90.0
        self.ias = 55.0
        self.vvi = 0.0
        self.roll = 0.0
        self.pitch = 0.0
        self.wind = 12.0
        self.wind_dir = 270.0
        self.phase_left = 0.0
        self.circling = False

    def step(self, dt):
        rng = self.rng
        self.t += dt
        self.real += dt * (1.0 + rng.uniform(-0.002, 0.002))
        self.phase_left -= dt
        if self.phase_left <= 0:
            self.circling = not self.circling
            self.phase_left = rng.uniform(120, 420) if self.circling else rng.uniform(300, 900)
        if self.circling:
            target_roll, target_ias, climb = 40.0, 48.0, rng.uniform(1.5, 3.5)
            self.heading = (self.heading + 6.0 * dt * 3.0) % 360.0
        else:
            target_roll, target_ias, climb = rng.uniform(-3, 3), 80.0, -1.2
            self.heading = (self.heading + rng.uniform(-0.3, 0.3)) % 360.0
        self.roll += (target_roll - self.roll) * 0.05 + rng.gauss(0, 0.2)
        self.ias += (target_ias - self.ias) * 0.02 + rng.gauss(0, 0.15)
        self.vvi += (climb * 196.85 - self.vvi) * 0.03 + rng.gauss(0, 8)
        self.alt += self.vvi / 60.0 * dt
        self.ground += rng.gauss(0, 0.4)
        self.pitch = (self.vvi / 196.85) * 1.5 + rng.gauss(0, 0.1)
        self.wind += rng.gauss(0, 0.02)
        self.wind_dir = (self.wind_dir + rng.gauss(0, 0.05)) % 360.0
        tas = self.ias * (1.0 + self.alt / 1000.0 * 0.02)
        rad = math.radians(self.heading)
        dist_nm = tas * dt / 3600.0
        self.lat += dist_nm * math.cos(rad) / 60.0
        self.lon += dist_nm * math.sin(rad) / (60.0 * math.cos(math.radians(self.lat)))
        gs = tas - self.wind * math.cos(math.radians(self.wind_dir - self.heading))
        g = 1.0 / max(0.2, math.cos(math.radians(self.roll))) + rng.gauss(0, 0.02)
        return [
            self.t, self.real, self.ias, self.ias * 0.998, tas, gs,
            self.vvi, g, rng.gauss(0, 0.01), rng.gauss(0, 0.005), self.pitch, self.roll,
            self.heading, (self.heading - 2.9) % 360.0, self.lat, self.lon,
            self.alt, max(0.0, self.alt - self.ground), self.pitch + 2.0 + rng.gauss(0, 0.05),
            rng.gauss(0, 0.3), tas / 661.47, self.wind, self.wind_dir, -2.5 + rng.gauss(0, 0.01),
        ]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=2000, help="data lines (default 2000)")
    parser.add_argument("--channels", type=int, default=24, help="1 to %d (default 24)" % len(CHANNELS))
    parser.add_argument("--seed", type=int, default=1, help="random seed (default 1)")
    parser.add_argument("--rate", type=float, default=20.0, help="samples per second (default 20)")
    parser.add_argument("--repeat-header", type=int, default=25000, metavar="N",
                        help="write the header line again after every N rows; 0: never (default 25000)")
    parser.add_argument("--line-end", choices=["lf", "crlf", "cr"], default="crlf")
    parser.add_argument("--out", default="-", help="output file (default stdout)")
    args = parser.parse_args(argv)
    if not 1 <= args.channels <= len(CHANNELS):
        parser.error("--channels must be 1 to %d" % len(CHANNELS))

    eol = {"lf": "\n", "crlf": "\r\n", "cr": "\r"}[args.line_end]
    rng = random.Random(args.seed)
    glider = Glider(rng)
    n = args.channels
    header = "".join(name.rjust(FIRST_WIDTH if i == 0 else WIDTH) + "| "
                     for i, name in enumerate(CHANNELS[:n])) + eol
    line_format = "{:%d.5f}| " % FIRST_WIDTH + ("{:%d.5f}| " % WIDTH) * (n - 1) + eol
    dt = 1.0 / args.rate

    out = sys.stdout if args.out == "-" else open(args.out, "w", encoding="cp1252", newline="")
    try:
        out.write(header)
        chunk = []
        for row in range(1, args.rows + 1):
            chunk.append(line_format.format(*glider.step(dt)[:n]))
            if args.repeat_header and row % args.repeat_header == 0 and row < args.rows:
                chunk.append(header)
            if len(chunk) >= 4096:
                out.write("".join(chunk))
                chunk.clear()
        out.write("".join(chunk))
        out.write("end" + eol)
    finally:
        if out is not sys.stdout:
            out.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
