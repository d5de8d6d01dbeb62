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
    return QByteArray::number(row) + '\t' + QByteArray::number(row * 10) + ".5" + QByteArray(7, '\t') + '\r';
}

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
    void unmatchedTextStaysBounded();
    void errorCodes_data();
    void errorCodes();
    void portText_data();
    void portText();
};

void TestProtocol::reply_data()
{
    QTest::addColumn<int>("packageRow");
    QTest::addColumn<QByteArray>("unmatched");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QByteArrayList>("log");  // after "From Server: " and the reply
    QTest::addColumn<QByteArray>("replyText");
    QTest::addColumn<int>("progress");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("packageRowAfter");
    QTest::addColumn<QByteArray>("unmatchedAfter");

    const QByteArrayList brisvane{"Writing BRISVANE "};
    QTest::newRow("login") << 0 << QByteArray() << QByteArray("Login OK") << QByteArray(kClientId) << brisvane
                           << kNoReplyText << 0 << false << 0 << QByteArray();
    QTest::newRow("login lower case") << 0 << QByteArray() << QByteArray("login ok") << QByteArray(kClientId)
                                      << brisvane << kNoReplyText << 0 << false << 0 << QByteArray();
    QTest::newRow("login wrapped in other words") << 0 << QByteArray() << QByteArray("xx lOgIn Ok yy")
                                                  << QByteArray(kClientId) << brisvane << kNoReplyText << 0 << false
                                                  << 0 << QByteArray();
    QTest::newRow("login wins over edata ok") << 4 << QByteArray() << QByteArray("EDATA OK Login OK")
                                              << QByteArray(kClientId) << brisvane << kNoReplyText << 0 << false << 4
                                              << QByteArray();
    QTest::newRow("client id accepted") << 0 << QByteArray() << QByteArray("BOTID OK") << QByteArray("CPILOTID =P-42")
                                        << QByteArrayList{"Writing CPILOTID "} << kNoReplyText << 0 << false << 0
                                        << QByteArray();
    QTest::newRow("pilot accepted mid-upload restarts the package")
        << 3 << QByteArray() << QByteArray("CPILOT OK") << QByteArray("CONTESTSIG =s\xE9g")
        << QByteArrayList{"Writing CONTESTSIG "} << kNoReplyText << 0 << false << 0 << QByteArray();
    QTest::newRow("signature accepted: header") << 0 << QByteArray() << QByteArray("CONTESTSIG OK")
                                                << "CDATA=" + packageHeaderLine()
                                                << QByteArrayList{"Writing DATA pckg.0"} << kNoReplyText << 0 << false
                                                << 1 << QByteArray();
    QTest::newRow("first row") << 1 << QByteArray() << QByteArray("CDATA OK") << "CDATA=" + aglLine(1)
                               << QByteArrayList{} << kNoReplyText << 1 << false << 2 << QByteArray();
    QTest::newRow("dropped row skipped") << 2 << QByteArray() << QByteArray("cdata ok") << "CDATA=" + aglLine(3)
                                         << QByteArrayList{} << kNoReplyText << 1 << false << 4 << QByteArray();
    QTest::newRow("last row is sent") << 4 << QByteArray() << QByteArray("CDATA OK") << "CDATA=" + aglLine(5)
                                      << QByteArrayList{} << kNoReplyText << 1 << false << 6 << QByteArray();
    QTest::newRow("no row left: end") << 6 << QByteArray() << QByteArray("CDATA OK") << QByteArray("EDATA")
                                      << QByteArrayList{} << kNoReplyText << 0 << false << 7 << QByteArray();
    QTest::newRow("end again after end") << 7 << QByteArray() << QByteArray("CDATA OK") << QByteArray("EDATA")
                                         << QByteArrayList{} << kNoReplyText << 0 << false << 8 << QByteArray();

    const QByteArray thanks = "Sent Data successfully. Best whishes from the server!";
    QTest::newRow("done, eight characters") << 7 << QByteArray() << QByteArray("EDATA OK") << kNoWrite
                                            << QByteArrayList{thanks, "Good bye, "} << QByteArray("Data sent successfully")
                                            << 0 << true << 7 << QByteArray();
    QTest::newRow("done with farewell") << 7 << QByteArray() << QByteArray("EDATA OK - see you") << kNoWrite
                                        << QByteArrayList{thanks, "Good bye, see you"}
                                        << QByteArray("Data sent successfully") << 0 << true << 7 << QByteArray();

    QTest::newRow("error reply") << 1 << QByteArray() << QByteArray("ERR") << kNoWrite
                                 << QByteArrayList{"CONNECTION FAILED! in: ERR", "The error is: 102 in: ERR"}
                                 << kNoReplyText << 0 << false << 1 << QByteArray("ERR");
    QTest::newRow("first half of a split reply") << 1 << QByteArray() << QByteArray("CDA") << kNoWrite
                                                 << QByteArrayList{"CONNECTION FAILED! in: CDA",
                                                                   "The error is: 102 in: CDA"}
                                                 << kNoReplyText << 0 << false << 1 << QByteArray("CDA");
    QTest::newRow("second half of a split reply") << 1 << QByteArray("CDA") << QByteArray("TA OK")
                                                  << "CDATA=" + aglLine(1) << QByteArrayList{} << kNoReplyText << 1
                                                  << false << 2 << QByteArray();
    QTest::newRow("split farewell") << 7 << QByteArray("EDATA O") << QByteArray("K - bye") << kNoWrite
                                    << QByteArrayList{thanks, "Good bye, bye"} << QByteArray("Data sent successfully")
                                    << 0 << true << 7 << QByteArray();
    QTest::newRow("a whole reply ignores older pieces") << 7 << QByteArray("ERR") << QByteArray("EDATA OK - bye")
                                                        << kNoWrite << QByteArrayList{thanks, "Good bye, bye"}
                                                        << QByteArray("Data sent successfully") << 0 << true << 7
                                                        << QByteArray();
    QTest::newRow("two pieces, still nothing") << 1 << QByteArray("ER") << QByteArray("R 5")
                                               << kNoWrite
                                               << QByteArrayList{"CONNECTION FAILED! in: R 5",
                                                                 "The error is: 102 in: R 5"}
                                               << kNoReplyText << 0 << false << 1 << QByteArray("ERR 5");
}

