// The plot window driven as a user would: captions, check box and radio button interplay,
// legend squares, label texts, time labels, display options and the three kinds of click.
#include "picturefile.h"
#include "plotcanvas.h"
#include "scripteddialogs.h"
#include "plotwindow.h"
#include "render.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace velmora;

Q_DECLARE_METATYPE(velmora::plot::View)

namespace {

// Channel c (0-based) of row i is samples[c][i]; every row kept.
void loadFlight(Session &session, const QList<QByteArray> &names, const QList<QList<double>> &samples)
{
    // Overwrites the session's flight in place, so it has to run before the window is opened, as
    // init and the tests that call it do.
    FlightData &f = session.globals.flight;
    f.clear();
    f.channelNames = names;
    f.channelNames.append(QByteArray());
    // The flag is set here by hand, in any letter case and for a name anywhere in the list;
    // timeLabels expects it to make the minutes box usable.
    for (const QByteArray &n : names)
        f.timeChannelPresent = f.timeChannelPresent || n.toLower().contains("time");
    // The first channel sets the number of rows, so samples must not be empty and every other list
    // must be at least as long.
    for (int i = 0; i < samples[0].size(); ++i) {
        const int r = f.appendRow("x");
        for (int c = 0; c < samples.size(); ++c)
            f.values(r)[c + 1] = samples[c][i];
    }
}

int rgbAt(const QImage &image, int x, int y)
{
    // Drops the alpha byte, so that a pixel can be compared directly with the 0xRRGGBB numbers
    // from packRgb and channelColor.
    return int(image.pixel(x, y) & 0xFFFFFFu);
}

// On the box itself: a check box takes clicks on its box and caption only.
void click(QCheckBox *box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

bool hasColor(const QImage &image, int rgb)
{
    // Only an exact match counts, and a false result means that every pixel was looked at. Tests
    // use it to show that a curve is gone without knowing where it ran.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) == rgb)
                return true;
    return false;
}

}  // namespace

class PlotWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensInFirstState();
    void checkBoxSelectsRadioAndRedraws();
    void radioRelabelsWithoutRedraw();
    void centredLabelsAtTheirLines();
    void labelKinds_data();
    void labelKinds();
    void lineWidthWaitsForRedraw();
    void displayModes();
    void backgrounds_data();
    void backgrounds();
    void timeLabels_data();
    void timeLabels();
    void clicks_data();
    void clicks();
    void rangesSharedBetweenWindows();
    void repaintsFromPicture();
    void closeDeletesWindow();
    void longNumbersReadWhole_data();
    void longNumbersReadWhole();
    void similarNamesTellApart();
    void zoomGestures_data();
    void zoomGestures();
    void zoomClampsAtTwoRows();
    void wheelStorm();
    void resizeDuringPan();
    void marksFollowTheView();
    void savePicture_data();
    void savePicture();
    void flightChangesRedraw();

private:
    plotter2 *open();
    template <typename T>
    T *child(const QString &name) const
    {
        T *w = m_window->findChild<T *>(name);
        if (!w)
            qFatal("no control %s", qPrintable(name));
        return w;
    }
    QCheckBox *cb(int i) const { return child<QCheckBox>(QStringLiteral("y1cb(%1)").arg(i)); }
    QRadioButton *rb(int i) const { return child<QRadioButton>(QStringLiteral("y1rb(%1)").arg(i)); }
    QString text(const char *label) const { return child<QLabel>(QString::fromLatin1(label))->text(); }
    QStringList yTexts() const { return {text("y100"), text("y75"), text("y50"), text("y25"), text("y0")}; }
    const QImage &picture() const { return child<PlotCanvas>(QStringLiteral("Canvas1"))->picture(); }
    PlotCanvas *canvas() const { return child<PlotCanvas>(QStringLiteral("Canvas1")); }
    // A long flight: the time in seconds and a saw-tooth, 2000 rows, every row kept.
    void loadLongFlight();
    // The picture the view should show, drawn by the core.
    QImage expectedFrame(plot::View view) const;

    std::unique_ptr<Session> m_session;
    // The window can delete itself when closed. QPointer then turns null, so the later delete in
    // open or cleanup does nothing instead of freeing it twice.
    QPointer<plotter2> m_window;
};

void PlotWindow::init()
{
    m_session = std::make_unique<Session>();
    // Twelve channels: "b" has range 0..8, "_Vpath,_VVI" -100..300.
    QList<QByteArray> names{"_Vind,_kias", "b", "_Vpath,_VVI", " pitch_,deg "};
    // One list per channel, three rows each. The channels added below hold c, 0, 1, so channel 5
    // has the range 0..5 until a test alters its samples.
    QList<QList<double>> samples{{10, 20, 30}, {3, 8, 5}, {-100, 300, 0}, {-4, 6, 1}};
    for (int c = 5; c <= 12; ++c) {
        names.append("ch_" + QByteArray::number(c));
        samples.append({double(c), 0, 1});
    }
    loadFlight(*m_session, names, samples);
}

void PlotWindow::cleanup()
{
    // The window goes first because it was built on the session and may still use it while being
    // destroyed.
    delete m_window;
    m_session.reset();
}

plotter2 *PlotWindow::open()
{
    delete m_window;
    m_window = new plotter2(*m_session);
    // Shown explicitly because lineWidthWaitsForRedraw clicks this button, and a hidden widget
    // takes no mouse clicks.
    m_window->findChild<QPushButton *>(QStringLiteral("PushButton1"))->setVisible(true);
    m_window->show();
    return m_window;
}

