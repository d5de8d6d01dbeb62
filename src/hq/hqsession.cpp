#include "hqsession.h"

#include "contestwords.h"
#include "package.h"

namespace velmora::hq {
namespace {

using contest::kClientId;
using contest::kClientIdPrefix;
using contest::kDataPrefix;
using contest::kEnd;
using contest::kGreeting;
using contest::kPilotPrefix;
using contest::kSignaturePrefix;
using contest::kTimedDataPrefix;

// A reply word as a QByteArray without copying it.
QByteArray word(QByteArrayView w)
{
    return QByteArray::fromRawData(w.data(), w.size());
}

// Index of the first control character (TAB allowed where `tabs`), or -1.
qsizetype firstControl(QByteArrayView text, bool tabs)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && !(tabs && c == '\t')) || c == 0x7F)
            return i;
    }
    return -1;
}

// How many bytes at the end of `text` could be the start of `next`: they wait for more bytes.
qsizetype heldBack(QByteArrayView text, QByteArrayView next)
{
    for (qsizetype k = std::min(text.size(), next.size() - 1); k > 0; --k)
        if (text.last(k) == next.first(k))
            return k;
    return 0;
}

}  // namespace

void HqSession::feed(QByteArrayView bytes, SessionOutput &out)
{
    // Most reads hold whole messages: they are handled in place, and only a start is kept.
    if (m_buffer.isEmpty()) {
        const qsizetype used = process(bytes, out);
        if (!out.close)
            m_buffer.append(bytes.sliced(used));
        return;
    }
    m_buffer.append(bytes);
    const qsizetype used = process(m_buffer, out);
    if (out.close || used == m_buffer.size())
        m_buffer.resize(0);
    else
        m_buffer.remove(0, used);
}

void HqSession::settle(SessionOutput &out)
{
    if (waitingForSettle())
        answerField(out);
}

qsizetype HqSession::process(QByteArrayView data, SessionOutput &out)
{
    m_rejected = false;
    qsizetype pos = 0;
    while (pos < data.size() && !out.close && !m_rejected) {
        const QByteArrayView rest = data.sliced(pos);
        if (m_open != Field::None && m_answered && !m_extended) {
            // A greeting right after the answer starts over (the pilot pressed "Send" again).
            if (rest.startsWith(kGreeting)) {
                m_open = Field::None;
                m_field.clear();
                handle(kGreeting, out);
                pos += kGreeting.size();
                continue;
            }
            if (kGreeting.startsWith(rest))
                return pos;
        }
        if (m_open != Field::None) {
            // The open message runs up to the start of the next one.
            const QByteArrayView next = m_open == Field::ClientId ? kPilotPrefix
                                        : m_open == Field::Pilot  ? kSignaturePrefix
                                                                  : kDataPrefix;
            const qsizetype at = rest.indexOf(next);
            const qsizetype take = at >= 0 ? at : rest.size() - heldBack(rest, next);
            if (!extendField(rest.first(take), out))
                break;
            pos += take;
            if (at < 0)
                break;
            closeField(out);
            continue;
        }

        if (rest.startsWith(kGreeting)) {
            handle(kGreeting, out);
            pos += kGreeting.size();
            continue;
        }
        bool possible = kGreeting.startsWith(rest);
        QByteArrayView opener;
        Field field = Field::None;
        switch (m_stage) {
        case Stage::ClientId: opener = kClientIdPrefix, field = Field::ClientId; break;
        case Stage::Pilot: opener = kPilotPrefix, field = Field::Pilot; break;
        case Stage::Signature: opener = kSignaturePrefix, field = Field::Signature; break;
        case Stage::Data:
            if (rest.startsWith(kEnd)) {
                // The upload is stored and answered before anything after it is read.
                handle(kEnd, out);
                return pos + kEnd.size();
            }
            possible = possible || kEnd.startsWith(rest);
            [[fallthrough]];
        case Stage::Header: {
            // After the header a data line may carry its row's time ("TDATA=").
            const bool timed = m_stage == Stage::Data && rest.startsWith(kTimedDataPrefix);
            if (!timed && !rest.startsWith(kDataPrefix)) {
                possible = possible || kDataPrefix.startsWith(rest)
                           || (m_stage == Stage::Data && kTimedDataPrefix.startsWith(rest));
                break;
            }
            static_assert(kTimedDataPrefix.size() == kDataPrefix.size());
            const qsizetype cr = rest.indexOf('\r', kDataPrefix.size());
            // The same limit whether the line came in one read or in many.
            if ((cr < 0 && rest.size() > m_maxMessage) || cr + 1 > m_maxMessage) {
                reject("message too long", out);
                out.close = true;
                break;
            }
            if (cr < 0)
                return pos;  // a data line ends at its CR, however long that takes
            handle(rest.first(cr + 1), out);
            pos += cr + 1;
            continue;
        }
        case Stage::Greeting:
        case Stage::Done: break;
        }
        if (m_rejected)
            break;
        if (field != Field::None) {
            if (rest.startsWith(opener)) {
                pos += opener.size();
                m_open = field;
                m_answered = false;
                m_field.clear();
                continue;
            }
            possible = possible || opener.startsWith(rest);
        }
        if (!possible)
            reject("unexpected message", out);
        break;
    }
    return m_rejected || out.close ? data.size() : pos;
}

