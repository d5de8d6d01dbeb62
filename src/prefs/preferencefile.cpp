/*
 * Reads and writes the preference file as a run of text fields whose meaning depends on position
 * alone. Loading fetches the bytes with a size limit, then parses the first five fields; when the
 * file does not exist, the defaults go into memory and into a new file. Saving makes a one-time
 * backup, then writes a longer variant with the mode as sixth field. Both writers and the parser
 * must agree on the order of the first five fields, since nothing in the file names them.
 */
#include "preferencefile.h"

#include "backgroundtask.h"
#include "textutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {
namespace {

// Fixed filler fields; nothing reads them back, only their forms and lengths matter.
constexpr const char *kF1 = "A4C123B1612DD272D1371C17149D439536B3216FDAEEB975729";
constexpr const char *kF2 = "FAE923D5A4FD12AABFE228F219E9CB0EB53F16947CCF25EC84D8";
constexpr const char *kF3 = "DBC74254770F58904DBA41ECCCC3FC1626E53A13043B026C48BBF";
constexpr const char *kF4 = "33FEFF9243A8F506B40928B5B7A767C76FB008F86BEBB2737F6A";
constexpr const char *kF5 = "6F0FB23C6F5DA2CEC255404E4FB440034D6608697A8D41BED440E";
constexpr const char *kF6 = "29022279";
constexpr const char *kF7 = "18058887180";
constexpr const char *kF8 = "33401878017598";
constexpr const char *kF9 = "0111010101011100100100101010011000111101101011101110";
constexpr const char *kF10 = "0000110010111011010010100100010101110000010001101101";
constexpr const char *kS1 = "504000883873716786843353265020146201684934072247045";
constexpr const char *kS2 = "VELMORA&HQ/CONTEST%DATA(PACKAGE&GLIDER/REPORT%RELAY(OKA";
constexpr const char *kS3 = "BRISVANE&MORLUND/SIGNATURE%GAR\xE7ON&VELMORA/HQ%A";
constexpr const char *kS4 = "VelmoraPlotter12/Report(Format3/ContestRelay2024(okA";

// The end byte follows an empty field too, so the position of later fields does not depend on
// content.
void appendField(QByteArray &out, QByteArrayView field)
{
    out.append(field);
    out.append(kPrefsFieldEnd);
}

QByteArray fileErrorText(const char *what, const QString &path, const QString &reason)
{
    return QByteArray(what) + toCp1252(QDir::toNativeSeparators(path)) + " (" + toCp1252(reason) + ")";
}

}  // namespace

Preferences defaultPreferences()
{
    Preferences p;
    p.fromAddress = "your.name@your-mail-provider.example";
    p.toAddress = "flight-reports@velmora-hq.example";
    p.reservedPref = "";
    p.mailSubject = "Unknown Contest Data Package";
    p.smtpServer = "smtp.your-mail-provider.example";
    return p;
}

QString defaultPreferencesPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Brisvane Prefs"));
}

QString backupPreferencesPath(const QString &path)
{
    const QFileInfo info(path);
    // For "Brisvane Prefs" this gives "Old Brisvane Prefs" in the same folder.
    return info.dir().filePath(QStringLiteral("Old ") + info.fileName());
}

QByteArray defaultPreferencesFile()
{
    const Preferences d = defaultPreferences();
    QByteArray out;
    // The empty third entry is the place of reservedPref and still writes its end byte. Without it
    // the subject and the server would move up one place and be parsed into the wrong members.
    for (QByteArrayView f : {QByteArrayView(d.fromAddress), QByteArrayView(d.toAddress), QByteArrayView(),
                             QByteArrayView(d.mailSubject), QByteArrayView(d.smtpServer), QByteArrayView(kF1),
                             QByteArrayView(kF2), QByteArrayView(kF3), QByteArrayView(kF4), QByteArrayView(kF5),
                             QByteArrayView(kF6), QByteArrayView(kF7), QByteArrayView(kF8), QByteArrayView(kF9),
                             QByteArrayView(kF10)})
        appendField(out, f);
    return out;
}

QByteArray savedPreferencesFile(const Preferences &p)
{
    QByteArray out;
    // transmissionMode stands sixth, behind the five fields the parser keeps, so it is written but
    // not read back. A field put in front of it would shift what the parser assigns.
    for (QByteArrayView f : {QByteArrayView(p.fromAddress), QByteArrayView(p.toAddress),
                             QByteArrayView(p.reservedPref), QByteArrayView(p.mailSubject),
                             QByteArrayView(p.smtpServer), QByteArrayView(p.transmissionMode), QByteArrayView(kF1),
                             QByteArrayView(kS1), QByteArrayView(kF3), QByteArrayView(kF4), QByteArrayView(kF5),
                             QByteArrayView(kS2), QByteArrayView(kS3), QByteArrayView(kS4), QByteArrayView(kF9),
                             QByteArrayView(kF10)})
        appendField(out, f);
    return out;
}

