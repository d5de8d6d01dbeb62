#include "flightfixture.h"
#include "package.h"
#include "protocol.h"
#include "uploadclient.h"

#include <QTest>

using namespace velmora;

namespace {

// One AGL channel; row r carries r * 10 + 0.5.
QByteArray aglLine(int row)
{
    // Seven tabs close the AGL cell and the six empty ones after it; the last cell ends at the CR.
    // Row 3 gives "3", a tab, "30.5", seven tabs and the CR.
    return QByteArray::number(row) + '\t' + QByteArray::number(row * 10) + ".5" + QByteArray(7, '\t') + '\r';
}

// Stands in the tables for an optional without a value. An empty array would not do, as it could
// not be told from an empty message.
const QByteArray kNoWrite = "<nothing>";
const QByteArray kNoReplyText = "<unchanged>";

}  // namespace

class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void reply_data();
    void reply();
    void wholeDialogue_data();
    void wholeDialogue();
    void timesOffer_data();
    void timesOffer();
    void unmatchedTextStaysBounded();
    void replyBounds_data();
    void replyBounds();
    void endlessReplyEndsTheDialogue();
    void logBoundIsPerReply();
    void errorCodes_data();
    void errorCodes();
    void portText_data();
    void portText();
};

// Each row gives the position before the reply, the reply, and the outcome with the position after
// it. All of them run on the flight built in `reply()`: five rows with 2 and 4 dropped, so 1, 3
// and 5 are sent.
void TestProtocol::reply_data()
{
    // 0 means that the header goes out next, 1 to 5 name the row where the search for the next
    // data line starts, and 6 or more means that no row is left.
    QTest::addColumn<int>("packageRow");
    QTest::addColumn<QByteArray>("unmatched");
    QTest::addColumn<bool>("endSent");  // "EDATA" was the last message
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QByteArrayList>("log");  // after "From Server: " and the reply
    QTest::addColumn<QByteArray>("replyText");
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("packageRowAfter");
    QTest::addColumn<QByteArray>("unmatchedAfter");

    const QByteArrayList brisvane{"Writing BRISVANE "};
    QTest::newRow("login") << 0 << QByteArray() << false << QByteArray("Login OK") << QByteArray(kClientId)
                           << brisvane << kNoReplyText << 0 << false << 0 << QByteArray();
    QTest::newRow("login lower case") << 0 << QByteArray() << false << QByteArray("login ok")
                                      << QByteArray(kClientId) << brisvane << kNoReplyText << 0 << false << 0
                                      << QByteArray();
    QTest::newRow("login wrapped in other words") << 0 << QByteArray() << false << QByteArray("xx lOgIn Ok yy")
                                                  << QByteArray(kClientId) << brisvane << kNoReplyText << 0 << false
                                                  << 0 << QByteArray();
    // The login is looked for first, so a server that greets again gets the client id even when
    // the same text would confirm the upload. The row number stays at 4; only the pilot's
    // acceptance sets it back.
    QTest::newRow("login wins over edata ok") << 4 << QByteArray() << true << QByteArray("EDATA OK Login OK")
                                              << QByteArray(kClientId) << brisvane << kNoReplyText << 0 << false << 4
                                              << QByteArray();
    QTest::newRow("client id accepted") << 0 << QByteArray() << false << QByteArray("BOTID OK")
                                        << QByteArray("CPILOTID =P-42") << QByteArrayList{"Writing CPILOTID "}
                                        << kNoReplyText << 0 << false << 0 << QByteArray();
    // The row number goes from 3 back to 0, so the signature's acceptance will send the header
    // again before any data.
    QTest::newRow("pilot accepted mid-upload restarts the package")
        << 3 << QByteArray() << false << QByteArray("CPILOT OK") << QByteArray("CONTESTSIG =s\xE9g")
        << QByteArrayList{"Writing CONTESTSIG "} << kNoReplyText << 0 << false << 0 << QByteArray();
    // The header moves the position from 0 to 1 but adds no progress: the bar counts data rows
    // only.
    QTest::newRow("signature accepted: header") << 0 << QByteArray() << false << QByteArray("CONTESTSIG OK")
                                                << "CDATA=" + packageHeaderLine()
                                                << QByteArrayList{"Writing DATA pckg.0"} << kNoReplyText << 0 << false
                                                << 1 << QByteArray();
    // A data line adds nothing to the log beyond the server's reply, and one step to the progress.
    QTest::newRow("first row") << 1 << QByteArray() << false << QByteArray("CDATA OK") << "CDATA=" + aglLine(1)
                               << QByteArrayList{} << kNoReplyText << 1 << false << 2 << QByteArray();
    // The search starts at 2, passes over the dropped row and sends row 3. The position becomes 4,
    // one past the row sent, and the skipped row adds no progress.
    QTest::newRow("dropped row skipped") << 2 << QByteArray() << false << QByteArray("cdata ok")
                                         << "CDATA=" + aglLine(3) << QByteArrayList{} << kNoReplyText << 1 << false
                                         << 4 << QByteArray();
    // Row 4 is dropped, so row 5 goes out and the position becomes 6, one past the end. An end
    // test that stopped at the last row would lose it.
    QTest::newRow("last row is sent") << 4 << QByteArray() << false << QByteArray("CDATA OK") << "CDATA=" + aglLine(5)
                                      << QByteArrayList{} << kNoReplyText << 1 << false << 6 << QByteArray();
    // "EDATA" moves the position on as well, from 6 to 7, but is no row and so no progress.
    QTest::newRow("no row left: end") << 6 << QByteArray() << false << QByteArray("CDATA OK") << QByteArray("EDATA")
                                      << QByteArrayList{} << kNoReplyText << 0 << false << 7 << QByteArray();
    QTest::newRow("end again after end") << 7 << QByteArray() << true << QByteArray("CDATA OK")
                                         << QByteArray("EDATA") << QByteArrayList{} << kNoReplyText << 0 << false << 8
                                         << QByteArray();

    const QByteArray thanks = "Sent Data successfully. Best whishes from the server!";
    // Nothing follows the eight characters, so the farewell is empty and "Good bye, " stays with
    // its trailing blank. The case guards against reading past the end of a short reply.
    QTest::newRow("done, eight characters") << 7 << QByteArray() << true << QByteArray("EDATA OK") << kNoWrite
                                            << QByteArrayList{thanks, "Good bye, "} << QByteArray("Data sent successfully")
                                            << 0 << true << 7 << QByteArray();
    // The farewell is the text behind " - ", here "see you".
    QTest::newRow("done with farewell") << 7 << QByteArray() << true << QByteArray("EDATA OK - see you") << kNoWrite
                                        << QByteArrayList{thanks, "Good bye, see you"}
                                        << QByteArray("Data sent successfully") << 0 << true << 7 << QByteArray();
    // Only the reply to "EDATA" says that the upload is stored.
    QTest::newRow("edata ok to the greeting") << 0 << QByteArray() << false << QByteArray("EDATA OK") << kNoWrite
                                              << QByteArrayList{"CONNECTION FAILED! in: EDATA OK",
                                                                "The error is: 102 (connection closed or lost) in: EDATA OK"}
                                              << kNoReplyText << 0 << false << 0 << QByteArray("EDATA OK");
    QTest::newRow("edata ok to a data line") << 3 << QByteArray() << false << QByteArray("EDATA OK - bye")
                                             << kNoWrite
                                             << QByteArrayList{"CONNECTION FAILED! in: EDATA OK - bye",
                                                               "The error is: 102 (connection closed or lost) in: EDATA OK - bye"}
                                             << kNoReplyText << 0 << false << 3 << QByteArray("EDATA OK - bye");
    // The two pieces do join to "EDATA OK", yet the missing "EDATA" still bars success. The log
    // quotes only the piece just read, while the kept text holds both.
    QTest::newRow("edata ok to a data line, split") << 3 << QByteArray("EDATA ") << false << QByteArray("OK")
                                                    << kNoWrite
                                                    << QByteArrayList{"CONNECTION FAILED! in: OK",
                                                                      "The error is: 102 (connection closed or lost) in: OK"}
                                                    << kNoReplyText << 0 << false << 3 << QByteArray("EDATA OK");

    // An unknown reply writes nothing and does not count as a failure that ends the dialogue. It
    // is kept, since the next read may complete it; the 102 in the log is the error code passed in
    // by `reply()`.
    QTest::newRow("error reply") << 1 << QByteArray() << false << QByteArray("ERR") << kNoWrite
                                 << QByteArrayList{"CONNECTION FAILED! in: ERR",
                                                   "The error is: 102 (connection closed or lost) in: ERR"}
                                 << kNoReplyText << 0 << false << 1 << QByteArray("ERR");
    // TCP may cut a reply anywhere, so half of one looks like an error at first and is logged as
    // such. Keeping "CDA" lets the next case go on from there.
    QTest::newRow("first half of a split reply")
        << 1 << QByteArray() << false << QByteArray("CDA") << kNoWrite
        << QByteArrayList{"CONNECTION FAILED! in: CDA", "The error is: 102 (connection closed or lost) in: CDA"}
        << kNoReplyText << 0 << false << 1 << QByteArray("CDA");
    // "CDA" and "TA OK" together are the accepted data reply. Row 1 goes out and the kept text is
    // cleared, so that it cannot match a second time.
    QTest::newRow("second half of a split reply") << 1 << QByteArray("CDA") << false << QByteArray("TA OK")
                                                  << "CDATA=" + aglLine(1) << QByteArrayList{} << kNoReplyText << 1
                                                  << false << 2 << QByteArray();
    // The farewell is cut from the joined text "EDATA OK - bye", not from the piece "K - bye" that
    // came last.
    QTest::newRow("split farewell") << 7 << QByteArray("EDATA O") << true << QByteArray("K - bye") << kNoWrite
                                    << QByteArrayList{thanks, "Good bye, bye"} << QByteArray("Data sent successfully")
                                    << 0 << true << 7 << QByteArray();
    // The read matches by itself, so the old "ERR" is not put in front of it, the farewell is
    // still "bye", and the old text is dropped.
    QTest::newRow("a whole reply ignores older pieces") << 7 << QByteArray("ERR") << true
                                                        << QByteArray("EDATA OK - bye") << kNoWrite
                                                        << QByteArrayList{thanks, "Good bye, bye"}
                                                        << QByteArray("Data sent successfully") << 0 << true << 7
                                                        << QByteArray();
    // Pieces pile up in order of arrival: "ER" and "R 5" are kept as "ERR 5".
    QTest::newRow("two pieces, still nothing")
        << 1 << QByteArray("ER") << false << QByteArray("R 5") << kNoWrite
        << QByteArrayList{"CONNECTION FAILED! in: R 5", "The error is: 102 (connection closed or lost) in: R 5"}
        << kNoReplyText << 0 << false << 1 << QByteArray("ERR 5");

    // A reply past its bounds ends the dialogue; the log quotes only its start.
    const QByteArray endless(kMaxReplyLine + 1, 'x');
    const QByteArray quoted = QByteArray(kMaxLoggedReply, 'x') + "...";
    // One character over the limit is enough. Unlike an unknown reply, this one is not kept for
    // joining, and the user sees a text of its own.
    QTest::newRow("one endless line") << 1 << QByteArray() << false << endless << kNoWrite
                                      << QByteArrayList{"CONNECTION FAILED! in: " + quoted,
                                                        "The server's reply is too long (a line of more than 4096 "
                                                        "characters); the connection is closed."}
                                      << QByteArray("Reply too long") << 0 << false << 1 << QByteArray();
    QByteArray manyLines;
    // The <= makes one line more than allowed. Each line is short, so only the line count can
    // trip.
    for (int i = 0; i <= kMaxReplyLines; ++i)
        manyLines += "CDATA OK\r\n";
    // The text contains "CDATA OK", which alone would send row 1. The bounds are checked first, so
    // nothing is written and the position stays at 1.
    QTest::newRow("too many lines, however welcome")
        << 1 << QByteArray() << false << manyLines << kNoWrite
        << QByteArrayList{"CONNECTION FAILED! in: " + manyLines.left(kMaxLoggedReply) + "...",
                          "The server's reply is too long (more than 200 lines); the connection is closed."}
        << QByteArray("Reply too long") << 0 << false << 1 << QByteArray();
}

