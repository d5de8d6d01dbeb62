// velmora-hq's log lines: the journal's priority, the time in UTC, the level, one line each.
#include "log.h"

#include <QTest>
#include <QTimeZone>

using velmora::hq::LogLevel;
using velmora::hq::logLine;

class TestHqLog : public QObject {
    Q_OBJECT
private slots:
    void line_data();
    void line();
};

void TestHqLog::line_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("error") << int(LogLevel::Error) << QStringLiteral("cannot listen")
                           << QByteArray("<3>2026-07-01T10:02:03.004Z error cannot listen\n");
    QTest::newRow("warning") << int(LogLevel::Warning) << QStringLiteral("lowered")
                             << QByteArray("<4>2026-07-01T10:02:03.004Z warning lowered\n");
    QTest::newRow("info") << int(LogLevel::Info) << QStringLiteral("stored")
                          << QByteArray("<6>2026-07-01T10:02:03.004Z info stored\n");
    QTest::newRow("debug") << int(LogLevel::Debug) << QString() << QByteArray("<7>2026-07-01T10:02:03.004Z debug \n");
    // A pilot id with a line break must not forge a second entry (with a priority of its own).
    QTest::newRow("line break") << int(LogLevel::Info) << QStringLiteral("from D-1\n<3>fake\r")
                                << QByteArray("<6>2026-07-01T10:02:03.004Z info from D-1\\x0a<3>fake\\x0d\n");
    QTest::newRow("tab, escape and delete") << int(LogLevel::Info) << QStringLiteral("a\tb\x1b[31m\x7f")
                                            << QByteArray("<6>2026-07-01T10:02:03.004Z info a\\x09b\\x1b[31m\\x7f\n");
    QTest::newRow("non-ASCII as UTF-8") << int(LogLevel::Notice) << QStringLiteral("Müller")
                                        << QByteArray("<5>2026-07-01T10:02:03.004Z notice M\xc3\xbcller\n");
}

void TestHqLog::line()
{
    QFETCH(int, level);
    QFETCH(QString, message);
    QFETCH(QByteArray, expected);
    // Written in local time two hours ahead: the line is in UTC whatever the clock's zone.
    const QDateTime when(QDate(2026, 7, 1), QTime(12, 2, 3, 4), QTimeZone(2 * 3600));
    QCOMPARE(logLine(LogLevel(level), message, when), expected);
}

QTEST_APPLESS_MAIN(TestHqLog)
#include "tst_hqlog.moc"
