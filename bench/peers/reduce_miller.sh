#!/bin/sh
# The reduction done by Miller: the "|"-separated file as a headed table, data rows only (the
# first value a number above 0: no repeated header, no end line), one row in RATIO (the last of
# each group), written TAB-separated. Usage: reduce_miller.sh INPUT RATIO OUTPUT
exec mlr --icsvlite --ifs '|' --otsv --allow-ragged-csv-input \
    filter 'f = strip($[[[1]]]); f =~ "^[0-9]*[.]?[0-9]+$" && float(f) > 0' \
    then decimate -n "$2" -e \
    "$1" > "$3"
