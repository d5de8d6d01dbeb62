// velmora-reduce as a user runs it: what it prints, what it writes, how it exits.
#include "programrun.h"

#include <QProcess>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = ProgramRun;

// Gives the direct reduce() calls and the unshare run the same third argument. memoryLimit() does
// without this helper because it must prepare the child process itself.
Run run(const QString &program, const QStringList &args) { return runProgram(program, args, 60000); }

// VELMORA_REDUCE has to be a string literal supplied by the build, since QStringLiteral accepts
// nothing else. The arguments go to the tool unchanged and in order.
Run reduce(const QStringList &args) { return run(QStringLiteral(VELMORA_REDUCE), args); }

// Returns a null string when the file cannot be opened or the write comes up short, so a caller
// can test the result with isEmpty(). The QFile is destroyed on return, which flushes and closes
// it before the path reaches the tool.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return f.fileName();
}

// The text "<missing>" keeps a file that could not be opened apart from an empty one, so a
// comparison with expected bytes fails with a readable reason.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// 12 rows of 3 channels, CR LF line ends, one repeated header line and an end line.
const QByteArray kFlight =
    "   _totl,_time|   _Vind,_kias|   __alt,ftmsl| \r\n"
    "       0.05000|      55.03536|    2500.00570| \r\n"
    "       0.10000|      54.92808|    2500.02778| \r\n"
    "       0.15000|      54.82068|    2500.05000| \r\n"
    "       0.20000|      54.71104|    2500.07222| \r\n"
    "   _totl,_time|   _Vind,_kias|   __alt,ftmsl| \r\n"
    "       0.25000|      54.60000|    2500.09444| \r\n"
    "       0.30000|      54.49000|    2500.11667| \r\n"
    "       0.35000|      54.38000|    2500.13889| \r\n"
    "       0.40000|      54.27000|    2500.16111| \r\n"
    "       0.45000|      54.16000|    2500.18333| \r\n"
    "       0.50000|      54.05000|    2500.20556| \r\n"
    "       0.55000|      53.94000|    2500.22778| \r\n"
    "       0.60000|      53.83000|    2500.25000| \r\n"
    "end\r\n";

// North from (46.99, 11.0) to (47.05, 11.0) and back, a row every 10 s at 5.5 m/s.
QByteArray outAndBackFlight()
{
    QByteArray out = "   _totl,_time|   __lat,__deg|   __lon,__deg|   __alt,ftmsl| \r\n";
    int row = 0;
    auto add = [&](double lat) {
        out += QByteArray::number(10.0 * ++row, 'f', 5).rightJustified(14) + '|'
            + QByteArray::number(lat, 'f', 5).rightJustified(14) + '|' + QByteArray("      11.00000|")
            + QByteArray("    3000.00000| \r\n");
    };
    for (int i = 0; i <= 120; ++i)
        add(46.99 + i * 0.0005);
    for (int i = 119; i >= 0; --i)
        add(46.99 + i * 0.0005);
    return out + "end\r\n";
}

// Start line at (47.0, 11.0), a 500 m cylinder at (47.05, 11.0), finish cylinder back at the start.
const QByteArray kCup = "name,code,country,lat,lon,elev,style\r\n"
                        "\"Base\",\"B\",AT,4700.000N,01100.000E,600m,2\r\n"
                        "\"Peak\",\"P\",AT,4703.000N,01100.000E,2000m,1\r\n"
                        "-----Related Tasks-----\r\n"
                        "\"Out and back\",\"Base\",\"Base\",\"Peak\",\"Base\",\"Base\"\r\n"
                        "ObsZone=0,Style=2,R1=1000m,A1=180,Line=1\r\n"
                        "ObsZone=1,Style=1,R1=500m,A1=180\r\n"
                        "ObsZone=2,Style=3,R1=500m,A1=180\r\n";

}  // namespace

