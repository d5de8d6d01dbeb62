#include "hqsession.h"

#include <QTest>

using namespace velmora::hq;

Q_DECLARE_METATYPE(velmora::hq::Stage)

namespace {

const QByteArray kQuiet = "<quiet>";  // the line goes quiet: settle()
const QByteArray kNoUpload = "<none>";

const QByteArrayList kLogin{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P1", kQuiet, "CONTESTSIG =S", kQuiet};
const QByteArrayList kLoginReplies{"Login OK", "+TIMES BOTID OK", "CPILOT OK", "CONTESTSIG OK"};

}  // namespace

class TestHqSession : public QObject {
    Q_OBJECT
private slots:
    void dialogue_data();
    void dialogue();
};

void TestHqSession::dialogue_data()
{
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("upload");  // "pilot|signature|table"
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("pending");  // bytes of an unanswered message are held

    const QByteArrayList ok2{"CDATA OK", "CDATA OK"};
    QTest::newRow("whole upload") << kLogin + QByteArrayList{"CDATA=H\tX\r", "CDATA=1\t2\r", "EDATA"}
                                  << kLoginReplies + ok2 << false << QByteArray("P1|S|H\tX\r1\t2\r") << Stage::Done << false;
    QTest::newRow("messages split over reads")
        << QByteArrayList{"He", "lau", "BRISVANE", "ID = 1.0r008", "CPILOTID =P", "1", kQuiet, "CONTESTSIG =S", kQuiet,
                          "CDATA=H", "\r", "CDATA=1\t", "2\r", "EDA", "TA"}
        << kLoginReplies + ok2 << false << QByteArray("P1|S|H\r1\t2\r") << Stage::Done << false;
    // A slow link: a pause inside a message, long enough to be taken for its end.
    QTest::newRow("pilot ID split by a pause")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P", kQuiet, "1", kQuiet, "CONTESTSIG =S", kQuiet,
                          "CDATA=H\r", "EDATA"}
        << kLoginReplies + QByteArrayList{"CDATA OK"} << false << QByteArray("P1|S|H\r") << Stage::Done << false;
    QTest::newRow("signature split by a pause, next message split too")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P1", kQuiet, "CONTESTSIG =", kQuiet, "S", "CDA",
                          kQuiet, "TA=H\r", "EDATA"}
        << kLoginReplies + QByteArrayList{"CDATA OK"} << false << QByteArray("P1|S|H\r") << Stage::Done << false;
    QTest::newRow("data line split by a pause")
        << kLogin + QByteArrayList{"CDATA=H\r", "CDATA=1\t", kQuiet, "2\r", "EDATA"}
        << kLoginReplies + ok2 << false << QByteArray("P1|S|H\r1\t2\r") << Stage::Done << false;
    QTest::newRow("other client version split by a pause")
        << QByteArrayList{"Helau", "BRISVANEID = 2", kQuiet, ".1", "CPILOTID =P1", kQuiet, "CONTESTSIG =S", kQuiet,
                          "CDATA=H\r", "EDATA"}
        << kLoginReplies + QByteArrayList{"CDATA OK"} << false << QByteArray("P1|S|H\r") << Stage::Done << false;
    QTest::newRow("messages merged in one read")
        << QByteArrayList{"HelauBRISVANEID = 1.0r008"} << QByteArrayList{"Login OK", "+TIMES BOTID OK"} << false << kNoUpload
        << Stage::Pilot << false;
    QTest::newRow("pilot and signature merged: no wait for the pilot")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P1CONTESTSIG =S", kQuiet, "CDATA=H\rEDATA"}
        << kLoginReplies + QByteArrayList{"CDATA OK"} << false << QByteArray("P1|S|H\r") << Stage::Done << false;
    QTest::newRow("other client version after a quiet line")
        << QByteArrayList{"Helau", "BRISVANEID = 2.1", kQuiet} << QByteArrayList{"Login OK", "+TIMES BOTID OK"} << false
        << kNoUpload << Stage::Pilot << false;
    QTest::newRow("empty pilot and signature")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =", kQuiet, "CONTESTSIG =", kQuiet}
        << kLoginReplies << false << kNoUpload << Stage::Header << false;
    QTest::newRow("no data lines") << kLogin + QByteArrayList{"CDATA=H\r", "EDATA"}
                                   << kLoginReplies + QByteArrayList{"CDATA OK"} << false << QByteArray("P1|S|H\r")
                                   << Stage::Done << false;
    QTest::newRow("unanswered pilot ID waits for a quiet line")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P1"} << QByteArrayList{"Login OK", "+TIMES BOTID OK"}
        << false << kNoUpload << Stage::Pilot << true;

    QTest::newRow("stranger at the door") << QByteArrayList{"GET / HTTP/1.1\r\n"}
                                          << QByteArrayList{"ERR unexpected message"} << false << kNoUpload
                                          << Stage::Greeting << false;
    QTest::newRow("data before the pilot")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CDATA=H\r"}
        << QByteArrayList{"Login OK", "+TIMES BOTID OK", "ERR unexpected message"} << false << kNoUpload << Stage::ClientId
        << false;
    // Without a header the signature runs on: "EDATA" is part of it, and nothing is answered.
    QTest::newRow("end right after the signature") << kLogin + QByteArrayList{"EDATA", kQuiet} << kLoginReplies
                                                   << false << kNoUpload << Stage::Header << false;
    QTest::newRow("end before the header")
        << kLogin + QByteArrayList{"CDATA=H", "EDATA\r"} << kLoginReplies + QByteArrayList{"CDATA OK"} << false
        << kNoUpload << Stage::Data << false;
    // A refused header line is not a header: the end that follows has nothing to end.
    QTest::newRow("end after a refused header line")
        << kLogin + QByteArrayList{"CDATA=H\x01\r", "EDATA"}
        << kLoginReplies + QByteArrayList{"ERR invalid data line", "ERR unexpected message"} << false << kNoUpload
        << Stage::Header << false;
    QTest::newRow("data line waits for its CR") << kLogin + QByteArrayList{"CDATA=", kQuiet} << kLoginReplies << false
                                                << kNoUpload << Stage::Header << true;
    QTest::newRow("control character in a data line")
        << kLogin + QByteArrayList{"CDATA=H\r", "CDATA=1\x01\r"}
        << kLoginReplies + QByteArrayList{"CDATA OK", "ERR invalid data line"} << false << kNoUpload << Stage::Data
        << false;
    QTest::newRow("pilot ID too long")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =" + QByteArray(65, 'x'), kQuiet}
        << QByteArrayList{"Login OK", "+TIMES BOTID OK", "ERR invalid pilot ID"} << false << kNoUpload << Stage::Pilot << false;
    QTest::newRow("pilot ID too long after its answer")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =" + QByteArray(60, 'x'), kQuiet,
                          QByteArray(5, 'x'), "CONTESTSIG =S"}
        << QByteArrayList{"Login OK", "+TIMES BOTID OK", "CPILOT OK", "ERR invalid pilot ID", "ERR unexpected message"}
        << false << kNoUpload
        << Stage::Pilot << false;
    QTest::newRow("pilot ID with a tab")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =a\tb", kQuiet}
        << QByteArrayList{"Login OK", "+TIMES BOTID OK", "ERR invalid pilot ID"} << false << kNoUpload << Stage::Pilot << false;
    QTest::newRow("signature with a CR")
        << kLogin.mid(0, 5) + QByteArrayList{"S\r"}
        << kLoginReplies.mid(0, 3) + QByteArrayList{"ERR invalid signature"} << false << kNoUpload << Stage::Signature
        << false;
    QTest::newRow("message too long closes")
        << kLogin + QByteArrayList{"CDATA=" + QByteArray(9000, '1')}
        << kLoginReplies + QByteArrayList{"ERR message too long"} << true << kNoUpload << Stage::Header << false;
    QTest::newRow("over-long line complete in one read closes as well")
        << kLogin + QByteArrayList{"CDATA=" + QByteArray(9000, '1') + "\r"}
        << kLoginReplies + QByteArrayList{"ERR message too long"} << true << kNoUpload << Stage::Header << false;
    QTest::newRow("over-long client identification closes")
        << QByteArrayList{"Helau", "BRISVANEID =" + QByteArray(9000, 'v')}
        << QByteArrayList{"Login OK", "ERR message too long"} << true << kNoUpload << Stage::ClientId << false;
    QTest::newRow("greeting mid-upload starts over")
        << kLogin + QByteArrayList{"CDATA=H\r", "Helau"} << kLoginReplies + QByteArrayList{"CDATA OK", "Login OK"}
        << false << kNoUpload << Stage::ClientId << false;
    QTest::newRow("greeting right after the answer to the signature starts over")
        << kLogin + QByteArrayList{"He", "lau"} << kLoginReplies + QByteArrayList{"Login OK"} << false << kNoUpload
        << Stage::ClientId << false;
    QTest::newRow("greeting after more of the pilot ID is part of it")
        << QByteArrayList{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P", kQuiet, "1Helau", "CONTESTSIG =S", kQuiet,
                          "CDATA=H\r", "EDATA"}
        << kLoginReplies + QByteArrayList{"CDATA OK"} << false << QByteArray("P1Helau|S|H\r") << Stage::Done << false;
    QTest::newRow("end and a new greeting in one read")
        << kLogin + QByteArrayList{"CDATA=H\rEDATAHelau"} << kLoginReplies + QByteArrayList{"CDATA OK", "Login OK"}
        << false << QByteArray("P1|S|H\r") << Stage::ClientId << false;
    QTest::newRow("after the end only a greeting")
        << kLogin + QByteArrayList{"CDATA=H\r", "EDATA", "CDATA=1\r", "Helau"}
        << kLoginReplies + QByteArrayList{"CDATA OK", "ERR unexpected message", "Login OK"} << false
        << QByteArray("P1|S|H\r") << Stage::ClientId << false;
    // Data lines with their row's time in front: the table as without, the times beside it.
    const QByteArrayList header{"CDATA=H\r"};
    const QByteArrayList ok3{"CDATA OK", "CDATA OK", "CDATA OK"};
    QTest::newRow("timed data lines")
        << kLogin + header + QByteArrayList{"TDATA=11:00:00.000Z\t1\t2\r", "TDATA=\t2\t3\r", "TDATA=11:00:01.5Z\t3\t4\r", "EDATA"}
        << kLoginReplies + QByteArrayList{"CDATA OK"} + ok3 << false
        << QByteArray("P1|S|H\r1\t2\r2\t3\r3\t4\r|11:00:00.000Z\n\n11:00:01.5Z\n") << Stage::Done << false;
    QTest::newRow("timed data lines split over reads")
        << kLogin + header + QByteArrayList{"TDA", "TA=-0.5", "\t1\t2", "\r", "TDATA=12.25\t2\rED", "ATA"}
        << kLoginReplies + ok3 << false << QByteArray("P1|S|H\r1\t2\r2\r|-0.5\n12.25\n") << Stage::Done << false;
    QTest::newRow("a timed line after a plain one")
        << kLogin + header + QByteArrayList{"CDATA=1\r", "TDATA=0\t2\r"}
        << kLoginReplies + QByteArrayList{"CDATA OK", "CDATA OK", "ERR timed and plain data lines mixed"} << false
        << kNoUpload << Stage::Data << false;
    QTest::newRow("a plain line after a timed one")
        << kLogin + header + QByteArrayList{"TDATA=0\t1\r", "CDATA=2\r"}
        << kLoginReplies + QByteArrayList{"CDATA OK", "CDATA OK", "ERR timed and plain data lines mixed"} << false
        << kNoUpload << Stage::Data << false;
    QTest::newRow("UTC and elapsed times mixed")
        << kLogin + header + QByteArrayList{"TDATA=11:00:00Z\t1\r", "TDATA=5\t2\r"}
        << kLoginReplies + QByteArrayList{"CDATA OK", "CDATA OK", "ERR invalid time"} << false << kNoUpload
        << Stage::Data << false;
    for (const char *bad : {"TDATA=24:00:00Z\t1\r", "TDATA=11:60:00Z\t1\r", "TDATA=11:00Z\t1\r", "TDATA=1e3\t1\r",
                            "TDATA=+5\t1\r", "TDATA=5.\t1\r", "TDATA=5\r"}) {
        QTest::addRow("bad time %s", QByteArray(bad).replace('\t', "\\t").chopped(1).constData())
            << kLogin + header + QByteArrayList{bad} << kLoginReplies + QByteArrayList{"CDATA OK", "ERR invalid time"}
            << false << kNoUpload << Stage::Data << false;
    }
    QTest::newRow("partial message waits on a quiet line")
        << QByteArrayList{"Hel", kQuiet} << QByteArrayList{} << false << kNoUpload << Stage::Greeting << true;
}

