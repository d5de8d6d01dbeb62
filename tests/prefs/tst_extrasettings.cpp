// The companion settings file: its lines, and the files it must refuse or survive.
#include "extrasettings.h"
#include "transmitsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using velmora::ExtraSettings;

class TestExtraSettings : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("smtp.port=587\n") << QByteArray("smtp.port") << QByteArray("587");
        // The CR has to go with the LF, or the value would come back as "x@y\r".
        QTest::newRow("crlf") << QByteArray("a=1\r\nsmtp.user=x@y\r\n") << QByteArray("smtp.user") << QByteArray("x@y");
        QTest::newRow("no line end") << QByteArray("k=v") << QByteArray("k") << QByteArray("v");
        // Only the first = divides key from value, so "k=a=b" gives k the value "a=b".
        QTest::newRow("value with =") << QByteArray("k=a=b\n") << QByteArray("k") << QByteArray("a=b");
        // The lone byte 0xE7 is not valid UTF-8, so this row fails if the value is decoded and
        // encoded on the way.
        QTest::newRow("cp1252 value") << QByteArray("igc.pilot=Gar\xE7on\n") << QByteArray("igc.pilot")
                                      << QByteArray("Gar\xE7on");
        QTest::newRow("bad key skipped") << QByteArray("Bad Key=1\nk=2\n") << QByteArray("Bad Key") << QByteArray();
        QTest::newRow("empty key skipped") << QByteArray("=1\n") << QByteArray("") << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QCOMPARE(velmora::parseExtraSettingsFile(bytes).value(key), value);
    }

    // The transmission keys as read back at start: what a hand-edited file may hold.
    void transmitKeys_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QByteArray>("port");
        QTest::newRow("saved contest server way") << QByteArray("transmit.mode=CB\ncontest.port=8083\n")
                                                  << QByteArray("CB") << QByteArray("8083");
        QTest::newRow("mode in lower case, blanks") << QByteArray("transmit.mode= hq \n") << QByteArray("HQ")
                                                    << QByteArray();
        QTest::newRow("unknown mode, port 0") << QByteArray("transmit.mode=XX\ncontest.port=0\n") << QByteArray()
                                              << QByteArray();
        QTest::newRow("port beyond 16 bits") << QByteArray("contest.port=70000\n") << QByteArray() << QByteArray();
        QTest::newRow("port not a number") << QByteArray("contest.port=83x\n") << QByteArray() << QByteArray();
    }
    void transmitKeys()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, mode);
        QFETCH(QByteArray, port);
        const velmora::TransmitSettings t = velmora::transmitSettingsFrom(velmora::parseExtraSettingsFile(bytes));
        QCOMPARE(t.mode, mode);
        QCOMPARE(t.port, port);
    }
    void transmitKeysStored()
    {
        ExtraSettings s;
        s.setValue("smtp.user", "u");
        s.setValue("contest.id", "old");
        velmora::TransmitSettings t;
        t.mode = "CB";
        t.server = "10.0.0.5";
        t.callsign = "D-KAB";
        velmora::storeTransmitSettings(s, t);
        // An emptied field goes; the other features' keys stay.
        QCOMPARE(velmora::extraSettingsFile(s),
                 QByteArray("contest.callsign=D-KAB\ncontest.server=10.0.0.5\nsmtp.user=u\ntransmit.mode=CB\n"));
    }

    void roundTripDropsLineEnds()
    {
        ExtraSettings s;
        s.setValue("smtp.user", "a\r\nb");
        s.setValue("igc.glider-id", "D-1234");
        // Keys come out sorted, igc before smtp although smtp.user was set first. A line end kept
        // inside a value would cut its entry in two.
        QCOMPARE(velmora::extraSettingsFile(s), QByteArray("igc.glider-id=D-1234\nsmtp.user=ab\n"));
        QCOMPARE(velmora::parseExtraSettingsFile(velmora::extraSettingsFile(s)).values, s.values);
    }

    void loadAndSave()
    {
        QTemporaryDir dir;
        const QString path = velmora::extraSettingsPath(dir.filePath("Brisvane Prefs"));
        QCOMPARE(path, dir.filePath("Velmora Settings"));
        ExtraSettings s;
        QVERIFY(velmora::loadExtraSettings(path, s));  // missing: empty, no error
        QVERIFY(s.values.isEmpty());
        s.setValue("k", "v");
        QVERIFY(velmora::saveExtraSettings(path, s));
        ExtraSettings back;
        QVERIFY(velmora::loadExtraSettings(path, back));
        QCOMPARE(back.value("k"), QByteArray("v"));
    }

    void refusesWhatIsNotASmallRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("folder") << "folder";
        QTest::newRow("too large") << "large";
    }
    void refusesWhatIsNotASmallRegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("Velmora Settings");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir(dir.path()).mkdir("Velmora Settings"));
        else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One byte over the limit, so the size check is tried right at its edge.
            f.write(QByteArray(velmora::kMaxExtraSettingsFile + 1, 'x'));
        }
        ExtraSettings s;
        // Without this entry the isEmpty() check below would also pass for a load that never
        // touched s.
        s.setValue("left", "over");
        QByteArray error;
        QVERIFY(!velmora::loadExtraSettings(path, s, &error));  // never blocks on the FIFO
        QVERIFY(s.values.isEmpty());
        QVERIFY(error.startsWith("The settings file could not be read: "));
        if (kind != "large")
            QVERIFY(!velmora::saveExtraSettings(path, s, &error));
    }
};

QTEST_GUILESS_MAIN(TestExtraSettings)
#include "tst_extrasettings.moc"
