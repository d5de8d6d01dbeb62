// The reduced file: exact bytes, and a save that never loses the old file.
#include "exporter.h"
#include "readertestutil.h"

#include "downsample.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sched.h>
#include <sys/mount.h>

using velmora::FlightData;

namespace {

// Row i holds a * i in slot 1 and the constant b in slot 2. The dropped flags are not touched
// here; a test that wants a reduced store calls downsample() on the result.
FlightData twoChannels(int rows, double a = 0.5, double b = 3)
{
    FlightData data;
    // The blanks before "alt" are deliberate input: they must reach the heading line of the file
    // unchanged.
    data.channelNames = {"   alt", "speed", QByteArray()};
    for (int i = 1; i <= rows; ++i) {
        const int r = data.appendRow("x");
        data.values(r)[1] = a * i;
        data.values(r)[2] = b;
    }
    return data;
}

// An unreadable file gives a marker text, so it cannot be mistaken for an empty one in a
// comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// initTestCase() runs once before the other tests and prepares the folders they share. The tests
// use different file names in m_dir, so their results do not mix.
class TestExporter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void content_data();
    void content();
    void saveWritesTheContent();
    void saveReplacesTheOldFile();
    void createFailure();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();

private:
    QTemporaryDir m_dir;
    QString m_full;      // a tiny tmpfs
    QString m_readOnly;  // a read-only tmpfs holding "old.tab"
    QString m_noMounts;  // why the two could not be mounted
};

void TestExporter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A private mount namespace, so the tmpfs mounts are seen by this process alone.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // Mounting needs privileges a normal user lacks. That is no failure: the reason is kept,
        // and failedSaveKeepsTheOldFile() skips with it before it uses the two paths, which stay
        // empty here.
        m_noMounts = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_full = m_dir.filePath(QStringLiteral("full"));
    m_readOnly = m_dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(m_full) && QDir().mkpath(m_readOnly));
    QVERIFY(mount("tmpfs", QFile::encodeName(m_full).constData(), "tmpfs", 0, "size=16k") == 0);
    QVERIFY(mount("tmpfs", QFile::encodeName(m_readOnly).constData(), "tmpfs", 0, "size=64k") == 0);
    // The old file has to be written while the mount still accepts writes; the remount below then
    // makes it read-only and leaves the contents in place.
    QVERIFY(!writeFile(m_dir, QStringLiteral("ro/old.tab"), "old contents").isEmpty());
    QVERIFY(mount("tmpfs", QFile::encodeName(m_readOnly).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0);
}

void TestExporter::content_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<QByteArray>("expected");
    // At ratio 10 rows 10 and 20 stay, with 0.5 * 10 = 5 and 0.5 * 20 = 10. The heading line
    // starts with a tab, a data line with its row number; a tab follows each field and a lone CR
    // ends the line.
    QTest::newRow("rows 10 and 20 of 20")
        << 20 << 10 << 0.5 << 3.0 << QByteArray("\t   alt\tspeed\t\r10\t5\t3\t\r20\t10\t3\t\r");
    // Rows 2 and 4 are multiples of the ratio, and row 5 stays as the last one with 0.25 * 5 =
    // 1.25.
    QTest::newRow("last row of a short group")
        << 5 << 2 << 0.25 << -7.25 << QByteArray("\t   alt\tspeed\t\r2\t0.5\t-7.25\t\r4\t1\t-7.25\t\r5\t1.25\t-7.25\t\r");
    QTest::newRow("exponent form and seven decimals")
        << 1 << 10 << 1234567.0 << 1.0 / 3 << QByteArray("\t   alt\tspeed\t\r1\t1.2345670e+06\t0.3333333\t\r");
    // Without rows the heading line is still written.
    QTest::newRow("no rows") << 0 << 10 << 1.0 << 1.0 << QByteArray("\t   alt\tspeed\t\r");
}

void TestExporter::content()
{
    QFETCH(int, rows);
    QFETCH(int, ratio);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(QByteArray, expected);
    FlightData data = twoChannels(rows, a, b);
    velmora::downsample(data, ratio);
    QCOMPARE(velmora::reducedFileContent(data), expected);
}

void TestExporter::saveWritesTheContent()
{
    // Larger than one write chunk, so the file is written in several pieces.
    FlightData data = twoChannels(200000, 0.125, 1e-7);
    velmora::downsample(data, 2);
    const QString path = m_dir.filePath(QStringLiteral("FlightData.tab"));
    const velmora::SaveResult result = velmora::saveReducedFile(path, data);
    QVERIFY2(result.ok, result.message.constData());
    const QByteArray expected = velmora::reducedFileContent(data);
    // Guards the premise of the test: content of 1 MiB or less would no longer show that several
    // pieces are joined correctly.
    QVERIFY(expected.size() > (1 << 20));
    QCOMPARE(readAll(path), expected);
}

void TestExporter::saveReplacesTheOldFile()
{
    const QString path = m_dir.filePath(QStringLiteral("twice.tab"));
    FlightData big = twoChannels(100);
    velmora::downsample(big, 2);
    QVERIFY(velmora::saveReducedFile(path, big).ok);
    // Three rows after the fifty kept before: a remainder of the longer file would show up in the
    // comparison.
    FlightData small = twoChannels(3);
    QVERIFY(velmora::saveReducedFile(path, small).ok);
    QCOMPARE(readAll(path), velmora::reducedFileContent(small));
    QVERIFY(velmora::saveReducedFile(path, small).ok);
    QCOMPARE(readAll(path), velmora::reducedFileContent(small));
}

void TestExporter::createFailure()
{
    // Missing parent folders are not created, so the save has to fail at once with its message.
    const velmora::SaveResult result =
        velmora::saveReducedFile(m_dir.filePath(QStringLiteral("no/such/folder/x.tab")), twoChannels(2));
    QVERIFY(!result.ok);
    QCOMPARE(result.message, QByteArray("sorry, failed to create the file"));
}

void TestExporter::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QByteArray>("messageStart");
    // On the full disk the file can be created and the failure comes while writing, with more text
    // behind the colon, so the test compares the start of the message. In the read-only folder
    // creating already fails.
    QTest::newRow("full disk") << false << QByteArray("sorry, failed to write the file: ");
    QTest::newRow("read-only folder") << true << QByteArray("sorry, failed to create the file");
}

void TestExporter::failedSaveKeepsTheOldFile()
{
    QFETCH(bool, readOnly);
    QFETCH(QByteArray, messageStart);
    if (!m_noMounts.isEmpty())
        QSKIP(qPrintable(m_noMounts));
    const QString path = (readOnly ? m_readOnly : m_full) + QStringLiteral("/old.tab");
    // The read-only folder got its old file in initTestCase(), before the remount; the small disk
    // gets its own here.
    if (!readOnly)
        QVERIFY(!writeFile(m_dir, QStringLiteral("full/old.tab"), "old contents").isEmpty());
    FlightData data = twoChannels(5000);  // some 60 KB, more than the 16 KB disk
    const velmora::SaveResult result = velmora::saveReducedFile(path, data);
    QVERIFY(!result.ok);
    QVERIFY2(result.message.startsWith(messageStart), result.message.constData());
    QCOMPARE(readAll(path), QByteArray("old contents"));
    // No temporary file is left behind to fill the folder.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{QStringLiteral("old.tab")});
}

QTEST_GUILESS_MAIN(TestExporter)
#include "tst_exporter.moc"
