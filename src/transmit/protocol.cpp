#include "protocol.h"

#include "contestwords.h"
#include "package.h"
#include "textutil.h"

namespace velmora {
namespace {

enum class Reply { None, Login, ClientId, Pilot, NextPackage, Done };

Reply classify(QByteArrayView reply)
{
    if (InStr(1, reply, contest::kLoginOk) > 0)
        return Reply::Login;
    if (InStr(1, reply, contest::kClientIdOk) > 0)
        return Reply::ClientId;
    if (InStr(1, reply, contest::kPilotOk) > 0)
        return Reply::Pilot;
    if (InStr(1, reply, contest::kSignatureOk) > 0 || InStr(1, reply, contest::kDataOk) > 0)
        return Reply::NextPackage;
    if (InStr(1, reply, contest::kEndOk) > 0)
        return Reply::Done;
    return Reply::None;
}

void nextPackageStep(UploadPosition &position, const FlightData &data, ReplyOutcome &out)
{
    position.dataPackage.clear();
    if (position.packageRow == 0) {
        position.dataPackage = packageHeaderLine();
        out.write = contest::kDataPrefix.toByteArray() + position.dataPackage;
        out.log.append("Writing DATA pckg." + Str(position.packageRow));
        position.packageRow = 1;
        return;
    }
    const int row = nextTransmittedRow(data, position.packageRow);
    if (row > 0) {
        position.dataPackage = packageDataLine(data, packageColumns(data), row);
        out.write = contest::kDataPrefix.toByteArray() + position.dataPackage;
        out.progressSteps = 1;
        position.packageRow = row + 1;
        return;
    }
    position.packageRow = std::max(position.packageRow, data.rowCount() + 1) + 1;
    out.write = contest::kEnd.toByteArray();
}

}  // namespace

ReplyOutcome handleReply(QByteArrayView received, UploadPosition &position, const FlightData &data,
                         const UploadIdentity &identity, int lastErrorCode)
{
    ReplyOutcome out;
    out.log.append("From Server: " + received.toByteArray());

    QByteArray reply = received.toByteArray();
    Reply kind = classify(reply);
    if (kind == Reply::None && !position.unmatched.isEmpty()) {
        const QByteArray joined = position.unmatched + reply;
        kind = classify(joined);
        if (kind != Reply::None)
            reply = joined;
    }

    if (kind == Reply::None) {
        out.log.append("CONNECTION FAILED! in: " + received.toByteArray());
        out.log.append("The error is: " + Str(lastErrorCode) + " in: " + received.toByteArray());
        position.unmatched.append(received.data(), received.size());
        if (position.unmatched.size() > kMaxUnmatched)
            position.unmatched = position.unmatched.right(kMaxUnmatched);
        return out;
    }
    out.recognised = true;
    position.unmatched.clear();

    switch (kind) {
    case Reply::Login:
        out.write = contest::kClientId.toByteArray();
        out.log.append("Writing BRISVANE ");
        break;
    case Reply::ClientId:
        out.write = contest::kPilotPrefix.toByteArray() + identity.pilotId;
        out.log.append("Writing CPILOTID ");
        break;
    case Reply::Pilot:
        out.write = contest::kSignaturePrefix.toByteArray() + identity.signature;
        out.log.append("Writing CONTESTSIG ");
        position.packageRow = 0;
        break;
    case Reply::NextPackage:
        nextPackageStep(position, data, out);
        break;
    case Reply::Done:
        out.log.append("Sent Data successfully. Best whishes from the server!");
        out.log.append("Good bye, " + Right(reply, Len(reply) - 11));
        out.replyText = QByteArray("Data sent successfully");
        out.uploadComplete = true;
        break;
    case Reply::None:
        break;
    }
    return out;
}

}  // namespace velmora
