// The upload database: schema and its migration, one transaction per upload, the list's
// queries, the figures, failures of a locked or full database, and the start-up
// reconciliation with the upload folder.
#include "hqserver.h"
#include "uploaddb.h"
#include "uploadfigures.h"
#include "uploadledger.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velmora::hq;

namespace {

// Nine tab-separated columns closed by a bare carriage return. The 0xB0 is a single raw byte and
// not valid UTF-8 on its own, so this text has to stay a QByteArray; a round trip through a UTF-8
// QString would change it.
const QByteArray kHeader = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";

// Row i gets the number i * 10, the speed 50 + (i + seed) % 7 in Kias and the altitude 1000 + i in
// MSL; the other cells are constant. So upload(3) has rows 10, 20, 30, speeds 51, 52, 53 and
// altitudes 1001 to 1003. The seed changes only the speeds, which makes texts of equal length tell
// apart.
QByteArray upload(int lines, int seed = 0)
{
    QByteArray out = kHeader;
    for (int i = 1; i <= lines; ++i)
        out += QByteArray::number(i * 10) + "\t100\t90\t" + QByteArray::number(50 + (i + seed) % 7) + "\t55\t47.1\t11.2\t"
               + QByteArray::number(1000 + i) + "\t-1\r";
    return out;
}

// Fills in only what is known about the sender and the file. Header and figures stay unset here,
// because add() gets the text separately and addAndList() checks that both come back from the
// database. The minute gives successive uploads different arrival times.
UploadEntry record(const QByteArray &pilot, const QString &file, int minute = 0)
{
    UploadEntry r;
    r.pilotId = pilot;
    r.signature = "sig-" + pilot;
    r.arrived = QDateTime(QDate(2026, 7, 1), QTime(10, minute, 0), Qt::UTC);
    r.peer = QStringLiteral("127.0.0.1:4000");
    r.fileName = file;
    return r;
}

QByteArray exchange(QTcpSocket &socket, const QByteArray &message)
{
    // The spy has to exist before the write, or a quick reply could be missed. wait() runs the
    // event loop, which also lets a server living in this same thread read the message and answer
    // it.
    QSignalSpy replied(&socket, &QTcpSocket::readyRead);
    socket.write(message);
    if (!replied.wait(5000))
        return "<no reply>";
    return socket.readAll();
}

}  // namespace

class TestUploadDb : public QObject {
    Q_OBJECT
private slots:
    void figures_data();
    void figures();
    void schemaAndMigration();
    void refusedDatabases_data();
    void refusedDatabases();
    void addAndList();
    void repeats_data();
    void repeats();
    void lockedDatabase();
    void fullDatabase();
    void serverToldOnlyWhenStored();
    void reconcileWithFolder();
    void decisions();
    void sortOrders_data();
    void sortOrders();
    void rosterSessionsProblems();
};

void TestUploadDb::figures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QVariant>("altMin");
    QTest::addColumn<QVariant>("altMax");
    QTest::addColumn<QVariant>("speedMax");
    QTest::addColumn<QVariant>("duration");
    QTest::addColumn<QVariant>("lastRow");
    const QVariant none;
    QTest::newRow("header only") << kHeader << 0 << none << none << none << none << none;
    QTest::newRow("three lines") << upload(3) << 3 << QVariant(1001.0) << QVariant(1003.0) << QVariant(53.0) << none
                                 << QVariant(30.0);
    // Empty cells are no value; a short line has no value in the missing columns.
    QTest::newRow("empty cells") << kHeader + "1\t\t\t\t\t\t\t\t\r2\t5\t\t60\t\t\t\t-20\t\r3\t7\r" << 3 << QVariant(-20.0)
                                 << QVariant(-20.0) << QVariant(60.0) << none << QVariant(3.0);
    QTest::newRow("AGL and Ktas when MSL and Kias are missing")
        << QByteArray("N\tagl\tktas\r1\t300\t80\r2\t250\t90\r") << 2 << QVariant(250.0) << QVariant(300.0) << QVariant(90.0)
        << none << QVariant(2.0);
    QTest::newRow("a time column gives the duration")
        << QByteArray("N\tTime\tMSL\r1\t100.5\t1\r2\t160\t2\r3\t3700.5\t3\r") << 3 << QVariant(1.0) << QVariant(3.0) << none
        << QVariant(3600.0) << QVariant(3.0);
    QTest::newRow("zulu hours: the duration in seconds")
        << QByteArray("N\t_zulu,_time\tMSL\r1\t14.0\t1\r2\t14.125\t2\r3\t14.25\t3\r") << 3 << QVariant(1.0) << QVariant(3.0)
        << none << QVariant(900.0) << QVariant(3.0);
    QTest::newRow("zulu hours across midnight")
        << QByteArray("N\t_zulu,_time\tMSL\r1\t23.75\t1\r2\t0.25\t2\r") << 2 << QVariant(1.0) << QVariant(2.0) << none
        << QVariant(1800.0) << QVariant(2.0);
    QTest::newRow("hour meter") << QByteArray("N\thobbs,_time\tMSL\r1\t1234.5\t1\r2\t1235\t2\r") << 2 << QVariant(1.0)
                                << QVariant(2.0) << none << QVariant(1800.0) << QVariant(2.0);
    QTest::newRow("no line end after the last line") << kHeader + "1\t2\t3\t4\t5\t6\t7\t8\t9" << 1 << QVariant(8.0)
                                                     << QVariant(8.0) << QVariant(4.0) << none << QVariant(1.0);
}

