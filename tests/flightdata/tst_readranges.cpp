// The value ranges a read for a known ratio widens while it passes the dropped rows: the same
// as the plot's ranges over the same flight read in full, whatever form the numbers take.
#include "downsample.h"
#include "plotter.h"
#include "readertestutil.h"

#include <QTest>

using namespace velmora;

// Checks that a ratio read reports the same minima and maxima as a full read, although it drops
// most of the rows. The data function supplies small hand-made files and one generated file, each
// with a ratio. The test reads each file both ways, so the full read serves as the expected result
// and no range is written out by hand. A further test reads a file that ends in a header mismatch
// and checks that the caller's ranges stay as they were.
class TestReadRanges : public QObject {
    Q_OBJECT
private slots:
    void sameAsFullRead_data();
    void sameAsFullRead();
    void failedReadLeavesRanges();
};

void TestReadRanges::sameAsFullRead_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("ratio");

    const QByteArray header = "  a,x| b,y| c,z|\r\n";
    QTest::newRow("plain, padded") << header + "   1.50000|  -3.25000|  10.00000|\r\n   2.00000|  -9.75000|"
                                               "   4.12500|\r\n   3.00000|   7.00000|  -0.50000|\r\nend\r\n"
                                   << 10;
    // Extremes only in rows that the ratio drops, in every form the fields can take.
    QTest::newRow("exponents and signs") << header + "1|2.5e3|+7|\n2|-1E2| 3 |\n3|1|1|\n4|+0.5|-4.0e-1|\n5|1|1|\nend\n"
                                         << 5;
    QTest::newRow("fractions rounding up") << header + "1|0.99999999999999999999|1|\n2|3|1.9999999999999999999|\n"
                                                      "3|1|1|\nend\n"
                                           << 3;
    // Ratio 4 keeps only row 4, so the odd fields all sit in dropped rows. What they are worth is
    // not stated here: the two reads only have to agree.
    QTest::newRow("odd forms") << header + "1|\t8|&H10|\n2| 5x| 12 34|\n3|--2|.5.5|\n4|1|1|\nend\n" << 4;
    QTest::newRow("missing fields read 0") << header + "1|-2|\n2|\n3|5|6|\nend\n" << 2;
    QTest::newRow("long whole parts") << header + "1|12345678901234567890.5|-98765432109876543.25|\n2|1|1|\nend\n"
                                      << 2;
    // Row 3 is no multiple of 2 but stays as the last row, and it alone holds the extremes -50 and
    // 60. They must count although they are not in a dropped row.
    QTest::newRow("the last row is kept, not a multiple")
        << header + "1|1|1|\n2|1|1|\n3|-50|60|\nend\n" << 2;
    QTest::newRow("header repeated, dropped lines between")
        << header + "1|4|4|\n" + header + "2|-8|9|\n3|1|1|\n4|0.25|-0.25|\nend\n" << 4;
    QTest::newRow("no header line") << QByteArray("1|2|3|\n4|-5|6|\n7|8|-9|\n10|1|1|\nend\n") << 3;
    // Fixed-width fields as the simulator pads them, where a field's text alone may show that
    // it lies inside the range: traps for that shortcut.
    const QByteArray fixed = "         a|         b|         c|\n";
    // 0005.000 has four digits before the point but is worth 5, so the shorter 9.000 in dropped
    // row 2 must still raise the maximum to 9.
    QTest::newRow("leading zeros are no blanks")
        << fixed + "     1.000|  0005.000|    -1.000|\n     2.000|     9.000|    -1.000|\n"
                   "     3.000|     1.000|     1.000|\nend\n"
        << 3;
    QTest::newRow("no whole digit")
        << fixed + "     1.000|     0.500|     0.000|\n     2.000|      .700|     1.000|\n"
                   "     3.000|     0.100|     1.000|\nend\n"
        << 3;
    // Below zero the larger number is the smaller value: -9.999 leaves a minimum of -10 alone,
    // while -10.001 lowers it in the last digit.
    QTest::newRow("negative magnitudes")
        << fixed + "     1.000|    -5.000|   -10.000|\n     2.000|   -10.000|    -5.000|\n"
                   "     3.000|    -9.999|   -10.001|\n     4.000|     1.000|     1.000|\nend\n"
        << 4;
    QTest::newRow("blanks behind, signs in the middle")
        << fixed + "     1.000|     5.0   |     5.000|\n     2.000|     9.0   |    5-.000|\n"
                   "     3.000|     1.000|     1.000|\nend\n"
        << 3;
    // Many rows of mixed forms from a fixed seed: widths, signs, leading zeros, points.
    QByteArray mixed = fixed;
    quint32 seed = 12345;
    // The unsigned product wraps at 32 bits, and the shift discards the low bits, which repeat
    // soonest in a generator of this kind.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int r = 1; r <= 3000; ++r) {
        QByteArray line = QByteArray::number(r) + ".000|";
        for (int c = 0; c < 2; ++c) {
            const double v = (double(next() % 2000001) - 1000000.0) / double(1 + next() % 1000);
            QByteArray text = QByteArray::number(v, 'f', int(next() % 4));
            switch (next() % 6) {
            case 0: text = text.rightJustified(12, ' '); break;
            case 1: text = text.rightJustified(10, ' '); break;
            // Only numbers without a minus get leading zeros, because padding -5 would put the
            // sign behind the zeros.
            case 2: text = text.startsWith('-') ? text : text.rightJustified(12, '0'); break;
            case 3: text = text.rightJustified(16, ' '); break;
            case 4: text = ' ' + text; break;
            default: break;
            }
            line += text + '|';
        }
        mixed += line + '\n';
    }
    // Ratio 25 keeps 120 of the 3000 rows, so nearly all values reach the ranges from dropped
    // rows.
    QTest::newRow("mixed forms") << mixed + "end\n" << 25;
}

