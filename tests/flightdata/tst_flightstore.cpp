// FlightData's store: rows with and without values of their own across the 64-row words of
// its bit index, narrow and full-width rows, the dropped flags, copies and the raw lines.
#include "flightdata.h"

#include <QTest>

using velmora::FlightData;

namespace {

// Two channels; rows whose number is a multiple of `every` get values (r, -r), the last one
// too, as the reader gives them.
FlightData buildStore(int rows, int every, bool narrow)
{
    FlightData data;
    data.channelNames = {"a", "b", QByteArray()};
    if (narrow)
        data.fitSlotsToChannels();
    for (int r = 1; r <= rows; ++r) {
        const bool withValues = r % every == 0;
        data.appendFileRow(qint64(r) * 10, r % 7, withValues);
        if (withValues) {
            data.values(r)[1] = r;
            data.values(r)[2] = -r;
        }
    }
    data.giveValues(rows);
    data.values(rows)[1] = rows;
    data.values(rows)[2] = -rows;
    return data;
}

}  // namespace

class TestFlightStore : public QObject {
    Q_OBJECT
private slots:
    void rowsAcrossWords_data();
    void rowsAcrossWords();
    void narrowRowReadWide();
    void rawLinesKeptOrNot();
};

void TestFlightStore::rowsAcrossWords_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("every");
    QTest::addColumn<bool>("narrow");
    QTest::newRow("63 rows, all with values") << 63 << 1 << true;
    QTest::newRow("64 rows, all with values") << 64 << 1 << true;
    QTest::newRow("65 rows, all with values") << 65 << 1 << false;
    QTest::newRow("200 rows, every 10th") << 200 << 10 << true;
    QTest::newRow("2100 rows, every 3rd, full width") << 2100 << 3 << false;
    QTest::newRow("2100 rows, every 3rd, narrow") << 2100 << 3 << true;
    QTest::newRow("130 rows, only the last") << 130 << 1000 << true;
}

void TestFlightStore::rowsAcrossWords()
{
    QFETCH(int, rows);
    QFETCH(int, every);
    QFETCH(bool, narrow);
    const FlightData data = buildStore(rows, every, narrow);
    QCOMPARE(data.rowCount(), rows);
    QCOMPARE(data.slotsPerRow(), narrow ? 3 : FlightData::kSlots);
    const FlightData copy = data;
    for (int r = 1; r <= rows; ++r) {
        const bool withValues = r % every == 0 || r == rows;
        for (const FlightData *d : {&data, &copy}) {
            if (d->value(r, 0) != 0.0 || d->value(r, 1) != (withValues ? r : 0) || d->value(r, 2) != (withValues ? -r : 0))
                QFAIL(qPrintable(QStringLiteral("row %1 reads %2, %3").arg(r).arg(d->value(r, 1)).arg(d->value(r, 2))));
        }
    }
    // The dropped flags are bits of their own: setting and clearing one leaves its neighbours.
    FlightData flagged = data;
    for (int r = 1; r <= rows; ++r)
        flagged.setDropped(r, r % 3 != 0);
    flagged.setDropped(rows, true);
    flagged.setDropped(rows, false);
    for (int r = 1; r <= rows; ++r) {
        QCOMPARE(flagged.dropped(r), r != rows && r % 3 != 0);
        QCOMPARE(flagged.value(r, 1), data.value(r, 1));
    }
}

void TestFlightStore::narrowRowReadWide()
{
    // The renderer reads slots 1..20 of a row at once: behind the very last row of a narrow
    // store there is room for that, holding 0.0.
    const int rows = 1023;  // the last value row is the last of its chunk
    const FlightData data = buildStore(rows, 1, true);
    const double *last = data.values(rows);
    for (int s = 3; s < FlightData::kSlots; ++s)
        QCOMPARE(last[s], 0.0);
}

void TestFlightStore::rawLinesKeptOrNot()
{
    FlightData kept;
    kept.appendRow("1|2");
    QCOMPARE(kept.rawLine(1), QByteArray("1|2"));
    kept.setKeepRawLines(false);  // too late: the store has rows
    kept.appendRow("3|4");
    QCOMPARE(kept.rawLine(2), QByteArray("3|4"));

    FlightData bare;
    bare.setKeepRawLines(false);
    bare.appendRow("1|2");
    bare.appendFileRow(0, 3);
    QCOMPARE(bare.rowCount(), 2);
    QCOMPARE(bare.rawLine(1), QByteArray());
    QCOMPARE(bare.rawLine(2), QByteArray());
}

QTEST_GUILESS_MAIN(TestFlightStore)
#include "tst_flightstore.moc"