void TestUploadDb::figures()
{
    QFETCH(QByteArray, content);
    QFETCH(int, rows);
    QFETCH(QVariant, altMin);
    QFETCH(QVariant, altMax);
    QFETCH(QVariant, speedMax);
    QFETCH(QVariant, duration);
    QFETCH(QVariant, lastRow);
    const UploadFigures f = computeFigures(content);
    // Turns an empty optional into the invalid QVariant that the data rows use for "no value", so
    // both cases go through the same comparison.
    const auto v = [](const std::optional<double> &o) { return o ? QVariant(*o) : QVariant(); };
    QCOMPARE(f.rows, rows);
    QCOMPARE(v(f.altitudeMin), altMin);
    QCOMPARE(v(f.altitudeMax), altMax);
    QCOMPARE(v(f.speedMax), speedMax);
    QCOMPARE(v(f.duration), duration);
    QCOMPARE(v(f.lastRow), lastRow);
    // The plot core sees the same lines as rows, every one kept.
    QCOMPARE(toFlightData(content).rowCount(), rows);
}

void TestUploadDb::schemaAndMigration()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("uploads.sqlite");
    {
        UploadDb db;
        QString error;
        QVERIFY2(db.open(path, &error, 1), qPrintable(error));
        QCOMPARE(db.schemaVersion(), 1);
        // As the first version stored them: one pilot's upload, sent twice, and two others'.
        QSqlQuery old(QSqlDatabase::database(db.connectionName()));
        for (const char *pilot : {"A", "A", "B", "M\xDCLLER"}) {
            QVERIFY(old.prepare("INSERT INTO uploads (pilot, pilot_key, signature, arrived, peer, file, header, rows)"
                                " VALUES (?, ?, '', '2026-07-01T10:00:00.000Z', '', ?, '', 2)"));
            old.addBindValue(QByteArray(pilot));
            old.addBindValue(QByteArray(pilot).toLower());
            old.addBindValue(QStringLiteral("%1-%2.tab").arg(pilot).arg(db.count() + 1));
            QVERIFY2(old.exec(), qPrintable(old.lastError().text()));
            const QVariant id = old.lastInsertId();
            QVERIFY(old.prepare("INSERT INTO upload_text (upload, content) VALUES (?, ?)"));
            old.addBindValue(id);
            old.addBindValue(upload(2));
            QVERIFY2(old.exec(), qPrintable(old.lastError().text()));
        }
        QCOMPARE(db.count(), 4);
    }
    // Only the server's account may read it, like the uploads themselves.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    // A database of the first version is brought up to date and keeps its uploads.
    UploadDb db;
    QString error;
    QVERIFY2(db.open(path, &error), qPrintable(error));
    QCOMPARE(db.schemaVersion(), UploadDb::kSchemaVersion);
    QCOMPARE(db.count(), 4);
    // Uploads stored before repeats were marked are marked too.
    QCOMPARE(db.find(1)->repeatOf, qint64(0));
    QCOMPARE(db.find(2)->repeatOf, qint64(1));
    QCOMPARE(db.find(3)->repeatOf, qint64(0));
    // The filter's keys of the old rows fold case beyond ASCII too.
    ListQuery folded;
    folded.pilot = "m\xFCller";
    int total = 0;
    QCOMPARE(db.list(folded, &total).size(), 1);
    QCOMPARE(db.add(record("A", "a.tab"), upload(2), &error), qint64(5));
    QCOMPARE(db.find(5)->repeatOf, qint64(1));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec("SELECT count(*) FROM sqlite_master WHERE name = 'uploads_by_pilot'") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
}