void PlotWindow::opensInFirstState()
{
    open();
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Plotter"));
    QCOMPARE(m_window->size(), QSize(1008, 695));
    QCOMPARE(cb(0)->text(), QStringLiteral("Vind,kias"));
    QCOMPARE(cb(3)->text(), QStringLiteral("pitch,deg"));
    QCOMPARE(cb(11)->text(), QStringLiteral("ch12"));
    QCOMPARE(cb(12)->text(), QStringLiteral("13"));
    QCOMPARE(cb(19)->text(), QStringLiteral("20"));
    for (int i = 0; i < 20; ++i) {
        QVERIFY(!cb(i)->isChecked());
        QVERIFY(!rb(i)->isChecked());
    }
    // No Time channel: minutes stay off and the X labels read row numbers from the start.
    QVERIFY(!child<QCheckBox>(QStringLiteral("timeX"))->isEnabled());
    QCOMPARE((QStringList{text("x0"), text("x1"), text("x2"), text("x3"), text("x4")}),
             (QStringList{"1", "1", "2", "3", "3"}));
    QCOMPARE(yTexts(), (QStringList{"maxY", "75%", "50%", "25%", "minY"}));
    // Black background and 1 pixel lines; the first redraw painted the empty plot.
    QCOMPARE(child<QComboBox>(QStringLiteral("bgColPop"))->currentText(), QStringLiteral("Black"));
    QCOMPARE(m_window->bgColor(), 0);
    QCOMPARE(m_window->lineWidth(), 1);
    QCOMPARE(m_window->pointCount(), 3);
    QCOMPARE(rgbAt(picture(), 5, 5), 0);
    QCOMPARE(rgbAt(picture(), 205, 5), plot::packRgb(40, 40, 40));
    QCOMPARE(m_session->globals.channelMax.size(), std::size_t(13));
}

void PlotWindow::checkBoxSelectsRadioAndRedraws()
{
    open();
    auto *legend = child<FilledRect>(QStringLiteral("cRec(1)"));
    QCOMPARE(legend->fillColor(), 0xFFFFFF);
    click(cb(1));
    QVERIFY(cb(1)->isChecked());
    QVERIFY(rb(1)->isChecked());
    QCOMPARE(yTexts(), (QStringList{"8", "6", "4", "2", "0"}));
    QCOMPARE(legend->fillColor(), plot::packRgb(120, 120, 0));
    QVERIFY(hasColor(picture(), plot::channelColor(2)));

    click(cb(3));
    QVERIFY(rb(3)->isChecked() && !rb(1)->isChecked());
    QCOMPARE(yTexts(), (QStringList{"6", "3.5", "1", "-1.5", "-4"}));
    QVERIFY(hasColor(picture(), plot::channelColor(2)));
    QVERIFY(hasColor(picture(), plot::channelColor(4)));

    // Unticking also selects its radio button and redraws without it; the square stays.
    click(cb(1));
    QVERIFY(!cb(1)->isChecked());
    QVERIFY(rb(1)->isChecked());
    QCOMPARE(text("y100"), QStringLiteral("8"));
    QVERIFY(!hasColor(picture(), plot::channelColor(2)));
    QVERIFY(hasColor(picture(), plot::channelColor(4)));
    QCOMPARE(legend->fillColor(), plot::packRgb(120, 120, 0));

    // Beyond the channel count only the legend square changes.
    const QImage before = picture();
    click(cb(15));
    QVERIFY(rb(15)->isChecked());
    QCOMPARE(text("y100"), QStringLiteral("8"));
    QCOMPARE(picture(), before);
    QCOMPARE(child<FilledRect>(QStringLiteral("cRec(15)"))->fillColor(), plot::channelColor(16));
}

void PlotWindow::radioRelabelsWithoutRedraw()
{
    open();
    click(cb(0));
    // A copy, not a reference: QImage shares its pixels only until one side is painted on, so this
    // keeps the picture as it is now.
    const QImage before = picture();
    QTest::mouseClick(rb(1), Qt::LeftButton);
    QCOMPARE(yTexts(), (QStringList{"8", "6", "4", "2", "0"}));
    QCOMPARE(picture(), before);
    // The link works in one direction: a check box selects its radio button, but a radio button
    // never ticks its box.
    QVERIFY(!cb(1)->isChecked());
}

void PlotWindow::centredLabelsAtTheirLines()
{
    open();
    QTest::mouseClick(rb(1), Qt::LeftButton);
    QTest::mouseClick(rb(2), Qt::LeftButton);  // "_Vpath,_VVI", -100..300, centred by its maximum
    QCOMPARE(yTexts(), (QStringList{"300", "150", "0", "-150", "-300"}));
}

void PlotWindow::labelKinds_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QStringList>("labels");  // y100, y75, y50, y25, y0 after channel "b" (0..8)
    // Range -4..6. The labels follow the scale the curve is drawn on.
    const QStringList centred{"6", "3", "0", "-3", "-6"};
    QTest::newRow("ordinary") << QByteArray("pitch,__deg") << QStringList{"6", "3.5", "1", "-1.5", "-4"};
    QTest::newRow("G,") << QByteArray("norml,_G,load") << centred;
    QTest::newRow("Ailn,") << QByteArray("Ailn,_yoke") << centred;
    QTest::newRow("RUDD,") << QByteArray("RUDD,_surf") << centred;
    QTest::newRow("ELEV,") << QByteArray("elev,_surf") << centred;
    QTest::newRow("VVI") << QByteArray("_Vpath,__VVI") << centred;
    QTest::newRow("vvi in lower case") << QByteArray("vvi,_fpm") << centred;
}

void PlotWindow::labelKinds()
{
    QFETCH(QByteArray, name);
    QFETCH(QStringList, labels);
    loadFlight(*m_session, {"a", "b", name}, {{1, 2, 3}, {3, 8, 5}, {-4, 6, 1}});
    open();
    // Leaves 6 and 2 in the quarter labels, which shows whether the next click overwrites them or
    // leaves them standing.
    QTest::mouseClick(rb(1), Qt::LeftButton);
    QTest::mouseClick(rb(2), Qt::LeftButton);
    QCOMPARE(yTexts(), labels);
}

