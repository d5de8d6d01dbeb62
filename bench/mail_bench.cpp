// The e-mail report of a big flight: a report of about 10 MB and the reduced file attached,
// composed (report text, wrapping, the MIME message, dot-stuffing) and sent to a mail server
// on 127.0.0.1 in the same process; and the message composition alone over sizes, to show it
// is linear.
#include "exporter.h"
#include "flightdata.h"
#include "mailbatch.h"
#include "mime.h"
#include "report.h"
#include "smtpclient.h"
#include "wrapper.h"

#include "backgroundtask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

// A flight whose report is about `bytes` long: 8 channels of values like "1234.56".
velmora::FlightData flightOfReportSize(qint64 bytes)
{
    velmora::FlightData f;
    f.channelNames = {"Time", "Alt", "Speed", "VVI", "G,", "Ailn,", "RUDD,", "ELEV,", ""};
    const int rows = int(bytes / 62);
    for (int i = 1; i <= rows; ++i) {
        const int row = f.appendRow("raw");
        for (int k = 1; k <= 8; ++k)
            f.values(row)[k] = 1000.0 + (i * 7 + k * 131) % 9000 + 0.25 * k;
    }
    return f;
}

// A mail server that takes everything: 220, 250 to each command (EHLO lists 8BITMIME and
// SIZE), 354 to DATA, the message read up to its closing ".", 221 to QUIT.
class SinkServer : public QObject {
public:
    SinkServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_server.nextPendingConnection();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            auto state = std::make_shared<Conversation>();
            connect(s, &QTcpSocket::readyRead, this, [s, state] { state->read(s); });
            s->write("220 sink ESMTP\r\n");
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    struct Conversation {
        bool inData = false;
        QByteArray pending;
        void read(QTcpSocket *s)
        {
            pending += s->readAll();
            while (true) {
                if (inData) {
                    const qsizetype end = pending.indexOf("\r\n.\r\n", qMax<qsizetype>(0, scanFrom));
                    if (end < 0) {
                        scanFrom = qMax<qsizetype>(0, pending.size() - 4);
                        return;
                    }
                    pending.remove(0, end + 5);
                    scanFrom = 0;
                    inData = false;
                    s->write("250 queued\r\n");
                    continue;
                }
                const qsizetype eol = pending.indexOf("\r\n");
                if (eol < 0)
                    return;
                const QByteArray line = pending.left(eol).toUpper();
                pending.remove(0, eol + 2);
                if (line.startsWith("EHLO"))
                    s->write("250-sink\r\n250-8BITMIME\r\n250 SIZE 1000000000\r\n");
                else if (line == "DATA") {
                    s->write("354 go\r\n");
                    inData = true;
                } else if (line == "QUIT") {
                    s->write("221 bye\r\n");
                    s->disconnectFromHost();
                } else
                    s->write("250 ok\r\n");
            }
        }
        qsizetype scanFrom = 0;
    };
    QTcpServer m_server;
};

void sendToSink(const velmora::SmtpMessage &message, quint16 port)
{
    velmora::SmtpClient client(message);
    QEventLoop loop;
    QObject::connect(&client, &velmora::SmtpClient::statusChanged, &loop, [&](const QByteArray &, int step) {
        if (step == 7)
            loop.quit();  // QUIT written: the server took the message
    });
    QObject::connect(&client, &velmora::SmtpClient::socketFailed, &loop, &QEventLoop::quit);
    QObject::connect(&client, &velmora::SmtpClient::replyRejected, &loop, &QEventLoop::quit);
    client.connectToServer(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    if (client.session().state() != velmora::SmtpSession::State::Close)
        std::abort();
}

// "Send to Headquarters" from the kept rows to the server's 250: report, wrapping, the
// reduced file, the standard message with the attachment, the dialogue over 127.0.0.1.
void BM_MailReportWithAttachment(benchmark::State &state)
{
    const velmora::FlightData flight = flightOfReportSize(state.range(0));
    SinkServer sink;
    velmora::Preferences prefs;
    prefs.fromAddress = "pilot@club.test";
    prefs.toAddress = "hq@contest.test";
    prefs.mailSubject = "Day 1";
    qint64 sent = 0;
    for (auto _ : state) {
        const QByteArray wrapped = velmora::Wrapper::wrapText(velmora::composeReport(flight), velmora::kReportWidth);
        const QByteArray attachment = velmora::reducedFileContent(flight);
        const velmora::SmtpMessage message =
            velmora::reportMessage(prefs, wrapped, true, "FlightData.tab", attachment);
        sendToSink(message, sink.port());
        sent = wrapped.size() + attachment.size();
    }
    state.counters["report_and_file_MB"] = double(sent) / 1e6;
    state.SetBytesProcessed(state.iterations() * sent);
}
BENCHMARK(BM_MailReportWithAttachment)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The message alone (MIME parts, base64, quoted-printable when the server lacks 8BITMIME,
// dot-stuffing) over report sizes: time per byte stays flat.
void BM_ComposeMessage(benchmark::State &state)
{
    const bool eightBit = state.range(1) != 0;
    QByteArray report;
    while (report.size() < state.range(0))
        report += ".1234.5\t9876.25\t\xFC\t42\t-17.5\t3\t\r";
    velmora::mime::Content c;
    c.from = "pilot@club.test";
    c.to = "hq@contest.test";
    c.subject = "Fl\xFCge";
    c.date = "Fri, 18 Dec 2026 20:40:04 +0000";
    c.messageId = "<1@club.test>";
    c.report = report;
    c.attach = true;
    c.attachment = report;
    for (auto _ : state) {
        const QByteArray wire = velmora::SmtpSession::dataText(velmora::mime::composeMessage(c, eightBit));
        benchmark::DoNotOptimize(wire.constData());
    }
    state.SetBytesProcessed(state.iterations() * report.size() * 2);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ComposeMessage)
    ->ArgsProduct({{1'000'000, 4'000'000, 16'000'000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    velmora::BackgroundTask::setEnabled(false);  // as in the batch tool
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