// Puts the position into the state the row asks for, hands over one reply and compares both the
// outcome and the changed position.
void TestProtocol::reply()
{
    QFETCH(int, packageRow);
    QFETCH(QByteArray, unmatched);
    QFETCH(bool, endSent);
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, write);
    QFETCH(QByteArrayList, log);
    QFETCH(QByteArray, replyText);
    QFETCH(int, progress);
    QFETCH(bool, complete);
    QFETCH(int, packageRowAfter);
    QFETCH(QByteArray, unmatchedAfter);

    const FlightData data = fixture::flight({"__alt,ftagl"}, 5, {2, 4});
    UploadPosition position;
    position.packageRow = packageRow;
    position.unmatched = unmatched;
    position.endSent = endSent;
    // The byte 0xE9 is not ASCII and must reach the CONTESTSIG message unchanged; a detour through
    // UTF-8 would make two bytes of it.
    const UploadIdentity identity{"P-42", "s\xE9g"};

    const ReplyOutcome out = handleReply(received, position, data, identity, 102);
    QCOMPARE(out.write.value_or(kNoWrite), write);
    // Every case logs the server's text first, so the tables leave that line out. It is cut at the
    // same limit as in the handler.
    log.prepend("From Server: " + (received.size() > kMaxLoggedReply ? received.left(kMaxLoggedReply) + "..." : received));
    QCOMPARE(out.log, log);
    QCOMPARE(out.replyText.value_or(kNoReplyText), replyText);
    QCOMPARE(out.progressSteps, progress);
    QCOMPARE(out.uploadComplete, complete);
    // A reply counts as recognised exactly when it leads to a message or completes the upload;
    // both kinds of failure leave this false.
    QCOMPARE(out.recognised, write != kNoWrite || complete);
    QCOMPARE(out.failure != ReplyOutcome::Failure::None, replyText == "Reply too long");
    QCOMPARE(position.packageRow, packageRowAfter);
    QCOMPARE(position.unmatched, unmatchedAfter);
    // The flag is set by writing "EDATA", cleared by any other recognised reply, and kept when the
    // reply is unknown. A split confirmation relies on the last part: its first half must not
    // clear the flag.
    QCOMPARE(position.endSent, write == "EDATA" || (endSent && !out.recognised));
    // The position also keeps the package last sent, without the six characters of "CDATA=".
    if (write.startsWith("CDATA="))
        QCOMPARE(position.dataPackage, write.mid(6));
}

