// velmora-reduce --report, --mail, --smtp-port, --prefs and --timeout, against aiosmtpd and
// scripted servers on 127.0.0.1.
#include "mailservers.h"
#include "preferencefile.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Result = ReduceRun;

// Uses this process's environment and a fixed limit of 30 s. A run killed at that limit has exit
// code -1 and leaves `*elapsedMs` at 0, so an upper bound on the time proves nothing unless the
// exit code is checked too.
Result runReduce(const QStringList &args, qint64 *elapsedMs = nullptr)
{
    const Result r = runReduceServing(args, QProcessEnvironment::systemEnvironment(), 30000);
    if (elapsedMs)
        *elapsedMs = r.ms;
    return r;
}

// Opening with WriteOnly truncates, so a test may overwrite what init() wrote. The file is flushed
// and closed when `f` goes out of scope, before the tool is started. A failed QVERIFY returns only
// from this helper: the test is marked as failed, but its caller goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The leading "." makes the mailed header line start with a dot, which must arrive doubled. With
// "-r 2" the rows 2 and 4 are the ones reported.
const QByteArray kFlight = ".hidden|Alt|Speed\n1|100|50\n2|110|55\n3|120|60\n4|130|65\nend\n";
// Status lines in UTF-8 (the three bytes are an ellipsis). "RCPT TO" stands twice because the
// preferences written by init() name two recipients.
const QByteArrayList kDialogue = {"Connecting\xE2\x80\xA6", "HELO\xE2\x80\xA6", "RSET", "MAIL FROM\xE2\x80\xA6",
                                  "RCPT TO\xE2\x80\xA6", "RCPT TO\xE2\x80\xA6", "DATA\xE2\x80\xA6",
                                  "Sending message\xE2\x80\xA6", "QUIT"};

}  // namespace

class TestBatch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void reportFile_data();
    void reportFile();
    void mailToRealServer();
    void failures_data();
    void failures();
    void defaultPrefsFileIsCreated();
    void hostileServers_data();
    void hostileServers();
    void slowReaderIsNotCutOff();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_flight;
    QString m_prefs;
};

// Qt Test calls this before every test function and every data row, so each starts with a new
// directory and the standard files. Assigning `m_dir` deletes the previous directory.
void TestBatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_flight = m_dir->filePath("flight.txt");
    m_prefs = m_dir->filePath("prefs");
    writeFile(m_flight, kFlight);
    // Each field ends with the byte B8: sender, recipients, one left empty, subject, server. The
    // literals are split because a hex escape would otherwise swallow the "D" of "Day" or the "1"
    // of "127" as further digits. The space after the comma is kept on purpose: it shows up in the
    // second RCPT TO.
    writeFile(m_prefs, "pilot@club.test\xB8hq@contest.test, b@contest.test\xB8\xB8" "Day 1\xB8" "127.0.0.1\xB8");
}

// In the long row, "2" and its TAB plus seven values of 8 characters with their TABs make 65
// characters; an eighth value would end at 73. So the TAB at 65 becomes the CR and two values move
// to the next line. The wrapped text also ends with one CR more than the unwrapped one.
void TestBatch::reportFile_data()
{
    QTest::addColumn<QByteArray>("flight");  // empty: the short one of every test
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("shorter than 72: unchanged") << QByteArray()
                                               << QByteArray(".hidden\tAlt\tSpeed\t\t\r2\t110\t55\t\r4\t130\t65\t\r");
    // A value row of 83 characters breaks at its last TAB within 72, which disappears.
    QTest::newRow("rows longer than 72")
        << QByteArray("t|a|b|c|d|e|f|g|h|i|\n1|1|1|1|1|1|1|1|1|1|\n"
                      "2|111.1111|222.2222|333.3333|444.4444|555.5555|666.6666|777.7777|888.8888|999.9999|\nend\n")
        << QByteArray("t\ta\tb\tc\td\te\tf\tg\th\ti\t\t\r"
                      "2\t111.1111\t222.2222\t333.3333\t444.4444\t555.5555\t666.6666\t777.7777\r"
                      "888.8888\t999.9999\t\r\r");
}

void TestBatch::reportFile()
{
    QFETCH(QByteArray, flight);
    QFETCH(QByteArray, expected);
    if (!flight.isEmpty())
        writeFile(m_flight, flight);
    const QString report = m_dir->filePath("report.txt");
    const Result r = runReduce({m_flight, "-r", "2", "--report", report});
    QCOMPARE(r.exitCode, 0);
    QFile f(report);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);

    // The directory "missing" does not exist, so the write must fail with a single error line.
    // Only its start is compared, as the path differs in every run.
    const Result bad = runReduce({m_flight, "--report", m_dir->filePath("missing/report.txt")});
    QCOMPARE(bad.exitCode, 1);
    QCOMPARE(bad.err.size(), 1);
    QVERIFY(bad.err.first().startsWith("The report could not be written to "));
}

