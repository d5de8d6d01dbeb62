// The web page's request check on arbitrary bytes: a complete request is exactly the bytes that
// arrived (one request per connection: more behind it are refused), a refusal is always a
// 4xx/5xx and stays one whatever follows, and a complete head holds no CR or LF outside CR LF.
#include "fuzzcheck.h"
#include "httpgate.h"

#include <cstddef>
#include <cstdint>

using namespace velmora::hq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    GateLimits limits;
    limits.maxHead = 512;
    limits.maxRequestLine = 128;
    limits.maxBody = 64;
    limits.maxHeaders = 8;
    const RequestScan s = scanRequest(bytes, limits);
    switch (s.verdict) {
    case RequestScan::Verdict::Complete:
    {
        FUZZ_CHECK(s.length > 0 && s.length == bytes.size());
        FUZZ_CHECK(s.length <= limits.maxHead + limits.maxBody);
        const RequestScan more = scanRequest(bytes + "trailing", limits);
        FUZZ_CHECK(more.verdict == RequestScan::Verdict::Reject && more.status == 400);
        // What the HTTP server behind splits into lines is what was checked: CR LF only.
        const QByteArray head = bytes.left(bytes.indexOf("\r\n\r\n") + 4);
        FUZZ_CHECK(head.count('\r') == head.count("\r\n") && head.count('\n') == head.count("\r\n"));
        break;
    }
    case RequestScan::Verdict::Reject:
        FUZZ_CHECK(s.status >= 400 && s.status < 600);
        FUZZ_CHECK(refusal(s.status).startsWith("HTTP/1.1 " + QByteArray::number(s.status)));
        FUZZ_CHECK(scanRequest(bytes + "trailing", limits).verdict == RequestScan::Verdict::Reject);
        break;
    case RequestScan::Verdict::NeedMore:
        // Waiting is bounded: more than a head and a body without a verdict cannot be.
        FUZZ_CHECK(bytes.size() <= limits.maxHead + limits.maxBody);
        break;
    }
    return 0;
}
