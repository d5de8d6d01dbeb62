// The SMTP client dialogue fed arbitrary server replies in arbitrary pieces: how TCP cuts the
// bytes must not change what the client does (security None; with STARTTLS, bytes that come
// with the reply to STARTTLS end the dialogue on purpose), and nothing it writes may carry an
// extra line.
#include "fuzzcheck.h"
#include "smtpsession.h"
#include "textutil.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using namespace velmora;

namespace {

QByteArray take(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// One command line: exactly one CR LF, at the end.
bool oneCommandLine(const QByteArray &w)
{
    return w.endsWith("\r\n") && w.indexOf('\r') == w.size() - 2 && w.indexOf('\n') == w.size() - 1;
}

void checkWrite(const SmtpSession &session, const SmtpSession::Action &a)
{
    if (a.kind == SmtpSession::Action::Failure) {
        FUZZ_CHECK(a.write == "QUIT\r\n");
        FUZZ_CHECK(!a.message.isEmpty());
        if (session.options().security == SmtpSecurity::None)
            FUZZ_CHECK(a.message.startsWith("Error: ") || a.message.startsWith("The mail server sent a reply ")
                       || a.message.startsWith("The mail server started the dialogue again ")
                       || a.message.startsWith("The mail server sent more replies than the dialogue needs"));
        return;
    }
    FUZZ_CHECK(a.progress >= 1 && a.progress <= session.progressSteps());
    if (a.kind == SmtpSession::Action::StartTls) {
        FUZZ_CHECK(a.write.isEmpty());
        return;
    }
    if (a.status.startsWith("Sending message") && session.options().security != SmtpSecurity::None) {
        FUZZ_CHECK(a.write.endsWith("\r\n.\r\n"));
        FUZZ_CHECK(a.write.indexOf("\r\n.\r\n") == a.write.size() - 5);
    } else if (a.progress == 6 && session.options().security == SmtpSecurity::None) {
        // The message: the terminating "." line once, at its very end.
        FUZZ_CHECK(a.write.endsWith("\r\n.\r\n"));
        FUZZ_CHECK(a.write.indexOf("\r\n.\r\n") == a.write.size() - 5);
        const qsizetype headerEnd = a.write.indexOf("\r\n\r\n");
        FUZZ_CHECK(headerEnd > 0);
        FUZZ_CHECK(a.write.left(headerEnd).count("\r\n") == 2);  // From, To, Subject
    } else {
        FUZZ_CHECK(oneCommandLine(a.write));
    }
}

bool sameActions(const QList<SmtpSession::Action> &a, const QList<SmtpSession::Action> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].status != b[i].status || a[i].progress != b[i].progress
            || a[i].message != b[i].message || a[i].write != b[i].write)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    SmtpMessage m;
    m.recipientList = take(in, 40);
    m.senderAddress = take(in, 40);
    m.subjectLine = take(in, 40);
    m.messageBody = take(in, 200);
    const int errorCode = in.ConsumeIntegralInRange<int>(99, 109);
    const SmtpOptions options{SmtpSecurity(in.ConsumeIntegralInRange<int>(0, 2)), take(in, 20), take(in, 20)};
    const bool esmtp = options.security != SmtpSecurity::None;
    std::vector<size_t> cuts;
    const int pieces = in.ConsumeIntegralInRange<int>(1, 16);
    for (int i = 0; i < pieces; ++i)
        cuts.push_back(in.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray replies(rest.data(), qsizetype(rest.size()));

    // The handshake is taken to succeed whenever the client starts one.
    const auto feed = [](SmtpSession &session, QByteArrayView bytes) {
        QList<SmtpSession::Action> actions = session.receive(bytes);
        if (!actions.isEmpty() && actions.last().kind == SmtpSession::Action::StartTls)
            actions += session.tlsEstablished();
        for (const auto &a : actions)
            checkWrite(session, a);
        return actions;
    };

    // All at once.
    SmtpSession whole(m, options);
    const QList<SmtpSession::Action> all = feed(whole, replies);
    // However the server answers, the dialogue ends: one action per reply it needs, a few more,
    // the greetings it may start again with, the failure and the EHLO after the handshake.
    FUZZ_CHECK(all.size() <= CountFields(m.recipientList, ",") + kSpareSmtpReplies + kMaxSmtpRestarts + 2);

    // In pieces, then byte by byte for what is left.
    SmtpSession cut(m, options);
    QList<SmtpSession::Action> pieced;
    qsizetype pos = 0;
    for (size_t c : cuts) {
        const qsizetype n = std::min<qsizetype>(qsizetype(c), replies.size() - pos);
        pieced += feed(cut, QByteArrayView(replies).sliced(pos, n));
        pos += n;
    }
    for (; pos < replies.size(); ++pos)
        pieced += feed(cut, QByteArrayView(replies).sliced(pos, 1));
    // A login never goes out before TLS is up with STARTTLS.
    if (options.security == SmtpSecurity::StartTls) {
        for (const QList<SmtpSession::Action> &run : {all, pieced}) {
            bool secured = false;
            for (const auto &a : run) {
                secured = secured || a.kind == SmtpSession::Action::StartTls;
                if (!secured)
                    FUZZ_CHECK(!a.write.startsWith("AUTH") && !a.write.startsWith("MAIL"));
            }
        }
    }
    if (!esmtp) {
        FUZZ_CHECK(sameActions(all, pieced));
        FUZZ_CHECK(whole.state() == cut.state());
        FUZZ_CHECK(whole.recipientIndex() == cut.recipientIndex());
    }

    const bool ended = whole.state() == SmtpSession::State::Failed;
    const auto err = whole.socketError(errorCode);
    if (ended)
        FUZZ_CHECK(!err);
    if (err)  // after a failure nothing more is answered
        FUZZ_CHECK(whole.state() == SmtpSession::State::Failed && whole.receive("220 again\r\n").isEmpty());
    return 0;
}
