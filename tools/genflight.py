#!/usr/bin/env python3
"""Writes a flight simulator data file of a glider flight, deterministic for a seed.

The file looks as the simulator writes it: one header line of channel names, then one line of
numbers per sample; every name and number is padded with blanks to a fixed width and followed
by "| "; the header line is repeated now and then; a line "end" closes the recording.

    genflight.py --rows 311000 --channels 20 --out big.txt

With --sim-channels N the file has N channels (44 to 60) in the simulator's own group order:
the time group first (with the UTC time "_zulu,_time" in decimal hours), the position group far
behind the 20th column. --triangle LAT,LON;LAT,LON;LAT,LON flies that triangle from the first
turnpoint round to it again (the rows then follow the legs, not --rows).

    genflight.py --sim-channels 50 --triangle "47.0,11.0;47.35,11.3;47.05,11.6" --out tri.txt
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


# The simulator's groups in the order it writes them; the position group comes far behind.
SIM_GROUPS = [
    "_real,_time", "_totl,_time", "missn,_time", "timer,_time", "_zulu,_time", "local,_time", "hobbs,_time",
    "_Vind,_kias", "_Vind,_keas", "Vtrue,_ktas", "Vtrue,_ktgs", "_Vind,__mph", "Vtrue,mphas", "Vtrue,mphgs",
    "_Mach,ratio", "__VVI,__fpm", "Gload,norml", "Gload,axial", "Gload,_side",
    "__baro,_inHG", "__temp,__deg", "_wind,speed", "_wind,__dir",
    "_elev,stick", "ailrn,stick", "ruddr,stick",
    "pitch,__deg", "_roll,__deg", "hding,_true", "hding,__mag",
    "alpha,__deg", "_beta,__deg", "hpath,__deg", "vpath,__deg",
    "_mag,_comp", "_mag,__var",
    "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,ftagl", "on_rwy,_bool", "__alt,__ind",
    "__lat,south", "__lon,_west",
]
SIM_FILLERS = ["_bat%d,_volt" % i for i in range(1, 9)] + ["gen%d,__amp" % i for i in range(1, 9)]
EARTH_RADIUS_M = 6371008.8


def sim_names(count):
    return (SIM_GROUPS + SIM_FILLERS)[:count]


class TriangleFlight:
    """Straight legs at a steady ground speed through the turnpoints, back to the first."""

    def __init__(self, points, speed):
        self.points = points + [points[0]]
        self.speed = speed
        self.legs = []
        for a, b in zip(self.points, self.points[1:]):
            self.legs.append(haversine(a, b))
        self.duration = sum(self.legs) / speed

    def position(self, t):
        d = min(t * self.speed, sum(self.legs))
        for (a, b), leg in zip(zip(self.points, self.points[1:]), self.legs):
            if d <= leg:
                f = 0.0 if leg == 0 else min(d / leg, 1.0)
                return a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, bearing(a, b)
            d -= leg
        return self.points[-1][0], self.points[-1][1], 0.0


def haversine(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * EARTH_RADIUS_M * math.asin(math.sqrt(h))


def bearing(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[0], a[1], b[0], b[1]))
    y = math.sin(lo2 - lo1) * math.cos(la2)
    x = math.cos(la1) * math.sin(la2) - math.sin(la1) * math.cos(la2) * math.cos(lo2 - lo1)
    return math.degrees(math.atan2(y, x)) % 360.0


def sim_rows(args, rng):
    """The values of each row in SIM_GROUPS order (fillers behind)."""
    glider = Glider(rng)
    dt = 1.0 / args.rate
    triangle = None
    rows = args.rows
    if args.triangle:
        points = [tuple(float(v) for v in p.split(",")) for p in args.triangle.split(";")]
        triangle = TriangleFlight(points, 40.0)
        rows = int(triangle.duration * args.rate) + 1
    for row in range(rows):
        values = glider.step(dt)
        t = row * dt
        lat, lon, heading = values[14], values[15], values[12]
        if triangle:
            lat, lon, heading = triangle.position(t)
        zulu = (args.zulu + t / 3600.0) % 24.0
        alt = values[16]
        yield [
            values[1], args.zulu * 3600.0 + t, t, t, zulu, (zulu + 1.0) % 24.0, 1234.5 + t / 3600.0,
            values[2], values[3], values[4], values[5], values[2] * 1.15078, values[4] * 1.15078, values[5] * 1.15078,
            values[20], values[6], values[7], values[8], values[9],
            29.92 - alt / 1000.0, 15.0 - alt / 500.0, values[21], values[22],
            rng.gauss(0, 0.05), rng.gauss(0, 0.05), rng.gauss(0, 0.02),
            values[10], values[11], heading, (heading - 2.9) % 360.0,
            values[18], values[19], heading, values[10],
            (heading - 2.9) % 360.0, 2.9,
            lat, lon, alt, values[17], 0.0, alt - 35.0, 1.0 if lat < 0 else 0.0, 1.0 if lon < 0 else 0.0,
        ] + [12.6 + rng.gauss(0, 0.01) for _ in SIM_FILLERS]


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
    parser.add_argument("--sim-channels", type=int, default=0, metavar="N",
                        help="N channels (%d to %d) in the simulator's group order" % (len(SIM_GROUPS),
                                                                                       len(SIM_GROUPS) + len(SIM_FILLERS)))
    parser.add_argument("--triangle", default="", metavar="LAT,LON;LAT,LON;LAT,LON",
                        help="with --sim-channels: fly this triangle at 40 m/s")
    parser.add_argument("--zulu", type=float, default=10.5, help="UTC time of the first row, hours (default 10.5)")
    args = parser.parse_args(argv)
    if args.sim_channels:
        if not len(SIM_GROUPS) <= args.sim_channels <= len(SIM_GROUPS) + len(SIM_FILLERS):
            parser.error("--sim-channels must be %d to %d" % (len(SIM_GROUPS), len(SIM_GROUPS) + len(SIM_FILLERS)))
        return write_sim(args)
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


def write_sim(args):
    eol = {"lf": "\n", "crlf": "\r\n", "cr": "\r"}[args.line_end]
    rng = random.Random(args.seed)
    n = args.sim_channels
    header = "".join(name.rjust(FIRST_WIDTH if i == 0 else WIDTH) + "| "
                     for i, name in enumerate(sim_names(n))) + eol
    line_format = "{:%d.5f}| " % FIRST_WIDTH + ("{:%d.5f}| " % WIDTH) * (n - 1) + eol
    out = sys.stdout if args.out == "-" else open(args.out, "w", encoding="cp1252", newline="")
    try:
        out.write(header)
        chunk = []
        for row, values in enumerate(sim_rows(args, rng), 1):
            chunk.append(line_format.format(*values[:n]))
            if args.repeat_header and row % args.repeat_header == 0:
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