void TestBatch::mailToRealServer()
{
    START_AIOSMTPD(server);
    const Result r = runReduce({m_flight, "-r", "2", "--mail", "--prefs", m_prefs, "--smtp-port",
                                QString::number(server.port())});
    // Compared before the exit code, so that a failure shows the tool's own message.
    QCOMPARE(r.err, QByteArrayList{});
    QCOMPARE(r.exitCode, 0);
    // The read's own status lines come first.
    const qsizetype first = r.out.indexOf(kDialogue.first());
    QVERIFY(first >= 0);
    const QByteArrayList expected = kDialogue + QByteArrayList{"Transmission successfull-", "thanks for participating!"};
    QCOMPARE(r.out.mid(first), expected);
    // The proxy records in another process and may still be writing when the tool has ended, hence
    // the retry.
    QTRY_VERIFY_WITH_TIMEOUT(server.transcript().endsWith("QUIT\r\n"), 5000);
    QCOMPARE(maskedStamps(server.transcript()),
             QByteArray("HELO pilot\r\nRSET\r\nMAIL FROM: <pilot@club.test>\r\nRCPT TO: <hq@contest.test>\r\n"
                        "RCPT TO: < b@contest.test>\r\nDATA\r\nFrom: pilot@club.test\r\n"
                        "To: hq@contest.test, b@contest.test\r\nSubject: Day 1\r\n"
                        "Date: <date>\r\nMessage-ID: <id>\r\nMIME-Version: 1.0\r\n"
                        "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                        "..hidden\tAlt\tSpeed\t\t\r\n2\t110\t55\t\r\n4\t130\t65\t\r\n\r\n.\r\nQUIT\r\n"));
}

void TestBatch::failures_data()
{
    QTest::addColumn<QByteArray>("prefs");
    QTest::addColumn<QList<QByteArrayList>>("replies");  // empty: nothing listens
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QByteArrayList>("expectedErr");

    const QByteArray good = "pilot@club.test\xB8hq@contest.test\xB8\xB8S\xB8" "127.0.0.1\xB8";
    const QList<QByteArrayList> none;
    // This row and the next two blank one field each. Exactly one message is expected, so the run
    // must end at that check without adding a connection error.
    QTest::newRow("no recipient") << QByteArray("a@x\xB8\xB8\xB8S\xB8h\xB8") << none << QStringList{}
                                  << QByteArrayList{"Please enter a recipient in the To: field."};
    QTest::newRow("no sender") << QByteArray("\xB8hq@x\xB8\xB8S\xB8h\xB8") << none << QStringList{}
                               << QByteArrayList{"Please enter your full email address in the From: field."};
    QTest::newRow("no server") << QByteArray("a@x\xB8hq@x\xB8\xB8S\xB8\xB8") << none << QStringList{}
                               << QByteArrayList{"Please enter your SMTP server address in the SMTP server: field."};
    QTest::newRow("refused") << good << none << QStringList{} << QByteArrayList{"A TCP error occurred: 100"};
    // The code appears twice because the message puts it before the whole reply line, which starts
    // with it as well.
    QTest::newRow("421 greeting") << good << QList<QByteArrayList>{{"421 busy\r\n"}} << QStringList{}
                                  << QByteArrayList{"Error: 421421 busy"};
    // Reply 1 answers HELO, so the connection closes there instead of a 250.
    QTest::newRow("dropped before QUIT") << good << QList<QByteArrayList>{{"220 hi\r\n"}, {"<drop>"}}
                                         << QStringList{} << QByteArrayList{"A TCP error occurred: 102"};
    // A lone "<wait>" only adds delay and sends nothing: the connection stays open and silent.
    QTest::newRow("silent server times out")
        << good << QList<QByteArrayList>{{"<wait>"}} << QStringList{"--timeout", "1"}
        << QByteArrayList{"The mail server made no progress for 1 seconds."};
}

void TestBatch::failures()
{
    QFETCH(QByteArray, prefs);
    QFETCH(QList<QByteArrayList>, replies);
    QFETCH(QStringList, extraArgs);
    QFETCH(QByteArrayList, expectedErr);
    writeFile(m_prefs, prefs);
    // Lives in this process and answers only while runReduce() keeps the event loop going.
    ScriptedSmtpServer server(replies);
    quint16 port = server.port();
    // `probe` is closed at the end of this block, so nothing listens on its port when the tool
    // connects.
    if (replies.isEmpty()) {
        QTcpServer probe;  // free a moment ago, closed now
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    const Result r = runReduce(QStringList{m_flight, "--mail", "--prefs", m_prefs, "--smtp-port",
                                           QString::number(port)} + extraArgs);
    QCOMPARE(r.exitCode, 1);
    QByteArrayList err = r.err;
    for (QByteArray &line : err)
        line = line.trimmed();  // a server reply keeps its CR
    QCOMPARE(err, expectedErr);
    QVERIFY(!r.out.contains("Transmission successfull-"));
}

void TestBatch::defaultPrefsFileIsCreated()
{
    const QString fresh = m_dir->filePath("fresh prefs");
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a closed server reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    // The default mail host does not exist, so the dialogue fails, but the file is made first.
    const Result r = runReduce({m_flight, "--mail", "--prefs", fresh, "--smtp-port", QString::number(port),
                                "--timeout", "5"});
    QCOMPARE(r.exitCode, 1);
    QFile f(fresh);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), velmora::defaultPreferencesFile());
}

void TestBatch::hostileServers_data()
{
    QTest::addColumn<QList<QByteArrayList>>("replies");
    QTest::addColumn<QByteArray>("expectedErr");

    // One byte every 330 ms: each byte used to restart the time-out, so the greeting never timed out.
    QByteArrayList trickle;
    // The greeting has 60 bytes, so sending it whole would take over 19 s, against a time-out of 2
    // s.
    for (char c : QByteArray("220 a greeting that takes its time, one byte after another\r\n"))
        trickle << QByteArray(1, c) << "<wait>";
    QTest::newRow("greeting trickled byte by byte")
        << QList<QByteArrayList>{trickle} << QByteArray("The mail server made no progress for 2 seconds.");
    QList<QByteArrayList> late = acceptingReplies(1);
    late[2] = trickle;  // the reply to RSET
    late[2].replace(0, "2");
    QTest::newRow("a later reply trickled") << late << QByteArray("The mail server made no progress for 2 seconds.");
    // 128 KiB without a line end: the limit on the line length has to stop it, not the time-out.
    QTest::newRow("an endless line")
        << QList<QByteArrayList>{{QByteArray(64 * 1024, 'x'), QByteArray(64 * 1024, 'y')}}
        << QByteArray("The mail server sent a reply line longer than 4096 bytes; the dialogue was ended.");
    // 300 short lines, all marked "220-" as to be continued, pass the limit of 256 lines but not
    // the one on length. They are joined into one piece because separate pieces, 30 ms apart,
    // would take 9 s.
    QByteArrayList continuation;
    for (int i = 0; i < 300; ++i)
        continuation << "220-still greeting\r\n";
    QTest::newRow("an endless continuation")
        << QList<QByteArrayList>{{continuation.join()}}
        << QByteArray("The mail server sent a reply of more than 256 lines; the dialogue was ended.");
}

void TestBatch::hostileServers()
{
    QFETCH(QList<QByteArrayList>, replies);
    QFETCH(QByteArray, expectedErr);
    ScriptedSmtpServer server(replies);
    qint64 elapsed = 0;
    const Result r = runReduce({m_flight, "--mail", "--prefs", m_prefs, "--smtp-port", QString::number(server.port()),
                                "--timeout", "2"},
                               &elapsed);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QByteArrayList{expectedErr});
    // Leaves room above the 2 s time-out, yet is well below the time a trickled reply needs to
    // complete.
    QVERIFY2(elapsed < 8000, QByteArray::number(elapsed).constData());
}

