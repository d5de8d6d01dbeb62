#pragma once
// The large flight files of the benchmarks: written by tools/genflight.py into the build folder
// on first use, kept there for later runs.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdlib>

inline QString generatedFlight(const char *name, const char *genflightArguments)
{
    const QString file = QStringLiteral(VELMORA_BENCH_DIR "/") + QLatin1String(name);
    if (!QFileInfo::exists(file)) {
        const QByteArray cmd = QByteArray("python3 '" VELMORA_GENFLIGHT "' ") + genflightArguments + " --out '"
            + QFile::encodeName(file) + "'";
        if (std::system(cmd.constData()) != 0)
            std::abort();
    }
    return file;
}
