// What headquarters reads out of an upload's stored text, on arbitrary bytes: the figures,
// the table pages and the plot core's rows agree on the number of data lines, and a page
// never holds more than it was asked for.
#include "fuzzcheck.h"
#include "uploadfigures.h"

#include <cstddef>
#include <cstdint>

using namespace velmora::hq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    const UploadFigures f = computeFigures(text);
    const int cr = int(text.count('\r'));
    const bool tail = !text.isEmpty() && !text.endsWith('\r');
    // Every CR after the header's ends a data line; bytes after the last CR are one more.
    FUZZ_CHECK(f.rows == (cr == 0 ? 0 : cr - 1 + (tail ? 1 : 0)));
    FUZZ_CHECK(dataRows(text, 0, 1 << 20).size() == f.rows);
    FUZZ_CHECK(dataRows(text, 1, 3).size() <= 3);
    const velmora::FlightData d = toFlightData(text);
    FUZZ_CHECK(d.rowCount() == f.rows);
    FUZZ_CHECK(d.channelCount() <= velmora::FlightData::kMaxChannels);
    FUZZ_CHECK(f.altitudeMin.has_value() == f.altitudeMax.has_value());
    if (f.altitudeMin && *f.altitudeMin == *f.altitudeMin && *f.altitudeMax == *f.altitudeMax)
        FUZZ_CHECK(*f.altitudeMin <= *f.altitudeMax);
    return 0;
}
