// Old and new peers of the contest dialogue on loopback: a client of before against velmora-hq
// is stored as it always was, and our client against velmora-hq stores the very same table,
// sidecar and database row, with the rows' times beside them. (Our client against a server of
// before is tst_upload's plainServerGetsTodaysBytes.)
#include "batchupload.h"
#include "flightfixture.h"
#include "hqserver.h"
#include "uploaddb.h"
#include "uploadledger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace {

// The recorded bytes cut into the client's messages, each of which waited for its reply.
QByteArrayList messagesOf(const QByteArray &recording)
{
    static const QRegularExpression starts(QStringLiteral("(?=Helau|BRISVANEID =|CPILOTID =|CONTESTSIG =|CDATA=|EDATA)"));
    QByteArrayList out;
    for (const QString &part : QString::fromLatin1(recording).split(starts, Qt::SkipEmptyParts))
        out.append(part.toLatin1());
    return out;
}

// Plays the messages one by one, each after the reply to the one before; the replies.
QByteArrayList replay(quint16 port, const QByteArrayList &messages)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QByteArrayList replies;
    // The server runs on this thread: every wait spins the event loop.
    if (!QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
        return replies;
    for (const QByteArray &message : messages) {
        s.write(message);
        QByteArray reply;
        // No reply within the time is an empty one, which the caller's comparison shows.
        (void)QTest::qWaitFor([&] {
            reply += s.readAll();
            return !reply.isEmpty();
        }, 5000);
        QTest::qWait(20);  // a reply that came in pieces comes whole
        replies.append(reply + s.readAll());
    }
    return replies;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The sidecar without the lines that differ between any two uploads.
QByteArray metaWithoutArrival(const QByteArray &meta)
{
    QByteArrayList kept;
    for (const QByteArray &line : meta.split('\n'))
        if (!line.startsWith("received=") && !line.startsWith("peer-port="))
            kept.append(line);
    return kept.join('\n');
}

// A row of a table, every column but those that differ between any two uploads.
QVariantMap rowOf(const QString &connection, const QString &table, const QString &key, qint64 id,
                  const QStringList &skip)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(table, key));
    q.addBindValue(id);
    QVariantMap out;
    if (!q.exec() || !q.next())
        return out;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        if (!skip.contains(r.fieldName(i)))
            out.insert(r.fieldName(i), r.value(i));
    return out;
}

}  // namespace

class TestPairings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storedAsBeforeWithTimesBeside_data();
    void storedAsBeforeWithTimesBeside();

private:
    QTemporaryDir *m_folder = nullptr;
    hq::UploadDb *m_writer = nullptr;  // the store thread's
    hq::UploadDb *m_db = nullptr;
    hq::HqServer *m_server = nullptr;
};

