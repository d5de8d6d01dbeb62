// The roster reader: what spreadsheets write (either separator, quoted cells, a byte order
// mark, columns in any order) and every bad file refused whole with the line it is about.
#include "roster.h"

#include <QTest>

using namespace velmora::hq;

class TestRoster : public QObject {
    Q_OBJECT
private slots:
    void goodFiles_data();
    void goodFiles();
    void badFiles_data();
    void badFiles();
    void lookup();
};

void TestRoster::goodFiles_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("pilot");   // of the first entry
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("competitionId");
    QTest::addColumn<QString>("pilotClass");
    QTest::addColumn<double>("handicap");    // 0: none
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<int>("count");

    QTest::newRow("every column, comma")
        << QByteArray("pilot,name,competition_id,class,handicap,signature\nD-KXYZ,Anna Berg,AB,Standard,100,s1\n")
        << QByteArray("D-KXYZ") << "Anna Berg" << "AB" << "Standard" << 100.0 << QByteArray("s1") << 1;
    QTest::newRow("semicolon, decimal comma, CR LF")
        << QByteArray("pilot;handicap\r\nD-1;107,5\r\nD-2;99\r\n") << QByteArray("D-1") << "" << "" << "" << 107.5 << QByteArray() << 2;
    QTest::newRow("only the pilot column") << QByteArray("pilot\nHB-3071\n") << QByteArray("HB-3071") << "" << "" << "" << 0.0
                                           << QByteArray() << 1;
    QTest::newRow("columns in another order, header in capitals")
        << QByteArray("Signature,Name,PILOT\nsig,Mia,OE-5521\n") << QByteArray("OE-5521") << "Mia" << "" << "" << 0.0
        << QByteArray("sig") << 1;
    QTest::newRow("quoted cells: separator, doubled quote")
        << QByteArray("pilot,name\n\"D-K,1\",\"Berg, \"\"Anna\"\"\"\n") << QByteArray("D-K,1") << "Berg, \"Anna\"" << "" << ""
        << 0.0 << QByteArray() << 1;
    QTest::newRow("byte order mark, UTF-8 name, blank lines, no final line end")
        << QByteArray("\xEF\xBB\xBFpilot,name\n\nD-KM\xC3\x9C,M\xC3\xBCller\n\n,\nD-2,x") << QByteArray("D-KM\xDC") << "Müller"
        << "" << "" << 0.0 << QByteArray() << 2;
    QTest::newRow("class short form") << QByteArray("pilot,class\nD-1,15m\n") << QByteArray("D-1") << "" << "" << "15 Metre" << 0.0
                                      << QByteArray() << 1;
    QTest::newRow("class in other case and blanks") << QByteArray("pilot,class\nD-1,  club \n") << QByteArray("D-1") << "" << ""
                                                    << "Club" << 0.0 << QByteArray() << 1;
    QTest::newRow("trailing separators") << QByteArray("pilot,name,\nD-1,A,\n") << QByteArray("D-1") << "A" << "" << "" << 0.0
                                         << QByteArray() << 1;
    QTest::newRow("a quoted cell among plain ones")
        << QByteArray("pilot,name\nD-1,\"A\"\nD-2,B\n") << QByteArray("D-1") << "A" << "" << "" << 0.0 << QByteArray() << 2;
}

void TestRoster::goodFiles()
{
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, pilot);
    QFETCH(QString, name);
    QFETCH(QString, competitionId);
    QFETCH(QString, pilotClass);
    QFETCH(double, handicap);
    QFETCH(QByteArray, signature);
    QFETCH(int, count);
    const RosterRead r = readRoster(csv);
    QVERIFY2(r.roster, qPrintable(r.message));
    QCOMPARE(r.roster->size(), count);
    const RosterEntry &e = r.roster->entries().first();
    QCOMPARE(e.pilot, pilot);
    QCOMPARE(e.name, name);
    QCOMPARE(e.competitionId, competitionId);
    QCOMPARE(e.pilotClass, pilotClass);
    QCOMPARE(e.handicap.value_or(0.0), handicap);
    QCOMPARE(e.signature, signature);
}

