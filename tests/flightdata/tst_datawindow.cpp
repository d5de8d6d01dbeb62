// The data table window: headings, cell texts with the dropped / kept marks, closing.
#include "datawindow.h"
#include "flighttablemodel.h"

#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace velmora;

namespace {

// Three channels, twelve rows; at ratio 10 rows 10 and 12 are kept.
void loadFlight(Session &session)
{
    // Fills the session's own store, the one the window under test is built on; closeButton()
    // changes it later to see what a second window shows.
    FlightData &f = session.globals.flight;
    // Four entries give three columns: the null name closes the list, as headings() checks with
    // columnCount(). The byte 0xB0 has to appear as the degree sign in the heading.
    f.channelNames = {"_Vind,_kias", "_real,_time", "p\xB0", QByteArray()};
    for (int r = 1; r <= 12; ++r) {
        f.appendRow("x");
        // Channels start at slot 1, so table column 0 shows this slot. Row 3 gets 0.05 and row 10
        // gets 2.5 to cover fractions; the other rows hold their own number.
        f.values(r)[1] = r == 10 ? 2.5 : (r == 3 ? 0.05 : r);
        // In binary 3 * 0.1 is slightly more than 0.3, so the expected text "0.3" also checks the
        // rounding.
        f.values(r)[2] = r * 0.1;
        f.values(r)[3] = -1234567.0;
        f.setDropped(r, r != 10 && r != 12);
    }
}

}  // namespace

class DataWindow : public QObject {
    Q_OBJECT
private slots:
    void headings();
    void cells_data();
    void cells();
    void closeButton();
    void listFollowsWindowSize_data();
    void listFollowsWindowSize();
    void followsAGrowingFlight();
};

void DataWindow::headings()
{
    Session session;
    loadFlight(session);
    data window(session);
    QCOMPARE(window.windowTitle(), QStringLiteral("Flight Data"));
    auto *table = window.findChild<QTableView *>(QStringLiteral("ListBox1"));
    QVERIFY(table);
    QCOMPARE(table->model()->columnCount(), 3);
    QCOMPARE(table->model()->rowCount(), 12);
    QCOMPARE(table->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("_Vind,_kias"));
    QCOMPARE(table->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("p°"));
    QVERIFY(!window.findChild<QPushButton *>(QStringLiteral("pb1"))->isVisible());
}

void DataWindow::cells_data()
{
    QTest::addColumn<int>("line");  // 0-based table line
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("dropped first") << 0 << 0 << QStringLiteral("X1");
    QTest::newRow("dropped 0.05") << 2 << 0 << QStringLiteral("X0.05");
    QTest::newRow("dropped 9") << 8 << 0 << QStringLiteral("X9");
    QTest::newRow("kept 2.5") << 9 << 0 << QStringLiteral("•2.5");
    QTest::newRow("dropped 11") << 10 << 0 << QStringLiteral("X11");
    QTest::newRow("kept last") << 11 << 0 << QStringLiteral("•12");
    // The mark belongs to the first column: row 10 is kept, yet its second column is a bare 10 *
    // 0.1 = 1.
    QTest::newRow("plain value") << 9 << 1 << QStringLiteral("1");
    QTest::newRow("plain fraction") << 2 << 1 << QStringLiteral("0.3");
    QTest::newRow("exponent form") << 0 << 2 << QStringLiteral("-1.2345670e+06");
    QTest::newRow("beyond the rows") << 12 << 0 << QString();
}

void DataWindow::cells()
{
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, text);
    Session session;
    loadFlight(session);
    data window(session);
    QAbstractItemModel *model = window.findChild<QTableView *>(QStringLiteral("ListBox1"))->model();
    QCOMPARE(model->data(model->index(line, column)).toString(), text);
    // The bullet is byte 0x95 of the code page.
    if (text.startsWith(QChar(0x2022)))
        QCOMPARE(window.model()->cellText(line, column).at(0), '\x95');
}

void DataWindow::closeButton()
{
    Session session;
    loadFlight(session);
    // On the heap, because closing has to delete the window; the QPointer turns null when that
    // happens.
    QPointer<data> window = new data(session);
    auto *close = window->findChild<QPushButton *>(QStringLiteral("pb1"));
    close->setVisible(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTest::mouseClick(close, Qt::LeftButton);
    // The deletion may come only after control is back in the event loop, so this keeps processing
    // events until the pointer is null or five seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    // A new window is filled afresh from the store.
    session.globals.flight.values(12)[1] = 99;
    data again(session);
    QAbstractItemModel *model = again.findChild<QTableView *>(QStringLiteral("ListBox1"))->model();
    QCOMPARE(model->data(model->index(11, 0)).toString(), QStringLiteral("•99"));
}

void DataWindow::listFollowsWindowSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("list");
    QTest::addColumn<QPoint>("close");

    // The list keeps its corner at 13, 13 and is 37 narrower and 75 lower than the window: 728 -
    // 37 = 691, 644 - 75 = 569. The button stays 84 from the right edge and 50 from the bottom:
    // 728 - 84 = 644, 644 - 50 = 594. The other two sizes follow the same sums.
    QTest::newRow("as laid out") << QSize(728, 644) << QRect(13, 13, 691, 569) << QPoint(644, 594);
    QTest::newRow("enlarged") << QSize(1100, 900) << QRect(13, 13, 1063, 825) << QPoint(1016, 850);
    QTest::newRow("made smaller") << QSize(500, 400) << QRect(13, 13, 463, 325) << QPoint(416, 350);
}

void DataWindow::listFollowsWindowSize()
{
    QFETCH(QSize, size);
    QFETCH(QRect, list);
    QFETCH(QPoint, close);

    Session session;
    loadFlight(session);
    data window(session);
    // This window lives on the stack, so a close must not delete it.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(728, 644));  // the initial size stays the layout's
    window.resize(size);
    // The window system may apply the new size late; the geometry is compared once it has arrived.
    QTRY_COMPARE(window.size(), size);
    QCOMPARE(window.findChild<QTableView *>(QStringLiteral("ListBox1"))->geometry(), list);
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("pb1"))->pos(), close);
}

void DataWindow::followsAGrowingFlight()
{
    Session session;
    loadFlight(session);
    data window(session);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    FlightTableModel *model = window.model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // The last line completed (row 12 read again) and two rows added.
    FlightData &f = session.globals.flight;
    f.values(12)[1] = 77;
    for (int r = 13; r <= 14; ++r) {
        f.appendRow("y");
        f.values(r)[1] = r;
    }
    emit session.events.rowsAppended(12);
    QCOMPARE(model->rowCount(), 14);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 11);
    QCOMPARE(model->cellText(11, 0), QByteArray("\x95" "77"));
    QCOMPARE(model->cellText(13, 0), QByteArray("\x95" "14"));

    // A new ratio: the marks column changes; another file: the window closes.
    f.setDropped(12, true);
    emit session.events.reduced();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(model->cellText(11, 0), QByteArray("X77"));
    window.show();
    emit session.events.replaced();
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(DataWindow)
#include "tst_datawindow.moc"
