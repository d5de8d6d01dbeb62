// The track window as a user meets it: opened from the main window after downsampling, the
// plot cursor shown as a point, a task's zones and route, and a new flight closing it.
#include "../app/appfixture.h"

#include "extrasettings.h"
#include "igcwriter.h"
#include "mainwindow.h"
#include "plotcanvas.h"
#include "plotwindow.h"
#include "textutil.h"
#include "trackwindow.h"

#include <QComboBox>
#include <QLabel>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

using velmora::TrackWindow;

namespace {

// A flight north and then east, one sample a second at about 240 km/h, climbing.
QByteArray trackFile(int rows)
{
    QByteArray text = "   _totl,_time|   __lat,__deg|   __lon,__deg|   __alt,ftmsl|   __VVI,__fpm|\r\n";
    for (int r = 1; r <= rows; ++r) {
        const double lat = 46.99 + (r < rows / 2 ? r : rows / 2) * 0.0006;
        const double lon = 11.0 + (r < rows / 2 ? 0 : r - rows / 2) * 0.0006;
        text += QByteArray::number(r * 1.0, 'f', 5) + "|" + QByteArray::number(lat, 'f', 5) + "|"
            + QByteArray::number(lon, 'f', 5) + "|" + QByteArray::number(2000 + r * 2) + "|300|\r\n";
    }
    return text + "end\r\n";
}

struct TrackFixture : AppFixture {
    velmora::main *window = nullptr;
    TrackFixture()
    {
        window = new velmora::main(session);
        session.mainWindow = window;
        window->show();
    }
    QPushButton *button(const char *name) const { return window->findChild<QPushButton *>(QLatin1String(name)); }
    void readAndReduce(const QByteArray &content)
    {
        dialogs.openAnswers = {write(QStringLiteral("track flight.txt"), content)};
        button("PushButton6")->click();
        button("PushButton3")->click();
    }
    TrackWindow *openTrack()
    {
        button("PushButton8")->click();
        const QList<TrackWindow *> open = windows<TrackWindow>();
        return open.isEmpty() ? nullptr : open.last();
    }
};

}  // namespace

class TestTrackWindow : public QObject {
    Q_OBJECT
private slots:
    void opensAfterDownsampling();
    void plotCursorShownOnTrack();
    void taskZonesAndRoute();
    void badTaskFileSaysWhy_data();
    void badTaskFileSaysWhy();
    void newFlightClosesIt();
    void flightWithoutPositions();
    void savePicture_data();
    void savePicture();
    void scoreTaskDrawnAtOpen();
};

void TestTrackWindow::opensAfterDownsampling()
{
    TrackFixture f;
    QVERIFY(!f.button("PushButton8")->isEnabled());
    f.readAndReduce(trackFile(400));
    QVERIFY(f.button("PushButton8")->isEnabled());
    TrackWindow *w = f.openTrack();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Track \u2014 track flight.txt"));
    QCOMPARE(int(w->trackData().points.size()), 40);  // the kept rows at 1:10
    auto *canvas = w->findChild<QWidget *>(QStringLiteral("trackCanvas"));
    QCOMPARE(static_cast<velmora::TrackCanvas *>(canvas)->picture().size(), canvas->size());
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("trackInfo"))->text().startsWith(QStringLiteral("40 positions")));

    // Colour by vario: the legend says so; a resize paints at the new size.
    auto *colourBy = w->findChild<QComboBox *>(QStringLiteral("colourBy"));
    QVERIFY(colourBy->isEnabled());
    colourBy->setCurrentIndex(1);
    QCOMPARE(w->facts().high, 300 * 0.00508);
    w->resize(300, 260);
    QTRY_COMPARE(static_cast<velmora::TrackCanvas *>(canvas)->picture().size(), canvas->size());

    // Another ratio: the same window draws the new kept rows.
    f.window->findChildren<QRadioButton *>(QStringLiteral("RadioButton1")).at(0)->click();
    f.button("PushButton3")->click();
    QCOMPARE(int(w->trackData().points.size()), 200);
}

