#!/usr/bin/python3
"""The redraw of bench/plot_redraw.cpp with matplotlib: the same samples (little-endian
doubles, 20 per row, as `plot_redraw --generate` writes them) drawn as 20 lines onto an
820 x 580 picture with the Agg renderer, without antialiasing and without path
simplification so that every sample is drawn, then saved as PNG.

Usage: plot_matplotlib.py SAMPLES OUT.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
matplotlib.rcParams["path.simplify"] = False
matplotlib.rcParams["lines.antialiased"] = False
# Long paths drawn in pieces: Agg refuses a single path of this many cells.
matplotlib.rcParams["agg.path.chunksize"] = 20000

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

CHANNELS = 20
DPI = 20


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: plot_matplotlib.py SAMPLES OUT.png\n")
        return 2
    samples = np.fromfile(argv[1], dtype="<f8")
    rows = samples.size // CHANNELS
    samples = samples[: rows * CHANNELS].reshape(rows, CHANNELS)
    # 820 x 580 pixels exactly (8.2 inches at 100 dpi rounds down to 819); lines one pixel wide.
    figure = plt.figure(figsize=(41, 29), dpi=DPI)
    axes = figure.add_axes((0, 0, 1, 1))
    axes.set_axis_off()
    # Each channel on its own scale from 0 to its largest sample, as the plot draws it.
    x = np.arange(rows, dtype=np.float64) * (1.0 / rows)
    axes.set_xlim(0, 1)
    axes.set_ylim(0, 1)
    for c in range(CHANNELS):
        y = samples[:, c]
        top = max(float(y.max()), 0.0) - min(float(y.min()), 0.0)
        axes.plot(x, y / top if top > 0 else y, linewidth=72 / DPI, antialiased=False)
    figure.savefig(argv[2], dpi=DPI)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
