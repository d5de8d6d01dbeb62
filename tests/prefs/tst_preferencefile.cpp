// The preference file: the default and saved variants, start-up read or create, and saving
// with its backup, including the failures that must not lose the file or stay silent.
#include "preferencefile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using velmora::Preferences;

namespace {

// This byte ends each field, the last one included. The cast gives it the type of the file's
// bytes, as 0xB8 does not fit a signed char.
const char kEnd = char(0xB8);

// Splitting "a\xB8" "b\xB8" gives "a", "b" and an empty piece, which is dropped to leave two
// fields. Just one piece goes, so a last field that is really empty still counts: "a\xB8\xB8"
// gives "a" and "".
QByteArrayList fieldsOf(const QByteArray &file)
{
    QByteArrayList f = file.split(kEnd);
    if (!f.isEmpty() && f.last().isEmpty())
        f.removeLast();  // after the terminator of the last field
    return f;
}

// The marker text keeps a file that cannot be opened apart from an empty one, and it shows up in
// the failure output of a comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces what the file held. A failed QVERIFY returns from this helper only: the test is marked
// as failed, but its caller runs on. The bytes are flushed when f is destroyed at the end.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each field set here has its own text, so two fields swapped by a writer or parser show up. The
// subject carries 0xE9 bytes to catch a change of encoding, and the recipient holds two addresses
// that must stay one field.
Preferences sample()
{
    Preferences p;
    p.fromAddress = "pilot@club.test";
    p.toAddress = "hq@contest.test,b@contest.test";
    p.reservedPref = "spare";
    p.mailSubject = "Day 3 \xE9t\xE9";
    p.smtpServer = "smtp.club.test";
    p.transmissionMode = "CB";
    p.contestServer = "10.0.0.1";
    return p;
}

}  // namespace

// The functions work at two levels: some compare the bytes of the two variants and the parser's
// result in memory, the others run start-up and saving on real paths in a temporary folder of
// their own. The expected file contents come from defaultPreferencesFile() and
// savedPreferencesFile(), which variants() and fillers() check by themselves.
class TestPreferenceFile : public QObject {
    Q_OBJECT
private slots:
    void variants();
    void fillers_data();
    void fillers();
    void startupCreatesThenReadsBack();
    void parse_data();
    void parse();
    void saveKeepsTheFirstBackup();
    void saveFailures_data();
    void saveFailures();
    void startupWhereNothingCanBeWritten();
    void startupReadIsBounded_data();
    void startupReadIsBounded();
};

void TestPreferenceFile::variants()
{
    const QByteArray def = velmora::defaultPreferencesFile();
    QVERIFY(def.endsWith(kEnd));
    const QByteArrayList d = fieldsOf(def);
    // The saved variant has one field more, the transmission mode in sixth place, so a filler
    // shared by both sits one index later there: F1 is d[5] and s[6].
    QCOMPARE(d.size(), 15);
    const Preferences dp = velmora::defaultPreferences();
    QCOMPARE(d.mid(0, 5), (QByteArrayList{dp.fromAddress, dp.toAddress, "", "Unknown Contest Data Package",
                                          dp.smtpServer}));
    QVERIFY(dp.fromAddress.contains('@'));

    const QByteArray saved = velmora::savedPreferencesFile(sample());
    QVERIFY(saved.endsWith(kEnd));
    const QByteArrayList s = fieldsOf(saved);
    QCOMPARE(s.size(), 16);
    QCOMPARE(s.mid(0, 6), (QByteArrayList{"pilot@club.test", "hq@contest.test,b@contest.test", "spare",
                                          "Day 3 \xE9t\xE9", "smtp.club.test", "CB"}));
    // Fillers repeated by both variants are the same texts: F1, F3, F4, F5, F9, F10.
    QCOMPARE(s[6], d[5]);
    // Here s[8] to s[10] are compared with d[7] to d[9], which are F3 to F5. The field before
    // them, s[7], is left out because the saved variant has S1 where the default one has F2.
    QCOMPARE(s.mid(8, 3), d.mid(7, 3));
    // The last two fields, F9 and F10. Between them and F5 the saved variant has S2 to S4 in place
    // of F6 to F8, which are not compared.
    QCOMPARE(s.mid(14, 2), d.mid(13, 2));
}