bool HqSession::extendField(QByteArrayView bytes, SessionOutput &out)
{
    const qsizetype limit = m_open == Field::ClientId ? m_maxMessage - kClientIdPrefix.size()
                            : m_open == Field::Pilot  ? kMaxPilotId
                                                      : kMaxSignature;
    // Whichever fault comes first in the bytes decides, so the answer does not depend on the reads.
    const qsizetype control = firstControl(bytes, false);
    const qsizetype over = limit - m_field.size();  // index of the first byte past the limit
    if ((control >= 0 && control < over) || bytes.size() > over) {
        const bool tooLong = !(control >= 0 && control < over);
        if (m_open == Field::ClientId) {
            reject(tooLong ? "message too long" : "unexpected message", out);
            out.close = tooLong;
        } else {
            reject(m_open == Field::Pilot ? "invalid pilot ID" : "invalid signature", out);
        }
        return false;
    }
    m_field.append(bytes.data(), bytes.size());
    m_extended = m_extended || (m_answered && !bytes.isEmpty());
    // The known client's identification needs no wait.
    if (m_open == Field::ClientId && !m_answered && m_field == kClientId.sliced(kClientIdPrefix.size()))
        answerField(out);
    return true;
}

void HqSession::answerField(SessionOutput &out)
{
    m_answered = true;
    m_extended = false;
    switch (m_open) {
    case Field::ClientId:
        m_stage = Stage::Pilot;
        out.replies.append(word(contest::kClientIdOkWithTimes));
        break;
    case Field::Pilot:
        m_stage = Stage::Signature;
        out.replies.append(word(contest::kPilotOk));
        break;
    case Field::Signature:
        m_stage = Stage::Header;
        out.replies.append(word(contest::kSignatureOk));
        break;
    case Field::None: break;
    }
}

void HqSession::closeField(SessionOutput &out)
{
    if (!m_answered)
        answerField(out);
    if (m_open == Field::Pilot) {
        m_upload.pilotId = m_field;
    } else if (m_open == Field::Signature) {
        m_upload.signature = m_field;
        m_upload.content.clear();
        m_upload.dataLines = 0;
        m_upload.times.clear();
        m_timeKind = 0;
    }
    m_open = Field::None;
    m_field.clear();
}

void HqSession::reject(const char *why, SessionOutput &out)
{
    // An open message that fails is not taken, even if it was answered: its stage comes back.
    switch (m_open) {
    case Field::ClientId: m_stage = Stage::ClientId; break;
    case Field::Pilot: m_stage = Stage::Pilot; break;
    case Field::Signature: m_stage = Stage::Signature; break;
    case Field::None: break;
    }
    m_open = Field::None;
    m_field.clear();
    m_rejected = true;
    out.replies.append(contest::kErrorPrefix.toByteArray() + why);
}

void HqSession::handle(QByteArrayView message, SessionOutput &out)
{
    if (message == kGreeting) {
        // A new greeting starts over; an upload in progress is given up.
        m_upload = CompletedUpload();
        m_timeKind = 0;
        m_stage = Stage::ClientId;
        out.replies.append(word(contest::kLoginOk));
        return;
    }
    if (message == kEnd) {
        out.upload = std::move(m_upload);
        m_upload = CompletedUpload();
        m_stage = Stage::Done;
        return;
    }
    // A data line: the header first, then the rows, each either plain or with its time in front.
    QByteArrayView line = message.sliced(kDataPrefix.size());
    if (!message.startsWith(kTimedDataPrefix))
        return handleData(line, {}, false, out);
    const qsizetype tab = line.indexOf('\t');
    if (tab < 0)
        return reject("invalid time", out);
    handleData(line.sliced(tab + 1), line.first(tab), true, out);
}

void HqSession::handleData(QByteArrayView line, QByteArrayView time, bool timed, SessionOutput &out)
{
    if (firstControl(line.chopped(1), true) >= 0)
        return reject("invalid data line", out);
    const bool row = m_stage == Stage::Data;
    std::optional<PackageTime> parsed;
    if (timed) {
        parsed = parsePackageTime(time);
        const int kind = parsed ? int(parsed->kind) : -1;
        if (kind < 0 || (kind != 0 && m_timeKind != 0 && kind != m_timeKind))
            return reject("invalid time", out);
    }
    // The times stand beside the rows line for line: all of an upload's rows have one, or none.
    if (row && m_upload.dataLines > 0 && timed != !m_upload.times.isEmpty())
        return reject("timed and plain data lines mixed", out);
    if (m_upload.content.size() + line.size() + m_upload.times.size() + time.size() + 1 > kMaxUpload) {
        reject("upload too large", out);
        out.close = true;
        return;
    }
    m_upload.content.append(line.data(), line.size());
    if (row) {
        ++m_upload.dataLines;
        if (timed) {
            m_upload.times.append(time.data(), time.size());
            m_upload.times.append('\n');
            if (parsed->kind != PackageTime::Kind::None)
                m_timeKind = int(parsed->kind);
        }
    }
    m_stage = Stage::Data;
    out.replies.append(word(contest::kDataOk));
}

}  // namespace velmora::hq
