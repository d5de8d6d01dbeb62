#pragma once
// Small helpers of the flight data tests: files written on the fly and an observer that
// records what the reader tells the user.
#include "reader.h"

#include <QByteArrayList>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

struct RecordingObserver final : velmora::ReadObserver {
    QByteArrayList statuses;
    QByteArrayList messages;
    void status(const QByteArray &text) override { statuses.append(text); }
    void message(const QByteArray &text) override { messages.append(text); }
};

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return {};
    return path;
}