void TestProtocol::reply()
{
    QFETCH(int, packageRow);
    QFETCH(QByteArray, unmatched);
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
    const UploadIdentity identity{"P-42", "s\xE9g"};

    const ReplyOutcome out = handleReply(received, position, data, identity, 102);
    QCOMPARE(out.write.value_or(kNoWrite), write);
    log.prepend("From Server: " + received);
    QCOMPARE(out.log, log);
    QCOMPARE(out.replyText.value_or(kNoReplyText), replyText);
    QCOMPARE(out.progressSteps, progress);
    QCOMPARE(out.uploadComplete, complete);
    QCOMPARE(out.recognised, write != kNoWrite || complete);
    QCOMPARE(position.packageRow, packageRowAfter);
    QCOMPARE(position.unmatched, unmatchedAfter);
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
    QTest::newRow("every row dropped") << 3 << QList<int>{1, 2, 3} << QList<int>{};
}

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
    for (const char *reply : {"Login OK", "BOTID OK", "CPILOT OK", "CONTESTSIG OK"}) {
        const ReplyOutcome out = handleReply(reply, position, data, identity, 0);
        written.append(out.write.value_or(kNoWrite));
    }
    while (written.size() < expected.size() + 2 && written.last() != "EDATA") {
        const ReplyOutcome out = handleReply("CDATA OK", position, data, identity, 0);
        written.append(out.write.value_or(kNoWrite));
        progress += out.progressSteps;
    }
    QCOMPARE(written, expected);
    QCOMPARE(progress, sent.size());
    QCOMPARE(progress, transmittedRowCount(data));
    QVERIFY(handleReply("EDATA OK", position, data, identity, 0).uploadComplete);
}

void TestProtocol::unmatchedTextStaysBounded()
{
    const FlightData data = fixture::flight({"a"}, 1);
    UploadPosition position;
    for (int i = 0; i < 100; ++i)
        handleReply(QByteArray(100, 'x'), position, data, {}, 0);
    QCOMPARE(position.unmatched.size(), kMaxUnmatched);
    // The tail still joins with what follows.
    position.unmatched += "CDATA";
    position.packageRow = 0;
    QCOMPARE(handleReply(" OK", position, data, {}, 0).write.value_or(kNoWrite), "CDATA=" + packageHeaderLine());
}

void TestProtocol::errorCodes_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << 100;
    QTest::newRow("closed by the server") << QAbstractSocket::RemoteHostClosedError << 102;
    QTest::newRow("network lost") << QAbstractSocket::NetworkError << 102;
    QTest::newRow("name not resolved") << QAbstractSocket::HostNotFoundError << 103;
    QTest::newRow("timed out") << QAbstractSocket::SocketTimeoutError << 104;
    QTest::newRow("address in use") << QAbstractSocket::AddressInUseError << 105;
    QTest::newRow("no access") << QAbstractSocket::SocketAccessError << 106;
    QTest::newRow("other") << QAbstractSocket::UnknownSocketError << 101;
}

void TestProtocol::errorCodes()
{
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(int, code);
    QCOMPARE(connectionErrorCode(error), code);
}

void TestProtocol::portText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("default") << QByteArray("83") << 83;
    QTest::newRow("fraction truncated") << QByteArray("8080.9") << 8080;
    QTest::newRow("not a number") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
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
