// Downsampling: which rows stay kept for each ratio.
#include "downsample.h"

#include <QTest>

using velmora::FlightData;

namespace {

// The rows get raw text but no values and no dropped flags, since the tests look at row numbers
// alone. A count of 0 gives a store with names and no rows.
FlightData rowsOf(int count)
{
    FlightData data;
    data.channelNames = {"t", "a", QByteArray()};
    for (int i = 1; i <= count; ++i)
        data.appendRow(QByteArray::number(i) + "|0");
    return data;
}

// Collects the 1-based numbers of the rows left unmarked, in ascending order.
QList<int> kept(const FlightData &data)
{
    QList<int> out;
    for (int r = 1; r <= data.rowCount(); ++r)
        if (!data.dropped(r))
            out.append(r);
    return out;
}

}  // namespace

class TestDownsample : public QObject {
    Q_OBJECT
private slots:
    void keptRows_data();
    void keptRows();
    void keptCount();
};

void TestDownsample::keptRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QList<int>>("expected");
    // Multiples of the ratio stay, and so does the last row: 10 and 20, then 25, which closes a
    // short group.
    QTest::newRow("10 of 25") << 25 << 10 << QList<int>{10, 20, 25};
    QTest::newRow("10 of 20") << 20 << 10 << QList<int>{10, 20};
    QTest::newRow("2 of 5") << 5 << 2 << QList<int>{2, 4, 5};
    // With fewer rows than the ratio there is no multiple, so the last row alone is left.
    QTest::newRow("100 of 99") << 99 << 100 << QList<int>{99};
    QTest::newRow("25 of 51") << 51 << 25 << QList<int>{25, 50, 51};
    QTest::newRow("one row") << 1 << 10 << QList<int>{1};
    QTest::newRow("no rows") << 0 << 10 << QList<int>{};
    // Row 2 is both a multiple and the last row, and counts once.
    QTest::newRow("two rows, ratio 2") << 2 << 2 << QList<int>{2};
}

void TestDownsample::keptRows()
{
    QFETCH(int, rows);
    QFETCH(int, ratio);
    QFETCH(QList<int>, expected);
    FlightData data = rowsOf(rows);
    velmora::downsample(data, ratio);
    QCOMPARE(kept(data), expected);
}

void TestDownsample::keptCount()
{
    // floor(rows / N), and one more when rows is not a multiple of N.
    for (int ratio : {2, 10, 25, 100}) {
        for (int rows = 1; rows <= 260; ++rows) {
            FlightData data = rowsOf(rows);
            velmora::downsample(data, ratio);
            const int expected = rows / ratio + (rows % ratio ? 1 : 0);
            QVERIFY2(kept(data).size() == expected, qPrintable(QStringLiteral("%1 rows, ratio %2").arg(rows).arg(ratio)));
            // The count alone would also pass with a wrong row kept, so the last one is checked by
            // itself.
            QVERIFY(!data.dropped(rows));
        }
    }
}

QTEST_GUILESS_MAIN(TestDownsample)
#include "tst_downsample.moc"