void TestPreferenceFile::fillers_data()
{
    QTest::addColumn<bool>("savedVariant");
    QTest::addColumn<int>("field");  // 1-based
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("length");

    const QString hex = "^[0-9A-F]+$", dec = "^[0-9]+$", bin = "^[01]+$";
    // The S3 pattern writes its non-ASCII character as U+00E7 because fillers() converts the field
    // from Latin-1, where byte 0xE7 becomes that code point. Lengths are counted in bytes of the
    // file, one for each character.
    const struct { const char *name; bool saved; int field; QString form; int length; } rows[] = {
        {"F1", false, 6, hex, 51}, {"F2", false, 7, hex, 52}, {"F3", false, 8, hex, 53},
        {"F4", false, 9, hex, 52}, {"F5", false, 10, hex, 53}, {"F6", false, 11, dec, 8},
        {"F7", false, 12, dec, 11}, {"F8", false, 13, dec, 14}, {"F9", false, 14, bin, 52},
        {"F10", false, 15, bin, 52}, {"saved F1", true, 7, hex, 51}, {"S1", true, 8, dec, 51},
        {"S2", true, 12, "^[A-Z&/%(]+$", 55}, {"S3", true, 13, "^[A-Z&/%\u00E7]+$", 46},
        {"S4", true, 14, "^[A-Za-z0-9/(]+$", 52}, {"saved F10", true, 16, bin, 52},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.saved << r.field << r.form << r.length;
}

void TestPreferenceFile::fillers()
{
    QFETCH(bool, savedVariant);
    QFETCH(int, field);
    QFETCH(QString, form);
    QFETCH(int, length);
    const QByteArray file = savedVariant ? velmora::savedPreferencesFile(sample()) : velmora::defaultPreferencesFile();
    // Field numbers start at one, so S1, field 8 of the saved variant, is read at index 7. at()
    // requires an index inside the list.
    const QByteArray text = fieldsOf(file).at(field - 1);
    QCOMPARE(text.size(), length);
    QVERIFY2(QRegularExpression(form).match(QString::fromLatin1(text)).hasMatch(), text.constData());
    // The pattern would accept any number of 0xE7 bytes, so the single one expected is counted
    // here.
    if (QTest::currentDataTag() == QLatin1String("S3"))
        QCOMPARE(text.count('\xE7'), 1);
}

// Three loads from one path: the first finds no file and creates it, the second reads that file,
// and the third reads a file written by savePreferences(). Each uses its own object, so no value
// can be left over from an earlier load.
void TestPreferenceFile::startupCreatesThenReadsBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Brisvane Prefs");
    Preferences first;
    first.transmissionMode = "HQ";  // left alone by loading
    QByteArray error;
    QVERIFY(velmora::loadOrCreatePreferences(path, first, &error));
    QVERIFY(error.isEmpty());
    QCOMPARE(readFile(path), velmora::defaultPreferencesFile());
    const Preferences d = velmora::defaultPreferences();
    QCOMPARE(first.fromAddress, d.fromAddress);
    QCOMPARE(first.toAddress, d.toAddress);
    QCOMPARE(first.mailSubject, QByteArray("Unknown Contest Data Package"));
    QCOMPARE(first.smtpServer, d.smtpServer);
    QCOMPARE(first.transmissionMode, QByteArray("HQ"));

    Preferences second;
    QVERIFY(velmora::loadOrCreatePreferences(path, second, &error));
    QCOMPARE(second.fromAddress, first.fromAddress);
    QCOMPARE(second.toAddress, first.toAddress);
    QCOMPARE(second.reservedPref, QByteArray());
    QCOMPARE(second.mailSubject, first.mailSubject);
    QCOMPARE(second.smtpServer, first.smtpServer);
    // The sixth field of the default file is filler F1. A loader that took the sixth field for the
    // mode would put that text here.
    QCOMPARE(second.transmissionMode, QByteArray());

    // A saved file's mode and contest server are not read back.
    QVERIFY(velmora::savePreferences(path, sample()));
    Preferences third;
    QVERIFY(velmora::loadOrCreatePreferences(path, third));
    QCOMPARE(third.mailSubject, sample().mailSubject);
    QCOMPARE(third.reservedPref, QByteArray("spare"));
    // The sample's "CB" is in the file as its sixth field, yet the mode stays as it was in the new
    // object.
    QCOMPARE(third.transmissionMode, QByteArray());
    QCOMPARE(third.contestServer, QByteArray());
}

void TestPreferenceFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("expected");  // from, to, reserved, subject, server

    QTest::newRow("empty file") << QByteArray() << QByteArrayList{"", "", "", "", ""};
    // The literals are cut after each \xB8 because a hex escape takes in all hex digits that
    // follow: written in one piece, "\xB8b" would be read as a single escape.
    QTest::newRow("fewer than five fields") << QByteArray("a@x\xB8" "b@x\xB8")
                                            << QByteArrayList{"a@x", "b@x", "", "", ""};
    QTest::newRow("last field without terminator") << QByteArray("a\xB8" "b\xB8" "c\xB8" "d\xB8" "e")
                                                   << QByteArrayList{"a", "b", "c", "d", "e"};
    // The second value was meant as one text with 0xB8 in it. The parser cannot tell that byte
    // from a terminator, so "b2" lands in the reserved field, "c" in the subject, "d" in the
    // server, and "e" is dropped.
    QTest::newRow("0xB8 inside a value moves later fields up")
        << QByteArray("a\xB8" "b1\xB8" "b2\xB8" "c\xB8" "d\xB8" "e\xB8")
        << QByteArrayList{"a", "b1", "b2", "c", "d"};
    // Two terminators in a row stand for an empty third field. "HQ" in sixth place must not reach
    // the mode, which parse() expects to be "CB" still.
    QTest::newRow("fields from the sixth on are ignored")
        << QByteArray("a\xB8" "b\xB8\xB8" "d\xB8" "e\xB8" "HQ\xB8" "F1\xB8")
        << QByteArrayList{"a", "b", "", "d", "e"};
}

void TestPreferenceFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, expected);
    // Starting from a filled record shows that fields absent from the bytes are emptied and do not
    // keep their old values.
    Preferences p = sample();
    velmora::parsePreferencesFile(bytes, p);
    QCOMPARE((QByteArrayList{p.fromAddress, p.toAddress, p.reservedPref, p.mailSubject, p.smtpServer}), expected);
    QCOMPARE(p.transmissionMode, QByteArray("CB"));
}

// Saves three times to one path: with no file there, over a file of known content, and over the
// result of that save. The backup is made by the second save and must be left alone by the third.
void TestPreferenceFile::saveKeepsTheFirstBackup()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Brisvane Prefs");
    const QString backup = dir.filePath("Old Brisvane Prefs");
    QCOMPARE(velmora::backupPreferencesPath(path), backup);

    // No file yet: the save writes one and makes no backup.
    QVERIFY(velmora::savePreferences(path, sample()));
    QVERIFY(!QFile::exists(backup));
    QCOMPARE(fieldsOf(readFile(path)).size(), 16);

    // Neither variant has this content, so finding it in the backup proves that the file from
    // before the save was copied.
    writeFile(path, "original\xB8");
    Preferences p = sample();
    p.mailSubject = "first save";
    QVERIFY(velmora::savePreferences(path, p));
    QCOMPARE(readFile(backup), QByteArray("original\xB8"));
    QCOMPARE(readFile(path), velmora::savedPreferencesFile(p));

    // The file being replaced now holds "first save". A backup taken again would overwrite the
    // original bytes with those.
    p.mailSubject = "second save";
    QVERIFY(velmora::savePreferences(path, p));
    QCOMPARE(readFile(backup), QByteArray("original\xB8"));
    QCOMPARE(readFile(path), velmora::savedPreferencesFile(p));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);  // no temporary file left behind
}

void TestPreferenceFile::saveFailures_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("folder missing") << "missing/Brisvane Prefs";
    QTest::newRow("a folder in the file's place") << "taken";
    // The backup copy used to wait for a writer on the FIFO: "Save Prefs" hung.
    QTest::newRow("a FIFO in the file's place") << "fifo";
}

