#include "uploadstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velmora::hq;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that can't be opened apart from an empty one when a comparison
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY returns from this helper only: the failure is recorded, but the calling test goes
    // on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList entries(const QString &folder)
{
    // System is needed for fifos and dangling links and Hidden for dot files; without them the
    // counts in the tests would miss such entries.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

UploadRecord record(const QByteArray &pilot, const QByteArray &content)
{
    UploadRecord r;
    r.upload = {pilot, "S", content, 1, {}};
    r.arrival = QDateTime(QDate(2024, 7, 14), QTime(13, 5, 9), Qt::LocalTime).toUTC();
    r.peerAddress = QHostAddress(QStringLiteral("192.0.2.7"));
    r.peerPort = 50123;
    return r;
}

}  // namespace

class TestUploadStore : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void sidecar();
    void storesWithoutReplacing();
    void entryAtTheName_data();
    void entryAtTheName();
    void missingFolderFails();
};

void TestUploadStore::fileNames_data()
{
    QTest::addColumn<QByteArray>("pilotId");
    QTest::addColumn<QString>("part");
    QTest::newRow("plain") << QByteArray("D-KXYZ") << QStringLiteral("D-KXYZ");
    // An empty pilot still needs a name part, so a fixed word steps in.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("pilot");
    // Each dot and slash becomes one underscore, six of them before "etc", so the name can't leave
    // the folder.
    QTest::newRow("path") << QByteArray("../../etc/passwd") << QStringLiteral("______etc_passwd");
    QTest::newRow("hidden name") << QByteArray(".x") << QStringLiteral("_x");
    QTest::newRow("blank and accent") << QByteArray("J\xFCrg M") << QStringLiteral("J_rg_M");
}

void TestUploadStore::fileNames()
{
    QFETCH(QByteArray, pilotId);
    QFETCH(QString, part);
    QCOMPARE(fileNamePart(pilotId), part);
}

void TestUploadStore::sidecar()
{
    // Unlike the file name, the sidecar keeps the pilot's bytes as they came, slash and 0xFC
    // included.
    UploadRecord r = record("J\xFCrg M/1", "x");
    r.upload.signature = "sig = 1";
    r.upload.dataLines = 12;
    // UTC with milliseconds: the sidecar gives the arrival as 11:05:09.250Z, not in local time as
    // the file names do.
    r.arrival = QDateTime(QDate(2024, 7, 14), QTime(11, 5, 9, 250), Qt::UTC);
    QCOMPARE(metaFile(r), QByteArray("pilot=J\xFCrg M/1\nsignature=sig = 1\nreceived=2024-07-14T11:05:09.250Z\n"
                                     "peer=192.0.2.7\npeer-port=50123\ndata-lines=12\n"));
}

void TestUploadStore::storesWithoutReplacing()
{
    QTemporaryDir dir;
    // Takes number 2 beforehand. The first upload gets the plain name; the second finds that and
    // -2 taken and must go on to -3, with its sidecar under the same number.
    writeFile(dir.filePath(QStringLiteral("P1_20240714-130509-2.tab")), "someone else's");

    QString error;
    const StoredUpload first = storeUpload(dir.path(), record("P1", "N\xB0\tAGL\r1\t2\r"), &error);
    QCOMPARE(QFileInfo(first.table).fileName(), QStringLiteral("P1_20240714-130509.tab"));
    QCOMPARE(QFileInfo(first.meta).fileName(), QStringLiteral("P1_20240714-130509.meta"));
    const StoredUpload second = storeUpload(dir.path(), record("P1", "second"), &error);
    QCOMPARE(QFileInfo(second.table).fileName(), QStringLiteral("P1_20240714-130509-3.tab"));
    QCOMPARE(QFileInfo(second.meta).fileName(), QStringLiteral("P1_20240714-130509-3.meta"));

    QCOMPARE(readFile(first.table), QByteArray("N\xB0\tAGL\r1\t2\r"));
    QCOMPARE(readFile(second.table), QByteArray("second"));
    QVERIFY(readFile(first.meta).startsWith("pilot=P1\n"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("P1_20240714-130509-2.tab"))), QByteArray("someone else's"));
    // No half-written leftovers.
    QCOMPARE(entries(dir.path()).size(), 5);
}

void TestUploadStore::entryAtTheName_data()
{
    // What lies at the name the upload would take: "dangling", "link", "folder", "fifo".
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("dangling link at the table's name") << QStringLiteral("dangling") << QStringLiteral("P1_20240714-130509.tab");
    QTest::newRow("dangling link at the sidecar's name") << QStringLiteral("dangling") << QStringLiteral("P1_20240714-130509.meta");
    QTest::newRow("link to a file elsewhere") << QStringLiteral("link") << QStringLiteral("P1_20240714-130509.tab");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("P1_20240714-130509.tab");
    QTest::newRow("fifo at the sidecar's name") << QStringLiteral("fifo") << QStringLiteral("P1_20240714-130509.meta");
    QTest::newRow("sidecar left alone") << QStringLiteral("file") << QStringLiteral("P1_20240714-130509.meta");
    QTest::newRow("dangling link at the times file's name") << QStringLiteral("dangling") << QStringLiteral("P1_20240714-130509.times");
    QTest::newRow("times file left alone") << QStringLiteral("file") << QStringLiteral("P1_20240714-130509.times");
}

void TestUploadStore::entryAtTheName()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QTemporaryDir dir, elsewhere;
    const QString at = dir.filePath(name);
    const QString outside = elsewhere.filePath(QStringLiteral("target"));
    if (kind == "dangling")
        QVERIFY(QFile::link(outside, at));
    if (kind == "link") {
        writeFile(outside, "outside");
        QVERIFY(QFile::link(outside, at));
    }
    if (kind == "folder")
        QVERIFY(QDir().mkdir(at));
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(at).constData(), 0600), 0);
    if (kind == "file")
        writeFile(at, "old");

    QString error;
    // An upload with its rows' times: three names to find free.
    UploadRecord timed = record("P1", "table");
    timed.upload.times = "12.5\n";
    const StoredUpload stored = storeUpload(dir.path(), timed, &error);
    QVERIFY2(stored.ok(), qPrintable(error));
    QCOMPARE(QFileInfo(stored.table).fileName(), QStringLiteral("P1_20240714-130509-2.tab"));
    QCOMPARE(QFileInfo(stored.times).fileName(), QStringLiteral("P1_20240714-130509-2.times"));
    QCOMPARE(readFile(stored.table), QByteArray("table"));
    QCOMPARE(readFile(stored.times), QByteArray("12.5\n"));
    QVERIFY(readFile(stored.meta).startsWith("pilot=P1\n"));
    // Nothing written through the link or into what was there.
    if (kind == "dangling")
        QVERIFY(!QFileInfo::exists(outside));
    if (kind == "link")
        QCOMPARE(readFile(outside), QByteArray("outside"));
    if (kind == "file")
        QCOMPARE(readFile(at), QByteArray("old"));
    QCOMPARE(entries(dir.path()).size(), 4);
    QCOMPARE(entries(elsewhere.path()).size(), kind == "link" ? 1 : 0);
}

void TestUploadStore::missingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    // The folder is not created on demand; a missing one makes the store fail.
    const StoredUpload stored = storeUpload(dir.filePath(QStringLiteral("absent")), record("P", "x"), &error);
    QVERIFY(!stored.ok());
    QVERIFY2(error.endsWith(QStringLiteral(": No such file or directory")), qPrintable(error));
}

QTEST_APPLESS_MAIN(TestUploadStore)
#include "tst_uploadstore.moc"