void PlotWindow::lineWidthWaitsForRedraw()
{
    open();
    click(cb(1));
    const QImage thin = picture();
    auto *width = child<QComboBox>(QStringLiteral("LWidth"));
    width->setCurrentIndex(2);
    // The setting itself changes at once; only the picture waits for the button.
    QCOMPARE(m_window->lineWidth(), 3);
    QCOMPARE(picture(), thin);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("PushButton1")), Qt::LeftButton);
    // The pixel checked next lies two to the right of and two below the first sample's (0, 362),
    // where a line one pixel wide does not reach.
    QVERIFY(picture() != thin);
    // Samples 3, 8, 5 of 0..8 at x = 0, 273, 546; the first lies at y = 362.
    QCOMPARE(rgbAt(picture(), 2, 364), plot::channelColor(2));
}

void PlotWindow::displayModes()
{
    open();
    click(cb(1));
    const int c = plot::channelColor(2);
    // (75, 262) lies on the first segment, from (0, 362) up to (273, 0).
    QCOMPARE(rgbAt(picture(), 75, 262), c);
    QTest::mouseClick(child<QRadioButton>(QStringLiteral("dPoint")), Qt::LeftButton);
    // 3 of 8 gives 580 - 217.5, cut to row 362. A point also covers the row beneath it, hence the
    // second check at 363.
    QCOMPARE(rgbAt(picture(), 0, 362), c);
    QCOMPARE(rgbAt(picture(), 0, 363), c);
    // The pixel between the first two samples is empty again, so switching to points redrew the
    // plot without the redraw button.
    QVERIFY(rgbAt(picture(), 75, 262) != c);
    click(child<QCheckBox>(QStringLiteral("FineGRid")));
    QCOMPARE(rgbAt(picture(), 10, 3), plot::packRgb(20, 20, 20));
    QTest::mouseClick(child<QRadioButton>(QStringLiteral("dLine")), Qt::LeftButton);
    QCOMPARE(rgbAt(picture(), 75, 262), c);
}

void PlotWindow::backgrounds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("quarter");
    // The four light backgrounds share one grey for the quarter lines; Black has a darker one of
    // its own.
    const int mid = plot::packRgb(150, 150, 150);
    QTest::newRow("White") << 0 << plot::packRgb(250, 250, 250) << mid;
    QTest::newRow("Sand") << 1 << plot::packRgb(250, 230, 200) << mid;
    QTest::newRow("Green") << 2 << plot::packRgb(220, 250, 220) << mid;
    QTest::newRow("Blue") << 3 << plot::packRgb(220, 220, 250) << mid;
    QTest::newRow("Black") << 4 << 0 << plot::packRgb(40, 40, 40);
}

void PlotWindow::backgrounds()
{
    QFETCH(int, index);
    QFETCH(int, background);
    QFETCH(int, quarter);
    open();
    auto *pop = child<QComboBox>(QStringLiteral("bgColPop"));
    // A combo box reports a change only when its index really changes, and the window opens on
    // Black. Moving to another entry first makes sure that each row, Black included, triggers the
    // handler under test.
    pop->setCurrentIndex(index == 4 ? 0 : 4);
    pop->setCurrentIndex(index);
    QCOMPARE(m_window->bgColor(), background);
    QCOMPARE(rgbAt(picture(), 5, 5), background);
    // Column 410 is the middle of the 820 pixel width, where a quarter line runs.
    QCOMPARE(rgbAt(picture(), 410, 5), quarter);
}

void PlotWindow::timeLabels_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<QList<double>>>("samples");
    QTest::addColumn<int>("timeBox");          // the check box of the Time channel
    QTest::addColumn<QList<int>>("dropped");   // rows marked dropped
    QTest::addColumn<QStringList>("clock");    // x0..x4, "X=Time" not ticked
    QTest::addColumn<QStringList>("minutes");  // x0..x4, ticked
    QTest::addColumn<int>("minTime");
    QTest::addColumn<int>("maxTime");
    const QStringList clock{"0:30", "4:15", "8:00", "10:30", "10:30"};
    const QStringList minutes{"0.5", "4.2", "8", "10.5", "10.5"};  // 4.25 ties to even
    QTest::newRow("time as channel 2")
        << QList<QByteArray>{"_Vind", "_real,_time"} << QList<QList<double>>{{1, 2, 3}, {30, 330, 630}} << 1
        << QList<int>{} << clock << minutes << 30 << 630;
    // How the simulator writes it: the time first.
    QTest::newRow("time as channel 1")
        << QList<QByteArray>{"   _totl,_time", "   _Vind,_kias"} << QList<QList<double>>{{30, 330, 630}, {1, 2, 3}}
        << 0 << QList<int>{} << clock << minutes << 30 << 630;
    // The labels show the kept rows' times; the span takes every row.
    QTest::newRow("dropped rows")
        << QList<QByteArray>{"_totl,_time", "_Vind"} << QList<QList<double>>{{0, 60, 120, 900}, {1, 2, 3, 4}} << 0
        << QList<int>{1, 4} << QStringList{"1:00", "1:30", "2:00", "2:00", "2:00"}
        << QStringList{"1", "1.5", "2", "2", "2"} << 0 << 900;
}

void PlotWindow::timeLabels()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QList<double>>, samples);
    QFETCH(int, timeBox);
    QFETCH(QList<int>, dropped);
    QFETCH(QStringList, clock);
    QFETCH(QStringList, minutes);
    QFETCH(int, minTime);
    QFETCH(int, maxTime);
    loadFlight(*m_session, names, samples);
    for (int r : dropped)
        m_session->globals.flight.setDropped(r, true);
    open();
    auto xTexts = [this] { return QStringList{text("x0"), text("x1"), text("x2"), text("x3"), text("x4")}; };
    // The time axis reads from the first picture on, before any box is touched.
    QCOMPARE(xTexts(), clock);
    click(cb(1 - timeBox));
    QCOMPARE(m_window->minTime(), minTime);
    QCOMPARE(m_window->maxTime(), maxTime);
    auto *timeX = child<QCheckBox>(QStringLiteral("timeX"));
    QVERIFY(timeX->isEnabled());
    click(timeX);
    QCOMPARE(xTexts(), minutes);
    QCOMPARE(m_window->minTime(), minTime);
    QCOMPARE(m_window->maxTime(), maxTime);
    // The time channel is ordinary: selecting it with minutes on keeps both axes.
    click(cb(timeBox));
    QCOMPARE(text("y100"), QString::number(maxTime));
    QCOMPARE(xTexts(), minutes);
    // Unticked, the clock again.
    click(timeX);
    QCOMPARE(xTexts(), clock);
}