void TestPreferenceFile::saveFailures()
{
    QFETCH(QString, where);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    // A folder inside the folder shows afterwards whether a save emptied or replaced "taken" to
    // make room for its file.
    QVERIFY(QDir(dir.path()).mkdir("taken/inside"));
    // Both obstacles are made for every row, whichever one it aims at, so the checks at the end
    // hold for all rows.
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    const QString path = dir.filePath(where);
    QByteArray error;
    QVERIFY(!velmora::savePreferences(path, sample(), &error));
    QVERIFY2(error.startsWith("The preferences could not be saved to "), error.constData());
    // Whatever was there stays.
    QVERIFY(QFileInfo(dir.filePath("taken/inside")).isDir());
    struct stat st {};
    // stat() looks at the FIFO without opening it, so the check itself cannot wait for a writer.
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("fifo")).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

void TestPreferenceFile::startupWhereNothingCanBeWritten()
{
    QTemporaryDir dir;
    Preferences p;
    QByteArray error;
    QVERIFY(!velmora::loadOrCreatePreferences(dir.filePath("missing/Brisvane Prefs"), p, &error));
    QVERIFY2(error.startsWith("The preference file could not be created: "), error.constData());
    // The call returns false, but the record is still filled, so a caller can go on with the
    // defaults.
    QCOMPARE(p.toAddress, velmora::defaultPreferences().toAddress);
    QCOMPARE(p.smtpServer, velmora::defaultPreferences().smtpServer);

    // A folder in the file's place cannot be read: defaults in memory and a message.
    QVERIFY(QDir(dir.path()).mkdir("Brisvane Prefs"));
    // A second record and a cleared error are needed: p and error already hold results that would
    // satisfy the checks below even if this load did nothing.
    Preferences q;
    error.clear();
    QVERIFY(!velmora::loadOrCreatePreferences(dir.filePath("Brisvane Prefs"), q, &error));
    QVERIFY2(!error.isEmpty(), "no message");
    QCOMPARE(q.fromAddress, velmora::defaultPreferences().fromAddress);
}

void TestPreferenceFile::startupReadIsBounded_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");  // empty: read
    // Nothing but NULs without end; a FIFO nobody writes to; a file far larger than any real one.
    QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray("(not a regular file)");
    QTest::newRow("a FIFO") << "fifo" << QByteArray("(not a regular file)");
    QTest::newRow("one byte too large") << "large" << QByteArray("(larger than 65536 bytes)");
    QTest::newRow("as large as allowed") << "limit" << QByteArray();
}

void TestPreferenceFile::startupReadIsBounded()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    QString path = dir.filePath("Brisvane Prefs");
    // Five fields, then filler to the size wanted.
    const QByteArray fields = "a@x\xB8" "b@x\xB8\xB8" "S\xB8" "smtp.x\xB8";
    // The five fields take 18 bytes. With the limit of 65536, "limit" adds 65518 filler bytes and
    // "large" one more, as the comparison counts as 1, for 65537 in all. The filler comes after
    // the fifth terminator, where the parser ignores it.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "large" || kind == "limit")
        writeFile(path, fields + QByteArray(velmora::kMaxPreferencesFile - fields.size() + (kind == "large"), 'x'));
    else
        path = kind;

    // Filled with other values first, so that the defaults found after a refusal must have been
    // put there by the load.
    Preferences p = sample();
    QByteArray error;
    QCOMPARE(velmora::loadOrCreatePreferences(path, p, &error), reason.isEmpty());
    if (reason.isEmpty()) {
        QCOMPARE(p.smtpServer, QByteArray("smtp.x"));
        return;
    }
    // Only the start and the end of the message are compared, which leaves the text between them
    // open.
    QVERIFY2(error.startsWith("The preference file could not be read: ") && error.endsWith(reason), error.constData());
    QCOMPARE(p.toAddress, velmora::defaultPreferences().toAddress);
    QCOMPARE(p.smtpServer, velmora::defaultPreferences().smtpServer);
    // Left where it is, as it is.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // True for the FIFO row alone. It fails if the refused FIFO was replaced by a new regular
    // file.
    QCOMPARE(S_ISFIFO(st.st_mode), kind == "fifo");
}

QTEST_GUILESS_MAIN(TestPreferenceFile)
#include "tst_preferencefile.moc"
