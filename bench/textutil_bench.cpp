// Costs of the helpers that run once per field of a flight data file and once per exported value.
#include "textutil.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace velmora;

namespace {

// Fields as a flight simulator writes them: padded, fixed decimals, a few integers and signs.
const std::vector<QByteArray> &simulatorFields()
{
    static const std::vector<QByteArray> fields = {
        "  12.34567", "   0.00123", " -45.67890", "1523.45678", "   3",   "  -0.50000",
        " 101.32500", "  88.10000", "   0.00000", "359.99999", " 2.5e-03", "  17",
    };
    return fields;
}

// One simulator line of 20 bar-separated fields.
QByteArray simulatorLine()
{
    QByteArray line;
    const auto &f = simulatorFields();
    for (int i = 0; i < 20; ++i) {
        // Twelve fields fill twenty places, so places 12 to 19 repeat fields 0 to 7.
        line += f[size_t(i) % f.size()];
        // The last field gets a bar too, so BM_ParseLine stands exactly at the end after field 20
        // and does not read an empty one more.
        line += '|';
    }
    return line;
}

void BM_Val(benchmark::State &state)
{
    const auto &fields = simulatorFields();
    // Summed inside the loop over all iterations, so the total is reported as it is, without the
    // multiplication by iterations that the other benchmarks need.
    qint64 bytes = 0;
    for (auto _ : state) {
        for (const QByteArray &f : fields) {
            benchmark::DoNotOptimize(Val(f));
            bytes += f.size();
        }
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(state.iterations() * qint64(fields.size()));
}
BENCHMARK(BM_Val);

void BM_ValLongMantissa(benchmark::State &state)
{
    // Has more digits than a double can hold or a 64-bit integer can collect, unlike the short
    // simulator fields above.
    const QByteArray f("0.30000000000000001665334536938");
    for (auto _ : state)
        benchmark::DoNotOptimize(Val(f));
    state.SetBytesProcessed(state.iterations() * f.size());
}
BENCHMARK(BM_ValLongMantissa);

// Splitting a line at its bars and reading every field, as the reader does.
void BM_ParseLine(benchmark::State &state)
{
    const QByteArray line = simulatorLine();
    for (auto _ : state) {
        const char *p = line.constData();
        const char *end = p + line.size();
        double sum = 0;
        while (p < end) {
            const char *bar = static_cast<const char *>(std::memchr(p, '|', size_t(end - p)));
            // Without a further bar the field runs to the end of the line; p then moves past end,
            // which stops the loop.
            if (!bar)
                bar = end;
            sum += valPrefix(p, bar);
            p = bar + 1;
        }
        // Using the sum keeps every parsed value needed, so the compiler cannot drop the calls.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_ParseLine);

void BM_CountFields(benchmark::State &state)
{
    const QByteArray line = simulatorLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(CountFields(line, "|"));
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_CountFields);

void BM_NthFieldView(benchmark::State &state)
{
    const QByteArray line = simulatorLine();
    for (auto _ : state)
        benchmark::DoNotOptimize(nthFieldView(line, "|", 15));
}
BENCHMARK(BM_NthFieldView);

void BM_InStrReply(benchmark::State &state)
{
    const QByteArray reply("220 contest server ready, send login ok when done");
    // The reply has these words in lower case and the search has them in capitals, so how far the
    // search runs depends on how InStr compares case.
    for (auto _ : state)
        benchmark::DoNotOptimize(InStr(1, reply, "LOGIN OK"));
}
BENCHMARK(BM_InStrReply);

// Mixes whole numbers, negatives, values below one, a fraction without an exact decimal form and a
// very small number, so that formatting meets different lengths and signs.
const double kValues[] = {12.34567, 0.00123, -45.6789, 1523.45678, 3.0, -0.5, 101.325, 1.0 / 3, 1234567.0, 0.000004};

void BM_Str(benchmark::State &state)
{
    for (auto _ : state)
        for (double x : kValues)
            benchmark::DoNotOptimize(Str(x));
    state.SetItemsProcessed(state.iterations() * qint64(std::size(kValues)));
}
BENCHMARK(BM_Str);

void BM_StrTo(benchmark::State &state)
{
    // One buffer serves every value, so each text overwrites the one before.
    char buf[32];
    for (auto _ : state)
        for (double x : kValues) {
            benchmark::DoNotOptimize(strTo(x, buf));
            // Makes the compiler assume that memory is read here; otherwise it could discard
            // writes to buf that the next call overwrites.
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * qint64(std::size(kValues)));
}
BENCHMARK(BM_StrTo);

void BM_Format(benchmark::State &state)
{
    for (auto _ : state)
        for (double x : kValues)
            benchmark::DoNotOptimize(Format(x, "#.00", '.'));
    // Counts ten items per iteration as BM_Str and BM_StrTo do over the same values, so the three
    // rates compare directly.
    state.SetItemsProcessed(state.iterations() * qint64(std::size(kValues)));
}
BENCHMARK(BM_Format);

}  // namespace
