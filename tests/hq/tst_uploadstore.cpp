#include "uploadstore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora::hq;

class TestUploadStore : public QObject {
    Q_OBJECT
private slots:
    void fileNames_data();
    void fileNames();
    void storesWithoutReplacing();
    void missingFolderFails();
};

void TestUploadStore::fileNames_data()
{
    QTest::addColumn<QByteArray>("pilotId");
    QTest::addColumn<QString>("part");
    QTest::newRow("plain") << QByteArray("D-KXYZ") << QStringLiteral("D-KXYZ");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("pilot");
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

void TestUploadStore::storesWithoutReplacing()
{
    QTemporaryDir dir;
    const QDateTime when(QDate(2024, 7, 14), QTime(13, 5, 9));
    QFile foreign(dir.filePath(QStringLiteral("P1_20240714-130509-2.tab")));
    QVERIFY(foreign.open(QIODevice::WriteOnly));
    foreign.write("someone else's");
    foreign.close();

    CompletedUpload upload{"P1", "S", "N\xB0\tAGL\r1\t2\r", 1};
    QString error;
    const QString first = storeUpload(dir.path(), upload, when, &error);
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("P1_20240714-130509.tab"));
    upload.content = "second";
    const QString second = storeUpload(dir.path(), upload, when, &error);
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("P1_20240714-130509-3.tab"));

    const auto read = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    QCOMPARE(read(first), QByteArray("N\xB0\tAGL\r1\t2\r"));
    QCOMPARE(read(second), QByteArray("second"));
    QCOMPARE(read(foreign.fileName()), QByteArray("someone else's"));
    // No half-written leftovers.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

void TestUploadStore::missingFolderFails()
{
    QTemporaryDir dir;
    QString error;
    const QString path = storeUpload(dir.filePath(QStringLiteral("absent")), {"P", "S", "x", 0}, QDateTime::currentDateTime(), &error);
    QVERIFY(path.isEmpty());
    QVERIFY(!error.isEmpty());
}

QTEST_APPLESS_MAIN(TestUploadStore)
#include "tst_uploadstore.moc"
