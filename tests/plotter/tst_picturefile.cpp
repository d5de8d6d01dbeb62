// Saved pictures: the format by the file name, what each format holds, and the saves that must
// not happen or must fail whole (a FIFO, a folder, the flight file, a full disk, absurd sizes).
#include "picturefile.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace velmora::plot;

namespace {

// A white picture with a red square at (10, 5), 20 x 10 pixels.
void paintSquare(QPainter &painter, QSize size, PictureFormat)
{
    painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    painter.fillRect(QRect(10, 5, 20, 10), QColor(255, 0, 0));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void addFormatRows()
{
    QTest::addColumn<int>("format");
    QTest::newRow("PNG") << int(PictureFormat::Png);
    QTest::newRow("SVG") << int(PictureFormat::Svg);
    QTest::newRow("PDF") << int(PictureFormat::Pdf);
}

}  // namespace

class PictureFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formatByName_data();
    void formatByName();
    void eachFormatHoldsThePicture_data();
    void eachFormatHoldsThePicture();
    void refusedTargets_data();
    void refusedTargets();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void cleanupTestCase();

private:
    QTemporaryDir m_dir;
    QString m_full;  // a tiny tmpfs, filled up but for a few bytes
    QString m_noMounts;
};

void PictureFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // A private mount namespace, so the tmpfs is seen by this process alone.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_noMounts = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_full = m_dir.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(m_full));
    QVERIFY(mount("tmpfs", QFile::encodeName(m_full).constData(), "tmpfs", 0, "size=16k") == 0);
}

void PictureFile::formatByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");  // -1: none
    QTest::newRow("png") << "plot.png" << int(PictureFormat::Png);
    QTest::newRow("SVG in capitals") << "/tmp/Plot.SVG" << int(PictureFormat::Svg);
    QTest::newRow("pdf") << "a.b.pdf" << int(PictureFormat::Pdf);
    QTest::newRow("jpeg") << "plot.jpg" << -1;
    QTest::newRow("no extension") << "pdf" << -1;
    QTest::newRow("folder named like one") << "x.png/plot" << -1;
}

void PictureFile::formatByName()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    const auto found = pictureFormatOf(name);
    QCOMPARE(found ? int(*found) : -1, format);
}

void PictureFile::eachFormatHoldsThePicture_data()
{
    addFormatRows();
}

void PictureFile::eachFormatHoldsThePicture()
{
    QFETCH(int, format);
    const auto f = PictureFormat(format);
    const QString path = m_dir.filePath(QStringLiteral("square.") + QString::fromLatin1(pictureSuffix(f)));
    QVERIFY(writeFile(path, "old picture"));
    QCOMPARE(savePicture(path, f, QSize(64, 32), paintSquare), QByteArray());
    const QByteArray bytes = readAll(path);
    switch (f) {
    case PictureFormat::Png: {
        const QImage image = QImage::fromData(bytes, "PNG");
        QCOMPARE(image.size(), QSize(64, 32));
        QCOMPARE(image.pixel(10, 5) & 0xFFFFFFu, 0xFF0000u);
        QCOMPARE(image.pixel(29, 14) & 0xFFFFFFu, 0xFF0000u);
        QCOMPARE(image.pixel(30, 14) & 0xFFFFFFu, 0xFFFFFFu);
        break;
    }
    case PictureFormat::Svg: {
        QSvgRenderer svg(bytes);
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(0, 0, 64, 32));
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        svg.render(&painter);
        painter.end();
        QCOMPARE(image.pixel(20, 10) & 0xFFFFFFu, 0xFF0000u);
        QCOMPARE(image.pixel(40, 20) & 0xFFFFFFu, 0xFFFFFFu);
        break;
    }
    case PictureFormat::Pdf:
        QVERIFY(bytes.startsWith("%PDF-"));
        // One page the picture's size at 96 pixels per inch: 48 x 24 points.
        {
            const qsizetype at = bytes.indexOf("/MediaBox");
            QVERIFY(at >= 0);
            QCOMPARE(bytes.mid(at, bytes.indexOf(']', at) + 1 - at), QByteArray("/MediaBox [0 0 48.000000 24.000000]"));
        }
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1);
        break;
    }
}

void PictureFile::refusedTargets_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("FIFO") << "fifo" << QByteArray("it is not a regular file");
    QTest::newRow("folder") << "folder" << QByteArray("it is not a regular file");
    QTest::newRow("the flight file") << "flight" << QByteArray("it is the flight file being read");
    QTest::newRow("no such folder") << "missing" << QByteArray("No such file or directory");
    QTest::newRow("empty size") << "size 0" << QByteArray("a picture is 1 to 16384 pixels wide and high");
    QTest::newRow("absurd size") << "size huge" << QByteArray("a picture is 1 to 16384 pixels wide and high");
}

void PictureFile::refusedTargets()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    const QString flight = m_dir.filePath(QStringLiteral("flight.txt"));
    QVERIFY(writeFile(flight, "flight"));
    QString path = m_dir.filePath(QStringLiteral("target-") + kind + QStringLiteral(".png"));
    QSize size(40, 30);
    if (kind == QLatin1String("fifo")) {
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("flight")) {
        path = flight;
    } else if (kind == QLatin1String("missing")) {
        path = m_dir.filePath(QStringLiteral("no/such/folder/plot.png"));
    } else if (kind == QLatin1String("size 0")) {
        size = QSize(0, 30);
    } else {
        size = QSize(16384, 16385);
    }
    QCOMPARE(savePicture(path, PictureFormat::Png, size, paintSquare, flight), reason);
    QCOMPARE(readAll(flight), QByteArray("flight"));
    QVERIFY(!QFileInfo(path).isFile() || path == flight);
}

void PictureFile::fullDiskKeepsTheOldFile_data()
{
    addFormatRows();
}

void PictureFile::fullDiskKeepsTheOldFile()
{
    QFETCH(int, format);
    if (!m_noMounts.isEmpty())
        QSKIP(qPrintable(m_noMounts));
    const QString old = m_full + QStringLiteral("/old.png");
    QVERIFY(writeFile(old, "old picture"));
    // Fill the rest of the disk.
    QFile filler(m_full + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(512, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    // Noise defeats compression: the picture cannot fit in what is left.
    auto noise = [](QPainter &painter, QSize size, PictureFormat) {
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                painter.fillRect(QRect(x, y, 1, 1), QColor::fromRgb((x * 7919u + y * 104729u) * 2654435761u));
    };
    const QByteArray reason = savePicture(old, PictureFormat(format), QSize(120, 90), noise);
    QCOMPARE(reason, QByteArray("No space left on device"));
    QCOMPARE(readAll(old), QByteArray("old picture"));
    QCOMPARE(QDir(m_full).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no stray temporary file
    QFile::remove(m_full + QStringLiteral("/filler"));
}

void PictureFile::cleanupTestCase()
{
    if (!m_full.isEmpty())
        umount(QFile::encodeName(m_full).constData());
}

QTEST_MAIN(PictureFile)
#include "tst_picturefile.moc"