void TestProtocol::wholeDialogue_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("dropped");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("every row") << 5 << QList<int>{} << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("rows 2 and 4 dropped") << 5 << QList<int>{2, 4} << QList<int>{1, 3, 5};
    QTest::newRow("no rows: header then end") << 0 << QList<int>{} << QList<int>{};
    // Dropping every row must give the same dialogue as having none: header, then end.
    QTest::newRow("every row dropped") << 3 << QList<int>{1, 2, 3} << QList<int>{};
}

// Plays a polite server that accepts every message, and compares the full list of messages with
// the one built from the rows to be sent. With rows 2 and 4 of 5 dropped that makes eight: four up
// to the header, three data lines and "EDATA".
void TestProtocol::wholeDialogue()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, dropped);
    QFETCH(QList<int>, sent);
    const FlightData data = fixture::flight({"__alt,ftagl"}, rows, dropped);
    UploadPosition position;
    const UploadIdentity identity{"ID", "SIG"};

    QByteArrayList expected{kClientId, "CPILOTID =ID", "CONTESTSIG =SIG", "CDATA=" + packageHeaderLine()};
    for (int r : sent)
        expected.append("CDATA=" + aglLine(r));
    expected.append("EDATA");

    QByteArrayList written;
    int progress = 0;
    // The order is the server's part of the handshake: each reply releases the next message, and
    // the last of the four brings out the header.
    for (const char *reply : {"Login OK", "BOTID OK", "CPILOT OK", "CONTESTSIG OK"}) {
        const ReplyOutcome out = handleReply(reply, position, data, identity, 0);
        written.append(out.write.value_or(kNoWrite));
    }
    // The bound ends the loop if "EDATA" never comes; the surplus messages then fail the
    // comparison below. `last()` needs a list that is not empty, which the four replies before
    // ensure.
    while (written.size() < expected.size() + 2 && written.last() != "EDATA") {
        const ReplyOutcome out = handleReply("CDATA OK", position, data, identity, 0);
        written.append(out.write.value_or(kNoWrite));
        progress += out.progressSteps;
    }
    QCOMPARE(written, expected);
    QCOMPARE(progress, sent.size());
    // The transmission window takes its bar's maximum from the number of rows to send, so the
    // steps must add up to exactly that count for the bar to end full.
    QCOMPARE(progress, transmittedRowCount(data));
    // Succeeds only because the loop ended with "EDATA" as the last message written.
    QVERIFY(handleReply("EDATA OK", position, data, identity, 0).uploadComplete);
}