void PlotWindow::clicks_data()
{
    QTest::addColumn<int>("radio");  // -1: none selected
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QByteArray>("readout");  // expected text; empty: none drawn
    const int meta = int(Qt::MetaModifier), ctrl = int(Qt::ControlModifier);
    QTest::newRow("plain: yellow line") << 1 << 0 << QPoint(410, 100) << QByteArray();
    QTest::newRow("Command: 75.00") << 4 << meta << QPoint(300, 145) << QByteArray("75.00");
    QTest::newRow("Command: 50.00") << 4 << meta << QPoint(500, 290) << QByteArray("50.00");
    QTest::newRow("Command, max 0") << 5 << meta << QPoint(300, 145) << QByteArray("0.00");
    // Pitch, -4..6, from its minimum at the bottom edge.
    QTest::newRow("Command, pitch") << 3 << meta << QPoint(300, 145) << QByteArray("3.50");
    QTest::newRow("Command, pitch below 0") << 3 << meta << QPoint(300, 522) << QByteArray("-3.00");
    // "_Vpath,_VVI", -100..300: centred by its maximum, negative below the centre line.
    QTest::newRow("Command, VVI below the centre") << 2 << meta << QPoint(300, 435) << QByteArray("-150.00");
    QTest::newRow("Command, VVI above the centre") << 2 << meta << QPoint(300, 145) << QByteArray("150.00");
    QTest::newRow("Command, no radio") << -1 << meta << QPoint(300, 145) << QByteArray();
    QTest::newRow("Command, radio beyond channels") << 15 << meta << QPoint(300, 145) << QByteArray();
    QTest::newRow("Ctrl: redraw") << 1 << ctrl << QPoint(300, 145) << QByteArray();
    QTest::newRow("Ctrl and Command: redraw") << 1 << (ctrl | meta) << QPoint(300, 145) << QByteArray();
}

void PlotWindow::clicks()
{
    QFETCH(int, radio);
    QFETCH(int, modifiers);
    QFETCH(QPoint, at);
    QFETCH(QByteArray, readout);
    // Channel 5 ("ch_5") has range 0..100 for the read-outs, channel 6 range 0..0.
    m_session->globals.flight.values(2)[5] = 100;
    // init gave channel 6 the samples 6, 0, 1, so clearing rows 1 and 3 makes it all zero. This
    // must come before open, because ranges only ever widen and a maximum of 6 could not be taken
    // back afterwards.
    m_session->globals.flight.values(1)[6] = 0;
    m_session->globals.flight.values(3)[6] = 0;
    open();
    // Ticking a channel selects its radio button, so "none" draws no channel.
    if (radio >= 0) {
        click(cb(1));
        // Comes after the tick, since ticking box 1 has just selected radio button 1; in this
        // order channel 2 is drawn while another channel supplies the read-out.
        QTest::mouseClick(rb(radio), Qt::LeftButton);
    }
    auto *canvas = child<PlotCanvas>(QStringLiteral("Canvas1"));
    const QImage drawn = picture();
    // An earlier mark, which only a redraw wipes.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The expected picture is built with the same drawing functions, starting from the plot
    // without marks. For a Ctrl click it stays as it is, because the redraw also wipes the earlier
    // mark at column 20.
    QImage expected = drawn;
    const auto mods = Qt::KeyboardModifiers(modifiers);
    if (!(mods & Qt::ControlModifier)) {
        plot::drawVerticalCursor(expected, 20);
        if (mods & Qt::MetaModifier) {
            plot::drawHorizontalCursor(expected, at.y());
            // The value is written only when the selected radio button belongs to a channel with a
            // range. A maximum of 0 still counts as one and reads 0.00.
            if (!readout.isEmpty())
                plot::drawReadout(expected, at.x(), at.y(), readout);
        } else {
            plot::drawVerticalCursor(expected, at.x());
        }
    }
    QTest::mouseClick(canvas, Qt::LeftButton, mods, at);
    // Comparing whole pictures also proves that no extra mark was left anywhere.
    QCOMPARE(picture(), expected);
    if (mods == Qt::NoModifier) {
        QCOMPARE(rgbAt(picture(), 410, 290), plot::packRgb(200, 200, 0));  // through the middle quarter line
    }
}

void PlotWindow::rangesSharedBetweenWindows()
{
    open();
    QCOMPARE(m_session->globals.channelMax[2], 8.0);
    m_window->close();
    // A later flight with smaller values: a new window keeps the larger ranges.
    loadFlight(*m_session, {"a", "b"}, {{1, 1}, {2, 1}});
    open();
    // The vectors follow the new flight, two channels plus slot 0, but the slots that remain keep
    // their earlier values.
    QCOMPARE(m_session->globals.channelMax.size(), std::size_t(3));
    QCOMPARE(m_session->globals.channelMax[2], 8.0);
    click(cb(1));
    // Channel 2 now peaks at 2, so the 8 can only come from the first flight, through the session.
    QCOMPARE(text("y100"), QStringLiteral("8"));
    // A second open window shares them as well.
    auto second = std::make_unique<plotter2>(*m_session);
    // Both windows exist at this point, and building the second one has not reset the session's
    // ranges.
    QCOMPARE(m_session->globals.channelMax[2], 8.0);
}

