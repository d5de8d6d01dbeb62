// The contest server reply handler fed arbitrary replies in arbitrary reads: the upload goes
// header first, then every kept row once and in order, then "EDATA"; nothing unrecognised
// writes anything, only the reply to "EDATA" confirms the upload, and what is kept for
// joining and what is logged stay bounded.
#include "fuzzcheck.h"
#include "backgroundtask.h"
#include "package.h"
#include "protocol.h"
#include "textutil.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BackgroundTask::setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char *const names[] = {"Time", "AGL", "_hding,_true", "Kias", "Ktas", "Lat.", "Lon.", "MSL", "VVI", "G,"};
    FlightData flight;
    flight.channelNames.clear();
    const int n = in.ConsumeIntegralInRange<int>(0, 6);
    for (int c = 0; c < n; ++c)
        flight.channelNames.append(names[in.ConsumeIntegralInRange<int>(0, 9)]);
    flight.channelNames.append(QByteArray());
    const int rows = in.ConsumeIntegralInRange<int>(0, 6);
    for (int r = 1; r <= rows; ++r) {
        flight.appendRow("1");
        for (int c = 1; c <= n; ++c) {
            double v;
            const auto raw = in.ConsumeBytes<uint8_t>(sizeof v);
            std::memset(&v, 0, sizeof v);
            if (!raw.empty())
                std::memcpy(&v, raw.data(), raw.size());
            flight.values(r)[c] = v;
        }
        flight.setDropped(r, in.ConsumeBool());
    }
    UploadIdentity identity{QByteArray("pilot"), QByteArray("sig")};

    UploadPosition position;
    bool headerSent = false;
    int lastRow = 0;
    bool ended = false;
    int writes = 0;
    while (in.remaining_bytes() > 0) {
        const std::string s = in.ConsumeRandomLengthString(48);
        const QByteArray received(s.data(), qsizetype(s.size()));
        const int before = position.packageRow;
        const bool endWasSent = position.endSent;
        const ReplyOutcome out = handleReply(received, position, flight, identity, 102);
        // The log quotes the read, or as much of it as the reply's share allows, or nothing
        // once the share is used up.
        if (!out.log.isEmpty() && out.log.front().startsWith("From Server: ")) {
            const QByteArray quoted = out.log.front().mid(13);
            FUZZ_CHECK(quoted == received || (quoted.endsWith("...") && received.startsWith(quoted.chopped(3))));
        }
        for (const QByteArray &line : out.log)
            FUZZ_CHECK(line.size() <= kMaxLoggedReply + 128);
        FUZZ_CHECK(position.unmatched.size() <= kMaxUnmatched);
        // However the replies go, the dialogue takes no more messages than the upload and a few.
        writes += out.write.has_value();
        FUZZ_CHECK(writes <= repliesNeeded(flight) + kSpareReplies);
        if (out.failure == ReplyOutcome::Failure::Endless) {
            FUZZ_CHECK(!out.write && !out.uploadComplete && out.replyText == QByteArray("Dialogue without end"));
            FUZZ_CHECK(position.stepsBack > kMaxStepsBack || position.replies > position.replyBudget);
            position.messageSent();
            continue;
        }
        if (out.failure != ReplyOutcome::Failure::None) {
            FUZZ_CHECK(!out.write && !out.uploadComplete && out.replyText == QByteArray("Reply too long"));
            position.messageSent();  // the adapter closes the connection; start a fresh one
            continue;
        }
        if (!out.recognised) {
            FUZZ_CHECK(!out.write && !out.replyText && !out.uploadComplete && out.progressSteps == 0);
            FUZZ_CHECK(position.packageRow == before);
            continue;
        }
        FUZZ_CHECK(position.unmatched.isEmpty());
        if (out.uploadComplete) {
            // Only the reply to "EDATA" confirms the upload.
            FUZZ_CHECK(endWasSent);
            FUZZ_CHECK(!out.write && out.replyText == QByteArray("Data sent successfully"));
            ended = true;
            continue;
        }
        FUZZ_CHECK(out.write.has_value());
        const QByteArray w = *out.write;
        if (w == "CONTESTSIG =sig") {
            FUZZ_CHECK(position.packageRow == 0);
            headerSent = false;
            lastRow = 0;
        } else if (w.startsWith("CDATA=")) {
            FUZZ_CHECK(position.dataPackage == w.mid(6));
            FUZZ_CHECK(w.endsWith('\r') && w.count('\t') == 8 && w.count('\r') == 1);
            if (before == 0) {
                FUZZ_CHECK(w.mid(6) == packageHeaderLine() && out.progressSteps == 0);
                headerSent = true;
                lastRow = 0;
            } else {
                // The next kept row after the last one sent.
                const int row = int(Val(w.mid(6)));
                FUZZ_CHECK(headerSent && out.progressSteps == 1);
                FUZZ_CHECK(row == nextTransmittedRow(flight, lastRow + 1) && row > lastRow);
                FUZZ_CHECK(w.mid(6) == packageDataLine(flight, packageColumns(flight), row));
                lastRow = row;
            }
        } else if (w == "EDATA") {
            FUZZ_CHECK(before != 0 && nextTransmittedRow(flight, lastRow + 1) == 0);
        } else {
            FUZZ_CHECK(w == kClientId || w == "CPILOTID =pilot");
        }
    }
    (void)ended;
    return 0;
}
