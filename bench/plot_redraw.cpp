// One redraw of a long log through the plot core, saved as PNG, for whole-command timings
// against other plotting tools that read the same samples.
//   plot_redraw --generate ROWS FILE    writes ROWS rows of 20 channels (little-endian doubles)
//   plot_redraw FILE OUT.png [--points] [--line-width N]
// The samples are random walks from a fixed seed, so every run and every peer sees the same.
#include "render.h"

#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace velmora;
using namespace velmora::plot;

namespace {

constexpr int kChannels = FlightData::kMaxChannels;

// splitmix64: small, fast and the same on every platform.
std::uint64_t nextRandom(std::uint64_t &state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int generate(long long rows, const char *path)
{
    QFile out(QString::fromLocal8Bit(path));
    if (rows <= 0 || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "plot_redraw: cannot write %s\n", path);
        return 1;
    }
    std::uint64_t state = 20240611;
    double walk[kChannels];
    for (int c = 0; c < kChannels; ++c)
        walk[c] = 1000 + 100 * c;
    std::vector<char> buffer;
    buffer.reserve(std::size_t(kChannels) * 8 * 4096);
    for (long long r = 0; r < rows; ++r) {
        for (int c = 0; c < kChannels; ++c) {
            // Uniform steps in [-1, 1), kept positive as the plot's scale expects; every
            // fourth channel is plain noise.
            const double u = double(nextRandom(state) >> 11) * 0x1.0p-53 * 2 - 1;
            walk[c] = c % 4 == 3 ? 1000 + 30 * u : std::abs(walk[c] + u);
            char bytes[8];
            qToLittleEndian(walk[c], bytes);
            buffer.insert(buffer.end(), bytes, bytes + 8);
        }
        if (buffer.size() >= buffer.capacity() - kChannels * 8 || r + 1 == rows) {
            if (out.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size())) {
                std::fprintf(stderr, "plot_redraw: cannot write %s\n", path);
                return 1;
            }
            buffer.clear();
        }
    }
    return out.flush() ? 0 : 1;
}

int render(const char *path, const char *png, const PlotStyle &style)
{
    QFile in(QString::fromLocal8Bit(path));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "plot_redraw: cannot read %s\n", path);
        return 1;
    }
    const qint64 rowBytes = kChannels * 8;
    const qint64 rows = in.size() / rowBytes;
    const uchar *bytes = rows > 0 ? in.map(0, rows * rowBytes) : nullptr;
    if (!bytes || rows > 100000000) {
        std::fprintf(stderr, "plot_redraw: %s holds no samples\n", path);
        return 1;
    }
    FlightData data;
    data.channelNames.clear();
    for (int c = 1; c <= kChannels; ++c)
        data.channelNames.append("chan" + QByteArray::number(c));
    data.channelNames.append(QByteArray());
    data.reserveRows(int(rows), 0);
    for (qint64 r = 0; r < rows; ++r) {
        double *v = data.values(data.appendRow(QByteArrayView()));
        for (int c = 0; c < kChannels; ++c)
            v[c + 1] = qFromLittleEndian<double>(bytes + r * rowBytes + c * 8);
    }
    QList<int> channels;
    for (int c = 1; c <= kChannels; ++c)
        channels.append(c);
    const QImage image = renderFlight(data, channels, style);
    if (!image.save(QString::fromLocal8Bit(png), "PNG")) {
        std::fprintf(stderr, "plot_redraw: cannot write %s\n", png);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--generate") == 0)
        return generate(std::atoll(argv[2]), argv[3]);
    if (argc >= 3) {
        PlotStyle style;
        style.background = *backgroundColor(0);
        style.blackSelected = false;
        bool ok = true;
        for (int i = 3; i < argc && ok; ++i) {
            if (std::strcmp(argv[i], "--points") == 0)
                style.points = true;
            else if (std::strcmp(argv[i], "--line-width") == 0 && i + 1 < argc)
                style.lineWidth = std::atoi(argv[++i]);
            else
                ok = false;
        }
        if (ok && style.lineWidth >= 1 && style.lineWidth <= 3)
            return render(argv[1], argv[2], style);
    }
    std::fprintf(stderr, "usage: plot_redraw --generate ROWS FILE\n"
                         "       plot_redraw FILE OUT.png [--points] [--line-width 1|2|3]\n");
    return 2;
}