void TestPairings::init()
{
    m_folder = new QTemporaryDir;
    hq::ServerOptions options;
    options.folder = m_folder->path();
    m_server = new hq::HqServer(options);
    // The server commits on its store thread, with a connection of that thread; the test
    // reads with one of its own.
    QString error;
    bool opened = false;
    m_server->runOnStoreThread([&] {
        m_writer = new hq::UploadDb;
        opened = m_writer->open(m_folder->filePath("uploads.sqlite"), &error);
        m_server->afterStore = [this](const hq::UploadRecord &record, const hq::StoredUpload &stored, QString *why) {
            return hq::recordUpload(*m_writer, record, stored, why);
        };
    });
    QVERIFY2(opened, qPrintable(error));
    m_db = new hq::UploadDb;
    QVERIFY2(m_db->open(m_folder->filePath("uploads.sqlite"), &error), qPrintable(error));
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestPairings::cleanup()
{
    m_server->runOnStoreThread([this] {
        m_server->afterStore = nullptr;
        delete m_writer;
    });
    delete m_server;
    delete m_db;
    delete m_folder;
}

void TestPairings::storedAsBeforeWithTimesBeside_data()
{
    QTest::addColumn<QByteArrayList>("channels");
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QByteArray>("times");  // what our client's upload stores beside the table
    QTest::addColumn<QVariant>("duration");
    // Rows 1, 4, 5 and 6 go out (see fixture::timedFlight).
    QTest::newRow("zulu time") << QByteArrayList{"_totl,_time", "_zulu,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl"}
                               << QStringLiteral("plain-server-zulu.bin")
                               << QByteArray("11:30:02.500Z\n11:30:10.000Z\n11:30:12.500Z\n11:30:15.000Z\n")
                               << QVariant(12.5);
    QTest::newRow("elapsed time") << QByteArrayList{"_totl,_time", "__lat,__deg", "__lon,__deg"}
                                  << QStringLiteral("plain-server-elapsed.bin") << QByteArray("0\n6\n8\n10\n")
                                  << QVariant(10.0);
    QTest::newRow("no time") << QByteArrayList{"__lat,__deg", "__lon,__deg", "__alt,ftmsl"}
                             << QStringLiteral("plain-server-untimed.bin") << QByteArray() << QVariant();
}

void TestPairings::storedAsBeforeWithTimesBeside()
{
    QFETCH(QByteArrayList, channels);
    QFETCH(QString, recording);
    QFETCH(QByteArray, times);
    QFETCH(QVariant, duration);
    QSignalSpy stored(m_server, &hq::HqServer::uploadStored);

    // A client of before: its recorded dialogue, byte for byte.
    const QByteArrayList messages = messagesOf(fixture::recorded(recording));
    QCOMPARE(messages.size(), 5 + 4 + 1);
    const QByteArrayList replies = replay(m_server->port(), messages);
    QCOMPARE(replies.size(), messages.size());
    // The offer is passed over by a client that looks for the words it knows.
    QVERIFY(replies.at(1).contains("BOTID OK"));
    QVERIFY(replies.last().startsWith("EDATA OK"));
    QCOMPARE(stored.size(), 1);
    const QString plainTable = stored.at(0).at(0).toString();
    QByteArray table;
    for (const QByteArray &m : messages)
        if (m.startsWith("CDATA="))
            table += m.mid(6);
    QCOMPARE(readFile(plainTable), table);
    QVERIFY(!QFile::exists(plainTable.chopped(4) + ".times"));

    // Our client with the same flight.
    Globals globals;
    globals.flight = fixture::timedFlight(channels);
    BatchUploadOptions options;
    options.host = "127.0.0.1";
    options.portText = QByteArray::number(m_server->port());
    options.pilotId = "D-KXYZ";
    options.signature = "s1g";
    options.timeoutMs = 10000;
    QCOMPARE(runBatchUpload(globals, options, [](const QByteArray &) {}), BatchUploadResult::Sent);
    QCOMPARE(stored.size(), 2);
    const QString ourTable = stored.at(1).at(0).toString();

    // The table and the sidecar as the client of before left them.
    QCOMPARE(readFile(ourTable), table);
    QCOMPARE(metaWithoutArrival(readFile(ourTable.chopped(4) + ".meta")),
             metaWithoutArrival(readFile(plainTable.chopped(4) + ".meta")));
    // The database rows too, apart from what tells two uploads apart.
    // (repeat_of: the second of two uploads of one text by one pilot is a repeat of the first, with times or without)
    const QStringList differ{QStringLiteral("id"), QStringLiteral("arrived"), QStringLiteral("peer"), QStringLiteral("file"),
                             QStringLiteral("repeat_of")};
    const QString db = m_db->connectionName();
    const QVariantMap plainRow = rowOf(db, "uploads", "id", 1, differ);
    QVERIFY(!plainRow.isEmpty());
    QCOMPARE(rowOf(db, "uploads", "id", 2, differ), plainRow);
    QCOMPARE(rowOf(db, "upload_text", "upload", 2, {"upload"}), rowOf(db, "upload_text", "upload", 1, {"upload"}));
    QVERIFY(!m_db->times(1));
    QVERIFY(!m_db->find(1)->timed);
    QVERIFY(!m_db->find(1)->figures.duration);

    // The times beside them, for a flight that has a time.
    if (times.isEmpty()) {
        QVERIFY(!QFile::exists(ourTable.chopped(4) + ".times"));
        QVERIFY(!m_db->times(2));
        return;
    }
    QCOMPARE(readFile(ourTable.chopped(4) + ".times"), times);
    QCOMPARE(m_db->times(2).value_or("<none>"), times);
    const auto entry = m_db->find(2);
    QVERIFY(entry->timed);
    QCOMPARE(entry->figures.duration.value_or(-1), duration.toDouble());
}

QTEST_GUILESS_MAIN(TestPairings)
#include "tst_pairings.moc"
