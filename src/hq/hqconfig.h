#pragma once
// velmora-hq's configuration file: `key = value` lines whose keys are the long options of the
// command line without their dashes ("port = 83", "http-token-file = /etc/velmora-hq/token").
// A '#' starts a comment line. Every option the command line parses is a key; an option
// without a value takes "true" (given) or "false" (not given). The command line wins.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace velmora::hq {

inline constexpr qsizetype kMaxConfigBytes = 64 * 1024;

struct ConfigEntry {
    QString key;
    QString value;
    int line = 0;
};

// The entries of a configuration file's text; false and *error ("line N: …") on a line that
// is not `key = value`, an empty key or a key given twice.
bool parseConfigText(const QByteArray &text, QList<ConfigEntry> *entries, QString *error);

// Reads `path` (a regular file of at most kMaxConfigBytes) into *text; false and *error.
// *othersMayRead tells whether users other than the owner and group may read it.
bool readConfigFile(const QString &path, QByteArray *text, bool *othersMayRead, QString *error);

// Does `key` name a secret (a token or password, or the file holding one)?
bool namesSecret(const QString &key);

struct ConfigArguments {
    QStringList arguments;        // "--key=value" for every entry, in file order
    QHash<QString, int> lineOf;   // option name → its line in the file
};

// Checks every entry against `parser`'s options (each is parsed as `--key=value`, so options
// added to the parser are keys at once) and turns them into arguments to go before the command
// line's. False and *error ("line N: …") on an unknown key, a flag whose value is neither
// true nor false, or one of `forbidden` (help, version, config itself).
bool configArguments(QCommandLineParser &parser, const QString &program, const QList<ConfigEntry> &entries,
                     const QStringList &forbidden, ConfigArguments *out, QString *error);

}  // namespace velmora::hq