void TestProtocol::timesOffer_data()
{
    QTest::addColumn<QByteArrayList>("reads");  // the server's replies up to the answer to the client identification
    QTest::addColumn<bool>("timed");
    QTest::newRow("offer") << QByteArrayList{"Login OK", "+TIMES BOTID OK"} << true;
    QTest::newRow("offer in lower case") << QByteArrayList{"Login OK", "+times botid ok"} << true;
    QTest::newRow("offer in a read of its own") << QByteArrayList{"Login OK", "+TIMES ", "BOTID OK"} << true;
    QTest::newRow("offer cut inside the words") << QByteArrayList{"Login OK", "+TIMES BOT", "ID OK"} << true;
    QTest::newRow("plain answer") << QByteArrayList{"Login OK", "BOTID OK"} << false;
    QTest::newRow("offer with the login is none") << QByteArrayList{"Login OK +TIMES", "BOTID OK"} << false;
    QTest::newRow("a new login withdraws it") << QByteArrayList{"Login OK", "+TIMES BOTID OK", "Login OK", "BOTID OK"}
                                              << false;
}

void TestProtocol::timesOffer()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(bool, timed);
    // An elapsed-time channel: rows 1..3 hold 10.5, 20.5, 30.5.
    const FlightData data = fixture::flight({"_totl,_time"}, 3);
    UploadPosition position;
    const UploadIdentity identity{"ID", "SIG"};
    for (const QByteArray &reply : reads + QByteArrayList{"CPILOT OK"})
        handleReply(reply, position, data, identity, 0);
    QByteArrayList written;
    for (const char *reply : {"CONTESTSIG OK", "CDATA OK", "CDATA OK", "CDATA OK", "CDATA OK"})
        written.append(handleReply(reply, position, data, identity, 0).write.value_or(kNoWrite));
    const PackageColumns columns = packageColumns(data);
    QByteArrayList expected{"CDATA=" + packageHeaderLine()};
    const QByteArrayList times{"0", "10", "20"};
    for (int r = 1; r <= 3; ++r)
        expected.append((timed ? "TDATA=" + times[r - 1] + '\t' : QByteArray("CDATA=")) + packageDataLine(data, columns, r));
    expected.append("EDATA");
    QCOMPARE(written, expected);
}