void PlotWindow::repaintsFromPicture()
{
    open();
    click(cb(3));
    auto *canvas = child<PlotCanvas>(QStringLiteral("Canvas1"));
    // Leaves a mark that is not part of the plot, so a canvas that painted itself afresh from the
    // samples would differ from the kept picture.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(123, 45));
    // Covering and uncovering repaints from the kept picture, marks included.
    const QImage shown = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The comparison needs one picture pixel per canvas pixel, so the size is checked before the
    // contents.
    QCOMPARE(shown.size(), QSize(820, 580));
    QCOMPARE(shown, picture());
}

void PlotWindow::closeDeletesWindow()
{
    open();
    // A separate guarded pointer to the same window, which turns null once the window is
    // destroyed.
    QPointer<plotter2> window = m_window;
    QTest::mouseClick(child<QPushButton>(QStringLiteral("PushButton2")), Qt::LeftButton);
    // The deletion may wait for the event loop, so this keeps processing events until the pointer
    // is null and gives up after five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
}

void PlotWindow::longNumbersReadWhole_data()
{
    QTest::addColumn<QList<double>>("samples");
    QTest::addColumn<QStringList>("texts");  // y100, y75, y50, y25, y0 as the labels hold them

    QTest::newRow("long decimals") << QList<double>{-13082.67003, 7476.5712, 0}
                                   << QStringList{"7476.5712", "2336.7608925", "-2803.049415", "-7942.8597225",
                                                  "-13082.67003"};
    QTest::newRow("exponents") << QList<double>{-1234567.891, 98765432.1, 0}
                               << QStringList{"9.8765432e+07", "7.3765432e+07", "4.8765432e+07", "2.3765432e+07",
                                              "-1.2345679e+06"};
    QTest::newRow("short numbers stay") << QList<double>{3, 8, 5} << QStringList{"8", "6", "4", "2", "0"};
}

void PlotWindow::longNumbersReadWhole()
{
    QFETCH(QList<double>, samples);
    QFETCH(QStringList, texts);

    loadFlight(*m_session, {"alt", "b"}, {samples, {1, 2, 3}});
    open();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    click(cb(0));
    QCOMPARE(yTexts(), texts);

    // geometry() is relative to the parent, so the overlap checks below rely on the labels, the
    // channel list and the canvas having the same parent.
    const QRect channelList = child<QWidget>(QStringLiteral("GroupBox1"))->geometry();
    const QRect canvas = child<QWidget>(QStringLiteral("bgRect"))->geometry();
    QFont smallest = child<QLabel>(QStringLiteral("y50"))->font();
    // Eight pixels is the smallest size the test accepts. A text that does not fit even then would
    // be clipped on screen.
    smallest.setPixelSize(8);
    const QFontMetrics fm(smallest);
    for (const char *name : {"y100", "y75", "y50", "y25", "y0"}) {
        auto *label = child<QLabel>(QString::fromLatin1(name));
        const QString whole = label->text();
        // The label's text stays complete, and this property holds what is actually painted. The
        // tool tip carries the whole number for a reader who sees a shortened one.
        const QString shown = label->property("shownText").toString();
        QCOMPARE(label->toolTip(), whole);
        QVERIFY2(!shown.isEmpty(), name);
        // Whole, or shortened at the end of its digits with a mark: the leading digits stay.
        if (shown != whole) {
            // Looks for the ellipsis character. A shortened 9.8765432e+07 has to read like
            // 9.87…e+07: the part before the mark must begin the number and the part after it must
            // end it, so the exponent survives.
            const qsizetype cut = shown.indexOf(QChar(0x2026));
            QVERIFY2(cut > 0, qPrintable(shown));
            QVERIFY2(whole.startsWith(shown.left(cut)), qPrintable(shown));
            QVERIFY2(whole.endsWith(shown.mid(cut + 1)), qPrintable(shown));
            // The cut must lie after the decimal point, so the integer digits are all visible and
            // the size of the number cannot be misread.
            QVERIFY2(cut > whole.indexOf(QLatin1Char('.')), qPrintable(shown));
        }
        QVERIFY2(fm.horizontalAdvance(shown) <= label->contentsRect().width(), qPrintable(shown));
        // Clear of the channel list's frame and of the canvas.
        QVERIFY2(!label->geometry().intersects(channelList), name);
        QVERIFY2(!label->geometry().intersects(canvas), name);
    }
}

void PlotWindow::similarNamesTellApart()
{
    // Some names share their beginning and differ only near the end, such as "Vtrue,_ktas" and
    // "Vtrue,_ktgs". Cutting them at the end could make two boxes look alike.
    const QList<QByteArray> names{"Gload,norml", "Gload,axial", "Gload,_side", "Vtrue,_ktas", "Vtrue,_ktgs", "_Vind,_kias"};
    const QStringList captions{"Gload,norml", "Gload,axial", "Gload,side", "Vtrue,ktas", "Vtrue,ktgs", "Vind,kias"};
    QList<QList<double>> samples;
    for (int i = 0; i < names.size(); ++i)
        samples.append({1, 2});
    loadFlight(*m_session, names, samples);
    open();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));

    QStringList shown;
    for (int i = 0; i < names.size(); ++i) {
        QCheckBox *box = cb(i);
        QCOMPARE(box->text(), captions[i]);  // the caption itself stays whole
        QCOMPARE(box->toolTip(), captions[i]);
        const QString s = box->property("shownText").toString();
        QVERIFY2(!s.isEmpty(), qPrintable(captions[i]));
        QStyleOptionButton option;
        option.initFrom(box);
        // The style works out the layout from the option, so the painted text goes in here. The
        // contents rectangle leaves out the tick box itself, so it is the room that the text
        // really has.
        option.text = s;
        const int room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
        QFont smallest = box->font();
        smallest.setPixelSize(8);
        QVERIFY2(QFontMetrics(smallest).horizontalAdvance(s) <= room, qPrintable(s));
        // Cut in the middle: both ends of the name are still there.
        const qsizetype cut = s.indexOf(QChar(0x2026));
        if (cut >= 0) {
            // At least one character must remain on each side of the mark.
            QVERIFY2(captions[i].startsWith(s.left(cut)) && cut > 0, qPrintable(s));
            QVERIFY2(captions[i].endsWith(s.mid(cut + 1)) && cut + 1 < s.size(), qPrintable(s));
        } else {
            QCOMPARE(s, captions[i]);
        }
        shown << s;
    }
    // A set drops duplicates, so an equal size means that no two boxes show the same text.
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), names.size());
    // The labelling channel is still found by its whole name.
    click(cb(2));
    // Every channel holds 1 and 2, so the top label reads 2 once a channel has been found; the
    // untouched label would read "maxY".
    QCOMPARE(text("y100"), QStringLiteral("2"));
}

