#pragma once
// The client side of the contest server dialogue. There is no dialogue state beyond the upload
// position: each reply alone decides the next message, in a fixed order of tests.
#include "contestwords.h"
#include "flightdata.h"

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

namespace velmora {

// The client side of the dialogue speaks the shared words.
inline constexpr const char *kGreeting = contest::kGreeting.data();
inline constexpr const char *kClientId = contest::kClientId.data();

struct UploadPosition {
    int packageRow = 0;      // 0: the header goes next; otherwise the next row to examine
    QByteArray dataPackage;  // what followed "CDATA=" in the last data message
    // An unrecognised piece of a reply, kept to be joined with the next read, so a reply
    // that TCP delivered in two reads still advances the dialogue.
    QByteArray unmatched;
};

struct UploadIdentity {
    QByteArray pilotId;
    QByteArray signature;
};

// What one reply asks for; the adapter performs it.
struct ReplyOutcome {
    std::optional<QByteArray> write;      // the next message, exactly these bytes
    QByteArrayList log;                   // lines to append to the transmission log
    std::optional<QByteArray> replyText;  // new text of the reply field
    int progressSteps = 0;                // data lines sent
    bool uploadComplete = false;          // the server confirmed the end: no longer connected
    bool recognised = false;
};

// Handles everything read from the socket in one go. `lastErrorCode` is quoted in the failure lines.
ReplyOutcome handleReply(QByteArrayView received, UploadPosition &position, const FlightData &data,
                         const UploadIdentity &identity, int lastErrorCode);

// The longest unmatched text kept for joining; enough for any reply word and a farewell.
inline constexpr qsizetype kMaxUnmatched = 1024;

}  // namespace velmora
