// velmora-hq's configuration file: its lines, and its keys checked against the options.
#include "hqconfig.h"

#include <QCommandLineParser>
#include <QTest>

using velmora::hq::ConfigArguments;
using velmora::hq::ConfigEntry;

class TestHqConfig : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void keys_data();
    void keys();
};

void TestHqConfig::text_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("entries");  // "line:key=value"
    QTest::addColumn<QString>("error");
    QTest::newRow("comments, blanks, CR LF, spaces")
        << QByteArray("# velmora-hq\r\n\r\n  port = 83\r\nlisten=127.0.0.1\n\t# dir = x\ndb = /var/lib/a b.sqlite  \n")
        << QStringList{"3:port=83", "4:listen=127.0.0.1", "6:db=/var/lib/a b.sqlite"} << QString();
    QTest::newRow("value with =") << QByteArray("dir = /srv/a=b\n") << QStringList{"1:dir=/srv/a=b"} << QString();
    QTest::newRow("empty file") << QByteArray() << QStringList() << QString();
    QTest::newRow("no =") << QByteArray("port 83\n") << QStringList() << "line 1: not \"key = value\": port 83";
    QTest::newRow("empty key") << QByteArray("# x\n = 83\n") << QStringList() << "line 2: not a key: \"\"";
    QTest::newRow("dashes of the command line") << QByteArray("--port = 83\n") << QStringList() << "line 1: not a key: \"--port\"";
    QTest::newRow("space in key") << QByteArray("max clients = 3\n") << QStringList() << "line 1: not a key: \"max clients\"";
    QTest::newRow("duplicate key") << QByteArray("port = 83\nidle = 5\nport = 84\n") << QStringList()
                                   << "line 3: port is given a second time";
}

void TestHqConfig::text()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, entries);
    QFETCH(QString, error);
    QList<ConfigEntry> parsed;
    QString why;
    QCOMPARE(velmora::hq::parseConfigText(text, &parsed, &why), error.isEmpty());
    QCOMPARE(why, error);
    if (!error.isEmpty())
        return;
    QStringList seen;
    for (const ConfigEntry &e : parsed)
        seen << QStringLiteral("%1:%2=%3").arg(e.line).arg(e.key, e.value);
    QCOMPARE(seen, entries);
}

void TestHqConfig::keys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("value options and flags")
        << QByteArray("port = 83\nverbose = true\nquiet = false\n") << QStringList{"--port=83", "--verbose"} << QString();
    QTest::newRow("unknown key") << QByteArray("port = 83\ncolour = red\n") << QStringList() << "line 2: unknown key colour";
    QTest::newRow("flag neither true nor false") << QByteArray("verbose = yes please\n") << QStringList()
                                                 << "line 1: verbose takes true or false, not \"yes please\"";
    QTest::newRow("value missing") << QByteArray("port =\n") << QStringList() << "line 1: port has no value";
    QTest::newRow("config in config") << QByteArray("config = /etc/other\n") << QStringList()
                                      << "line 1: config cannot be set in a configuration file";
    QTest::newRow("help") << QByteArray("\nhelp = true\n") << QStringList() << "line 2: help cannot be set in a configuration file";
}

void TestHqConfig::keys()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOptions({{QStringLiteral("port"), QStringLiteral("Port."), QStringLiteral("N"), QStringLiteral("83")},
                       {QStringLiteral("verbose"), QStringLiteral("More.")},
                       {QStringLiteral("quiet"), QStringLiteral("Less.")},
                       {QStringLiteral("config"), QStringLiteral("File."), QStringLiteral("FILE")}});
    QList<ConfigEntry> entries;
    QString why;
    ConfigArguments out;
    const bool ok = velmora::hq::parseConfigText(text, &entries, &why)
        && velmora::hq::configArguments(parser, QStringLiteral("velmora-hq"), entries,
                                        {QStringLiteral("config"), QStringLiteral("help")}, &out, &why);
    QCOMPARE(why, error);
    QCOMPARE(ok, error.isEmpty());
    if (ok)
        QCOMPARE(out.arguments, arguments);
}

QTEST_APPLESS_MAIN(TestHqConfig)
#include "tst_hqconfig.moc"