void TestUploadDb::refusedDatabases_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("version");  // set on a fresh database when bytes is empty
    QTest::addColumn<QString>("message");
    // The version in this row goes unused, since the bytes are not empty.
    QTest::newRow("not a database") << QByteArray(8192, 'x') << 0 << "not a database";
    QTest::newRow("newer schema") << QByteArray() << 99 << "newer than this program";
}

void TestUploadDb::refusedDatabases()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, version);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("uploads.sqlite");
    // Either branch leaves a closed file behind: the QFile flushes its buffer and closes when the
    // block ends, and the UploadDb that made the valid database is gone before the open under
    // test.
    if (!bytes.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    } else {
        UploadDb db;
        QString error;
        QVERIFY(db.open(path, &error));
        // open() judges the schema by user_version, so raising that number to 99 is enough to make
        // an otherwise sound database look newer.
        QVERIFY(QSqlQuery(QSqlDatabase::database(db.connectionName())).exec(QStringLiteral("PRAGMA user_version=%1").arg(version)));
    }
    UploadDb db;
    QString error;
    QVERIFY(!db.open(path, &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(!db.isOpen());
}

void TestUploadDb::addAndList()
{
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    // Chosen for the queries below: one ID sent twice, two that differ only in case, and one with
    // characters that are special in HTML and must come back unchanged.
    const QList<QByteArray> pilots = {"D-KAAA", "d-kbbb", "D-KAAA", "X <b>&", "D-KBBB"};
    for (int i = 0; i < pilots.size(); ++i)
        QCOMPARE(db.add(record(pilots[i], QStringLiteral("f%1.tab").arg(i), i), upload(i + 1, i), &error), qint64(i + 1));
    // IDs count up from 1 in the order of adding, so the later checks can name uploads by number:
    // pilots[i] has ID i + 1, i + 1 rows and arrival minute i.
    QCOMPARE(db.latestId(), qint64(5));

    int total = 0;
    QList<UploadEntry> all = db.list({}, &total);
    QCOMPARE(total, 5);
    QCOMPARE(all.size(), 5);
    QCOMPARE(all.first().id, qint64(5));  // newest first
    QCOMPARE(all.last().pilotId, QByteArray("D-KAAA"));
    QCOMPARE(all.first().arrived, QDateTime(QDate(2026, 7, 1), QTime(10, 4, 0), Qt::UTC));
    QCOMPARE(all.first().figures.rows, 5);
    // The header is kept without its closing carriage return, which is why one is added for the
    // comparison.
    QCOMPARE(all.first().header + '\r', kHeader);

    ListQuery byPilot;
    byPilot.pilot = "kbb";  // part of the ID, either case
    const QList<UploadEntry> b = db.list(byPilot, &total);
    // The total counts the matches of the filter: uploads 2 and 5.
    QCOMPARE(total, 2);
    QCOMPARE(b.size(), 2);
    QCOMPARE(b[0].id, qint64(5));
    QCOMPARE(b[1].id, qint64(2));

    ListQuery last;
    last.lastPerPilot = true;
    QList<qint64> ids;
    for (const UploadEntry &r : db.list(last, &total))
        ids.append(r.id);
    // "d-kbbb" and "D-KBBB" are two pilots: the IDs are kept as sent.
    QCOMPARE(ids, (QList<qint64>{5, 4, 3, 2}));
    // D-KAAA sent uploads 1 and 3 and only 3 is listed, so the total counts four pilots and not
    // five uploads.
    QCOMPARE(total, 4);

    ListQuery paged;
    paged.limit = 2;
    paged.offset = 2;
    ids.clear();
    for (const UploadEntry &r : db.list(paged, &total))
        ids.append(r.id);
    // Newest first the IDs are 5, 4, 3, 2, 1; skipping two and taking two gives 3 and 2. The total
    // still covers all five, as a pager needs it.
    QCOMPARE(ids, (QList<qint64>{3, 2}));
    QCOMPARE(total, 5);

    // The text comes back byte for byte, the 0xB0 of "N°" included.
    QCOMPARE(db.content(3), std::optional<QByteArray>(upload(3, 2)));
    QVERIFY(!db.find(99));
    QCOMPARE(db.find(4)->pilotId, QByteArray("X <b>&"));
}

void TestUploadDb::repeats_data()
{
    // Uploads in the order of arrival, "pilot:text"; the id each is a repeat of, 0 for none.
    QTest::addColumn<QStringList>("uploads");
    QTest::addColumn<QList<qint64>>("repeatOf");
    QTest::newRow("same pilot, same text") << QStringList{"A:1", "A:1"} << QList<qint64>{0, 1};
    QTest::newRow("sent three times: each a repeat of the first") << QStringList{"A:1", "A:1", "A:1"} << QList<qint64>{0, 1, 1};
    QTest::newRow("same text, another pilot") << QStringList{"A:1", "B:1"} << QList<qint64>{0, 0};
    QTest::newRow("same pilot, another flight") << QStringList{"A:1", "A:2", "A:1"} << QList<qint64>{0, 0, 1};
    QTest::newRow("pilot IDs compared as sent") << QStringList{"A:1", "a:1"} << QList<qint64>{0, 0};
}

void TestUploadDb::repeats()
{
    QFETCH(QStringList, uploads);
    QFETCH(QList<qint64>, repeatOf);
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    for (int i = 0; i < uploads.size(); ++i) {
        const QStringList parts = uploads[i].split(u':');
        QCOMPARE(db.add(record(parts[0].toLatin1(), QStringLiteral("f%1.tab").arg(i)), upload(3, parts[1].toInt()), &error),
                 qint64(i + 1));
    }
    QList<qint64> got;
    for (qint64 id = 1; id <= uploads.size(); ++id)
        got.append(db.find(id)->repeatOf);
    QCOMPARE(got, repeatOf);
    // The list says so as well.
    QCOMPARE(db.list({}).first().repeatOf, repeatOf.last());
}

void TestUploadDb::lockedDatabase()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("u.sqlite");
    UploadDb db;
    QString error;
    QVERIFY(db.open(path, &error));
    {
        // Another writer holds the database beyond the busy time-out.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QSqlQuery hold(other);
        // The database is in WAL mode, where this lock still admits readers but keeps out a second
        // writer, and so makes add() fail.
        QVERIFY(hold.exec("BEGIN EXCLUSIVE"));
        QVERIFY(hold.exec("INSERT INTO uploads (pilot, pilot_key, signature, arrived, peer, file, header, rows)"
                          " VALUES ('x', 'x', '', '', '', 'held.tab', '', 0)"));
        // add() reports failure as 0, which cannot be mistaken for a row, as IDs start at 1.
        QCOMPARE(db.add(record("A", "a.tab"), upload(1), &error), qint64(0));
        QVERIFY2(error.contains("locked"), qPrintable(error));
        QVERIFY(hold.exec("ROLLBACK"));
        other.close();
    }
    // Qt requires that no QSqlDatabase or QSqlQuery of a connection is left when it is removed;
    // the block above has destroyed both. The name is then free for serverToldOnlyWhenStored().
    QSqlDatabase::removeDatabase("other-writer");
    // Once the lock is gone the next upload goes in again.
    QVERIFY2(db.add(record("A", "a.tab"), upload(1), &error) > 0, qPrintable(error));
    // One row only: the writer's 'held.tab' went with its rollback and the refused upload left
    // nothing.
    QCOMPARE(db.count(), 1);
}