// A server that talks on without a known reply must not make the kept text grow, though text at
// its end must remain usable.
void TestProtocol::unmatchedTextStaysBounded()
{
    const FlightData data = fixture::flight({"a"}, 1);
    UploadPosition position;
    // 100 reads of 100 bytes bring 10000 bytes in 100 lines, which breaks neither the limit for a
    // line nor the one of 200 lines. So only the cap on the kept text is at work.
    for (int i = 0; i < 100; ++i)
        QCOMPARE(handleReply(QByteArray(99, 'x') + '\n', position, data, {}, 0).failure, ReplyOutcome::Failure::None);
    QCOMPARE(position.unmatched.size(), kMaxUnmatched);
    // The tail still joins with what follows.
    position.unmatched += "CDATA";
    // With row 0 next, the completed "CDATA OK" has to bring out the header. Had the cap cut off
    // the end rather than the start, the two parts would not meet.
    position.packageRow = 0;
    QCOMPARE(handleReply(" OK", position, data, {}, 0).write.value_or(kNoWrite), "CDATA=" + packageHeaderLine());
}

// `ReplyMeter` adds up over several reads, so the cases place the same amount of text in one read,
// in two, or in single bytes.
void TestProtocol::replyBounds_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<int>("verdict");  // after the last read; every read before it is fine
    const int fine = int(ReplyMeter::Verdict::Fine);
    const int lineTooLong = int(ReplyMeter::Verdict::LineTooLong);
    const int tooManyLines = int(ReplyMeter::Verdict::TooManyLines);
    const QByteArray longest(kMaxReplyLine, 'x');
    QTest::newRow("longest line") << QByteArrayList{longest} << fine;
    QTest::newRow("one more") << QByteArrayList{longest + 'x'} << lineTooLong;
    // The length of an open line carries over from read to read; neither read is too long by
    // itself.
    QTest::newRow("one more, in the next read") << QByteArrayList{longest, "x"} << lineTooLong;
    // Every one of the 4097 reads holds a single byte, and only the last goes over the limit.
    QTest::newRow("trickled") << QByteArrayList(kMaxReplyLine + 1, "x") << lineTooLong;
    // CR and LF each end a line by themselves, so three lines of full length pass.
    QTest::newRow("a line end starts again") << QByteArrayList{longest + '\r', longest + '\n', longest} << fine;
    QByteArray lines;
    for (int i = 0; i < kMaxReplyLines; ++i)
        lines += "ERR\r\n";
    // Exactly 200 lines. Were CR and LF counted apart, there would be 400 and the case would fail.
    QTest::newRow("most lines, CR LF counted once") << QByteArrayList{lines} << fine;
    // The last pair is complete, so this LF is a line of its own, the 201st.
    QTest::newRow("one line more") << QByteArrayList{lines, "\n"} << tooManyLines;
    QTest::newRow("empty lines count") << QByteArrayList{QByteArray(kMaxReplyLines + 1, '\n')} << tooManyLines;
}