void TestReadRanges::sameAsFullRead()
{
    QFETCH(QByteArray, file);
    QFETCH(int, ratio);

    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("flight.txt"), file);
    RecordingObserver quiet;

    FlightData full;
    QCOMPARE(readFlightFile(path, full, quiet).outcome, ReadOutcome::Ready);
    std::vector<double> wantMin(1, 0.0), wantMax(1, 0.0);
    plot::widenRanges(full, wantMin, wantMax);

    FlightData reduced;
    ValueRanges ranges;
    QCOMPARE(readFlightFile(path, reduced, quiet, ratio, ranges).outcome, ReadOutcome::Ready);
    // Whole vectors are compared, so their lengths must match too.
    QCOMPARE(ranges.min, wantMin);
    QCOMPARE(ranges.max, wantMax);

    // The kept rows carry the values the full read gives them.
    downsample(reduced, ratio);
    downsample(full, ratio);
    QCOMPARE(reduced.rowCount(), full.rowCount());
    for (int r = 1; r <= full.rowCount(); ++r) {
        // Dropped rows still count in rowCount(), so both tables share the same row numbers, and
        // only kept rows need equal values.
        if (full.dropped(r))
            continue;
        for (int c = 1; c <= full.channelCount(); ++c)
            QCOMPARE(reduced.value(r, c), full.value(r, c));
    }
}

void TestReadRanges::failedReadLeavesRanges()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("mismatch.txt"), "a|b|\n1|-7|\n   0.0|5|\n2|9|\nend\n");
    RecordingObserver quiet;
    FlightData data;
    ValueRanges ranges;
    // The -7 right after the header lies below all these minima, so widening the caller's ranges
    // before the read has succeeded would show.
    ranges.min = {0, -1, -2};
    ranges.max = {0, 1, 2};
    const ValueRanges before = ranges;
    QCOMPARE(readFlightFile(path, data, quiet, 10, ranges).outcome, ReadOutcome::HeaderMismatch);
    QCOMPARE(ranges.min, before.min);
    QCOMPARE(ranges.max, before.max);
}

QTEST_GUILESS_MAIN(TestReadRanges)
#include "tst_readranges.moc"
