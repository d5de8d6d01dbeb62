// The batch tool's plot options: the saved picture is what the window's redraw paints,
// and bad option values are usage errors.
#include "downsample.h"
#include "reader.h"
#include "render.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace {

// readFlightFile() needs an observer to report to; this one discards everything, as the test looks
// only at the outcome.
class QuietObserver final : public ReadObserver {
public:
    void status(const QByteArray &) override {}
    void message(const QByteArray &) override {}
};

// The test runner has to set VELMORA_BINARY_DIR to the build directory. Without it the path starts
// at /src, the tool is not found there and run() returns -1.
QString reduceTool()
{
    return qEnvironmentVariable("VELMORA_BINARY_DIR") + QStringLiteral("/src/reduce/velmora-reduce");
}

// A small simulator file: time, speed and a VVI channel, 50 rows.
QString writeFlight(const QTemporaryDir &dir)
{
    QByteArray text = "   _real,_time|   _Vind,_kias|   __VVI,__fpm|\r\n";
    // Row 1 reads 0.5, 54 and -13: 37 % 23 is 14, plus 40, and 53 % 41 is 12, minus 25. Over the
    // 50 rows speed covers 40 to 62 and VVI -25 to 15, so one channel changes sign.
    for (int i = 1; i <= 50; ++i) {
        text += QByteArray::number(i * 0.5, 'f', 5) + "|" + QByteArray::number(40 + (i * 37) % 23, 'f', 5) + "|" +
                QByteArray::number(((i * 53) % 41) - 25, 'f', 5) + "|\r\n";
    }
    text += "end\r\n";
    const QString path = dir.filePath(QStringLiteral("flight.txt"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        qFatal("cannot write the fixture");
    return path;
}

// Returns the tool's exit code, or -1 if it could not start, crashed or ran longer than 30
// seconds. That keeps a crash from passing as the usage error code 2.
int run(const QStringList &args)
{
    QProcess p;
    p.start(reduceTool(), args);
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

class PlotBatch : public QObject {
    Q_OBJECT
private slots:
    void pictureMatchesRedraw_data();
    void pictureMatchesRedraw();
    void negativeChannelSpansTheHeight();
    void vectorPictures_data();
    void vectorPictures();
    void usageErrors_data();
    void usageErrors();
};

// Each row gives the command line and, separately, the style it should mean. "3, 2" must come out
// as channels 2 and 3, and "sand" shows that names match in any case.
void PlotBatch::pictureMatchesRedraw_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<int>("background");
    QTest::addColumn<bool>("points");
    QTest::addColumn<bool>("grid");
    QTest::addColumn<int>("width");
    QTest::newRow("defaults") << QStringList{} << QList<int>{1, 2, 3} << 4 << false << false << 1;
    QTest::newRow("all options")
        << QStringList{"--channels", "3, 2", "--grid", "--line-width", "3", "--background", "sand"}
        << QList<int>{2, 3} << 1 << false << true << 3;
    QTest::newRow("points on white") << QStringList{"--points", "--background", "White", "--channels", "2"}
                                     << QList<int>{2} << 0 << true << false << 1;
}

void PlotBatch::pictureMatchesRedraw()
{
    QFETCH(QStringList, options);
    QFETCH(QList<int>, channels);
    QFETCH(int, background);
    QFETCH(bool, points);
    QFETCH(bool, grid);
    QFETCH(int, width);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString input = writeFlight(dir);
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    // The factor 10 must equal the one given to downsample() below, or the two pictures would show
    // different rows.
    QCOMPARE(run(QStringList{input, "-r", "10", "--plot", png} + options), 0);
    // QImage comparison also looks at the pixel format, and a loaded PNG may come in another one
    // than the canvas uses.
    const QImage saved = QImage(png).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.size(), QSize(820, 580));

    // The same flight read and reduced here, drawn by the window's redraw code. Dropped rows
    // count for the ranges, so values of dropped rows shape the scale.
    FlightData data;
    QuietObserver observer;
    QCOMPARE(readFlightFile(input, data, observer).outcome, ReadOutcome::Ready);
    downsample(data, 10);
    plot::PlotStyle style;
    style.background = *plot::backgroundColor(background);
    style.blackSelected = background == plot::kBlackIndex;
    style.points = points;
    style.fineGrid = grid;
    style.lineWidth = width;
    QCOMPARE(saved, plot::renderFlight(data, channels, style));
}

void PlotBatch::negativeChannelSpansTheHeight()
{
    // Pitch cycling 6, 1, -4: its maximum on the top row, 1 on the middle line.
    QTemporaryDir dir;
    QByteArray text = "   _real,_time|  pitch,__deg|\r\n";
    for (int i = 0; i < 30; ++i)
        text += QByteArray::number(i + 1) + "|" + QByteArray(i % 3 == 0 ? "6" : (i % 3 == 1 ? "1" : "-4")) + "|\r\n";
    text += "end\r\n";
    const QString input = dir.filePath(QStringLiteral("pitch.txt"));
    QFile f(input);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
    f.close();
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    QCOMPARE(run(QStringList{input, "-r", "2", "--points", "--channels", "2", "--plot", png}), 0);
    const QImage saved = QImage(png).convertToFormat(QImage::Format_RGB32);
    auto rowHas = [&](int y) {
        for (int x = 0; x < saved.width(); ++x)
            if ((saved.pixel(x, y) & 0xFFFFFFu) == QRgb(plot::channelColor(2)))
                return true;
        return false;
    };
    QVERIFY(rowHas(0));
    QVERIFY(rowHas(290));
    QVERIFY(!rowHas(232));  // where 6 lay while the scale ignored the minimum
}

void PlotBatch::vectorPictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("svg") << "plot.svg";
    QTest::newRow("SVG in capitals") << "plot.SVG";
    QTest::newRow("pdf") << "plot.pdf";
}

