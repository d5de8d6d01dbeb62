#pragma once
// One pilot's connection to the contest data server: a state enum fed the bytes as they
// arrive. Client messages carry no terminator, so a message is complete when it has its fixed
// text, when a data line reaches its CR, or, for the pilot and signature, when the line goes
// quiet (the client waits for each reply before it writes again).
#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace velmora::hq {

enum class Stage { Greeting, ClientId, Pilot, Signature, Header, Data, Done };

struct CompletedUpload {
    QByteArray pilotId;
    QByteArray signature;
    QByteArray content;  // the header line and every data line, each with its CR
    int dataLines = 0;
};

struct SessionOutput {
    QByteArrayList replies;
    bool close = false;                     // after the replies are written
    std::optional<CompletedUpload> upload;  // "EDATA" ended an upload; the server stores it and answers
};

inline constexpr const char *kFarewell = "EDATA OK - thank you, see you at the next contest!";
inline constexpr qsizetype kDefaultMaxMessage = 8192;
inline constexpr qsizetype kMaxUpload = 64 * 1024 * 1024;
inline constexpr qsizetype kMaxPilotId = 64;
inline constexpr qsizetype kMaxSignature = 256;

class HqSession {
public:
    explicit HqSession(qsizetype maxMessage = kDefaultMaxMessage) : m_maxMessage(maxMessage) {}

    // Takes the bytes of one read and handles every message they complete.
    SessionOutput feed(QByteArrayView bytes);
    // The line stayed quiet: what is buffered is taken as one whole message.
    SessionOutput settle();
    // Buffered bytes wait for a quiet line (or more bytes) to be complete.
    bool waitingForSettle() const { return !m_buffer.isEmpty(); }

    Stage stage() const { return m_stage; }
    // Between the accepted signature and "EDATA": what a dropped connection loses.
    bool uploadInProgress() const { return m_stage == Stage::Header || m_stage == Stage::Data; }

private:
    enum class Scan { Complete, NeedMore, Rejected };
    Scan scan(qsizetype &length) const;
    void handle(const QByteArray &message, SessionOutput &out);
    void reject(const char *why, SessionOutput &out);

    qsizetype m_maxMessage;
    Stage m_stage = Stage::Greeting;
    QByteArray m_buffer;
    CompletedUpload m_upload;
};

}  // namespace velmora::hq
