// File > "Score...": the open flight's kept rows scored against a task from the settings or
// chosen by file, or as free distance; the result shown as a message.
#include "appfixture.h"

#include "extrasettings.h"
#include "mainwindow.h"

#include <QAction>
#include <QPushButton>

namespace {

// North from (46.99, 11.0) to (47.05, 11.0) and back, zulu time from 12:00, a row every 10 s.
QByteArray outAndBack()
{
    QByteArray text = "_totl,_time|_zulu,_time|__lat,__deg|__lon,__deg|__alt,ftmsl|\r\n";
    int row = 0;
    auto add = [&](double lat) {
        ++row;
        text += QByteArray::number(10.0 * row) + '|' + QByteArray::number(12 + row * 10 / 3600.0, 'f', 6) + '|'
            + QByteArray::number(lat, 'f', 5) + "|11.00000|3000|\r\n";
    };
    for (int i = 0; i <= 120; ++i)
        add(46.99 + i * 0.0005);
    for (int i = 119; i >= 0; --i)
        add(46.99 + i * 0.0005);
    return text + "end\r\n";
}

const QByteArray kCup = "\"Base\",\"B\",AT,4700.000N,01100.000E,600m,2\r\n"
                        "\"Peak\",\"P\",AT,4703.000N,01100.000E,2000m,1\r\n"
                        "-----Related Tasks-----\r\n"
                        "\"Day\",\"Base\",\"Base\",\"Peak\",\"Base\",\"Base\"\r\n"
                        "Options,NoStart=12:00:00\r\n"
                        "ObsZone=0,Style=2,R1=1000m,A1=180,Line=1\r\n";

struct Fixture : AppFixture {
    velmora::main *window = nullptr;
    Fixture()
    {
        window = new velmora::main(session);
        session.mainWindow = window;
        window->show();
        dialogs.openAnswers = {write(QStringLiteral("flight.txt"), outAndBack())};
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton6")), Qt::LeftButton);
    }
    QAction *score() const { return window->findChild<QAction *>(QStringLiteral("FileScore")); }
    void downsample() const
    {
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("PushButton3")), Qt::LeftButton);
    }
};

}  // namespace

class TestScore : public QObject {
    Q_OBJECT
private slots:
    void scores_data();
    void scores();
    void badTaskFile();
};

void TestScore::scores_data()
{
    QTest::addColumn<QString>("task");  // "setting", "dialog", "cancel"
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("task from the settings") << "setting" << QByteArray("Rules: task\nStatus: finished\n");
    QTest::newRow("task chosen by file") << "dialog" << QByteArray("Rules: task\nStatus: finished\n");
    QTest::newRow("dialog cancelled: free distance")
        << "cancel" << QByteArray("Rules: XContest free distance\nStatus: scored\n");
}

void TestScore::scores()
{
    QFETCH(QString, task);
    QFETCH(QByteArray, shown);
    Fixture f;
    QVERIFY(!f.score()->isEnabled());
    f.downsample();
    QVERIFY(f.score()->isEnabled());
    const QString cup = f.write(QStringLiteral("day.cup"), kCup);
    if (task == "setting") {
        velmora::ExtraSettings s;
        s.setValue("score.task", cup.toLocal8Bit());
        QVERIFY(velmora::saveExtraSettings(velmora::extraSettingsPath(f.session.prefsPath), s));
    } else if (task == "dialog") {
        f.dialogs.openAnswers = {cup};
    }
    f.dialogs.messages.clear();
    f.score()->trigger();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().startsWith(shown), f.dialogs.messages.first().constData());
    if (task != "cancel")
        QVERIFY2(f.dialogs.messages.first().contains("Start: 12:03:30Z\n"), f.dialogs.messages.first().constData());
}

void TestScore::badTaskFile()
{
    Fixture f;
    f.downsample();
    f.dialogs.openAnswers = {f.write(QStringLiteral("bad.cup"), QByteArray(kCup).replace("4703.000N", "47O3.000N"))};
    f.dialogs.messages.clear();
    f.score()->trigger();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY2(f.dialogs.messages.first().startsWith("CUP file, line 2: latitude"), f.dialogs.messages.first().constData());
}

QTEST_MAIN(TestScore)
#include "tst_score.moc"
