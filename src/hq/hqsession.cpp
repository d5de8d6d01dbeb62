#include "hqsession.h"

#include "contestwords.h"

#include <array>

namespace velmora::hq {
namespace {

using contest::kClientId;
using contest::kClientIdPrefix;
using contest::kDataPrefix;
using contest::kEnd;
using contest::kGreeting;
using contest::kPilotPrefix;
using contest::kSignaturePrefix;

enum class Ends { Fixed, AtCr, WhenQuiet };

struct Expected {
    QByteArrayView prefix;
    Ends ends;
};

// What each stage accepts besides the greeting, which restarts the dialogue anywhere.
std::array<Expected, 2> expectedIn(Stage stage)
{
    switch (stage) {
    case Stage::ClientId: return {{{kClientIdPrefix, Ends::WhenQuiet}, {}}};
    case Stage::Pilot: return {{{kPilotPrefix, Ends::WhenQuiet}, {}}};
    case Stage::Signature: return {{{kSignaturePrefix, Ends::WhenQuiet}, {}}};
    case Stage::Header: return {{{kDataPrefix, Ends::AtCr}, {}}};
    case Stage::Data: return {{{kDataPrefix, Ends::AtCr}, {kEnd, Ends::Fixed}}};
    case Stage::Greeting:
    case Stage::Done: break;
    }
    return {};
}

// Printable text: no control characters at all (TAB only where `tabs` allows it).
bool printable(QByteArrayView text, bool tabs)
{
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && !(tabs && c == '\t')) || c == 0x7F)
            return false;
    }
    return true;
}

}  // namespace

HqSession::Scan HqSession::scan(qsizetype &length) const
{
    bool possible = false;
    if (m_buffer.startsWith(kGreeting)) {
        length = kGreeting.size();
        return Scan::Complete;
    }
    possible = kGreeting.startsWith(m_buffer);
    for (const Expected &e : expectedIn(m_stage)) {
        if (e.prefix.isEmpty())
            continue;
        if (!m_buffer.startsWith(e.prefix)) {
            possible = possible || e.prefix.startsWith(m_buffer);
            continue;
        }
        switch (e.ends) {
        case Ends::Fixed:
            length = e.prefix.size();
            return Scan::Complete;
        case Ends::AtCr: {
            const qsizetype cr = m_buffer.indexOf('\r', e.prefix.size());
            if (cr < 0)
                return Scan::NeedMore;
            length = cr + 1;
            return Scan::Complete;
        }
        case Ends::WhenQuiet:
            // The known client's identification needs no wait.
            if (m_stage == Stage::ClientId && m_buffer == kClientId) {
                length = m_buffer.size();
                return Scan::Complete;
            }
            return Scan::NeedMore;
        }
    }
    return possible ? Scan::NeedMore : Scan::Rejected;
}

SessionOutput HqSession::feed(QByteArrayView bytes)
{
    SessionOutput out;
    m_buffer.append(bytes.data(), bytes.size());
    while (!m_buffer.isEmpty() && !out.close) {
        qsizetype length = 0;
        const Scan s = scan(length);
        if (s == Scan::Complete && length > m_maxMessage) {
            // The same limit whether the line came in one read or in many.
            reject("message too long", out);
            out.close = true;
        } else if (s == Scan::Complete) {
            const QByteArray message = m_buffer.left(length);
            m_buffer.remove(0, length);
            handle(message, out);
        } else if (s == Scan::Rejected) {
            reject("unexpected message", out);
        } else {
            if (m_buffer.size() > m_maxMessage) {
                reject("message too long", out);
                out.close = true;
            }
            break;
        }
    }
    return out;
}

SessionOutput HqSession::settle()
{
    SessionOutput out;
    if (m_buffer.isEmpty())
        return out;
    for (const Expected &e : expectedIn(m_stage)) {
        if (e.ends == Ends::WhenQuiet && m_buffer.startsWith(e.prefix)) {
            const QByteArray message = m_buffer;
            m_buffer.clear();
            handle(message, out);
            return out;
        }
    }
    if (m_buffer.startsWith(kDataPrefix))
        reject("data line without CR", out);
    else
        reject("incomplete message", out);
    return out;
}

void HqSession::reject(const char *why, SessionOutput &out)
{
    m_buffer.clear();
    out.replies.append(contest::kErrorPrefix.toByteArray() + why);
}

void HqSession::handle(const QByteArray &message, SessionOutput &out)
{
    if (message == kGreeting) {
        // A new greeting starts over; an upload in progress is given up.
        m_upload = CompletedUpload();
        m_stage = Stage::ClientId;
        out.replies.append(contest::kLoginOk.toByteArray());
        return;
    }
    switch (m_stage) {
    case Stage::ClientId:
        m_stage = Stage::Pilot;
        out.replies.append(contest::kClientIdOk.toByteArray());
        return;
    case Stage::Pilot: {
        const QByteArray id = message.mid(kPilotPrefix.size());
        if (id.size() > kMaxPilotId || !printable(id, false))
            return reject("invalid pilot ID", out);
        m_upload.pilotId = id;
        m_stage = Stage::Signature;
        out.replies.append(contest::kPilotOk.toByteArray());
        return;
    }
    case Stage::Signature: {
        const QByteArray sig = message.mid(kSignaturePrefix.size());
        if (sig.size() > kMaxSignature || !printable(sig, false))
            return reject("invalid signature", out);
        m_upload.signature = sig;
        m_upload.content.clear();
        m_upload.dataLines = 0;
        m_stage = Stage::Header;
        out.replies.append(contest::kSignatureOk.toByteArray());
        return;
    }
    case Stage::Header:
    case Stage::Data: {
        if (message == kEnd) {
            out.upload = std::move(m_upload);
            m_upload = CompletedUpload();
            m_stage = Stage::Done;
            return;
        }
        const QByteArrayView line = QByteArrayView(message).sliced(kDataPrefix.size());
        if (!printable(line.chopped(1), true))
            return reject("invalid data line", out);
        if (m_upload.content.size() + line.size() > kMaxUpload) {
            reject("upload too large", out);
            out.close = true;
            return;
        }
        m_upload.content.append(line.data(), line.size());
        if (m_stage == Stage::Data)
            ++m_upload.dataLines;
        m_stage = Stage::Data;
        out.replies.append(contest::kDataOk.toByteArray());
        return;
    }
    case Stage::Greeting:
    case Stage::Done:
        break;
    }
    reject("unexpected message", out);
}

}  // namespace velmora::hq