class TestReduce : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void follow_data();
    void follow();
    void reducesAFlight_data();
    void reducesAFlight();
    void failures_data();
    void failures();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void outputsRefused_data();
    void outputsRefused();
    void twoOutputsOneFile_data();
    void twoOutputsOneFile();
    void memoryLimit_data();
    void memoryLimit();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();
    void scores_data();
    void scores();
    void badTask_data();
    void badTask();

private:
    // Lives as long as the test object and is removed with its contents afterwards. Rows reuse
    // names in it, such as FlightData.tab and bad.txt, so a test must not count on what an earlier
    // row left there.
    QTemporaryDir m_dir;
    // Path of the good flight file, set once in initTestCase(). It takes the place of the word
    // FLIGHT in the usage rows and is read by reducesAFlight(), so no test may write to it.
    QString m_flight;
};

void TestReduce::initTestCase()
{
    // When a check in initTestCase() fails, Qt Test runs none of the other tests. A tool that was
    // not built therefore shows up here once and not as a failure in each row.
    QVERIFY(QFile::exists(QStringLiteral(VELMORA_REDUCE)));
    m_flight = writeFile(m_dir, QStringLiteral("flight.txt"), kFlight);
    QVERIFY(!m_flight.isEmpty());
}

void TestReduce::reducesAFlight_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<QByteArray>("expectedFile");  // null: no file written

    const QByteArray out = "Ready to compress (4rows)\nProcessed: '1 kBytes [ = 49 points]\nReady to Plot/Send/Save\n";
    // The expected file starts with an empty field, keeps the blanks that pad the channel names
    // and ends its lines with a bare CR. Data lines begin with the row number counted from 1 and
    // lose trailing zeros, so 0.50000 is written as 0.5.
    const QByteArray header = "\t   _totl,_time\t   _Vind,_kias\t   __alt,ftmsl\t \t\r";
    // Of the 12 rows, ratio 10 keeps row 10 as the only multiple of ten, and row 12 because it is
    // the last one.
    QTest::newRow("ratio 10, saved")
        << QStringList{"-r", "10", "-o", "OUT"} << out + "All right! File saved.\n"
        << header + "10\t0.5\t54.05\t2500.20556\t0\t\r12\t0.6\t53.83\t2500.25\t0\t\r";
    QTest::newRow("default ratio is 10")
        << QStringList{"--output", "OUT"} << out + "All right! File saved.\n"
        << header + "10\t0.5\t54.05\t2500.20556\t0\t\r12\t0.6\t53.83\t2500.25\t0\t\r";
    // No row number up to 12 is a multiple of 25, so only the last row remains.
    QTest::newRow("ratio 25 keeps the last row")
        << QStringList{"--ratio", "25", "-o", "OUT"} << out + "All right! File saved.\n"
        << header + "12\t0.6\t53.83\t2500.25\t0\t\r";
    // Row 12 is both a multiple of 2 and the last row and must appear once. Row 6 holds time 0.3,
    // which shows that the header line repeated after row 4 is not counted as a row.
    QTest::newRow("ratio 2")
        << QStringList{"-r", "2", "-o", "OUT"} << out + "All right! File saved.\n"
        << header + "2\t0.1\t54.92808\t2500.02778\t0\t\r4\t0.2\t54.71104\t2500.07222\t0\t\r"
                    "6\t0.3\t54.49\t2500.11667\t0\t\r8\t0.4\t54.27\t2500.16111\t0\t\r"
                    "10\t0.5\t54.05\t2500.20556\t0\t\r12\t0.6\t53.83\t2500.25\t0\t\r";
    // QByteArray() is null, while QByteArray("") would be empty but not null. The test reads null
    // as "no file may exist", so the two cannot be swapped here.
    QTest::newRow("no output file") << QStringList{"-r", "100"} << out << QByteArray();
    QTest::newRow("quiet") << QStringList{"-q", "-o", "OUT"} << QByteArray()
                           << header + "10\t0.5\t54.05\t2500.20556\t0\t\r12\t0.6\t53.83\t2500.25\t0\t\r";
}