void TestBatch::slowReaderIsNotCutOff()
{
    // About 9 MB of report and attachment that the server takes at 1 MB a second, far longer
    // than the time-out: the bytes it takes are progress.
    QByteArray big = "Time|Alt|Speed\n";
    // For example, i = 1000 gives "1000|1023|21".
    for (int i = 1; i <= 400000; ++i)
        big += QByteArray::number(i) + '|' + QByteArray::number(1000 + i % 977) + '|' + QByteArray::number(i % 89)
            + '\n';
    big += "end\n";
    writeFile(m_flight, big);
    // The count must match the two recipients of init(), or the 354 would answer the wrong
    // command.
    ScriptedSmtpServer server(acceptingReplies(2));
    // Must come before the client connects, because the server looks at this value once, on
    // connection. 100 KiB every 100 ms is about 1 MB a second.
    server.setSlowRead(100 * 1024);
    qint64 elapsed = 0;
    const Result r = runReduce({m_flight, "-r", "2", "--mail", "--attach", "--prefs", m_prefs, "--smtp-port",
                                QString::number(server.port()), "--timeout", "2"},
                               &elapsed);
    QVERIFY2(r.err.isEmpty(), (r.err.join('|') + " after " + r.out.join('|') + " received "
                               + QByteArray::number(server.received().size())).constData());
    QCOMPARE(r.exitCode, 0);
    QVERIFY(server.received().size() > 8 * 1024 * 1024);
    QVERIFY2(elapsed > 4000, QByteArray::number(elapsed).constData());  // the server was slow indeed
    QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("QUIT\r\n"), 5000);  // the server may still be reading
}

// Gives the tests a QCoreApplication, whose event loop the servers need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