void TestRoster::badFiles_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");
    const QByteArray head = "pilot,name,competition_id,class,handicap,signature\n";
    QTest::newRow("missing pilot ID") << head + "D-1,A,AA,,,\n,B,BB,,,\n" << 3 << "line 3: no pilot ID";
    QTest::newRow("duplicate pilot ID") << head + "D-1,A,,,,\nD-2,B,,,,\nD-1,C,,,,\n" << 4
                                        << "line 4: the pilot ID \"D-1\" is already on line 2";
    QTest::newRow("duplicate differing in case") << head + "D-KAB,A,,,,\nd-kab,B,,,,\n" << 3 << "is already on line 2";
    QTest::newRow("handicap abc") << head + "D-1,A,,,abc,\n" << 2 << "line 2: the handicap \"abc\" is not a number from 50 to 200";
    QTest::newRow("handicap -1") << head + "D-1,A,,,-1,\n" << 2 << "the handicap \"-1\" is not a number";
    QTest::newRow("handicap 10,000") << head + "D-1,A,,,\"10,000\",\n" << 2 << "the handicap \"10,000\" is not a number";
    QTest::newRow("handicap 10000") << head + "D-1,A,,,10000,\n" << 2 << "the handicap \"10000\" is not a number";
    QTest::newRow("bad class") << head + "D-1,A,,Ultralight,,\n" << 2 << "line 2: unknown class \"Ultralight\"";
    QTest::newRow("10 MB") << head + QByteArray(10 * 1024 * 1024, 'x') << 0 << "the roster is larger than 1024 KiB";
    QTest::newRow("not UTF-8") << head + "D-1,A,,,,\nD-2,M\xFCller,,,,\n" << 3 << "line 3: not UTF-8 text";
    QTest::newRow("formula") << head + "D-1,\"=cmd|' /C calc'!A0\",,,,\n" << 2
                             << "line 2: the name cell \"=cmd|' /C calc'!A0\" looks like a spreadsheet formula";
    QTest::newRow("formula with @") << head + "D-1,A,@SUM(1),,,\n" << 2 << "the competition_id cell \"@SUM(1)\" looks like";
    QTest::newRow("formula with +") << head + "+D-1,A,,,,\n" << 2 << "the pilot cell";
    QTest::newRow("no pilot column") << QByteArray("name,class\nA,Club\n") << 1 << "line 1: the header names no \"pilot\" column";
    QTest::newRow("unknown column") << QByteArray("pilot,handycap\nD-1,100\n") << 1 << "line 1: unknown column \"handycap\"";
    QTest::newRow("column twice") << QByteArray("pilot,name,Name\nD-1,A,B\n") << 1 << "the column \"name\" is named twice";
    QTest::newRow("more cells than columns") << QByteArray("pilot,name\nD-1,A,B\n") << 2 << "line 2: 3 cells, but the header names 2";
    QTest::newRow("quote not closed") << head + "D-1,\"A,,,,\nD-2,B,,,,\n" << 2 << "line 2: a quoted cell is not closed";
    QTest::newRow("quote inside a cell") << head + "D-1,A\"B,,,,\n" << 2 << "line 2: a quote inside a cell";
    QTest::newRow("line break in a cell") << head + "D-1,\"A\nB\",,,,\n" << 2 << "line 2: the name cell holds a line break";
    QTest::newRow("pilot ID beyond Windows-1252") << head + "D-\xE2\x82\xAC\xE2\x98\x83,A,,,,\n" << 2
                                                  << "characters the upload client cannot send";
    QTest::newRow("pilot ID too long") << head + QByteArray(65, 'P') + ",A,,,,\n" << 2 << "longer than 64 characters";
    QTest::newRow("NUL byte") << head + QByteArray("D-1,A\0B,,,,\n", 13) << 2 << "line 2: a NUL byte";
    QTest::newRow("empty file") << QByteArray() << 0 << "the roster is empty";
    QTest::newRow("header only") << head << 0 << "the roster names no pilot";
}

void TestRoster::badFiles()
{
    QFETCH(QByteArray, csv);
    QFETCH(int, line);
    QFETCH(QString, message);
    const RosterRead r = readRoster(csv);
    QVERIFY(!r.roster);
    QCOMPARE(r.line, line);
    QVERIFY2(r.message.contains(message), qPrintable(r.message));
}

void TestRoster::lookup()
{
    const RosterRead r = readRoster("pilot,name\nD-KXYZ,Anna\nHB-3071,Urs\n");
    QVERIFY(r.roster);
    QVERIFY(r.roster->find("HB-3071"));
    QCOMPARE(r.roster->find("HB-3071")->name, QStringLiteral("Urs"));
    QCOMPARE(r.roster->find("HB-3071")->line, 3);
    // Pilots are told apart byte for byte, as the list does.
    QVERIFY(!r.roster->find("d-kxyz"));
    QVERIFY(!r.roster->find("D-KXY"));
}

QTEST_GUILESS_MAIN(TestRoster)
#include "tst_roster.moc"
