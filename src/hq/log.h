#pragma once
// velmora-hq's log: every line goes through log(), to stderr, led by the journal's priority
// (sd-daemon(3): "<3>" error … "<7>" debug; journald strips it and keeps it as the priority),
// then the time in UTC (ISO 8601, milliseconds) and the level in words, for anyone reading
// the output without the journal.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace velmora::hq {

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// One finished log line, '\n' included. A control character in the message (a pilot id or a
// file name may carry one) is written as \xNN, so one call is one line and one journal entry.
QByteArray logLine(LogLevel level, const QString &message, const QDateTime &when);

// Writes logLine() for now to stderr, at once.
void log(LogLevel level, const QString &message);

inline void logError(const QString &message) { log(LogLevel::Error, message); }
inline void logWarning(const QString &message) { log(LogLevel::Warning, message); }
inline void logInfo(const QString &message) { log(LogLevel::Info, message); }

}  // namespace velmora::hq