void PlotBatch::vectorPictures()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString input = writeFlight(dir);
    const QString out = dir.filePath(name);
    QCOMPARE(run(QStringList{input, "-r", "2", "--channels", "2", "--background", "White", "--plot", out}), 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    if (name.endsWith(QLatin1String("pdf"))) {
        QVERIFY(bytes.startsWith("%PDF-"));
        const qsizetype at = bytes.indexOf("/MediaBox");
        QCOMPARE(bytes.mid(at, bytes.indexOf(']', at) + 1 - at), QByteArray("/MediaBox [0 0 615.000000 435.000000]"));
        return;
    }
    // Drawn back, the SVG shows the white background and the channel's curve.
    QSvgRenderer svg(bytes);
    QVERIFY(svg.isValid());
    QCOMPARE(svg.viewBox(), QRect(0, 0, 820, 580));
    QImage image(820, 580, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();
    QCOMPARE(image.pixel(5, 5) & 0xFFFFFFu, QRgb(plot::packRgb(250, 250, 250)));
    // Where the PNG of the same run has the curve, the drawn SVG has it too (at most a pixel
    // away, and smoothed: close to the colour).
    const QString png = dir.filePath(QStringLiteral("plot.png"));
    QCOMPARE(run(QStringList{input, "-r", "2", "--channels", "2", "--background", "White", "--plot", png}), 0);
    const QImage raster = QImage(png).convertToFormat(QImage::Format_RGB32);
    const QColor c = QColor::fromRgb(QRgb(plot::channelColor(2)));
    auto close = [&](int x, int y) {
        const QColor p = image.pixelColor(x, y);
        return std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 200;
    };
    int curve = 0, missing = 0;
    for (int y = 1; y < 579; ++y)
        for (int x = 1; x < 819; ++x) {
            if ((raster.pixel(x, y) & 0xFFFFFFu) != QRgb(plot::channelColor(2)))
                continue;
            ++curve;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || close(x + dx, y + dy);
            missing += !near;
        }
    QVERIFY(curve > 500);
    QCOMPARE(missing, 0);
}

// The numeric rows sit just outside the accepted ranges: 0 and 4 around line widths 1 to 3, 0 and
// 21 around the channels. "1,0" and "1,x" show that one bad entry spoils a list that starts well.
void PlotBatch::usageErrors_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("line width 0") << QStringList{"--line-width", "0"};
    QTest::newRow("line width 4") << QStringList{"--line-width", "4"};
    QTest::newRow("unknown background") << QStringList{"--background", "Red"};
    QTest::newRow("channel 0") << QStringList{"--channels", "1,0"};
    QTest::newRow("channel 21") << QStringList{"--channels", "21"};
    QTest::newRow("channel not a number") << QStringList{"--channels", "1,x"};
    QTest::newRow("empty channel") << QStringList{"--channels", "1,,2"};
    QTest::newRow("empty plot name") << QStringList{"--plot", ""};
}

void PlotBatch::usageErrors()
{
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString input = writeFlight(dir);
    QStringList args{input};
    // A valid plot file is added unless the row tests --plot itself, so the option under test is
    // the only thing wrong with the command line.
    if (!options.contains(QStringLiteral("--plot")))
        args << QStringLiteral("--plot") << dir.filePath(QStringLiteral("plot.png"));
    QCOMPARE(run(args + options), 2);
    // A refused command line must not leave a picture behind.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("plot.png"))));
}

// No widgets are used here, only a child process and QImage, so a core application without a
// display is enough.
QTEST_GUILESS_MAIN(PlotBatch)
#include "tst_plotbatch.moc"
