// "Follow File" in the main window: a simulator appending rows at 20 Hz shows in the status,
// the table and the plot within a second; a file cut short or given another header stops it
// with a message.
#include "appfixture.h"

#include "datawindow.h"
#include "flighttablemodel.h"
#include "mainwindow.h"
#include "plotwindow.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using velmora::main;

namespace {

QByteArray row(int r)
{
    return QByteArray::number(r) + ".5|" + QByteArray::number(100 + r) + "|" + QByteArray::number(r % 7) + "|\r\n";
}

struct FollowFixture : AppFixture {
    main *window = nullptr;
    QString path;
    int written = 0;

    FollowFixture()
    {
        window = new main(session);
        session.mainWindow = window;
        window->show();
        QByteArray text = "Time|Alt|Speed|\r\n";
        for (written = 1; written <= 30; ++written)
            text += row(written);
        --written;
        path = write(QStringLiteral("live.txt"), text);
        dialogs.openAnswers = {path};
        button("PushButton6")->click();
        button("PushButton3")->click();  // 1:10
    }
    QPushButton *button(const char *name) const { return window->findChild<QPushButton *>(QLatin1String(name)); }
    void radios(int index) const
    {
        window->findChildren<QRadioButton *>(QStringLiteral("RadioButton1")).at(index)->click();
    }
    QAction *follow() const { return window->findChild<QAction *>(QStringLiteral("FileFollow")); }
    QString task() const { return window->findChild<QLabel *>(QStringLiteral("taskText"))->text(); }
    void appendRow()
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(row(++written));
    }
};

}  // namespace

class TestFollow : public QObject {
    Q_OBJECT
private slots:
    void newRowsWithinASecond();
    void stoppedByTheFile_data();
    void stoppedByTheFile();
    void endLineEndsQuietly();
    void plotViewKeepsUpUnlessZoomed();
};

void TestFollow::newRowsWithinASecond()
{
    FollowFixture f;
    QVERIFY(f.follow()->isEnabled());
    QTest::mouseClick(f.window->findChild<QWidget *>(QStringLiteral("dt1")), Qt::LeftButton);
    auto *table = qobject_cast<velmora::data *>(f.session.tableWindow.data());
    QVERIFY(table);
    f.button("PushButton4")->click();
    auto *plot = AppFixture::windows<velmora::plotter2>().value(0);
    QVERIFY(plot);
    plot->update();
    QCOMPARE(plot->pointCount(), 3);  // rows 10, 20, 30

    f.follow()->setChecked(true);
    QCOMPARE(f.task(), QStringLiteral("Following the file: 30 rows"));
    QTimer writer;
    writer.setInterval(50);  // 20 rows a second
    QObject::connect(&writer, &QTimer::timeout, [&] { f.appendRow(); });
    writer.start();

    // Each new row is in the status, the table and the plot within a second of being written.
    for (int i = 0; i < 3; ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(f.written >= 40 + 10 * i, 5000);
        const int target = f.written;
        QElapsedTimer since;
        since.start();
        QTRY_VERIFY_WITH_TIMEOUT(table->model()->rowCount() >= target, 1000);
        QVERIFY(since.elapsed() <= 1000);
        QVERIFY(f.session.globals.flight.rowCount() >= target);
        QVERIFY(f.task().startsWith(QStringLiteral("Following the file: ")));
        QVERIFY(f.task().section(QLatin1Char(' '), 3, 3).toInt() >= target);
    }
    writer.stop();
    QTRY_COMPARE_WITH_TIMEOUT(f.session.globals.flight.rowCount(), f.written, 1000);
    // The new rows have the ratio's marks, and the plot draws the kept ones.
    const velmora::FlightData &flight = f.session.globals.flight;
    for (int r = 1; r <= flight.rowCount(); ++r)
        QCOMPARE(flight.dropped(r), r % 10 != 0 && r != flight.rowCount());
    QTRY_COMPARE_WITH_TIMEOUT(plot->pointCount(), flight.rowCount() / 10 + (flight.rowCount() % 10 != 0), 1000);
    QCOMPARE(table->model()->cellText(flight.rowCount() - 1, 1), QByteArray::number(100 + flight.rowCount()));
    QCOMPARE(f.dialogs.messages, QByteArrayList{});

    f.follow()->setChecked(false);
    QVERIFY(!f.window->following());
    QVERIFY(f.task().startsWith(QStringLiteral("Stopped following: ")));
}