void TestProtocol::replyBounds()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(int, verdict);
    ReplyMeter meter;
    // Stops before the last read, whose verdict is the one in the table; an early complaint fails
    // here.
    for (qsizetype i = 0; i + 1 < reads.size(); ++i)
        QCOMPARE(meter.add(reads.at(i)), ReplyMeter::Verdict::Fine);
    QCOMPARE(int(meter.add(reads.last())), verdict);
    // After a reset the counts start again from zero, so a new reply is judged without the burden
    // of the one before.
    meter.reset();
    QCOMPARE(meter.add("CDATA OK"), ReplyMeter::Verdict::Fine);
}

void TestProtocol::endlessReplyEndsTheDialogue()
{
    // What the socket adapter sees of a server that never stops: every read goes to the
    // handler until the reply breaks its bounds, and the log quotes only the reply's start.
    const FlightData data = fixture::flight({"a"}, 3);
    UploadPosition position;
    position.packageRow = 1;
    QByteArrayList log;
    ReplyOutcome out;
    int reads = 0;
    // The cap on reads lets the test fail instead of hanging if the bound never trips.
    while (out.failure == ReplyOutcome::Failure::None && reads < 100000) {
        out = handleReply(QByteArray(7, 'z'), position, data, {}, 0);
        log += out.log;
        QVERIFY(!out.write);
        ++reads;
    }
    // 585 reads bring 4095 characters, still within 4096; read 586 brings 4102 and ends the
    // dialogue.
    QCOMPARE(reads, int(kMaxReplyLine / 7 + 1));
    QCOMPARE(out.failure, ReplyOutcome::Failure::LineTooLong);
    QCOMPARE(out.replyText.value_or(kNoReplyText), QByteArray("Reply too long"));
    // Three lines for each logged read, one note, the final message.
    QCOMPARE(log.size(), 3 * kMaxLoggedReads + 2);
    // The note appears once, at the first read that is no longer logged, and not for each of the
    // hundreds after it.
    QCOMPARE(log.count("(more of this reply arrived; it is not logged)"), 1);
    // Bounds the log in bytes too: over 4000 characters arrive, and quoting each read with all
    // that came before would go far beyond this.
    QVERIFY(log.join().size() < 4 * kMaxLoggedReply);
    QVERIFY(log.last().startsWith("The server's reply is too long"));
}

