#pragma once
// One pilot's connection to the contest data server: a state enum fed the bytes as they
// arrive. Client messages carry no terminator, so a message is complete when it has its fixed
// text ("Helau", "EDATA") or when a data line reaches its CR. The client identification, the
// pilot ID and the signature have neither: each runs up to the start of the message the client
// sends after it ("CPILOTID =", "CONTESTSIG =", "CDATA="), however long the pause in between.
// They are answered once the line has gone quiet (the client waits for each answer before it
// writes again); bytes that arrive after the answer but before the next message still belong
// to them, so a slow link that splits them changes nothing that is stored; only a greeting
// right after the answer starts the dialogue over.
#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace velmora::hq {

// The message the session expects next.
enum class Stage { Greeting, ClientId, Pilot, Signature, Header, Data, Done };

struct CompletedUpload {
    QByteArray pilotId;
    QByteArray signature;
    QByteArray content;  // the header line and every data line, each with its CR
    int dataLines = 0;
    // The rows' times, for a client that sent them ("TDATA=" lines): one LF-ended line per data
    // line, the time as sent ("11:05:09.250Z", "12.5", or empty). Empty for a plain upload.
    QByteArray times;
};

struct SessionOutput {
    QByteArrayList replies;
    bool close = false;                     // after the replies are written
    std::optional<CompletedUpload> upload;  // "EDATA" ended an upload; the server stores it and answers

    // Keeps the list's capacity, so a connection reuses one output for every read.
    void clear()
    {
        replies.clear();
        close = false;
        upload.reset();
    }
};

inline constexpr const char *kFarewell = "EDATA OK - thank you, see you at the next contest!";
inline constexpr qsizetype kDefaultMaxMessage = 8192;
inline constexpr qsizetype kMaxUpload = 64 * 1024 * 1024;
inline constexpr qsizetype kMaxPilotId = 64;
inline constexpr qsizetype kMaxSignature = 256;

class HqSession {
public:
    explicit HqSession(qsizetype maxMessage = kDefaultMaxMessage) : m_maxMessage(maxMessage) {}

    // Takes the bytes of one read and handles every message they complete; appends to `out`.
    // Handling stops after a completed upload, whose answer must go out first: feed no bytes
    // then to go on with the rest.
    void feed(QByteArrayView bytes, SessionOutput &out);
    // The line stayed quiet: an unanswered pilot ID, signature or client identification is answered.
    void settle(SessionOutput &out);

    // An open message waits for a quiet line to be answered.
    bool waitingForSettle() const { return m_open != Field::None && !m_answered; }
    // Bytes of a message that has not been answered yet are held.
    bool midMessage() const { return !m_buffer.isEmpty() || waitingForSettle(); }

    Stage stage() const { return m_stage; }
    // Between the accepted signature and "EDATA": what a dropped connection loses.
    bool uploadInProgress() const { return m_stage == Stage::Header || m_stage == Stage::Data; }
    // The pilot ID of the dialogue once the pilot has sent one; empty before.
    const QByteArray &pilotId() const { return m_upload.pilotId; }

private:
    enum class Field { None, ClientId, Pilot, Signature };

    qsizetype process(QByteArrayView data, SessionOutput &out);
    bool extendField(QByteArrayView bytes, SessionOutput &out);
    void answerField(SessionOutput &out);
    void closeField(SessionOutput &out);
    void handle(QByteArrayView message, SessionOutput &out);
    void handleData(QByteArrayView line, QByteArrayView time, bool timed, SessionOutput &out);
    void reject(const char *why, SessionOutput &out);

    qsizetype m_maxMessage;
    Stage m_stage = Stage::Greeting;
    QByteArray m_buffer;  // the start of a message that is not complete yet
    Field m_open = Field::None;
    bool m_answered = false;
    bool m_extended = false;  // bytes came for the open message after its answer
    bool m_rejected = false;  // set by reject(): what is pending is dropped
    QByteArray m_field;  // the open message's text after its prefix
    CompletedUpload m_upload;
    // The kind of the upload's times (UTC or elapsed): one upload does not mix them.
    int m_timeKind = 0;
};

}  // namespace velmora::hq
