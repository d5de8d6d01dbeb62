#include "log.h"


#include <cerrno>
#include <unistd.h>

namespace velmora::hq {
namespace {

const char *levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "error";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Notice:
        return "notice";
    case LogLevel::Info:
        return "info";
    case LogLevel::Debug:
        return "debug";
    }
    return "info";
}

}  // namespace

QByteArray logLine(LogLevel level, const QString &message, const QDateTime &when)
{
    QByteArray line;
    line.reserve(message.size() + 48);
    line += '<';
    line += char('0' + int(level));
    line += '>';
    line += when.toUTC().toString(Qt::ISODateWithMs).toLatin1();
    line += ' ';
    line += levelName(level);
    line += ' ';
    for (const char c : message.toUtf8()) {
        if (uchar(c) < 0x20 || c == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            line += "\\x";
            line += hex[uchar(c) >> 4];
            line += hex[uchar(c) & 15];
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

void log(LogLevel level, const QString &message)
{
    // One write(2) per line: lines from a signal's aftermath or a worker never interleave.
    const QByteArray line = logLine(level, message, QDateTime::currentDateTimeUtc());
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // nowhere to log to: nothing better to do than go on serving
        done += n;
    }
}

}  // namespace velmora::hq