void TestReduce::reducesAFlight()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expectedOut);
    QFETCH(QByteArray, expectedFile);
    const QString output = m_dir.filePath(QStringLiteral("FlightData.tab"));
    // All rows write to the same name. Without this removal a file from an earlier row could pass
    // for this row's output, or make the row that expects no file fail.
    QFile::remove(output);
    // Replaces the text wherever it occurs inside an argument, with case respected, so --output is
    // left alone and only the placeholder changes.
    options.replaceInStrings(QStringLiteral("OUT"), output);
    const Run r = reduce(options << m_flight);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expectedOut);
    QCOMPARE(r.err, QByteArray());
    if (expectedFile.isNull())
        QVERIFY(!QFile::exists(output));
    else
        QCOMPARE(readAll(output), expectedFile);
}

void TestReduce::failures_data()
{
    QTest::addColumn<QByteArray>("input");  // null: the file does not exist
    QTest::addColumn<QByteArray>("expectedOut");
    QTest::addColumn<QByteArray>("expectedErr");
    // This message goes to standard output and standard error stays empty, unlike the other
    // failures here. The exit code is still 1.
    QTest::newRow("no headers") << QByteArray("just text\n1\n")
                                << QByteArray("No headers found!\nProcessed: '0 kBytes [ = 2 points]\n") << QByteArray();
    QTest::newRow("header mismatch")
        << QByteArray("t|a|\n1|2\nt|b|\n") << QByteArray()
        << QByteArray("Yikes! Found a not matching header line! Aborting the process.\nfirst: t|a|\nthis one: t|b|\n");
    // The message box texts are Windows-1252; the terminal gets UTF-8.
    QTest::newRow("mismatch text converted")
        << QByteArray("t\xB0|a|\n1|2\n\xE9|b|\n") << QByteArray()
        << QByteArray("Yikes! Found a not matching header line! Aborting the process.\nfirst: t\xC2\xB0|a|\n"
                      "this one: \xC3\xA9|b|\n");
    // A quoted line cannot send terminal commands (ESC), cut the line short (NUL) or move the cursor.
    QTest::newRow("mismatch text with control bytes")
        << QByteArray("t|a|\n1|2\n\x1b]0;x\x07|\0|\n", 19) << QByteArray()
        << QByteArray("Yikes! Found a not matching header line! Aborting the process.\nfirst: t|a|\n"
                      "this one: ?]0;x?|?|\n");
    QTest::newRow("missing input") << QByteArray() << QByteArray()
                                   << QByteArray("Sorry, could not read the file: No such file or directory\n");
}

void TestReduce::failures()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expectedOut);
    QFETCH(QByteArray, expectedErr);
    // A null input selects a name that is not created in m_dir. Any other input, even an empty
    // one, would be written to bad.txt first.
    const QString path = input.isNull() ? m_dir.filePath(QStringLiteral("missing.txt"))
                                        : writeFile(m_dir, QStringLiteral("bad.txt"), input);
    const QString output = m_dir.filePath(QStringLiteral("never.tab"));
    const Run r = reduce({QStringLiteral("-o"), output, path});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out, expectedOut);
    QCOMPARE(r.err, expectedErr);
    // A failed read must not leave an output file behind, not even an empty one.
    QVERIFY(!QFile::exists(output));
}

