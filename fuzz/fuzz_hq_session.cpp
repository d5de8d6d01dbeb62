// The contest data server's handling of one pilot connection, fed arbitrary bytes in
// arbitrary reads with quiet pauses between some of them. How TCP cuts the bytes between two
// pauses must not change the answers, and a stored upload is only ever well-formed lines.
#include "fuzzcheck.h"
#include "hqsession.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <vector>

using namespace velmora::hq;

namespace {

struct Step {
    std::vector<QByteArray> pieces;  // the reads before one pause
};

struct Outcome {
    QByteArrayList replies;
    QList<CompletedUpload> uploads;
    bool closed = false;
    bool loggedIn = false;  // the login went by; what follows is compared
    bool refused = false;  // a message was refused: the session drops what it holds, so the rest
                           // depends on where the reads were cut and is not compared
};

void collect(Outcome &o, SessionOutput &&out)
{
    if (o.refused)
        return;
    // A refusal drops the whole buffer, so it is always the last thing a read produced; an
    // upload ends what one feed handles, so its replies all came before it.
    for (const QByteArray &r : out.replies) {
        o.replies.append(r);
        // A greeting starts over with login messages that end at pauses: stop comparing there too.
        if (o.loggedIn && r == "Login OK") {
            o.refused = true;
            return;
        }
        if (r.startsWith("ERR")) {
            o.refused = true;
            break;
        }
    }
    if (out.upload && !o.refused)
        o.uploads.append(std::move(*out.upload));
    o.closed = o.closed || out.close;
}

void checkUpload(const CompletedUpload &u)
{
    FUZZ_CHECK(u.pilotId.size() <= kMaxPilotId && u.signature.size() <= kMaxSignature);
    for (char c : u.pilotId + u.signature)
        FUZZ_CHECK(uchar(c) >= 0x20 && uchar(c) != 0x7F);
    FUZZ_CHECK(u.content.size() <= kMaxUpload);
    FUZZ_CHECK(u.content.isEmpty() || u.content.endsWith('\r'));
    const qsizetype lines = u.content.count('\r');
    FUZZ_CHECK(u.dataLines == (lines == 0 ? 0 : lines - 1));
    for (char c : u.content)
        FUZZ_CHECK((uchar(c) >= 0x20 && uchar(c) != 0x7F) || c == '\t' || c == '\r');
}

// Past the signature, every message ends at a fixed text, a CR or the start of the next
// message, so how the reads are cut must not matter; the login messages are answered at a
// pause and are fed one per pause.
bool framedBySize(Stage stage)
{
    return stage == Stage::Header || stage == Stage::Data || stage == Stage::Done;
}

// Feeds one read as the server does: after a completed upload, the rest is fed on its own.
void feed(Outcome &o, HqSession &s, QByteArrayView bytes)
{
    bool more = true;
    while (more) {
        SessionOutput out;
        s.feed(bytes, out);
        bytes = {};
        more = out.upload.has_value() && !out.close;
        collect(o, std::move(out));
    }
}

SessionOutput settled(HqSession &s)
{
    SessionOutput out;
    s.settle(out);
    return out;
}

Outcome run(const std::vector<Step> &steps, bool joined, qsizetype maxMessage, bool loggedIn)
{
    HqSession s(maxMessage);
    Outcome o;
    if (loggedIn)
        for (QByteArrayView m : {"Helau", "BRISVANEID = 1.0r008", "CPILOTID =P-42", "CONTESTSIG =sig"}) {
            feed(o, s, m);
            collect(o, settled(s));
        }
    o.loggedIn = loggedIn;
    for (const Step &step : steps) {
        if (loggedIn && !framedBySize(s.stage()))
            break;
        if (joined) {
            QByteArray all;
            for (const QByteArray &p : step.pieces)
                all += p;
            feed(o, s, all);
        } else {
            for (const QByteArray &p : step.pieces) {
                feed(o, s, p);
                if (o.closed || o.refused || (loggedIn && !framedBySize(s.stage())))
                    break;
            }
        }
        if (o.closed || o.refused || (loggedIn && !framedBySize(s.stage())))
            break;
        collect(o, settled(s));
        FUZZ_CHECK(!s.waitingForSettle());
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const qsizetype maxMessage = in.ConsumeIntegralInRange<int>(8, 96);
    std::vector<Step> steps(1);
    while (in.remaining_bytes() > 0) {
        const std::string s = in.ConsumeRandomLengthString(64);
        steps.back().pieces.emplace_back(s.data(), qsizetype(s.size()));
        if (in.ConsumeBool())
            steps.emplace_back();
    }

    // From the start: anything goes, but what is stored must be well-formed.
    for (const CompletedUpload &u : run(steps, false, maxMessage, false).uploads)
        checkUpload(u);

    const Outcome pieces = run(steps, false, maxMessage, true);
    const Outcome whole = run(steps, true, maxMessage, true);
    if (pieces.replies != whole.replies || pieces.closed != whole.closed)
        std::fprintf(stderr, "pieces: %s%s\nwhole:  %s%s\n", pieces.replies.join(" / ").constData(),
                     pieces.closed ? " (closed)" : "", whole.replies.join(" / ").constData(),
                     whole.closed ? " (closed)" : "");
    FUZZ_CHECK(pieces.closed == whole.closed);
    FUZZ_CHECK(pieces.replies == whole.replies);
    FUZZ_CHECK(pieces.uploads.size() == whole.uploads.size());
    for (qsizetype i = 0; i < pieces.uploads.size(); ++i) {
        const CompletedUpload &a = pieces.uploads[i], &b = whole.uploads[i];
        FUZZ_CHECK(a.pilotId == b.pilotId && a.signature == b.signature && a.content == b.content
                   && a.dataLines == b.dataLines);
        checkUpload(a);
    }
    for (const QByteArray &r : pieces.replies)
        FUZZ_CHECK(!r.isEmpty());
    return 0;
}