void PlotWindow::loadLongFlight()
{
    QList<double> time, saw;
    for (int i = 0; i < 2000; ++i) {
        time.append(i);
        saw.append((i * 37) % 101 - 20);
    }
    loadFlight(*m_session, {"_totl,_time", "saw"}, {time, saw});
}

QImage PlotWindow::expectedFrame(plot::View view) const
{
    const Globals &g = m_session->globals;
    QImage image = plot::newCanvas();
    plot::PlotStyle style;  // black, as a new window starts
    plot::drawPlot(image, g.flight, plot::SampleIndex(g.flight), view, g.channelMin, g.channelMax, {2}, style);
    return image;
}

namespace {

void sendWheel(QWidget *w, QPoint at, int angle, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, angle), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

void sendMouse(QWidget *w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, mods);
    QApplication::sendEvent(w, &e);
}

void drag(QWidget *w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    sendMouse(w, QEvent::MouseButtonPress, from, mods);
    sendMouse(w, QEvent::MouseMove, (from + to) / 2, mods);
    sendMouse(w, QEvent::MouseMove, to, mods);
    sendMouse(w, QEvent::MouseButtonRelease, to, mods);
}

}  // namespace

void PlotWindow::zoomGestures_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<plot::View>("view");  // after zooming in at x = 205 by one wheel notch, then the gesture
    QTest::addColumn<QString>("x0");       // the first X label then
    // One notch: 2000 / 1.25 = 1600 samples, sample 500 staying at x = 205.
    QTest::newRow("wheel") << "none" << plot::View{100, 1600} << "1:40";
    QTest::newRow("wheel back out") << "wheel out" << plot::View{0, 2000} << "0:00";
    // A drag of 205 pixels to the right shows 400 samples earlier, as far as the start.
    QTest::newRow("drag right") << "drag right" << plot::View{0, 1600} << "0:00";
    // 100 pixels to the left: 195 samples later; the end of the flight stops a longer drag.
    QTest::newRow("drag left") << "drag left" << plot::View{295, 1600} << "4:55";
    QTest::newRow("drag left to the end") << "drag far left" << plot::View{400, 1600} << "6:40";
    // Shift-drag from x = 205 to 410: samples 400 to 800 of the view.
    QTest::newRow("band") << "band" << plot::View{500, 400} << "8:20";
    QTest::newRow("band backwards") << "band backwards" << plot::View{500, 400} << "8:20";
    QTest::newRow("double-click") << "double-click" << plot::View{0, 2000} << "0:00";
    QTest::newRow("button") << "button" << plot::View{0, 2000} << "0:00";
    QTest::newRow("Home") << "Home" << plot::View{0, 2000} << "0:00";
    // + zooms by 1.5 around the middle, - back out; arrows move an eighth of the width.
    QTest::newRow("plus") << "+" << plot::View{367, 1067} << "6:07";
    QTest::newRow("minus") << "-" << plot::View{0, 2000} << "0:00";
    QTest::newRow("right arrow") << "Right" << plot::View{300, 1600} << "5:00";
    QTest::newRow("left arrow") << "Left" << plot::View{0, 1600} << "0:00";
}

void PlotWindow::zoomGestures()
{
    QFETCH(QString, gesture);
    QFETCH(plot::View, view);
    QFETCH(QString, x0);
    loadLongFlight();
    open();
    click(cb(1));
    QCOMPARE(m_window->view(), (plot::View{0, 2000}));
    QCOMPARE(picture(), expectedFrame({0, 2000}));
    PlotCanvas *c = canvas();
    sendWheel(c, QPoint(205, 300), 120);
    if (gesture == QLatin1String("wheel out"))
        sendWheel(c, QPoint(205, 300), -120);
    else if (gesture == QLatin1String("drag right"))
        drag(c, QPoint(300, 300), QPoint(505, 300));
    else if (gesture == QLatin1String("drag left"))
        drag(c, QPoint(505, 300), QPoint(405, 300));
    else if (gesture == QLatin1String("drag far left"))
        drag(c, QPoint(805, 300), QPoint(5, 300));
    else if (gesture == QLatin1String("band"))
        drag(c, QPoint(205, 100), QPoint(410, 400), Qt::ShiftModifier);
    else if (gesture == QLatin1String("band backwards"))
        drag(c, QPoint(410, 100), QPoint(205, 400), Qt::ShiftModifier);
    else if (gesture == QLatin1String("double-click"))
        QTest::mouseDClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    else if (gesture == QLatin1String("button"))
        QTest::mouseClick(child<QPushButton>(QStringLiteral("wholeFlight")), Qt::LeftButton);
    else if (gesture == QLatin1String("Home"))
        QTest::keyClick(c, Qt::Key_Home);
    else if (gesture == QLatin1String("+"))
        QTest::keyClick(c, Qt::Key_Plus);
    else if (gesture == QLatin1String("-"))
        QTest::keyClick(c, Qt::Key_Minus);
    else if (gesture == QLatin1String("Right"))
        QTest::keyClick(c, Qt::Key_Right);
    else if (gesture == QLatin1String("Left"))
        QTest::keyClick(c, Qt::Key_Left);
    QCOMPARE(m_window->view(), view);
    // The frame follows within a display refresh; the labels with it.
    const QImage expected = expectedFrame(view);
    QTRY_VERIFY_WITH_TIMEOUT(picture() == expected, 5000);
    QCOMPARE(text("x0"), x0);
    // A plain press and release without moving is still a click: a cursor line.
    if (gesture == QLatin1String("none")) {
        QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(600, 300));
        QCOMPARE(rgbAt(picture(), 600, 10), plot::packRgb(200, 200, 0));
    }
}