void TestReduce::usageErrors_data()
{
    // These rows are mistakes in the command line itself. They must end with exit code 2, which
    // keeps them apart from exit code 1 for a run that started properly and then failed.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no input") << QStringList{};
    QTest::newRow("two inputs") << QStringList{"a.txt", "b.txt"};
    QTest::newRow("ratio 3") << QStringList{"-r", "3", "FLIGHT"};
    QTest::newRow("ratio 0") << QStringList{"--ratio", "0", "FLIGHT"};
    QTest::newRow("ratio not a number") << QStringList{"-r", "ten", "FLIGHT"};
    // Equal to the accepted ratio 10 as a number, but refused as text.
    QTest::newRow("ratio 10.0") << QStringList{"-r", "10.0", "FLIGHT"};
    // The input name comes first here, so -r is the last argument and has nothing after it to take
    // as its value.
    QTest::newRow("ratio missing") << QStringList{"FLIGHT", "-r"};
    QTest::newRow("empty output name") << QStringList{"-o", "", "FLIGHT"};
    QTest::newRow("unknown option") << QStringList{"--bogus", "FLIGHT"};
    QTest::newRow("contest port 0") << QStringList{"--upload", "127.0.0.1", "--port", "0", "FLIGHT"};
    // Port numbers have 16 bits, so 65535 is the largest. This row and the one for port 0 lie just
    // outside the two ends of the range.
    QTest::newRow("contest port 65536") << QStringList{"--upload", "127.0.0.1", "--port", "65536", "FLIGHT"};
    QTest::newRow("timeout 0") << QStringList{"--timeout", "0", "FLIGHT"};
    // Past this the waits in milliseconds would overflow.
    QTest::newRow("timeout 2147484") << QStringList{"--timeout", "2147484", "FLIGHT"};
    // A day has 86400 seconds, so this is one second more than that.
    QTest::newRow("timeout past a day") << QStringList{"--timeout", "86401", "FLIGHT"};
    // 4294967326 is 2^32 + 30. Cut down to 32 bits it would turn into a harmless looking 30
    // seconds, so the range check has to come before any narrowing.
    QTest::newRow("timeout beyond 32 bits") << QStringList{"--timeout", "4294967326", "FLIGHT"};
}

void TestReduce::usageErrors()
{
    QFETCH(QStringList, args);
    args.replaceInStrings(QStringLiteral("FLIGHT"), m_flight);
    const Run r = reduce(args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QByteArray());
    // Only the program name at the start is fixed. The rest of the message may be reworded without
    // touching this test.
    QVERIFY(r.err.startsWith("velmora-reduce: "));
}