void TestUploadDb::fullDatabase()
{
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    QVERIFY(db.add(record("A", "a.tab"), upload(3), &error) > 0);
    // The disk is full as far as SQLite is concerned: no page beyond those in use.
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec("PRAGMA page_count") && q.next());
    QVERIFY(q.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(q.value(0).toInt())));
    QCOMPARE(db.add(record("B", "b.tab"), upload(20000), &error), qint64(0));
    QVERIFY2(error.contains("full"), qPrintable(error));
    // Nothing of the failed upload remains: neither its row nor its text.
    QCOMPARE(db.count(), 1);
    QVERIFY(q.exec("SELECT count(*) FROM upload_text") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

void TestUploadDb::serverToldOnlyWhenStored()
{
    QTemporaryDir dir;
    ServerOptions options;
    options.folder = dir.filePath("uploads");
    QVERIFY(QDir().mkpath(options.folder));
    HqServer server(options);
    // The server's connection lives on its store thread; this thread reads through its own.
    std::unique_ptr<UploadDb> writer;
    bool opened = false;
    server.runOnStoreThread([&] {
        writer = std::make_unique<UploadDb>();
        opened = writer->open(dir.filePath("u.sqlite"), nullptr);
        server.afterStore = [&writer](const UploadRecord &r, const StoredUpload &stored, QString *why) {
            return recordUpload(*writer, r, stored, why);
        };
    });
    const auto closeWriter = qScopeGuard([&] { server.runOnStoreThread([&] { writer.reset(); }); });
    QVERIFY(opened);
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    const auto send = [&](const QByteArray &pilot, int lines) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server.port());
        if (!s.waitForConnected(5000))
            return QByteArray("<no connection>");
        QByteArrayList messages = {"Helau", "BRISVANEID = 1.0r008", "CPILOTID =" + pilot, "CONTESTSIG =s", "CDATA=" + kHeader};
        for (int i = 1; i <= lines; ++i)
            messages.append("CDATA=" + QByteArray::number(i) + '\t' + QByteArray(90, '7') + "\t3\t4\t5\t6\t7\t8\t9\r");
        messages.append("EDATA");
        QByteArray reply;
        for (const QByteArray &m : messages)
            reply = exchange(s, m);
        return reply;
    };
    const QByteArray stored = "EDATA OK - thank you, see you at the next contest!";
    const auto tabFiles = [&] { return QDir(options.folder).entryList({"*.tab"}, QDir::Files); };
    const auto metaFiles = [&] { return QDir(options.folder).entryList({"*.meta"}, QDir::Files); };
    QCOMPARE(send("OK-1", 1), stored);
    QCOMPARE(db.count(), 1);

    // A full database: the pilot hears "ERR upload not stored" and no file stays behind.
    const auto pageLimit = [&](bool full) {
        server.runOnStoreThread([&] {
            QSqlQuery q(QSqlDatabase::database(writer->connectionName()));
            if (q.exec("PRAGMA page_count") && q.next())
                q.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(full ? q.value(0).toInt() : 1000000));
        });
    };
    pageLimit(true);
    QCOMPARE(send("FULL-2", 400), QByteArray("ERR upload not stored"));
    QCOMPARE(db.count(), 1);
    QCOMPARE(tabFiles().size(), 1);
    pageLimit(false);

    // Locked by another process's writer: the same.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(dir.filePath("u.sqlite"));
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec("BEGIN EXCLUSIVE"));
        QVERIFY(hold.exec("CREATE TABLE held (x)"));
        QCOMPARE(send("LOCKED-3", 1), QByteArray("ERR upload not stored"));
        QVERIFY(hold.exec("ROLLBACK"));
        other.close();
    }
    QSqlDatabase::removeDatabase("other-writer");
    QCOMPARE(tabFiles().size(), 1);
    QVERIFY(tabFiles().first().startsWith("OK-1_"));
    QCOMPARE(metaFiles().size(), 1);  // nor the sidecar of a refused upload

    // The server has kept running and stores again.
    QCOMPARE(send("OK-4", 400), stored);
    QCOMPARE(db.count(), 2);
    QCOMPARE(tabFiles().size(), 2);
}

