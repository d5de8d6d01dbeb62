// The preference file parser on any bytes: the five kept fields are the file's first five
// 0xB8-ended fields, a saved file reads back the same, and loading from disk agrees.
#include "fuzzcheck.h"
#include "backgroundtask.h"
#include "preferencefile.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

using namespace velmora;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BackgroundTask::setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Preferences p;
    p.transmissionMode = "kept";
    p.contestServer = "kept too";
    parsePreferencesFile(bytes, p);
    FUZZ_CHECK(p.transmissionMode == "kept" && p.contestServer == "kept too");

    const QList<QByteArray> ref = bytes.toByteArray().split(kPrefsFieldEnd);
    const QByteArray *got[] = {&p.fromAddress, &p.toAddress, &p.reservedPref, &p.mailSubject, &p.smtpServer};
    for (int k = 0; k < 5; ++k)
        FUZZ_CHECK(*got[k] == (k < ref.size() ? ref[k] : QByteArray()));

    // What is saved reads back the same (a field holding the terminator cannot come from a file).
    Preferences back;
    parsePreferencesFile(savedPreferencesFile(p), back);
    FUZZ_CHECK(back.fromAddress == p.fromAddress && back.toAddress == p.toAddress
               && back.reservedPref == p.reservedPref && back.mailSubject == p.mailSubject
               && back.smtpServer == p.smtpServer);

    static const QString path = QDir::tempPath() + QStringLiteral("/velmora-fuzz-prefs-%1").arg(getpid());
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes.data(), bytes.size()) == bytes.size());
    f.close();
    Preferences loaded;
    FUZZ_CHECK(loadOrCreatePreferences(path, loaded));
    FUZZ_CHECK(loaded.fromAddress == p.fromAddress && loaded.smtpServer == p.smtpServer
               && loaded.mailSubject == p.mailSubject);
    return 0;
}
