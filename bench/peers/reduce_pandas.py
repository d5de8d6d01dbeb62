#!/usr/bin/python3
"""The reduction done by pandas: every data row of the "|"-separated file, one row in RATIO
and the last, written TAB-separated. Usage: reduce_pandas.py INPUT RATIO OUTPUT"""
import sys

import pandas as pd

src, ratio, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
df = pd.read_csv(src, sep="|")
df = df.iloc[:, :20]
# Repeated header lines and the end line are no data: the first value must be a number > 0.
first = pd.to_numeric(df.iloc[:, 0], errors="coerce")
df = df[first > 0].apply(pd.to_numeric, errors="coerce")
df.index = range(1, len(df) + 1)
keep = df.iloc[ratio - 1::ratio]
if len(df) % ratio:
    keep = pd.concat([keep, df.iloc[[-1]]])
keep.to_csv(out, sep="\t", lineterminator="\r", float_format="%.7g")