void TestUploadDb::reconcileWithFolder()
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    UploadDb db;
    QString error;
    QVERIFY(db.open(folder.filePath("uploads.sqlite"), &error));
    // A crash after the file was written and before its row was committed.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(folder.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write("D-KXYZ_20260701-101500.tab", upload(4));
    write("D-KXYZ_20260701-101500-2.tab", upload(5));
    // With the sidecar the server writes beside each table: the pilot ID as sent.
    write("A_B_20260701-110000.tab", upload(2));
    write("A_B_20260701-110000.meta", "pilot=A/B\nsignature=sig 7\nreceived=2026-07-01T09:00:00.000Z\npeer=10.0.0.7\n"
                                      "peer-port=4711\ndata-lines=2\n");
    write("A_B_20260701-110000.times", "08:59:00.000Z\n08:59:30.000Z\n");
    write("notes.tab", "not an upload of ours");
    // Named like uploads, but a link to a private file elsewhere and a FIFO: never read.
    QTemporaryDir elsewhere;
    QFile secret(elsewhere.filePath("secret"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(upload(1));
    secret.close();
    QVERIFY(secret.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QVERIFY(QFile::link(secret.fileName(), folder.filePath("LINK_20260701-120000.tab")));
    QCOMPARE(::mkfifo(QFile::encodeName(folder.filePath("FIFO_20260701-120000.tab")).constData(), 0600), 0);
    // A sidecar whose upload never got stored, and one whose table is there.
    write("LOST_20260701-130000.meta", "pilot=LOST\n");
    write("readme.txt", "x");
    // A row whose files have gone, times and all.
    QVERIFY(db.add(record("GONE", "GONE_20260701-090000.tab"), upload(6), &error, "0\n1\n2\n3\n4\n5\n") > 0);

    const ReconcileReport r = reconcile(db, folder.path());
    QCOMPARE(r.added, 3);
    QCOMPARE(r.restored, 1);
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join("; ")));
    QCOMPARE(r.skipped, QStringList{"LINK_20260701-120000.tab (a symbolic link)"});
    QCOMPARE(r.orphans, QStringList{"LOST_20260701-130000.meta"});
    QVERIFY(!QFileInfo::exists(folder.filePath("LOST_20260701-130000.meta")));
    QVERIFY(QFileInfo::exists(folder.filePath("A_B_20260701-110000.meta")));
    QCOMPARE(db.count(), 4);
    const QList<UploadEntry> all = db.list({});
    QCOMPARE(all.size(), 4);
    // Newest arrival first, whatever order the rows were added in (GONE's row came first).
    for (qsizetype i = 1; i < all.size(); ++i)
        QVERIFY(all[i - 1].arrived >= all[i].arrived);
    const auto byPilot = [&](const QByteArray &pilot) {
        QList<UploadEntry> out;
        for (const UploadEntry &e : all)
            if (e.pilotId == pilot)
                out.append(e);
        return out;
    };
    QCOMPARE(byPilot("A/B").size(), 1);
    const UploadEntry ab = byPilot("A/B").first();
    QCOMPARE(ab.signature, QByteArray("sig 7"));
    QCOMPARE(ab.peer, QStringLiteral("10.0.0.7:4711"));
    QCOMPARE(ab.arrived, QDateTime(QDate(2026, 7, 1), QTime(9, 0), Qt::UTC));
    QCOMPARE(db.times(ab.id).value_or("<none>"), QByteArray("08:59:00.000Z\n08:59:30.000Z\n"));
    QCOMPARE(ab.figures.duration.value_or(-1), 30.0);
    const QList<UploadEntry> xyz = byPilot("D-KXYZ");
    QCOMPARE(xyz.size(), 2);
    QVERIFY(!db.times(xyz[0].id));
    // The same second: "-2" came later and is the newer upload.
    QCOMPARE(xyz[0].fileName, QStringLiteral("D-KXYZ_20260701-101500-2.tab"));
    QCOMPARE(xyz[0].figures.rows, 5);
    QCOMPARE(xyz[0].arrived, QDateTime(QDate(2026, 7, 1), QTime(10, 15, 0)).toUTC());
    QFile restored(folder.filePath("GONE_20260701-090000.tab"));
    QVERIFY(restored.open(QIODevice::ReadOnly));
    QCOMPARE(restored.readAll(), upload(6));
    QFile restoredTimes(folder.filePath("GONE_20260701-090000.times"));
    QVERIFY(restoredTimes.open(QIODevice::ReadOnly));
    QCOMPARE(restoredTimes.readAll(), QByteArray("0\n1\n2\n3\n4\n5\n"));

    // A second start finds nothing to do.
    const ReconcileReport again = reconcile(db, folder.path());
    QCOMPARE(again.added + again.restored, 0);
}