void TestReduce::helpAndVersion()
{
    const Run help = reduce({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    // Looks for the names only, so the help text can change its layout and wording. The second
    // argument of QVERIFY2 tells which name was not found.
    for (const char *option : {"--ratio", "--output", "--quiet", "--version", "INPUT"})
        QVERIFY2(help.out.contains(option), option);
    const Run version = reduce({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.startsWith("velmora-reduce "));
}

void TestReduce::outputsRefused_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target");  // what is at the output's name
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::addColumn<bool>("beforeTheRead");

    const QByteArray same = " (it is the flight file being read)\n";
    const QByteArray special = " (it is not a regular file)\n";
    const struct {
        const char *option;
        QByteArray failure;
    } options[] = {{"-o", "sorry, failed to create the file: "},
                   {"--report", "The report could not be written to "},
                   {"--plot", "sorry, failed to write the plot: "},
                   {"--igc", "sorry, failed to create the file: "},
                   {"--score-json", "The score could not be written to "}};
    for (const auto &o : options) {
        for (const char *target : {"the input", "a symlink", "a hard link"})
            QTest::addRow("%s onto %s", o.option, target)
                << QString::fromLatin1(o.option) << QString::fromLatin1(target) << o.failure + "PATH" + same << true;
        QTest::addRow("%s onto a FIFO", o.option)
            << QString::fromLatin1(o.option) << QStringLiteral("a FIFO") << o.failure + "PATH" + special << true;
    }
    QTest::newRow("--plot into a missing folder")
        << QStringLiteral("--plot") << QStringLiteral("a missing folder")
        << QByteArray("sorry, failed to write the plot: PATH (") << false;
}

void TestReduce::outputsRefused()
{
    QFETCH(QString, option);
    QFETCH(QString, target);
    QFETCH(QByteArray, expectedErr);
    QFETCH(bool, beforeTheRead);

    QTemporaryDir dir;
    // A private copy of the flight, because a tool that got this wrong would overwrite its input
    // and spoil m_flight for the tests that follow.
    const QString input = writeFile(dir, QStringLiteral("flight.txt"), kFlight);
    QString path = dir.filePath(QStringLiteral("out"));
    if (target == QLatin1String("the input"))
        path = input;
    else if (target == QLatin1String("a symlink"))
        QVERIFY(QFile::link(input, path));
    else if (target == QLatin1String("a hard link"))
        QCOMPARE(::link(QFile::encodeName(input).constData(), QFile::encodeName(path).constData()), 0);
    else if (target == QLatin1String("a FIFO"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        path = dir.filePath(QStringLiteral("missing/out"));

    const Run r = reduce({option, path, input});
    QCOMPARE(r.exitCode, 1);
    // The tool prints the path as it was given, so a link appears under its own name and not under
    // that of its target.
    expectedErr.replace("PATH", QFile::encodeName(path));
    if (beforeTheRead) {
        QCOMPARE(r.err, expectedErr);
        QCOMPARE(r.out, QByteArray());  // refused before the read
    } else {
        // Only the start is compared, up to the opening bracket, because the reason given after it
        // is left open.
        QVERIFY2(r.err.startsWith(expectedErr), r.err.constData());
        QVERIFY(r.out.endsWith("Ready to Plot/Send/Save\n"));
    }
    QCOMPARE(readAll(input), kFlight);
    struct stat st {};
    // The refused target must also survive as what it was. A tool that writes a new file and
    // renames it over the old name would leave a regular file here.
    if (target == QLatin1String("a FIFO")) {
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }
    if (target == QLatin1String("a symlink"))
        QVERIFY(QFileInfo(path).isSymLink());
    if (target == QLatin1String("a missing folder"))
        QVERIFY(!QFile::exists(path));
}

void TestReduce::twoOutputsOneFile_data()
{
    QTest::addColumn<QStringList>("options");  // OUT: the one file; LINK: a symlink to it
    QTest::addColumn<QByteArray>("expectedErr");
    QTest::newRow("-o and --report")
        << QStringList{"-o", "OUT", "--report", "OUT"}
        << QByteArray("The report could not be written to OUT (-o writes there too)\n");
    QTest::newRow("--plot and -o through a symlink")
        << QStringList{"--plot", "OUT", "-o", "LINK"}
        << QByteArray("sorry, failed to create the file: LINK (--plot writes there too)\n");
    // On the command line --igc comes first, yet it is --igc that gets refused in favour of
    // --report. The order in which the options are typed does not decide which one is blamed.
    QTest::newRow("--report and --igc") << QStringList{"--igc", "OUT", "--report", "OUT"}
                                        << QByteArray("sorry, failed to create the file: OUT (--report writes there too)\n");
}

void TestReduce::twoOutputsOneFile()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, expectedErr);
    QTemporaryDir dir;
    const QString input = writeFile(dir, QStringLiteral("flight.txt"), kFlight);
    // The file exists beforehand with known contents, so the check at the end notices an
    // overwritten, emptied or deleted file alike.
    const QString out = writeFile(dir, QStringLiteral("out"), "old");
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(out, link));
    options.replaceInStrings(QStringLiteral("OUT"), out);
    options.replaceInStrings(QStringLiteral("LINK"), link);
    // The later step used to replace what the earlier one had written, and both said they had
    // written it: refused before the read, nothing written.
    const Run r = reduce(options + QStringList{input});
    QCOMPARE(r.exitCode, 1);
    expectedErr.replace("OUT", QFile::encodeName(out)).replace("LINK", QFile::encodeName(link));
    QCOMPARE(r.err, expectedErr);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(readAll(out), QByteArray("old"));
}

void TestReduce::memoryLimit_data()
{
    QTest::addColumn<QByteArray>("lines");  // behind a three-byte header line
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("expectedErr");
    // Room for rows must not come from the file's size over the header's length: these 48 MB
    // of empty lines hold no row at all.
    QTest::newRow("short lines, no rows") << QByteArray("\n") << (48 << 20) << QStringLiteral("10") << 0
                                          << QByteArray();
    // A dropped row costs a few bits and a kept one its two channels' values, so 8 million
    // rows fit with room to spare (at 20 bytes a row and 168 a kept one they did not).
    QTest::newRow("short rows") << QByteArray("1\n") << (8 << 20) << QStringLiteral("10") << 0 << QByteArray();
    // 16 million kept rows need more than the limit whatever a row costs: a message, not an abort.
    QTest::newRow("more rows than memory") << QByteArray("1\n") << (32 << 20) << QStringLiteral("2") << 1
                                           << QByteArray("Sorry, could not read the file: not enough memory\n");
}

void TestReduce::memoryLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than any limit allows");
#endif
    QFETCH(QByteArray, lines);
    QFETCH(int, count);
    QFETCH(QString, ratio);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, expectedErr);
    QTemporaryDir dir;
    const QString input = writeFile(dir, QStringLiteral("short.txt"), "a|b\n" + lines.repeated(count));
    QVERIFY(!input.isEmpty());
    QProcess p;
    // Runs in the child between fork and exec, so the limits bind the tool and leave the test
    // process alone. Code at this point should keep to plain system calls, since locks held by
    // other threads at the fork stay locked in the child.
    p.setChildProcessModifier([] {
        // One CPU, so no conversion threads: their stacks and heaps reserve address space that
        // the limit counts, as many as the machine has cores.
        cpu_set_t cpus;
        if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
            // Takes the first CPU the process is allowed to use. CPU 0 may be outside that set,
            // for instance in a container, and the call to pin the process to it would then fail.
            for (int c = 0; c < CPU_SETSIZE; ++c) {
                if (CPU_ISSET(c, &cpus)) {
                    CPU_ZERO(&cpus);
                    CPU_SET(c, &cpus);
                    ::sched_setaffinity(0, sizeof cpus, &cpus);
                    break;
                }
            }
        }
        // 160 << 20 is 167772160 bytes. The 8388608 short rows would use all of it at 20 bytes
        // each, and 16777216 kept rows would leave only 10 bytes for each. Setting the hard limit
        // too keeps an unprivileged tool from raising it again.
        const rlimit limit{rlim_t(160) << 20, rlim_t(160) << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    p.start(QStringLiteral(VELMORA_REDUCE), {QStringLiteral("-q"), QStringLiteral("-r"), ratio, QStringLiteral("-o"),
                                             dir.filePath(QStringLiteral("out.tab")), input});
    QVERIFY(p.waitForFinished(60000));
    // Comes before the exit code, which means nothing after a crash. An abort on a failed
    // allocation would be caught here.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.readAllStandardError(), expectedErr);
    QCOMPARE(p.exitCode(), exitCode);
    // An output file exists exactly when the run succeeded. The run without any rows counts as a
    // success and writes one too.
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("out.tab"))), exitCode == 0);
}