void TestFollow::stoppedByTheFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("shrinks") << "shrink"
                             << QByteArray("Following the flight file has stopped: the file was cut short. "
                                           "The 31 rows read so far are kept.");
    QTest::newRow("header replaced") << "header"
                                     << QByteArray("Following the flight file has stopped: its header line was "
                                                   "replaced. The 31 rows read so far are kept.");
}

void TestFollow::stoppedByTheFile()
{
    QFETCH(QString, change);
    QFETCH(QByteArray, message);
    FollowFixture f;
    f.follow()->setChecked(true);
    f.appendRow();
    QTRY_COMPARE_WITH_TIMEOUT(f.session.globals.flight.rowCount(), 31, 2000);
    QFile file(f.path);
    if (change == "shrink") {
        QVERIFY(file.resize(100));
    } else {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("Tick");
        file.close();
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.dialogs.messages, QByteArrayList{message}, 2000);
    QVERIFY(!f.follow()->isChecked());
    QVERIFY(!f.window->following());
    QCOMPARE(f.task(), QStringLiteral("Stopped following: 31 rows"));
    QCOMPARE(f.session.globals.flight.rowCount(), 31);
    QVERIFY(f.button("PushButton4")->isEnabled());  // the flight so far stays usable
}

void TestFollow::endLineEndsQuietly()
{
    FollowFixture f;
    f.follow()->setChecked(true);
    f.appendRow();
    QFile file(f.path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write("end\r\n");
    file.close();
    QTRY_COMPARE_WITH_TIMEOUT(f.task(), QStringLiteral("The flight has ended: 31 rows"), 2000);
    QVERIFY(!f.follow()->isChecked());
    QCOMPARE(f.dialogs.messages, QByteArrayList{});

    // A next file stops nothing more and cannot be followed until it is read.
    f.dialogs.openAnswers = {f.write(QStringLiteral("next.txt"), "A|B|\n1|2|\n")};
    f.window->findChild<QAction *>(QStringLiteral("FileOpen"))->trigger();
    QVERIFY(f.follow()->isEnabled());
}
void TestFollow::plotViewKeepsUpUnlessZoomed()
{
    FollowFixture f;
    f.radios(0);  // 1:2: 15 kept samples of 30 rows
    f.button("PushButton3")->click();
    f.button("PushButton4")->click();
    f.button("PushButton4")->click();
    const QList<velmora::plotter2 *> plots = AppFixture::windows<velmora::plotter2>();
    QCOMPARE(plots.size(), 2);
    velmora::plotter2 *whole = plots[0];
    velmora::plotter2 *zoomed = plots[1];
    whole->update();
    zoomed->update();
    zoomed->zoomAround(0, 2.0);  // the first part of the flight, twice as wide
    zoomed->drawFrame();
    const velmora::plot::View before = zoomed->view();
    QVERIFY(before.count < 15);

    f.follow()->setChecked(true);
    for (int i = 0; i < 10; ++i)
        f.appendRow();
    QTRY_COMPARE_WITH_TIMEOUT(f.session.globals.flight.rowCount(), 40, 2000);
    // The whole flight's view reaches the newest row; the zoomed one stays where the user put it.
    QCOMPARE(whole->view(), velmora::plot::wholeView(20));
    QCOMPARE(zoomed->view(), before);
}

QTEST_MAIN(TestFollow)
#include "tst_follow.moc"
