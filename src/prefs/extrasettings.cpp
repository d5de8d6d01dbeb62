/*
 * Turns a set of keys and values into a small text file and back. Writing walks the map in key
 * order, drops entries whose key breaks the key rule and replaces the file in one step. Reading
 * opens the file, checks its kind and size on the open descriptor and then parses it. The same key
 * rule guards both directions, so a key that fails it neither reaches the file nor comes back from
 * one.
 */
#include "extrasettings.h"

#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

bool validKey(QByteArrayView key)
{
    // A key has 1 to 64 characters. Since '=' is not among the allowed ones, the first '=' of a
    // line is where its key ends.
    if (key.isEmpty() || key.size() > 64)
        return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'))
            return false;
    }
    return true;
}

QByteArray errorText(const char *what, const QString &path, const QByteArray &reason)
{
    return QByteArray(what) + toCp1252(QDir::toNativeSeparators(path)) + " (" + reason + ")";
}

}  // namespace

void ExtraSettings::setValue(const QByteArray &key, const QByteArray &value)
{
    QByteArray clean = value;
    // A line end left in a value would split it on the way back: x, LF, b=c would be read as a
    // second key b.
    clean.replace('\r', QByteArray()).replace('\n', QByteArray());
    values.insert(key, clean);
}

QString extraSettingsPath(const QString &prefsPath)
{
    return QFileInfo(prefsPath).dir().filePath(QStringLiteral("Velmora Settings"));
}

QByteArray extraSettingsFile(const ExtraSettings &settings)
{
    QByteArray out;
    for (auto it = settings.values.cbegin(); it != settings.values.cend(); ++it) {
        // setValue takes the key unchecked, so a bad one is left out here.
        if (!validKey(it.key()))
            continue;
        out += it.key() + '=' + it.value() + '\n';
    }
    return out;
}

ExtraSettings parseExtraSettingsFile(QByteArrayView bytes)
{
    ExtraSettings settings;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        // The last line may lack its LF; it then runs to the end of the data.
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        // The first '=' splits the line, so "a=b=c" gives key a with value "b=c", while "=x" has
        // eq 0 and is skipped. A repeated key keeps its last value.
        if (eq > 0 && validKey(line.first(eq)))
            settings.values.insert(line.first(eq).toByteArray(), line.sliced(eq + 1).toByteArray());
        start = end + 1;
    }
    return settings;
}

bool loadExtraSettings(const QString &path, ExtraSettings &settings, QByteArray *error)
{
    // Cleared first, so a failed load hands back an empty set and not the caller's old values.
    settings = ExtraSettings();
    // O_NONBLOCK: a FIFO at the name must not hang the start; fstat then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        if (error)
            *error = errorText("The settings file could not be read: ", path, QByteArray(strerror(errno)));
        return false;
    }
    struct stat st {};
    QByteArray reason;
    QByteArray bytes;
    if (::fstat(fd, &st) != 0) {
        reason = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else if (st.st_size > kMaxExtraSettingsFile) {
        reason = "larger than " + QByteArray::number(kMaxExtraSettingsFile) + " bytes";
    } else {
        // The size from fstat bounds the read; bytes appended after it are not taken.
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);  // a file cut short while read keeps what was there
    }
    ::close(fd);
    if (!reason.isEmpty()) {
        if (error)
            *error = errorText("The settings file could not be read: ", path, reason);
        return false;
    }
    settings = parseExtraSettingsFile(bytes);
    return true;
}

bool saveExtraSettings(const QString &path, const ExtraSettings &settings, QByteArray *error)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = errorText("The settings could not be saved to ", path, "not a regular file");
        return false;
    }
    QSaveFile out(path);
    const QByteArray bytes = extraSettingsFile(settings);
    // The chain stops at the first failure. commit must come last, because it is the step that
    // puts the new file in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() || !out.commit()) {
        const QByteArray reason = toCp1252(out.errorString());
        out.cancelWriting();
        if (error)
            *error = errorText("The settings could not be saved to ", path, reason);
        return false;
    }
    return true;
}

}  // namespace velmora