void TestReduce::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("expectedErr");
    // The script prints the tool's exit code, a colon and then the file, so "1:old" shows in one
    // piece that the tool failed and that the old contents are still there.
    QTest::addColumn<QByteArray>("expectedOut");  // the end of stdout
    QTest::newRow("-o") << QStringLiteral("-o") << QByteArray("sorry, failed to write the file: ")
                        << QByteArray("Ready to Plot/Send/Save\n1:old");
    QTest::newRow("--plot") << QStringLiteral("--plot") << QByteArray("sorry, failed to write the plot: ")
                            << QByteArray("Ready to Plot/Send/Save\n1:old");
    QTest::newRow("--report") << QStringLiteral("--report") << QByteArray("The report could not be written to ")
                              << QByteArray("Ready to Plot/Send/Save\n1:old");
}

void TestReduce::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, expectedErr);
    QFETCH(QByteArray, expectedOut);
    // A 16 KB tmpfs in a mount namespace of the tool's own, filled up but for the old file.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("no unshare");
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    // Of the 20000 rows, ratio 2 keeps 10000, which is far more output than 16 KB can hold.
    QByteArray big = "t|a|\n";
    for (int i = 1; i <= 20000; ++i)
        big += QByteArray::number(i) + "|123.456789\n";
    const QString input = writeFile(dir, QStringLiteral("big.txt"), big);
    // $1 is the mount point, $2 the tool, $3 the input and $4 the output option. Exit code 99
    // reports a failed mount. The old file is written before head fills the rest, and head's own
    // error about the full disk is expected and dropped.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 99; printf old > \"$1/out\";"
        " head -c 1000000 /dev/zero > \"$1/fill\" 2>/dev/null;"
        " \"$2\" -r 2 \"$4\" \"$1/out\" \"$3\"; rc=$?; printf '%s:' $rc; cat \"$1/out\"; exit $rc");
    // With -m the mount exists only in the namespace of this shell and is gone when it exits, so
    // QTemporaryDir can clean up. The extra "sh" after the script becomes $0 and makes the disk
    // path $1.
    const Run r = run(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                QStringLiteral("sh"), disk, QStringLiteral(VELMORA_REDUCE), input, option});
    // Mounting usually needs privileges the test may not have. This has to come before the other
    // checks, or a machine without them would report a failure of the tool.
    if (r.exitCode == 99 || r.err.contains("unshare failed"))
        QSKIP("cannot mount a tmpfs here");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(expectedErr), r.err.constData());
    QVERIFY(!r.out.contains("All right! File saved."));
    QVERIFY2(r.out.endsWith(expectedOut), r.out.constData());
}