void PlotWindow::zoomClampsAtTwoRows()
{
    loadLongFlight();
    open();
    click(cb(1));
    PlotCanvas *c = canvas();
    // A band one pixel wide, again and again: never fewer than two rows.
    for (int i = 0; i < 12; ++i)
        drag(c, QPoint(400, 100), QPoint(400 + PlotCanvas::kDragDistance, 100), Qt::ShiftModifier);
    QCOMPARE(m_window->view().count, 2);
    const plot::View two = m_window->view();
    sendWheel(c, QPoint(400, 100), 120 * 5);
    QCOMPARE(m_window->view(), two);
    const QImage expected = expectedFrame(two);
    QTRY_VERIFY_WITH_TIMEOUT(picture() == expected, 5000);
    // Two rows: the labels still read their times, with no row beyond them.
    const int first = two.first;
    QCOMPARE(text("x4"), QStringLiteral("%1:%2").arg((first + 1) / 60).arg((first + 1) % 60, 2, 10, QLatin1Char('0')));
}

void PlotWindow::wheelStorm()
{
    loadLongFlight();
    open();
    click(cb(1));
    PlotCanvas *c = canvas();
    // 1,000 notches in at once, then 1,000 out: each a new view, drawn in a few frames.
    for (int i = 0; i < 1000; ++i)
        sendWheel(c, QPoint(123, 200), 120);
    QCOMPARE(m_window->view().count, 2);
    for (int i = 0; i < 1000; ++i)
        sendWheel(c, QPoint(123, 200), -120);
    QCOMPARE(m_window->view(), (plot::View{0, 2000}));
    const QImage expected = expectedFrame({0, 2000});
    QTRY_VERIFY_WITH_TIMEOUT(picture() == expected, 5000);
}

void PlotWindow::resizeDuringPan()
{
    loadLongFlight();
    open();
    click(cb(1));
    PlotCanvas *c = canvas();
    sendWheel(c, QPoint(410, 300), 120 * 4);  // 2000 / 1.25^4 = 819 samples around the middle
    const plot::View zoomed = m_window->view();
    sendMouse(c, QEvent::MouseButtonPress, QPoint(400, 300));
    sendMouse(c, QEvent::MouseMove, QPoint(450, 300));
    m_window->resize(64, 64);
    QCoreApplication::processEvents();
    sendMouse(c, QEvent::MouseMove, QPoint(500, 300));
    sendMouse(c, QEvent::MouseButtonRelease, QPoint(500, 300));
    QCOMPARE(m_window->size(), QSize(64, 64));
    QCOMPARE(m_window->view().first, zoomed.first - 100);
    QCOMPARE(picture().size(), QSize(820, 580));
    const QImage expected = expectedFrame(m_window->view());
    QTRY_VERIFY_WITH_TIMEOUT(picture() == expected, 5000);
}

