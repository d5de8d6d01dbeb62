#pragma once
// The client side of the contest server dialogue. There is no dialogue state beyond the upload
// position: each reply alone decides the next message, in a fixed order of tests.
#include "contestwords.h"
#include "flightdata.h"
#include "package.h"

#include <QByteArray>
#include <QByteArrayList>

#include <optional>

namespace velmora {

// The client side of the dialogue speaks the shared words.
inline constexpr const char *kGreeting = contest::kGreeting.data();
inline constexpr const char *kClientId = contest::kClientId.data();

// A reply is everything the server sends between two messages of the client. The server's
// replies are a few words; past these bounds it is not a contest server talking.
inline constexpr qsizetype kMaxReplyLine = 4096;  // characters without a line end
inline constexpr int kMaxReplyLines = 200;
// Of one reply, the log quotes at most this much text, in at most this many reads.
inline constexpr qsizetype kMaxLoggedReply = 1024;
inline constexpr int kMaxLoggedReads = 16;

// A dialogue only moves forward: the server may send the client back to a message it has sent
// before this many times, and answer with at most the upload's own replies (one per message:
// the transmitted rows and six more) and this many besides. Past either, a server that would
// never end the dialogue is talking.
inline constexpr int kMaxStepsBack = 3;
inline constexpr int kSpareReplies = 16;
// The replies a complete upload of `data` takes: one per message (greeting, client ID, pilot,
// signature, header, each transmitted row, "EDATA"). A message added to the dialogue adds its
// reply here.
int repliesNeeded(const FlightData &data);

// Counts one reply's lines as its bytes arrive, in whatever reads.
class ReplyMeter {
public:
    enum class Verdict { Fine, LineTooLong, TooManyLines };
    Verdict add(QByteArrayView bytes);
    void reset() { *this = ReplyMeter(); }

private:
    qsizetype m_lineLength = 0;
    int m_lineEnds = 0;
    bool m_afterCr = false;
};

struct UploadPosition {
    int packageRow = 0;      // 0: the header goes next; otherwise the next row to examine
    QByteArray dataPackage;  // the data line of the last data message (after "CDATA=" or the time)
    // An unrecognised piece of a reply, kept to be joined with the next read, so a reply
    // that TCP delivered in two reads still advances the dialogue.
    QByteArray unmatched;
    // "EDATA" was the last message: only now does "EDATA OK" mean the upload is stored.
    bool endSent = false;
    // The columns of the data lines, found once per upload when the header goes out.
    std::optional<PackageColumns> columns;
    // The server offered to take each row's time with its answer to the client identification.
    bool timesOffered = false;
    // Where the rows' times come from, found with the columns; none unless the server offered.
    PackageClock clock;
    // The reply to the last message so far.
    ReplyMeter meter;
    qsizetype replyLogged = 0;
    int readsLogged = 0;
    // Since the greeting: the furthest message sent (1 the client ID .. 5 "EDATA"), the
    // replies that went back before it, the replies recognised, and how many the upload needs.
    int step = 0;
    int stepsBack = 0;
    int replies = 0;
    int replyBudget = -1;

    // A new message went out: what arrives from now on is the reply to it.
    void messageSent();
    // "Helau" went out: the dialogue starts again at the greeting.
    void greetingSent();
};

struct UploadIdentity {
    QByteArray pilotId;
    QByteArray signature;
};

// What one reply asks for; the adapter performs it.
struct ReplyOutcome {
    enum class Failure { None, LineTooLong, TooManyLines, Endless };
    std::optional<QByteArray> write;      // the next message, exactly these bytes
    QByteArrayList log;                   // lines to append to the transmission log
    std::optional<QByteArray> replyText;  // new text of the reply field
    int progressSteps = 0;                // data lines sent
    bool uploadComplete = false;          // the server confirmed the end: no longer connected
    bool recognised = false;
    // The reply broke its bounds: the dialogue is over and the connection is to be closed.
    Failure failure = Failure::None;
};

// Handles everything read from the socket in one go. `lastErrorCode` is quoted in the failure lines.
ReplyOutcome handleReply(QByteArrayView received, UploadPosition &position, const FlightData &data,
                         const UploadIdentity &identity, int lastErrorCode);

// The longest unmatched text kept for joining; enough for any reply word and a farewell.
inline constexpr qsizetype kMaxUnmatched = 1024;

// A socket error number as the log shows it: the number, then in words what it means,
// "100 (connection refused)".
QByteArray errorCodeText(int code);

}  // namespace velmora