// The office's decisions: the one that counts per pilot is the chosen one, else the latest
// valid; invalid ones never count; every decision is kept with its time; a decision that
// changes nothing is refused and stores nothing.
void TestUploadDb::decisions()
{
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    // Arrival order differs from row order: row 3 arrived first.
    QCOMPARE(db.add(record("D-KAAA", "a1.tab", 10), upload(1), &error), qint64(1));
    QCOMPARE(db.add(record("D-KAAA", "a2.tab", 20), upload(1), &error), qint64(2));
    QCOMPARE(db.add(record("D-KAAA", "a3.tab", 5), upload(1), &error), qint64(3));
    QCOMPARE(db.add(record("D-KBBB", "b1.tab", 1), upload(1), &error), qint64(4));
    const auto counting = [&db] {
        ListQuery q;
        q.lastPerPilot = true;
        QList<qint64> ids;
        for (const UploadEntry &e : db.list(q))
            ids.append(e.id);
        return ids;
    };
    QCOMPARE(counting(), (QList<qint64>{2, 4}));  // the latest arrival, not the highest row
    const QDateTime t0(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    QString message;
    QCOMPARE(db.decide(2, Decision::Invalid, QStringLiteral("wrong task"), t0, &message), DecideResult::Done);
    QCOMPARE(counting(), (QList<qint64>{1, 4}));
    QVERIFY(db.find(2)->invalid());
    QVERIFY(!db.find(2)->counts);
    QCOMPARE(db.decide(2, Decision::Invalid, QStringLiteral("again"), t0, &message), DecideResult::AlreadySo);
    QCOMPARE(db.decide(2, Decision::Counts, {}, t0, &message), DecideResult::NotAllowed);
    QCOMPARE(db.decide(1, Decision::Invalid, QStringLiteral("  "), t0, &message), DecideResult::NotAllowed);
    QCOMPARE(db.decide(3, Decision::Counts, {}, t0.addSecs(60), &message), DecideResult::Done);
    QCOMPARE(counting(), (QList<qint64>{3, 4}));
    QVERIFY(db.find(3)->chosen);
    QCOMPARE(db.decide(3, Decision::Counts, {}, t0, &message), DecideResult::AlreadySo);
    // Choosing another takes the choice from the first.
    QCOMPARE(db.decide(1, Decision::Counts, {}, t0.addSecs(120), &message), DecideResult::Done);
    QVERIFY(!db.find(3)->chosen);
    // Marking the chosen one invalid ends its choice; undoing brings back the default.
    QCOMPARE(db.decide(1, Decision::Invalid, QStringLiteral("late"), t0.addSecs(180), &message), DecideResult::Done);
    QVERIFY(!db.find(1)->chosen);
    QCOMPARE(counting(), (QList<qint64>{3, 4}));
    QCOMPARE(db.decide(2, Decision::Valid, {}, t0.addSecs(240), &message), DecideResult::Done);
    QCOMPARE(counting(), (QList<qint64>{2, 4}));
    QCOMPARE(db.decide(2, Decision::Default, {}, t0, &message), DecideResult::AlreadySo);
    QCOMPARE(db.decide(99, Decision::Invalid, QStringLiteral("x"), t0, &message), DecideResult::NoSuchUpload);
    // Every pilot's uploads all invalid: the pilot has none that counts.
    QCOMPARE(db.decide(4, Decision::Invalid, QStringLiteral("no task"), t0, &message), DecideResult::Done);
    QCOMPARE(counting(), (QList<qint64>{2}));

    const QList<DecisionEntry> history = db.decisions(2);
    QCOMPARE(history.size(), 2);
    QCOMPARE(history[0].decision, Decision::Invalid);
    QCOMPARE(history[0].reason, QStringLiteral("wrong task"));
    QCOMPARE(history[0].at, t0);
    QCOMPARE(history[1].decision, Decision::Valid);
    QCOMPARE(history[1].at, t0.addSecs(240));
    QCOMPARE(db.decisions(1).size(), 2);
    QCOMPARE(db.lastDecisionId(), qint64(6));
}

void TestUploadDb::sortOrders_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<QList<qint64>>("ids");
    // Rows: 1 "b" 3 lines at :10, 2 "A" 1 line at :30, 3 "c" 2 lines at :20.
    QTest::newRow("arrival, newest first") << int(ListSort::Arrival) << false << QList<qint64>{2, 3, 1};
    QTest::newRow("arrival, oldest first") << int(ListSort::Arrival) << true << QList<qint64>{1, 3, 2};
    QTest::newRow("pilot, either case") << int(ListSort::Pilot) << true << QList<qint64>{2, 1, 3};
    QTest::newRow("pilot, reversed") << int(ListSort::Pilot) << false << QList<qint64>{3, 1, 2};
    QTest::newRow("rows") << int(ListSort::Rows) << true << QList<qint64>{2, 3, 1};
    QTest::newRow("id, reversed") << int(ListSort::Id) << false << QList<qint64>{3, 2, 1};
}