void TestReduce::scores_data()
{
    QTest::addColumn<QString>("flight");     // "out and back" or "no position"
    QTest::addColumn<QStringList>("options");  // CUP: the task file; JSON: the JSON file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");     // in stdout
    QTest::addColumn<QByteArray>("json");    // in the JSON file; empty: no file

    QTest::newRow("free distance as text")
        << "out and back" << QStringList{"-r", "2", "--score"} << 0 << QByteArray("Rules: XContest free distance\nStatus: scored\n")
        << QByteArray();
    QTest::newRow("task as JSON, every row")
        << "out and back" << QStringList{"-r", "2", "--task", "CUP", "--score-json", "JSON"} << 0 << QByteArray()
        << QByteArray("{\"status\":\"finished\",\"rules\":\"task\",\"type\":\"task\",\"closed\":false,");
    QTest::newRow("task as text, one row in 10")
        << "out and back" << QStringList{"--task", "CUP", "--score"} << 0
        << QByteArray("Rules: task\nStatus: finished\nDistance: 11.12 km of 11.12 km\nStart: 110.0 s\n") << QByteArray();
    QTest::newRow("no position channels")
        << "no position" << QStringList{"--task", "CUP", "--score", "--score-json", "JSON"} << 0
        << QByteArray("Status: no position data\n") << QByteArray("{\"status\":\"no position data\"");
    QTest::newRow("task without a score") << "out and back" << QStringList{"--task", "CUP"} << 2
                                          << QByteArray() << QByteArray();
}

void TestReduce::scores()
{
    QFETCH(QString, flight);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, json);
    QTemporaryDir dir;
    const QString input = writeFile(dir, QStringLiteral("flight.txt"), flight == "no position" ? kFlight : outAndBackFlight());
    options.replaceInStrings(QStringLiteral("CUP"), writeFile(dir, QStringLiteral("task.cup"), kCup));
    const QString jsonPath = dir.filePath(QStringLiteral("score.json"));
    options.replaceInStrings(QStringLiteral("JSON"), jsonPath);
    const Run r = reduce(QStringList{input} + options);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.out.contains(out), r.out.constData());
    if (json.isEmpty()) {
        QVERIFY(!QFileInfo::exists(jsonPath));
        return;
    }
    const QByteArray written = readAll(jsonPath);
    QVERIFY2(written.startsWith(json), written.constData());
    QVERIFY(written.endsWith("}\n"));
}

void TestReduce::badTask_data()
{
    QTest::addColumn<QByteArray>("cup");
    QTest::addColumn<QByteArray>("err");
    QTest::newRow("unknown zone style") << QByteArray(kCup).replace("Style=1,", "Style=9,")
                                        << QByteArray("CUP file, line 7: unknown zone style");
    QTest::newRow("no task") << kCup.left(kCup.indexOf("-----")) << QByteArray("CUP file: the file has no task");
}

