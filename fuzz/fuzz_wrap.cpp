// Report wrapping: no line longer than the width (its CR aside), and every non-blank
// character comes out, in order.
#include "fuzzcheck.h"
#include "backgroundtask.h"
#include "wrapper.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace velmora;

namespace {

QByteArray nonBlank(QByteArrayView text)
{
    QByteArray out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r')
            out += c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BackgroundTask::setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int width = in.ConsumeIntegralInRange<int>(-2, 100);
    const std::string s = in.ConsumeRemainingBytesAsString();
    const QByteArrayView text(s.data(), qsizetype(s.size()));

    const QByteArray out = Wrapper::wrapText(text, width);
    if (text.size() < width) {
        FUZZ_CHECK(out == text);
        return 0;
    }
    const int limit = width < 1 ? 1 : width;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= out.size(); ++i)
        if (i == out.size() || out[i] == '\r') {
            FUZZ_CHECK(i - lineStart <= limit);
            lineStart = i + 1;
        }
    FUZZ_CHECK(nonBlank(out) == nonBlank(text));
    // Only the blanks a line breaks at are dropped: one per CR added.
    FUZZ_CHECK(out.size() - out.count('\r') <= text.size() - text.count('\r'));

    if (!text.contains('\r') && width >= 1)
        FUZZ_CHECK(Wrapper::wrapParagraph(text, width) == out);
    return 0;
}