void PlotWindow::marksFollowTheView()
{
    loadLongFlight();
    open();
    click(cb(1));
    PlotCanvas *c = canvas();
    // A cursor at x = 300 (sample 731.7) and a read-out at (100, 145).
    QTest::mouseClick(c, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    QTest::mouseClick(c, Qt::LeftButton, Qt::MetaModifier, QPoint(100, 145));
    // Zoomed in around the cursor: it stays where it was; the read-out's sample moves left.
    sendWheel(c, QPoint(300, 300), 120);
    m_window->drawFrame();
    QImage expected = expectedFrame(m_window->view());
    plot::drawVerticalCursor(expected, 300);
    plot::drawHorizontalCursor(expected, 145);
    // "saw" runs from -20 to 80: three quarters up is 55.
    const int readoutX = int(std::floor((100 * 2000.0 / 820 - m_window->view().first) * 820 / 1600 + 1e-9));
    plot::drawReadout(expected, readoutX, 145, "55.00");
    QCOMPARE(picture(), expected);
    // A read-out taken in the zoomed view reads the same scale.
    QTest::mouseClick(c, Qt::LeftButton, Qt::MetaModifier, QPoint(500, 435));
    plot::drawHorizontalCursor(expected, 435);
    plot::drawReadout(expected, 500, 435, "5.00");
    QCOMPARE(picture(), expected);
    // A full redraw wipes them all.
    QTest::mouseClick(c, Qt::LeftButton, Qt::ControlModifier, QPoint(10, 10));
    QCOMPARE(picture(), expectedFrame(m_window->view()));
}

void PlotWindow::savePicture_data()
{
    QTest::addColumn<QString>("name");      // in a fresh folder; "FIFO", "flight" and "full" are made so
    QTest::addColumn<QSize>("size");        // 0 x 0: the canvas size; -1 x -1: cancelled
    QTest::addColumn<QString>("written");   // the file expected, empty for none
    QTest::addColumn<QByteArray>("reason");  // of the message, empty for none
    QTest::newRow("PNG as shown") << "plot.png" << QSize(0, 0) << "plot.png" << QByteArray();
    QTest::newRow("PNG, larger") << "big.PNG" << QSize(1640, 1160) << "big.PNG" << QByteArray();
    QTest::newRow("SVG") << "plot.svg" << QSize(0, 0) << "plot.svg" << QByteArray();
    QTest::newRow("PDF, another size") << "plot.pdf" << QSize(400, 300) << "plot.pdf" << QByteArray();
    QTest::newRow("no extension: PNG") << "flight" << QSize(0, 0) << "flight.png" << QByteArray();
    QTest::newRow("cancelled") << "" << QSize(0, 0) << "" << QByteArray();
    QTest::newRow("size cancelled") << "plot.png" << QSize(-1, -1) << "" << QByteArray();
    QTest::newRow("a FIFO") << "FIFO.png" << QSize(0, 0) << "" << QByteArray("it is not a regular file");
    QTest::newRow("the flight file") << "flight.svg" << QSize(0, 0) << "" << QByteArray("it is the flight file being read");
    QTest::newRow("a full disk") << "full/plot.png" << QSize(0, 0) << "" << QByteArray("No space left on device");
}

void PlotWindow::savePicture()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QString, written);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    loadLongFlight();
    const QString path = dir.filePath(name);
    if (name.startsWith(QLatin1String("FIFO")))
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    if (name.startsWith(QLatin1String("flight."))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("the flight") == 10);
        m_session->globals.flight.setRawSource(path);
    }
    struct Unmount {
        QByteArray at;
        ~Unmount()
        {
            if (!at.isEmpty())
                umount2(at.constData(), MNT_DETACH);
        }
    } unmount;
    if (name.startsWith(QLatin1String("full/"))) {
        // A 16 KB disk of this process's own, filled up.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            QSKIP("no private mount namespace here");
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("full"))));
        QVERIFY(mount("tmpfs", QFile::encodeName(dir.filePath(QStringLiteral("full"))).constData(), "tmpfs", 0,
                      "size=16k") == 0);
        unmount.at = QFile::encodeName(dir.filePath(QStringLiteral("full")));
        QFile filler(dir.filePath(QStringLiteral("full/filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(512, 'x')) == 512 && filler.flush()) {
        }
    }
    open();
    click(cb(1));
    sendWheel(canvas(), QPoint(205, 300), 120);  // a zoomed view, with a cursor mark
    QTest::mouseClick(canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    const QImage shown = picture();
    ScriptedDialogs answers;
    if (!name.isEmpty())
        answers.saveAnswers << path;
    if (size != QSize(-1, -1)) {
        answers.windowAnswers << [size](QDialog &window) {
            if (size.width() > 0) {
                window.findChild<QRadioButton *>(QStringLiteral("otherSize"))->setChecked(true);
                window.findChild<QSpinBox *>(QStringLiteral("width"))->setValue(size.width());
                window.findChild<QSpinBox *>(QStringLiteral("height"))->setValue(size.height());
            }
            return int(QDialog::Accepted);
        };
    }
    QTest::mouseClick(child<QPushButton>(QStringLiteral("savePicture")), Qt::LeftButton);
    QCOMPARE(answers.proposedNames, QStringList{"plot.png"});
    if (reason.isEmpty()) {
        QCOMPARE(answers.messages, QByteArrayList());
    } else {
        QCOMPARE(answers.messages.size(), 1);
        QVERIFY2(answers.messages[0].startsWith("sorry, failed to write the picture: "), answers.messages[0].constData());
        QVERIFY2(answers.messages[0].endsWith(" (" + reason + ")"), answers.messages[0].constData());
    }
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    if (written.isEmpty()) {
        for (const QString &f : files)
            QVERIFY2(f == QLatin1String("flight.svg") && QFileInfo(dir.filePath(f)).size() == 10, qPrintable(f));
        return;
    }
    QCOMPARE(files, QStringList{written});
    QFile f(dir.filePath(written));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const auto format = plot::pictureFormatOf(written);
    const bool other = size.width() > 0;
    const QSize expectedSize = other ? size : QSize(820, 580);
    if (format == plot::PictureFormat::Png) {
        const QImage saved = QImage::fromData(bytes, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), expectedSize);
        if (!other)
            QCOMPARE(saved, shown);  // what the canvas shows, the cursor included
        else
            QCOMPARE(saved.pixel(600, 10) & 0xFFFFFFu, QRgb(plot::packRgb(200, 200, 0)));  // the cursor, scaled
    } else if (format == plot::PictureFormat::Svg) {
        QSvgRenderer svg(bytes);
        QVERIFY(svg.isValid());
        QCOMPARE(svg.viewBox(), QRect(QPoint(0, 0), expectedSize));
    } else {
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.contains("/MediaBox [0 0 300.000000 225.000000]"));
    }
}

void PlotWindow::flightChangesRedraw()
{
    loadLongFlight();
    open();
    click(cb(1));
    sendWheel(canvas(), QPoint(410, 300), 120);
    m_window->drawFrame();
    FlightData &f = m_session->globals.flight;
    auto draw = [this] { QTest::mouseClick(child<QPushButton>(QStringLiteral("PushButton1")), Qt::LeftButton); };
    // A new ratio: fewer kept rows, the whole flight shown again.
    for (int r = 1; r <= f.rowCount(); ++r)
        f.setDropped(r, r % 2 == 0);
    emit m_session->events.reduced();
    draw();
    QCOMPARE(m_window->view(), (plot::View{0, 1000}));
    QCOMPARE(picture(), expectedFrame({0, 1000}));
    // The same count of kept rows, other values: the event makes the redraw read them.
    for (int r = 1; r <= f.rowCount(); ++r)
        f.values(r)[2] = -f.values(r)[2];
    emit m_session->events.replaced();
    draw();
    QCOMPARE(picture(), expectedFrame({0, 1000}));
    // Rows dropped without the event still show at the next redraw.
    f.setDropped(1, true);
    draw();
    QCOMPARE(m_window->pointCount(), 999);
    QCOMPARE(picture(), expectedFrame({0, 999}));
}

// Creates the application object that widgets and simulated clicks need, unlike the arithmetic
// tests, which do without one.
QTEST_MAIN(PlotWindow)
#include "tst_plotwindow.moc"