void TestReduce::badTask()
{
    QFETCH(QByteArray, cup);
    QFETCH(QByteArray, err);
    QTemporaryDir dir;
    const QString input = writeFile(dir, QStringLiteral("flight.txt"), outAndBackFlight());
    const QString jsonPath = dir.filePath(QStringLiteral("score.json"));
    const Run r = reduce({input, "--task", writeFile(dir, QStringLiteral("task.cup"), cup), "--score-json", jsonPath});
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(err), r.err.constData());
    // Refused before the read: nothing read, nothing written.
    QVERIFY(!r.out.contains("Ready to compress"));
    QVERIFY(!QFileInfo::exists(jsonPath));
}

void TestReduce::follow_data()
{
    QTest::addColumn<QString>("ending");  // how the writer stops
    QTest::addColumn<QByteArray>("said");  // on stdout or stderr
    QTest::newRow("end line") << "end" << QByteArray("The flight has ended: 50 rows");
    QTest::newRow("writer goes quiet") << "quiet" << QByteArray("No new row for 1 seconds: 50 rows");
    QTest::newRow("file cut short") << "cut"
                                    << QByteArray("Following the flight file has stopped: the file was cut short. "
                                                  "The 50 rows read so far are used.");
}

void TestReduce::follow()
{
    QFETCH(QString, ending);
    QFETCH(QByteArray, said);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("live.txt"));
    const QString output = dir.filePath(QStringLiteral("out.tab"));
    const auto row = [](int r) { return QByteArray::number(r) + "|" + QByteArray::number(100 + r) + "|\r\n"; };
    {
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Time|Alt|\r\n");
        for (int r = 1; r <= 10; ++r)
            f.write(row(r));
    }
    QProcess p;
    const QString plot = dir.filePath(QStringLiteral("plot.png"));
    p.start(QStringLiteral(VELMORA_REDUCE), {QStringLiteral("--follow"), QStringLiteral("--follow-idle"),
                                             QStringLiteral("1"), QStringLiteral("-o"), output,
                                             QStringLiteral("--plot"), plot, input});
    QVERIFY(p.waitForStarted(10000));
    // 40 more rows at 20 Hz, then the ending.
    int written = 10;
    QTimer writer;
    writer.setInterval(50);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        if (written < 50) {
            f.write(row(++written));
            return;
        }
        writer.stop();
        if (ending == QLatin1String("end"))
            f.write("end\r\n");
        else if (ending == QLatin1String("cut"))
            QTimer::singleShot(400, [&] { QFile::resize(input, 20); });
    });
    writer.start();
    QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 20000);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QByteArray printed = p.readAllStandardOutput() + p.readAllStandardError();
    QVERIFY2(printed.contains(said), printed.constData());
    // The reduced file holds the rows of the whole flight: 10, 20, ... 50 at 1:10.
    QFile out(output);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = out.readAll().split('\r');
    QVERIFY2(lines.size() >= 6, QByteArray::number(lines.size()).constData());
    QVERIFY(lines[5].startsWith("50\t"));
    // The plot's scales grew with the rows: it is the plot of the finished file read whole.
    if (ending == QLatin1String("end")) {
        const QString whole = dir.filePath(QStringLiteral("whole.png"));
        QProcess again;
        again.start(QStringLiteral(VELMORA_REDUCE), {QStringLiteral("-o"), dir.filePath(QStringLiteral("whole.tab")),
                                                     QStringLiteral("--plot"), whole, input});
        QVERIFY(again.waitForFinished(20000));
        QCOMPARE(again.exitCode(), 0);
        const QImage followed(plot), read(whole);
        QVERIFY(!read.isNull());
        QVERIFY(followed == read);
    }
}

// Creates a QCoreApplication and no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestReduce)
#include "tst_reduce.moc"