void TestProtocol::logBoundIsPerReply()
{
    const FlightData data = fixture::flight({"a"}, 3);
    UploadPosition position;
    position.packageRow = 1;
    QByteArrayList log;
    // The CR keeps each line at 30 characters, and 100 lines stay below 200, so no failure ends
    // the loop early and only the log limit shows.
    for (int i = 0; i < 100; ++i)
        log += handleReply(QByteArray(30, '-') + '\r', position, data, {}, 0).log;
    QCOMPARE(log.count("(more of this reply arrived; it is not logged)"), 1);
    QCOMPARE(log.size(), 3 * kMaxLoggedReads + 1);
    // The data line goes out all the same, and its reply is logged afresh.
    const ReplyOutcome next = handleReply("CDATA OK", position, data, {}, 0);
    // Seven characters reach as far as the row number: row 1, where the position was left.
    QCOMPARE(next.write.value_or(kNoWrite).left(7), QByteArray("CDATA=1"));
    // The accepting reply still belongs to the run whose log is used up, so it leaves no line.
    // Recognising it starts the count again for the next one.
    QCOMPARE(next.log, QByteArrayList{});
    // `value(0)` gives an empty array if nothing was logged, so the comparison fails instead of
    // reading outside the list.
    QCOMPARE(handleReply("ERR", position, data, {}, 0).log.value(0), QByteArray("From Server: ERR"));
}

void TestProtocol::errorCodes_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << 100
                             << QByteArray("100 (connection refused)");
    QTest::newRow("closed by the server") << QAbstractSocket::RemoteHostClosedError << 102
                                          << QByteArray("102 (connection closed or lost)");
    // Two socket errors share 102: to the user a lost network and a closed connection are the
    // same.
    QTest::newRow("network lost") << QAbstractSocket::NetworkError << 102
                                  << QByteArray("102 (connection closed or lost)");
    QTest::newRow("name not resolved") << QAbstractSocket::HostNotFoundError << 103
                                       << QByteArray("103 (host not found)");
    QTest::newRow("timed out") << QAbstractSocket::SocketTimeoutError << 104 << QByteArray("104 (timed out)");
    QTest::newRow("address in use") << QAbstractSocket::AddressInUseError << 105
                                    << QByteArray("105 (address in use)");
    QTest::newRow("no access") << QAbstractSocket::SocketAccessError << 106
                               << QByteArray("106 (no access or no resources)");
    // Errors without a code of their own fall back to 101.
    QTest::newRow("other") << QAbstractSocket::UnknownSocketError << 101 << QByteArray("101 (socket error)");
}

void TestProtocol::errorCodes()
{
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QCOMPARE(connectionErrorCode(error), code);
    // The text repeats the number, since the log shows only the text.
    QCOMPARE(errorCodeText(code), text);
}

void TestProtocol::portText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("default") << QByteArray("83") << 83;
    QTest::newRow("fraction truncated") << QByteArray("8080.9") << 8080;
    // Text that is no number gives 0 instead of an error, and so does empty text.
    QTest::newRow("not a number") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // 65619 is 65536 + 83. In a 16-bit type it would turn into 83 and quietly reach the default
    // port.
    QTest::newRow("above 16 bits kept whole") << QByteArray("65619") << 65619;
}

void TestProtocol::portText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, port);
    QCOMPARE(portFromText(text), port);
}

QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