void TestTrackWindow::plotCursorShownOnTrack()
{
    TrackFixture f;
    f.readAndReduce(trackFile(400));
    TrackWindow *w = f.openTrack();
    f.button("PushButton4")->click();
    auto *plot = AppFixture::windows<velmora::plotter2>().value(0);
    QVERIFY(plot);
    auto *canvas = plot->findChild<velmora::PlotCanvas *>(QStringLiteral("Canvas1"));
    QCOMPARE(w->facts().cursorPoint, -1);

    // A plain click halfway along the plot: the glider at the turn of its track.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(canvas->width() / 2, 100));
    const int point = w->facts().cursorPoint;
    QVERIFY(point >= 0);
    const int row = w->trackData().points[std::size_t(point)].row;
    QVERIFY2(row >= 190 && row <= 210, QByteArray::number(row).constData());
    // At the right edge the last kept row, at the left the first.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(canvas->width() - 1, 100));
    QCOMPARE(w->facts().cursorPoint, 39);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(0, 100));
    QCOMPARE(w->facts().cursorPoint, 0);
    // A Control-click wipes the cursor, and its point goes too.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    QCOMPARE(w->facts().cursorPoint, -1);
}

void TestTrackWindow::taskZonesAndRoute()
{
    TrackFixture f;
    f.readAndReduce(trackFile(400));
    TrackWindow *w = f.openTrack();
    const QString cup = f.write(QStringLiteral("day.cup"),
                                "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n"
                                "\"Start\",\"S\",AT,4700.000N,01100.000E,600.0m,1,,,,\r\n"
                                "\"Turn\",\"T\",AT,4706.000N,01100.000E,600.0m,1,,,,\r\n"
                                "\"Finish\",\"F\",AT,4706.000N,01106.000E,600.0m,1,,,,\r\n"
                                "-----Related Tasks-----\r\n"
                                "\"Day 1\",\"Start\",\"Start\",\"Turn\",\"Finish\",\"Finish\"\r\n"
                                "ObsZone=0,Style=2,R1=1000m,A1=180,Line=1\r\n"
                                "ObsZone=1,Style=1,R1=500m,A1=180\r\n"
                                "ObsZone=2,Style=3,R1=500m,A1=180\r\n");
    f.dialogs.openAnswers = {cup};
    w->findChild<QPushButton *>(QStringLiteral("taskButton"))->click();
    QCOMPARE(f.dialogs.messages, QByteArrayList{});
    QCOMPARE(int(w->overlay().zones.size()), 3);
    // The route is the one the task scoring gives for these fixes.
    QFile file(cup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const velmora::CupRead read = velmora::readCupTask(file.readAll());
    QVERIFY(read.ok);
    QDate date;
    int second = 0;
    velmora::igcTimesFromFile(f.session.globals.flight,
                              QFileInfo(f.session.globals.flight.rawSource()).lastModified().toUTC(), date, second);
    const velmora::ScoreResult scored = velmora::scoreFlight(f.session.globals.flight, date, &read.task);
    QCOMPARE(w->overlay().route.size(), scored.route.size());
    const QString info = w->findChild<QLabel *>(QStringLiteral("trackInfo"))->text();
    QVERIFY2(info.contains(QStringLiteral("Task Day 1: ")) && info.endsWith(QStringLiteral(" km.")), qPrintable(info));
}

void TestTrackWindow::badTaskFileSaysWhy_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: a folder
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("no task in it") << QByteArray("name,code\r\n\"A\",\"A\"\r\n")
                                   << QByteArray("The task file day.cup holds no task that can be drawn: ");
    QTest::newRow("a folder") << QByteArray() << QByteArray("The task file day.cup could not be read: ");
}

