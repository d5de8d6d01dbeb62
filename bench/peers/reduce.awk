# The reduction done by mawk: read the file twice (header check, then data up to the end line),
# keep one row in `ratio` and the last, write the TAB-separated table with CR line ends and the
# values in the same notation (seven decimals, trailing zeros removed, exponent form outside
# 0.00001..1000000). Run: mawk -v ratio=10 -v out=FILE -f reduce.awk INPUT INPUT
BEGIN { FS = "|"; if (ratio == "") ratio = 10 }

function str(v,    a, s) {
    if (v == 0) return "0"
    a = v < 0 ? -v : v
    if (a > 1000000 || a < 0.00001) return sprintf("%.7e", v)
    s = sprintf("%.7f", v)
    sub(/0+$/, "", s)
    sub(/\.$/, "", s)
    return s
}

function row(line, num,    f, k, s) {
    split(line, f, "|")
    s = num "\t"
    for (k = 1; k <= n; k++) s = s str(f[k] + 0) "\t"
    printf "%s\r", s > out
}

# First pass: one consistent header line.
FNR == NR {
    bar = index($0, "|") > 0
    if (bar && !head && substr($0, 1, 10) + 0 == 0) { head = FNR; first = tolower($0) }
    else if (bar && $0 + 0 == 0 && (!head || tolower($0) != first)) {
        print "Yikes! Found a not matching header line! Aborting the process." > "/dev/stderr"
        bad = 1; exit 1
    }
    next
}

# Second pass: the names, then the data lines up to the end line.
FNR == 1 && !head { head = 1 }
FNR < head { next }
FNR == head {
    n = 0
    for (k = 1; k <= NF && k <= 20 && $k != ""; k++) names = names "\t" $k
    n = k - 1
    printf "%s\t\r", names > out
    done = index(tolower($0), "end") > 0
    next
}
done { next }
{
    if (index(tolower($0), "end")) { done = 1; next }
    if ($0 + 0 > 0) {
        rows++
        if (rows % ratio == 0) row($0, rows)
        else last = $0
    }
}
END {
    if (bad) exit 1
    if (rows % ratio != 0) row(last, rows)
}