void TestUploadDb::sortOrders()
{
    QFETCH(int, sort);
    QFETCH(bool, ascending);
    QFETCH(QList<qint64>, ids);
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    QVERIFY(db.add(record("b", "1.tab", 10), upload(3), &error) > 0);
    QVERIFY(db.add(record("A", "2.tab", 30), upload(1), &error) > 0);
    QVERIFY(db.add(record("c", "3.tab", 20), upload(2), &error) > 0);
    ListQuery q;
    q.sort = ListSort(sort);
    q.ascending = ascending;
    QList<qint64> got;
    for (const UploadEntry &e : db.list(q))
        got.append(e.id);
    QCOMPARE(got, ids);
}

// What the web page keeps beside the uploads: the roster as a whole, the sessions (a restart
// keeps them) and the failed attempts.
void TestUploadDb::rosterSessionsProblems()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("u.sqlite");
    UploadDb db;
    QString error;
    QVERIFY(db.open(path, &error));
    QVERIFY(db.roster().isEmpty());
    QVERIFY(db.rosterSource().isEmpty());
    const RosterRead read = readRoster("pilot,name,handicap,signature\nD-2,Bea,101.5,s2\nD-1,Al,,\n");
    QVERIFY(read.roster);
    const QDateTime at(QDate(2026, 7, 1), QTime(8, 0), Qt::UTC);
    QVERIFY(db.replaceRoster(*read.roster, QStringLiteral("r.csv"), at, &error));
    QVERIFY(db.replaceRoster(*read.roster, QStringLiteral("r.csv"), at, &error));  // replaced, not added to
    const Roster roster = db.roster();
    QCOMPARE(roster.size(), 2);
    QCOMPARE(roster.entries()[0].pilot, QByteArray("D-2"));  // the file's order
    QCOMPARE(roster.entries()[0].handicap, std::optional<double>(101.5));
    QCOMPARE(roster.entries()[0].signature, QByteArray("s2"));
    QVERIFY(!roster.entries()[1].handicap);
    QDateTime loaded;
    QCOMPARE(db.rosterSource(&loaded), QStringLiteral("r.csv"));
    QCOMPARE(loaded, at);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QVERIFY(db.addSession("one", now.addSecs(3600), 2));
    QVERIFY(db.addSession("two", now.addSecs(7200), 2));
    {
        UploadDb again;  // a restart
        QVERIFY(again.open(path, &error));
        QVERIFY(again.sessionValid("one", now));
        QVERIFY(!again.sessionValid("one", now.addSecs(3601)));
        QVERIFY(!again.sessionValid("three", now));
    }
    QVERIFY(db.addSession("three", now.addSecs(60), 2));  // past the limit: the oldest expiry goes
    QVERIFY(!db.sessionValid("one", now));
    QVERIFY(db.sessionValid("two", now));
    db.removeSession("two");
    QVERIFY(!db.sessionValid("two", now));

    QVERIFY(db.addProblem({at, QStringLiteral("127.0.0.1:5000"), "D-1", QStringLiteral("cut off mid-upload")}, &error));
    QVERIFY(db.addProblem({at.addSecs(5), QStringLiteral("127.0.0.1:5001"), QByteArray(), QStringLiteral("idle")}, &error));
    int total = 0;
    const QList<Problem> problems = db.problems(1, &total);
    QCOMPARE(total, 2);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems[0].reason, QStringLiteral("idle"));
    QCOMPARE(problems[0].at, at.addSecs(5));
}

// Starts the tests with a QCoreApplication, which provides the event loop the sockets need without
// requiring a display. The moc output is included below because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestUploadDb)
#include "tst_uploaddb.moc"