void parsePreferencesFile(QByteArrayView bytes, Preferences &p)
{
    // This is the order in the file, which differs from the order of the members in Preferences.
    // It must match the first five entries of both writers.
    QByteArray *targets[] = {&p.fromAddress, &p.toAddress, &p.reservedPref, &p.mailSubject, &p.smtpServer};
    for (QByteArray *t : targets)
        t->clear();
    int field = 0;
    qsizetype start = 0;
    // The loop runs one step past the last byte, so the end of the data closes a field that has no
    // end byte. With "a", 0xB8, "b" the first two targets become "a" and "b" and the other three
    // stay cleared. Empty input leaves all five empty.
    for (qsizetype i = 0; i <= bytes.size() && field < 5; ++i) {
        BackgroundTask::yield();
        if (i == bytes.size() || bytes[i] == kPrefsFieldEnd) {
            *targets[field++] = bytes.sliced(start, i - start).toByteArray();
            start = i + 1;
        }
    }
}

namespace {

// Reads a preference file that exists (or is at least named): false with the reason when it is
// no regular file, too large or unreadable. ENOENT in `*missing` when there is nothing to read.
bool readPreferenceBytes(const QString &path, QByteArray &bytes, QByteArray &reason, bool *missing)
{
    *missing = false;
    // O_NONBLOCK: a FIFO at the name must not hang the start; fstat then refuses it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        // Also filled for a missing file, but the caller looks at `missing` first and does not
        // show it then.
        reason = strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
    } else if (st.st_size > kMaxPreferencesFile) {
        reason = "larger than " + QByteArray::number(kMaxPreferencesFile) + " bytes";
    } else {
        // One byte more than allowed: a file that grew since fstat is caught as well.
        bytes.resize(kMaxPreferencesFile + 1);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            // A signal may interrupt the read before any byte arrives; that is no error, so the
            // same read is tried again.
            if (n < 0 && errno == EINTR)
                continue;
            // A count of 0 is the end of the file and leaves the reason empty. A negative count is
            // a real error, and the caller then ignores the bytes read so far.
            if (n < 0)
                reason = strerror(errno);
            if (n <= 0)
                break;
            got += n;
            BackgroundTask::yield();
        }
        bytes.truncate(got);
        // The limit is 65536 and the buffer holds 65537 bytes: a read of 65536 is accepted, while
        // one of 65537 shows that the file is too large.
        if (reason.isEmpty() && got > kMaxPreferencesFile)
            reason = "larger than " + QByteArray::number(kMaxPreferencesFile) + " bytes";
    }
    ::close(fd);
    return reason.isEmpty();
}

}  // namespace

bool loadOrCreatePreferences(const QString &path, Preferences &prefs, QByteArray *error)
{
    QByteArray bytes;
    QByteArray reason;
    bool missing = false;
    // Parsing changes five members; transmissionMode and contestServer keep what the caller had in
    // them.
    if (readPreferenceBytes(path, bytes, reason, &missing)) {
        parsePreferencesFile(bytes, prefs);
        return true;
    }
    if (!missing) {
        // The whole record is replaced here, transmissionMode and contestServer included. The file
        // on disk is left alone, since it exists and may still hold the user's settings.
        prefs = defaultPreferences();
        if (error)
            *error = fileErrorText("The preference file could not be read: ", path, fromCp1252(reason));
        return false;
    }

    // The file does not exist. The members are set before the file is written, so they are usable
    // even if creating it fails, and they are copied one by one so that transmissionMode and
    // contestServer keep their values.
    const Preferences defaults = defaultPreferences();
    prefs.fromAddress = defaults.fromAddress;
    prefs.toAddress = defaults.toAddress;
    prefs.reservedPref = defaults.reservedPref;
    prefs.mailSubject = defaults.mailSubject;
    prefs.smtpServer = defaults.smtpServer;

    QSaveFile out(path);
    const QByteArray fresh = defaultPreferencesFile();
    // The short-circuit order matters: a partial write or a failed flush stops the chain before
    // commit can give the file its name.
    if (!out.open(QIODevice::WriteOnly) || out.write(fresh) != fresh.size() || !out.flush() || !out.commit()) {
        if (error)
            *error = fileErrorText("The preference file could not be created: ", path, out.errorString());
        out.cancelWriting();
        return false;
    }
    return true;
}

bool savePreferences(const QString &path, const Preferences &prefs, QByteArray *error)
{
    // The backup keeps the oldest file: made once, never replaced. Copying (rather than
    // renaming) keeps a preference file in place until the new one is complete.
    // Only a regular file is copied or replaced: copying a FIFO would wait for a writer forever,
    // and the rename would put a file in the place of a device.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = fileErrorText("The preferences could not be saved to ", path, QStringLiteral("not a regular file"));
        return false;
    }
    const QString backup = backupPreferencesPath(path);
    if (info.exists() && !QFileInfo::exists(backup))
        QFile::copy(path, backup);

    QSaveFile out(path);
    const QByteArray bytes = savedPreferencesFile(prefs);
    // commit stays out of this chain, so a failure up to here can be dropped with cancelWriting
    // while the old file is untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        // Taken before cancelWriting, so that the text describes the write that failed.
        const QString reason = out.errorString();
        out.cancelWriting();
        if (error)
            *error = fileErrorText("The preferences could not be saved to ", path, reason);
        return false;
    }
    // The new file takes the place of the old one here and not earlier.
    if (!out.commit()) {
        if (error)
            *error = fileErrorText("The preferences could not be saved to ", path, out.errorString());
        return false;
    }
    return true;
}

}  // namespace velmora
