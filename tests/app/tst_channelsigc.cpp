// The desktop side of real simulator files: the channel choice window (alone and in the read),
// choosing again before downsampling, and File > "Save as IGC...".
#include "appfixture.h"

#include "channelchoice.h"
#include "channelchoicewindow.h"
#include "extrasettings.h"
#include "igcdetailswindow.h"
#include "mainwindow.h"

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>

using velmora::ChannelChoiceWindow;

namespace {

// 24 channels: the time group first, position and altitudes behind the 20th, a doubled name.
QByteArray wideFile()
{
    // Zero-based, the names fall at 0 and 1 for time, 2 to 18 for ch3 to ch19, 19 for the second
    // ch3, and 20 to 23 for position and altitudes. The column lists expected further down rest on
    // this order.
    QByteArrayList names = {"_real,_time", "_zulu,_time"};
    for (int c = 3; c <= 19; ++c)
        names.append("ch" + QByteArray::number(c));
    names += {"ch3", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,__ind"};
    QByteArray text = names.join('|') + "|\r\n";
    // Rows are one second apart in both time columns: the second one counts hours, so row 30 holds
    // 10 + 30/3600 = 10.008333, which is 10:00:30.
    for (int r = 1; r <= 30; ++r) {
        QByteArrayList values = {QByteArray::number(r), QByteArray::number(10 + r / 3600.0, 'f', 6)};
        // This runs to 20, one further than the loop over the names, because the doubled ch3 also
        // needs a value. A row thus has 2 + 18 + 4 = 24 values, one per name.
        for (int c = 3; c <= 20; ++c)
            values.append(QByteArray::number(c));
        // The default six significant digits are enough here: row 30 gives 47.03 and row 1 gives
        // 11.001, the values read back later.
        values += {QByteArray::number(47 + r / 1000.0), QByteArray::number(11 + r / 1000.0), "3000", "2950"};
        text += values.join('|') + "|\r\n";
    }
    return text + "end\r\n";
}

// Gives zero-based rows in ascending order, the same form as columns() of the window, so both can
// be compared with one expected list.
QList<int> checkedRows(QListWidget *list)
{
    QList<int> rows;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            rows.append(i);
    return rows;
}

template <typename W = QWidget>
W *child(QWidget &parent, const char *name)
{
    // The class must match as well as the object name. A miss ends the whole run through qFatal,
    // so callers use the result without a null check.
    W *w = parent.findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

struct Fixture : AppFixture {
    velmora::main *window = nullptr;
    Fixture()
    {
        window = new velmora::main(session);
        session.mainWindow = window;
        window->show();
    }
    QPushButton *button(const char *name) const { return child<QPushButton>(*window, name); }
    // Unlike child(), this gives null when the action is missing, and the callers use it
    // unchecked.
    QAction *saveIgc() const { return window->findChild<QAction *>(QStringLiteral("FileSaveIgc")); }
    QByteArrayList channels() const
    {
        QByteArrayList out;
        const auto &flight = session.globals.flight;
        // Bounded by channelCount() and not by the length of the name list, which can be longer
        // than the number of channels.
        for (int c = 0; c < flight.channelCount(); ++c)
            out.append(flight.channelNames[c]);
        return out;
    }
    // Loads the file afresh on each call, so a check sees what was written to disk and not what
    // the window still holds in memory.
    velmora::ExtraSettings settings() const
    {
        velmora::ExtraSettings s;
        velmora::loadExtraSettings(velmora::extraSettingsPath(session.prefsPath), s);
        return s;
    }
    // Answers the next choice window with a click on one of its buttons, then OK.
    void answerChoiceWith(const char *preset)
    {
        // The pointer is captured, not the text, so it has to stay valid until the window opens; a
        // string literal does. Returning Accepted stands in for the click on OK.
        dialogs.windowAnswers.append([preset](QDialog &w) {
            QTest::mouseClick(child<QPushButton>(w, preset), Qt::LeftButton);
            return int(QDialog::Accepted);
        });
    }
};

}  // namespace

// Qt Test runs each private slot as a test, with the slot ending in _data supplying its rows. The
// tests build their own windows, so none relies on what another left behind.
class TestChannelsIgc : public QObject {
    Q_OBJECT
private slots:
    void choiceWindowLists_data();
    void choiceWindowLists();
    void choiceWindowKeepsTwentyAtMost();
    void readAsksAfterTheMessage();
    void narrowFileSkipsTheWindow();
    void lastChoiceRemembered();
    void chooseAgainBeforeDownsampling();
    void saveAsIgc();
    void saveAsIgcWithoutPosition();
};

void TestChannelsIgc::choiceWindowLists_data()
{
    QTest::addColumn<QByteArray>("preset");
    QTest::addColumn<QList<int>>("checked");
    QTest::newRow("First 20") << QByteArray("firstButton")
                              << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // The two time columns at the front and the four position and altitude columns from 20 on,
    // which "First 20" cannot reach.
    QTest::newRow("Contest set") << QByteArray("contestButton") << QList<int>{0, 1, 20, 21, 22, 23};
    // The same columns that choiceWindowLists() passes to the window as the remembered choice.
    QTest::newRow("Last choice") << QByteArray("lastButton") << QList<int>{1, 19, 21};
}

void TestChannelsIgc::choiceWindowLists()
{
    QFETCH(QByteArray, preset);
    QFETCH(QList<int>, checked);
    // The bar at the end of the header line makes split() return a 25th, empty part; mid() cuts it
    // off.
    const QList<QByteArray> names = wideFile().left(wideFile().indexOf('\r')).split('|').mid(0, 24);
    // The second argument is what is checked at the start, the third what "Last choice" brings
    // back.
    ChannelChoiceWindow window(names, {0, 1}, {1, 19, 21});
    window.show();
    auto *list = child<QListWidget>(window, "channelList");
    QCOMPARE(list->count(), 24);
    // File order, with the column number; the doubled name is there twice.
    QCOMPARE(list->item(0)->text(), QStringLiteral(" 1   _real,_time"));
    QCOMPARE(list->item(2)->text(), QStringLiteral(" 3   ch3"));
    QCOMPARE(list->item(19)->text(), QStringLiteral("20   ch3"));
    QCOMPARE(checkedRows(list), (QList<int>{0, 1}));
    QTest::mouseClick(child<QPushButton>(window, preset.constData()), Qt::LeftButton);
    // A preset replaces the checks and does not add to them: "Last choice" must clear row 0, which
    // was checked before the click.
    QCOMPARE(checkedRows(list), checked);
    QCOMPARE(window.columns(), checked);
    QCOMPARE(child<QLabel>(window, "countText")->text(), QStringLiteral("%1 of 20 chosen").arg(checked.size()));
}

void TestChannelsIgc::choiceWindowKeepsTwentyAtMost()
{
    QList<QByteArray> names;
    for (int c = 1; c <= 30; ++c)
        names.append("n" + QByteArray::number(c));
    // Twenty of the thirty columns are checked at the start, so the next check would be the 21st.
    // The empty list means that no earlier choice exists.
    ChannelChoiceWindow window(names, velmora::firstColumns(30), {});
    window.show();
    auto *list = child<QListWidget>(window, "channelList");
    QVERIFY(!child<QPushButton>(window, "lastButton")->isEnabled());  // nothing remembered yet
    // The state is set by code and not by a click, and the window still takes it back at once, so
    // the limit does not depend on the mouse.
    list->item(25)->setCheckState(Qt::Checked);
    QCOMPARE(list->item(25)->checkState(), Qt::Unchecked);
    QCOMPARE(child<QLabel>(window, "countText")->text(), QStringLiteral("At most 20 channels can be kept."));
    // Replaces the full set, which also makes room under the limit for the check on row 25 below.
    window.setColumns({3});
    QVERIFY(!child<QPushButton>(window, "okButton")->isEnabled());  // one channel is no flight
    list->item(25)->setCheckState(Qt::Checked);
    QVERIFY(child<QPushButton>(window, "okButton")->isEnabled());
    QCOMPARE(window.columns(), (QList<int>{3, 25}));
}

void TestChannelsIgc::readAsksAfterTheMessage()
{
    Fixture f;
    QStringList order;
    f.dialogs.windowAnswers.append([&](QDialog &w) {
        // Notes how many messages had come up when the window opened; a count of 0 would mean that
        // the window came first.
        order << QStringLiteral("window after %1 message(s)").arg(f.dialogs.messages.size());
        QTest::mouseClick(child<QPushButton>(w, "contestButton"), Qt::LeftButton);
        return int(QDialog::Accepted);
    });
    f.dialogs.openAnswers = {f.write(QStringLiteral("wide.txt"), wideFile())};
    QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
    QCOMPARE(f.dialogs.messages, QByteArrayList{"More than 20 rows detected. Skipping anything bejond 20. Sorry."});
    QCOMPARE(order, QStringList{"window after 1 message(s)"});
    // The chosen columns close up: latitude, file column 21, becomes channel 3. Rows and channels
    // count from 1 in value(), so value(30, 3) is the latitude of row 30.
    QCOMPARE(f.channels(), (QByteArrayList{"_real,_time", "_zulu,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl",
                                           "__alt,__ind"}));
    // The values are those of the chosen columns.
    QCOMPARE(f.session.globals.flight.value(30, 3), 47.03);
    // The number before "rows" is the count of channels, 6 here; the file has 30 data rows.
    QCOMPARE(child<QLabel>(*f.window, "taskText")->text(), QStringLiteral("Ready to compress (6rows)"));
}

void TestChannelsIgc::narrowFileSkipsTheWindow()
{
    Fixture f;
    f.dialogs.openAnswers = {f.write(QStringLiteral("narrow.txt"), "Time|Lat|Lon|\n1|47|11|\n2|47|11|\nend\n")};
    QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
    // Three channels are under the limit of twenty, so there is nothing to choose and nothing to
    // tell.
    QVERIFY(f.dialogs.windowsShown.isEmpty());
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.channels().size(), 3);
}

void TestChannelsIgc::lastChoiceRemembered()
{
    // Declared before both fixtures so that the folder outlives them; the settings written in the
    // first run must still be there in the second.
    QTemporaryDir keep;
    const QString prefs = keep.filePath(QStringLiteral("Brisvane Prefs"));
    {
        Fixture f;
        f.session.prefsPath = prefs;
        f.dialogs.windowAnswers.append([](QDialog &w) {
            static_cast<ChannelChoiceWindow &>(w).setColumns({1, 20, 21});
            return int(QDialog::Accepted);
        });
        f.dialogs.openAnswers = {f.write(QStringLiteral("wide.txt"), wideFile())};
        QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
        // The choice is stored as names joined by bars, not as column numbers, which is what lets
        // it fit a file with another order.
        QCOMPARE(f.settings().value("channels.last"), QByteArray("_zulu,_time|__lat,__deg|__lon,__deg"));
    }
    // The next run, a file with the same names in other columns: "Last choice" finds them by name.
    Fixture f;
    f.session.prefsPath = prefs;
    QByteArray moved = wideFile();
    // Swaps the first two names in the header only. The remembered "_zulu,_time" moves from column
    // 1 to column 0, so a choice kept by number would bring back "_real,_time".
    moved.replace("_real,_time|_zulu,_time|", "_zulu,_time|_real,_time|");
    f.answerChoiceWith("lastButton");
    f.dialogs.openAnswers = {f.write(QStringLiteral("moved.txt"), moved)};
    QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
    QCOMPARE(f.channels(), (QByteArrayList{"_zulu,_time", "__lat,__deg", "__lon,__deg"}));
}

void TestChannelsIgc::chooseAgainBeforeDownsampling()
{
    Fixture f;
    QVERIFY(!f.button("PushButton7")->isEnabled());
    f.answerChoiceWith("firstButton");
    f.dialogs.openAnswers = {f.write(QStringLiteral("wide.txt"), wideFile())};
    QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
    QCOMPARE(f.channels().size(), 20);
    QVERIFY(f.button("PushButton7")->isEnabled());
    QVERIFY(!f.saveIgc()->isEnabled());

    // Reopened: the current choice is checked; the file is read again with the new one.
    f.dialogs.windowAnswers.append([](QDialog &w) {
        // QCOMPARE leaves the enclosing function with a plain return, which does not compile in a
        // lambda that returns int. The inner lambda returns nothing; after a failure the outer one
        // still goes on.
        [&] { QCOMPARE(static_cast<ChannelChoiceWindow &>(w).columns().size(), 20); }();
        QTest::mouseClick(child<QPushButton>(w, "contestButton"), Qt::LeftButton);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(f.button("PushButton7"), Qt::LeftButton);
    QCOMPARE(f.dialogs.windowsShown, (QStringList{"channelChoice", "channelChoice"}));
    QCOMPARE(f.channels().size(), 6);
    // Channel 4 is now the longitude, which the first twenty columns did not include, so the value
    // can only come from reading the file again.
    QCOMPARE(f.session.globals.flight.value(1, 4), 11.001);
    QCOMPARE(f.dialogs.messages.size(), 1);  // not told again
    // Cancelled: nothing changes.
    QTest::mouseClick(f.button("PushButton7"), Qt::LeftButton);
    // No answer was queued for this third window, which counts as a cancel.
    QCOMPARE(f.channels().size(), 6);

    // Downsampling turns the two around: the channels can no longer be changed, and the IGC export
    // becomes available.
    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);
    QVERIFY(!f.button("PushButton7")->isEnabled());
    QVERIFY(f.saveIgc()->isEnabled());
}

void TestChannelsIgc::saveAsIgc()
{
    Fixture f;
    f.answerChoiceWith("contestButton");
    f.dialogs.openAnswers = {f.write(QStringLiteral("wide.txt"), wideFile())};
    QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);

    f.dialogs.windowAnswers.append([](QDialog &w) {
        // A zulu channel: the start time is not asked for.
        [&] { QVERIFY(!child<QTimeEdit>(w, "startEdit")->isEnabled()); }();
        // The time channels carry no date, so the date in the file's header comes from this field.
        child<QDateEdit>(w, "dateEdit")->setDate(QDate(2026, 6, 1));
        child<QLineEdit>(w, "pilotEdit")->setText(QStringLiteral("Jane Doe"));
        child<QLineEdit>(w, "gliderTypeEdit")->setText(QStringLiteral("ASG 29"));
        child<QLineEdit>(w, "gliderIdEdit")->setText(QStringLiteral("D-KXYZ"));
        return int(QDialog::Accepted);
    });
    const QString igc = f.dir.filePath(QStringLiteral("flight.igc"));
    f.dialogs.saveAnswers = {igc};
    f.saveIgc()->trigger();
    // The proposed name is that of the flight file with its ending replaced.
    QCOMPARE(f.dialogs.proposedNames, QStringList{"wide.igc"});
    // The one message is the notice about more than 20 channels from the read; the export added
    // none. On failure the texts are printed.
    QVERIFY2(f.dialogs.messages.size() == 1, f.dialogs.messages.join('\n').constData());
    QFile file(igc);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // The date is written as day, month, year, so 1 June 2026 becomes 010626. One contiguous text
    // also checks the order of the lines.
    QVERIFY(content.contains("HFDTEDATE:010626,01\r\nHFPLTPILOTINCHARGE:Jane Doe\r\nHFGTYGLIDERTYPE:ASG 29\r\n"
                             "HFGIDGLIDERID:D-KXYZ\r\n"));
    // The line break in the search text restricts the count to lines that begin with B, so a B
    // inside a name does not count.
    QCOMPARE(content.count("\r\nB"), 3);  // rows 10, 20, 30 in three seconds
    QCOMPARE(child<QLabel>(*f.window, "taskText")->text(), QStringLiteral("IGC file saved: 3 fixes."));
    // Kept for the next flight.
    QCOMPARE(f.settings().value("igc.glider-type"), QByteArray("ASG 29"));
    QCOMPARE(f.settings().value("igc.glider-id"), QByteArray("D-KXYZ"));

    // Cancelled in the details window: no save dialog, nothing written.
    QVERIFY(QFile::remove(igc));
    // No window answer is left, so the details window is cancelled; the count of proposed names
    // stays at the one from the first save.
    f.saveIgc()->trigger();
    QCOMPARE(f.dialogs.proposedNames.size(), 1);
    QVERIFY(!QFile::exists(igc));
}

void TestChannelsIgc::saveAsIgcWithoutPosition()
{
    Fixture f;
    // Keeps columns 0 to 19, while latitude starts at column 20, so the flight has time but no
    // position.
    f.answerChoiceWith("firstButton");
    f.dialogs.openAnswers = {f.write(QStringLiteral("wide.txt"), wideFile())};
    QTest::mouseClick(f.button("PushButton6"), Qt::LeftButton);
    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);
    f.saveIgc()->trigger();
    // The last message is compared because the read has already put its own notice in the list.
    QCOMPARE(f.dialogs.messages.last(),
             QByteArray("Cannot write an IGC file: the chosen channels have no latitude, no longitude channel. "
                        "Nothing was written."));
    QCOMPARE(f.dialogs.windowsShown, QStringList{"channelChoice"});  // no details asked
    QVERIFY(f.dialogs.proposedNames.isEmpty());
}

// The class is declared in this source file, so its moc output has to be included after it, on the
// line below.
QTEST_MAIN(TestChannelsIgc)
#include "tst_channelsigc.moc"