void TestTrackWindow::badTaskFileSaysWhy()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, start);
    TrackFixture f;
    f.readAndReduce(trackFile(40));
    TrackWindow *w = f.openTrack();
    QString path = f.dir.filePath(QStringLiteral("day.cup"));
    if (content.isEmpty())
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("day.cup")));
    else
        path = f.write(QStringLiteral("day.cup"), content);
    f.dialogs.openAnswers = {path};
    w->findChild<QPushButton *>(QStringLiteral("taskButton"))->click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().startsWith(start), f.dialogs.messages.first().constData());
    QVERIFY(w->overlay().zones.empty());
}

void TestTrackWindow::newFlightClosesIt()
{
    TrackFixture f;
    f.readAndReduce(trackFile(40));
    QPointer<TrackWindow> w = f.openTrack();
    QVERIFY(w);
    f.dialogs.openAnswers = {f.write(QStringLiteral("next.txt"), trackFile(20))};
    f.window->findChild<QAction *>(QStringLiteral("FileOpen"))->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!w);
    QVERIFY(!f.button("PushButton8")->isEnabled());  // until the next flight is downsampled
}

void TestTrackWindow::flightWithoutPositions()
{
    TrackFixture f;
    f.readAndReduce("Time|Alt|\n1|100|\n2|110|\nend\n");
    TrackWindow *w = f.openTrack();
    QVERIFY(w);
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("trackInfo"))->text(),
             QStringLiteral("No track: the flight has no latitude and no longitude channel."));
    QVERIFY(!w->findChild<QComboBox *>(QStringLiteral("colourBy"))->isEnabled());
}

void TestTrackWindow::savePicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("start");  // of the file written; empty: refused
    QTest::newRow("PNG") << "track.png" << QByteArray("\x89PNG");
    QTest::newRow("SVG") << "track.svg" << QByteArray("<?xml");
    QTest::newRow("PDF") << "track.pdf" << QByteArray("%PDF");
    QTest::newRow("a folder at the name") << "folder.png" << QByteArray();
}

void TestTrackWindow::savePicture()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, start);
    TrackFixture f;
    f.readAndReduce(trackFile(40));
    TrackWindow *w = f.openTrack();
    const QString path = f.dir.filePath(name);
    if (start.isEmpty())
        QVERIFY(QDir(f.dir.path()).mkdir(name));
    f.dialogs.saveAnswers = {path};
    w->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    if (start.isEmpty()) {
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY2(f.dialogs.messages.first().startsWith("sorry, failed to write the picture: "),
                 f.dialogs.messages.first().constData());
        QVERIFY(QFileInfo(path).isDir());  // left as it was
        return;
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(f.dialogs.messages, QByteArrayList{});
    QVERIFY(file.readAll().startsWith(start));
    if (name.endsWith(QLatin1String(".png"))) {
        const QImage saved(path);
        QCOMPARE(saved.size(), w->findChild<velmora::TrackCanvas *>(QStringLiteral("trackCanvas"))->size());
    }
}

void TestTrackWindow::scoreTaskDrawnAtOpen()
{
    // The task "Score..." uses (the score.task setting) is on the track from the start.
    TrackFixture f;
    const QString cup = f.write(QStringLiteral("day.cup"),
                                "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n"
                                "\"A\",\"A\",AT,4700.000N,01100.000E,600.0m,1,,,,\r\n"
                                "\"B\",\"B\",AT,4706.000N,01100.000E,600.0m,1,,,,\r\n"
                                "-----Related Tasks-----\r\n"
                                "\"Day 2\",\"A\",\"A\",\"B\",\"B\"\r\n");
    velmora::ExtraSettings settings;
    settings.setValue("score.task", velmora::toCp1252(cup));
    QVERIFY(velmora::saveExtraSettings(velmora::extraSettingsPath(f.session.prefsPath), settings));
    f.readAndReduce(trackFile(40));
    TrackWindow *w = f.openTrack();
    QCOMPARE(int(w->overlay().zones.size()), 2);
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("trackInfo"))->text().contains(QStringLiteral("Task Day 2: ")));
    QCOMPARE(f.dialogs.messages, QByteArrayList{});
}

QTEST_MAIN(TestTrackWindow)
#include "tst_trackwindow.moc"