void TestHqSession::dialogue()
{
    QFETCH(QByteArrayList, reads);
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, closes);
    QFETCH(QByteArray, upload);
    QFETCH(Stage, stage);
    QFETCH(bool, pending);

    HqSession session;
    QByteArrayList got;
    bool closed = false;
    QByteArray stored = kNoUpload;
    SessionOutput out;
    for (const QByteArray &read : reads) {
        QVERIFY(!closed);
        QByteArrayView bytes = read;
        bool more = true;
        while (more) {  // as the server does: after an upload, the rest of the read on its own
            out.clear();
            if (read == kQuiet)
                session.settle(out);
            else
                session.feed(bytes, out);
            bytes = {};
            got += out.replies;
            closed = out.close;
            more = out.upload.has_value() && !closed;
            if (out.upload) {
                stored = out.upload->pilotId + '|' + out.upload->signature + '|' + out.upload->content;
                if (!out.upload->times.isEmpty())
                    stored += '|' + out.upload->times;
                QCOMPARE(out.upload->dataLines, upload.count('\r') - 1);
            }
        }
    }
    QCOMPARE(got, replies);
    QCOMPARE(closed, closes);
    QCOMPARE(stored, upload);
    QCOMPARE(session.stage(), stage);
    QCOMPARE(session.uploadInProgress(), stage == Stage::Header || stage == Stage::Data);
    QCOMPARE(session.midMessage(), pending);
}

QTEST_APPLESS_MAIN(TestHqSession)
#include "tst_hqsession.moc"
