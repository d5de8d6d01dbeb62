#include "hqconfig.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

namespace velmora::hq {
namespace {

QString lineError(int line, const QString &what)
{
    return QStringLiteral("line %1: %2").arg(line).arg(what);
}

bool validKey(const QString &key)
{
    // "--port" is the command line's spelling; here it is "port".
    if (key.isEmpty() || key.startsWith(u'-'))
        return false;
    for (const QChar c : key) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-')
            return false;
    }
    return true;
}

}  // namespace

bool parseConfigText(const QByteArray &text, QList<ConfigEntry> *entries, QString *error)
{
    entries->clear();
    QSet<QString> seen;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        QByteArray raw = lines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            *error = lineError(number, QStringLiteral("not \"key = value\": %1").arg(line.left(80)));
            return false;
        }
        ConfigEntry entry{line.left(equals).trimmed(), line.mid(equals + 1).trimmed(), number};
        if (!validKey(entry.key)) {
            *error = lineError(number, QStringLiteral("not a key: \"%1\"").arg(entry.key.left(80)));
            return false;
        }
        if (seen.contains(entry.key)) {
            *error = lineError(number, QStringLiteral("%1 is given a second time").arg(entry.key));
            return false;
        }
        seen.insert(entry.key);
        entries->append(entry);
    }
    return true;
}

bool readConfigFile(const QString &path, QByteArray *text, bool *othersMayRead, QString *error)
{
    // A FIFO or a device would block or never end: only a small regular file is read.
    QFile file(path);
    struct stat st {};
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    *text = file.read(kMaxConfigBytes + 1);
    if (text->size() > kMaxConfigBytes) {
        *error = QStringLiteral("larger than %1 KiB").arg(kMaxConfigBytes / 1024);
        return false;
    }
    *othersMayRead = (st.st_mode & S_IROTH) != 0;
    return true;
}

bool namesSecret(const QString &key)
{
    return key.contains(QStringLiteral("token")) || key.contains(QStringLiteral("password"))
        || key.contains(QStringLiteral("secret"));
}

bool configArguments(QCommandLineParser &parser, const QString &program, const QList<ConfigEntry> &entries,
                     const QStringList &forbidden, ConfigArguments *out, QString *error)
{
    out->arguments.clear();
    out->lineOf.clear();
    for (const ConfigEntry &entry : entries) {
        if (forbidden.contains(entry.key)) {
            *error = lineError(entry.line, QStringLiteral("%1 cannot be set in a configuration file").arg(entry.key));
            return false;
        }
        const QString withValue = QStringLiteral("--%1=%2").arg(entry.key, entry.value);
        QString argument = withValue;
        if (!parser.parse({program, withValue})) {
            if (!parser.unknownOptionNames().isEmpty()) {
                *error = lineError(entry.line, QStringLiteral("unknown key %1").arg(entry.key));
                return false;
            }
            // An option without a value.
            if (entry.value == QLatin1String("false"))
                continue;
            if (entry.value != QLatin1String("true")) {
                *error = lineError(entry.line, QStringLiteral("%1 takes true or false, not \"%2\"").arg(entry.key, entry.value));
                return false;
            }
            argument = QStringLiteral("--") + entry.key;
        } else if (entry.value.isEmpty()) {
            *error = lineError(entry.line, QStringLiteral("%1 has no value").arg(entry.key));
            return false;
        }
        out->arguments.append(argument);
        out->lineOf.insert(entry.key, entry.line);
    }
    return true;
}

}  // namespace velmora::hq
