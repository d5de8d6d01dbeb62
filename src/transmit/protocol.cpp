#include "protocol.h"

#include "contestwords.h"
#include "package.h"
#include "textutil.h"

namespace velmora {
namespace {

enum class Reply { None, Login, ClientId, Pilot, NextPackage, Done };

// The words are searched anywhere in the reply, case ignored, and the first test that hits wins:
// text holding both "Login OK" and "BOTID OK" counts as Login. The accepted signature and an
// accepted data message share one kind, because packageRow alone tells what goes next.
Reply classify(QByteArrayView reply, bool endSent)
{
    if (InStr(1, reply, contest::kLoginOk) > 0)
        return Reply::Login;
    if (InStr(1, reply, contest::kClientIdOk) > 0)
        return Reply::ClientId;
    if (InStr(1, reply, contest::kPilotOk) > 0)
        return Reply::Pilot;
    if (InStr(1, reply, contest::kSignatureOk) > 0 || InStr(1, reply, contest::kDataOk) > 0)
        return Reply::NextPackage;
    // Before "EDATA" went out the server cannot have stored the upload, whatever it says.
    if (endSent && InStr(1, reply, contest::kEndOk) > 0)
        return Reply::Done;
    return Reply::None;
}

void nextPackageStep(UploadPosition &position, const FlightData &data, ReplyOutcome &out)
{
    position.dataPackage.clear();
    position.endSent = false;
    if (position.packageRow == 0) {
        position.dataPackage = packageHeaderLine();
        position.columns = packageColumns(data);
        position.clock = position.timesOffered ? packageClock(data) : PackageClock();
        out.write = contest::kDataPrefix.toByteArray() + position.dataPackage;
        out.log.append("Writing DATA pckg." + Str(position.packageRow));
        position.packageRow = 1;
        return;
    }
    const int row = nextTransmittedRow(data, position.packageRow);
    if (row > 0) {
        if (!position.columns)
            position.columns = packageColumns(data);
        position.dataPackage = packageDataLine(data, *position.columns, row);
        // To a server that takes times, the time goes in front of the line, which stays as it is.
        QByteArray message = position.clock.any() ? contest::kTimedDataPrefix.toByteArray()
                                                        + packageTime(data, position.clock, row) + '\t'
                                                  : contest::kDataPrefix.toByteArray();
        message += position.dataPackage;
        out.write = std::move(message);
        out.progressSteps = 1;
        position.packageRow = row + 1;
        return;
    }
    position.packageRow = std::max(position.packageRow, data.rowCount() + 1) + 1;
    out.write = contest::kEnd.toByteArray();
    position.endSent = true;
}

// The message a reply asks for: 1 the client ID, 2 the pilot, 3 the signature, 4 a data line
// ("EDATA" included), 6 none (the end).
int stepAskedFor(Reply kind)
{
    switch (kind) {
    case Reply::Login: return 1;
    case Reply::ClientId: return 2;
    case Reply::Pilot: return 3;
    case Reply::NextPackage: return 4;
    default: return 6;
    }
}

// Why the dialogue is to end here, when the server has sent the client back too often or
// answered more than the whole upload needs.
std::optional<QByteArray> endlessDialogue(Reply kind, UploadPosition &position, const FlightData &data)
{
    if (position.replyBudget < 0)
        position.replyBudget = repliesNeeded(data) + kSpareReplies;
    if (++position.replies > position.replyBudget)
        return "The server sent more replies than the upload needs (" + Str(position.replyBudget)
            + "); the dialogue does not end, and the connection is closed.";
    const int asked = stepAskedFor(kind);
    // A data line each time is progress; the same identification again, or anything after
    // "EDATA" but its confirmation, is not.
    const bool back = asked < position.step || (asked == position.step && asked < 4)
        || (position.endSent && asked != 6);
    if (back && ++position.stepsBack > kMaxStepsBack)
        return "The server sent the dialogue back to a step it had passed " + Str(position.stepsBack)
            + " times; the dialogue does not end, and the connection is closed.";
    if (asked < 4)
        position.step = asked;
    return std::nullopt;
}

// What the log may still quote of the reply: all of this read while the reply's share lasts,
// the start of it where the share ends, nothing after that but one note.
std::optional<QByteArray> quoteFor(QByteArrayView received, UploadPosition &position, QByteArrayList &log)
{
    // The note is written once: readsLogged then stands one above its limit, and that value keeps
    // later reads of the same reply silent.
    if (position.readsLogged >= kMaxLoggedReads || position.replyLogged >= kMaxLoggedReply) {
        if (position.readsLogged <= kMaxLoggedReads) {
            log.append("(more of this reply arrived; it is not logged)");
            position.readsLogged = kMaxLoggedReads + 1;
        }
        return std::nullopt;
    }
    ++position.readsLogged;
    // With 1000 bytes already quoted, a read of 100 has room for 24; those go to the log followed
    // by "...", and the share is used up.
    const qsizetype room = kMaxLoggedReply - position.replyLogged;
    if (received.size() <= room) {
        position.replyLogged += received.size();
        return received.toByteArray();
    }
    position.replyLogged = kMaxLoggedReply;
    return received.first(room).toByteArray() + "...";
}

}  // namespace

ReplyMeter::Verdict ReplyMeter::add(QByteArrayView bytes)
{
    for (const char ch : bytes) {
        // m_afterCr outlives the call, so a CR at the end of one read and the LF that opens the
        // next still count as one line end.
        if (ch == '\n' && m_afterCr) {
            m_afterCr = false;  // CR LF ends one line
            continue;
        }
        m_afterCr = ch == '\r';
        if (ch == '\r' || ch == '\n') {
            m_lineLength = 0;
            if (++m_lineEnds > kMaxReplyLines)
                return Verdict::TooManyLines;
        } else if (++m_lineLength > kMaxReplyLine) {
            return Verdict::LineTooLong;
        }
    }
    return Verdict::Fine;
}

// Resets only what belongs to a single reply. packageRow, columns and endSent describe the upload
// as a whole and must survive, or each acknowledgement would restart the data.
void UploadPosition::messageSent()
{
    meter.reset();
    replyLogged = 0;
    readsLogged = 0;
    unmatched.clear();
}

void UploadPosition::greetingSent()
{
    messageSent();
    endSent = false;
    timesOffered = false;
    step = 0;
    stepsBack = 0;
    replies = 0;
    replyBudget = -1;
}

int repliesNeeded(const FlightData &data)
{
    return transmittedRowCount(data) + 6;
}

QByteArray errorCodeText(int code)
{
    const char *words = nullptr;
    switch (code) {
    case 0: words = "no error"; break;
    case 100: words = "connection refused"; break;
    case 101: words = "socket error"; break;
    case 102: words = "connection closed or lost"; break;
    case 103: words = "host not found"; break;
    case 104: words = "timed out"; break;
    case 105: words = "address in use"; break;
    case 106: words = "no access or no resources"; break;
    default: words = "unknown error"; break;
    }
    return Str(code) + " (" + words + ')';
}

ReplyOutcome handleReply(QByteArrayView received, UploadPosition &position, const FlightData &data,
                         const UploadIdentity &identity, int lastErrorCode)
{
    ReplyOutcome out;
    const ReplyMeter::Verdict verdict = position.meter.add(received);
    const std::optional<QByteArray> quoted = quoteFor(received, position, out.log);
    if (quoted)
        out.log.append("From Server: " + *quoted);

    if (verdict != ReplyMeter::Verdict::Fine) {
        if (quoted)
            out.log.append("CONNECTION FAILED! in: " + *quoted);
        out.log.append(verdict == ReplyMeter::Verdict::LineTooLong
                           ? "The server's reply is too long (a line of more than " + Str(int(kMaxReplyLine))
                                 + " characters); the connection is closed."
                           : "The server's reply is too long (more than " + Str(kMaxReplyLines)
                                 + " lines); the connection is closed.");
        out.replyText = QByteArray("Reply too long");
        out.failure = verdict == ReplyMeter::Verdict::LineTooLong ? ReplyOutcome::Failure::LineTooLong
                                                                  : ReplyOutcome::Failure::TooManyLines;
        position.unmatched.clear();
        return out;
    }

    QByteArray reply = received.toByteArray();
    Reply kind = classify(reply, position.endSent);
    if (kind == Reply::None && !position.unmatched.isEmpty()) {
        QByteArray joined = position.unmatched + reply;
        kind = classify(joined, position.endSent);
        if (kind != Reply::None)
            reply = std::move(joined);
    }

    if (kind == Reply::None) {
        if (quoted) {
            out.log.append("CONNECTION FAILED! in: " + *quoted);
            out.log.append("The error is: " + errorCodeText(lastErrorCode) + " in: " + *quoted);
        }
        position.unmatched.append(received.data(), received.size());
        if (position.unmatched.size() > kMaxUnmatched)
            position.unmatched = position.unmatched.right(kMaxUnmatched);
        return out;
    }
    out.recognised = true;
    // The offer precedes "BOTID OK": it is in this read or in the pieces kept before it.
    const bool timesOffered = kind == Reply::ClientId
                              && InStr(1, position.unmatched + received.toByteArray(), contest::kTimesOffer) > 0;
    // The reply is complete: whatever comes next answers the next message.
    position.messageSent();

    if (const std::optional<QByteArray> endless = endlessDialogue(kind, position, data)) {
        out.log.append(*endless);
        out.replyText = QByteArray("Dialogue without end");
        out.failure = ReplyOutcome::Failure::Endless;
        return out;
    }

    switch (kind) {
    case Reply::Login:
        out.write = contest::kClientId.toByteArray();
        out.log.append("Writing BRISVANE ");
        position.endSent = false;
        position.timesOffered = false;
        break;
    case Reply::ClientId:
        position.timesOffered = timesOffered;
        out.write = contest::kPilotPrefix.toByteArray() + identity.pilotId;
        out.log.append("Writing CPILOTID ");
        position.endSent = false;
        break;
    case Reply::Pilot:
        out.write = contest::kSignaturePrefix.toByteArray() + identity.signature;
        out.log.append("Writing CONTESTSIG ");
        position.packageRow = 0;
        position.endSent = false;
        break;
    case Reply::NextPackage:
        nextPackageStep(position, data, out);
        position.step = position.endSent ? 5 : 4;
        break;
    case Reply::Done:
        out.log.append("Sent Data successfully. Best whishes from the server!");
        out.log.append("Good bye, " + Right(reply, Len(reply) - 11).left(kMaxLoggedReply));
        out.replyText = QByteArray("Data sent successfully");
        out.uploadComplete = true;
        position.endSent = false;
        break;
    case Reply::None:
        break;
    }
    return out;
}

}  // namespace velmora
