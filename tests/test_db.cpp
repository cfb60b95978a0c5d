#include "db/DB.h"
#include "db/backup.h"
#include "db/changeLog.h"
#include "db/dataAccess.h"
#include "hosts/hostListCsv.h"
#include "hosts/hostTable.h"
#include "hosts/scan/scanHistory.h"
#include "tests/support/dataSupport.h"
#include "tests/support/pgServer.h"
#include "tests/support/readOnlyFile.h"
#include "tree/inventoryCsv.h"
#include "tree/subnetTable.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QStringList columnsOf(DbProbe& probe, const QString& table)
{
    if (probe.isServer())
        return probe.lines("SELECT column_name FROM information_schema.columns WHERE table_name = ? ORDER BY "
                           "ordinal_position",
            { table });
    QStringList names;
    for (const QVariantList& row : probe.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names << row.value(1).toString();
    return names;
}

// What makes the database refuse what a connection does: an SQLite statement, or its server form.
QString onEngine(const QString& file, const QString& server)
{
    return onServer() ? server : file;
}

// An organisation with one branch and a host in it; the tables and rules come first.
void seedTree(const QString& file)
{
    DB {};
    DbProbe seed(file);
    QVERIFY(seed.addSubnets(
        { { 1, "Орг", "10.0.0.0/8", QVariant(), QVariant() }, { 2, "Север", "10.1.0.0/16", 1, "10.0.0.0/8" } }));
    QVERIFY(seed.addHosts({ { "10.1.0.0/16", "10.1.0.5", "принтер" } }));
}

// What a tree command ended in, as text: its refusal, "done" or "refused", or the failure.
using Command = std::function<QString(DB&)>;
QString outcome(const Result<bool>& r)
{
    return !r.ok() ? r.errorText : r.value ? QStringLiteral("done") : QStringLiteral("refused");
}

QString outcome(const Status& r)
{
    return r.ok() ? QStringLiteral("done") : r.errorText;
}

} // namespace

Q_DECLARE_METATYPE(Command)

class TestDb : public QObject {
    Q_OBJECT

private slots:
    void init() { dir = std::make_unique<TempDataDir>(); }
    void cleanup()
    {
        dir.reset();
        DB::setDefaultBusyTimeout(5000);
    }

    // A new file gets both tables; a second object on it, beside the first, changes nothing;
    // each object's connection goes with it, but for a server's two last, kept for the next objects.
    void newFileAndSecondObject()
    {
        const int connections = QSqlDatabase::connectionNames().size();
        {
            DB first;
            QVERIFY(first
                        .run("INSERT INTO subnets (subnet, parent_id, parent_subnet, name) VALUES (?, ?, ?, ?)",
                            { "10.0.0.0/8", QVariant(), QVariant(), "Org" })
                        .ok());
            DB second;
            QCOMPARE(QSqlDatabase::connectionNames().size(), connections + 2);
            QCOMPARE(second.run("SELECT name, subnet FROM subnets").rows,
                QVector<QVariantList>({ { "Org", "10.0.0.0/8" } }));
        }
        QCOMPARE(QSqlDatabase::connectionNames().size(), onServer() ? 2 : connections);
        if (onServer()) {
            {
                DB third;
                QCOMPARE(QSqlDatabase::connectionNames().size(), 2);
            }
            // Another database chosen: what was kept for the first one is closed.
            const QByteArray first = qgetenv("ZARVIN_DATABASE");
            qputenv("ZARVIN_DATABASE", pgServer::newDatabase().toUtf8());
            QCOMPARE(DB().run("SELECT 1").rows.size(), 1);
            QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
            qputenv("ZARVIN_DATABASE", first);
        }
        QCOMPARE(QFile::exists(dir->dbPath()), !onServer()); // no file beside a server
        DbProbe probe(dir->dbPath());
        QCOMPARE(columnsOf(probe, "subnets"), QStringList({ "id", "subnet", "parent_id", "parent_subnet", "name" }));
        QCOMPARE(columnsOf(probe, "hosts"), QStringList({ "id", "subnet", "host", "note" }));
    }

    void oldHostsTableGainsNoteAndKeepsRows()
    {
        {
            DbProbe old(dir->dbPath());
            // On a server, as an administrator makes it: the ids from a sequence.
            QVERIFY(old.exec(onEngine("CREATE TABLE hosts (id integer primary key, subnet text, host text UNIQUE)",
                "CREATE TABLE hosts (id serial primary key, subnet text, host text UNIQUE)")));
            QVERIFY(old.exec("INSERT INTO hosts (subnet, host) VALUES ('10.0.0.0/24', '10.0.0.5')"));
        }
        DB db;
        DbProbe probe(dir->dbPath());
        QCOMPARE(columnsOf(probe, "hosts"), QStringList({ "id", "subnet", "host", "note" }));
        const auto rows = probe.rows("SELECT subnet, host, note FROM hosts");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).value(1).toString(), QString("10.0.0.5"));
        QVERIFY(rows.at(0).value(2).isNull());

        // The failures that the migration lets pass: the file is fine, only the column is there already.
        QList<int> passed;
        for (int code = 0; code <= 28; ++code)
            if (sqlite::isOperational(code))
                passed << code;
        QCOMPARE(passed, (QList<int> { 1, 3, 4, 5, 6, 8, 9, 10, 13, 14, 15, 16, 17 }));
    }

    // A read left unfinished would hold a lock that makes other connections' writes wait out
    // the busy time-out and fail (a lock held briefly is waited for: see hostSaveAllOrNothing).
    void readsLeaveNoLockBehind()
    {
        DB reader;
        QVERIFY(reader.run("INSERT INTO subnets (subnet, name) VALUES ('10.0.0.0/24', 'Org')").ok());
        for (int i = 0; i < 50; ++i)
            QVERIFY(reader
                        .run("INSERT INTO hosts (subnet, host, note) VALUES (?, ?, ?)",
                            { "10.0.0.0/24", QString("10.0.0.%1").arg(i), "" })
                        .ok());
        QVERIFY(reader.run("SELECT host FROM hosts").ok());
        QVERIFY(reader.run("SELECT host, note FROM hosts WHERE subnet=?", { "10.0.0.0/24" }).ok());

        QElapsedTimer timer;
        timer.start();
        DB writer; // compacts the file: needs every other connection idle
        QVERIFY(writer.run("DELETE FROM hosts WHERE host=?", { "10.0.0.1" }).ok());
        QVERIFY2(timer.elapsed() < 4000, "a finished read must not make a writer wait for the busy time-out");
    }

    // A commit that another program's reader holds up fails and is rolled back: the connection
    // is left outside any transaction, so the next command works once the reader has gone.
    void failedCommitLeavesNoTransaction()
    {
        DB::setDefaultBusyTimeout(100);
        DB db;
        DbProbe reader(dir->dbPath());
        // A server's readers hold up no writer: there the other program locks the table.
        QVERIFY(reader.exec(onEngine("BEGIN", "BEGIN; LOCK TABLE subnets IN SHARE MODE")));
        QCOMPARE(reader.rows("SELECT count(*) FROM subnets").size(), 1);
        const Result<bool> held = subnetTable::insertFirstOrganisation(db, "Org", "10.0.0.0/8");
        QCOMPARE(held.code, int(sqlite::Busy));
        QVERIFY(reader.exec("COMMIT"));
        const Result<bool> retried = subnetTable::insertFirstOrganisation(db, "Org", "10.0.0.0/8");
        QVERIFY2(retried.ok() && retried.value, qPrintable(retried.errorText));
        QCOMPARE(reader.lines("SELECT name FROM subnets"), QStringList { "Org" });
    }

    // Another program holding the file is not damage, and an export that could not read leaves
    // whatever file it was to replace as it was.
    void exclusiveLockOfAnotherProgram_data()
    {
        QTest::addColumn<bool>("atOpen");
        QTest::newRow("opening") << true;
        QTest::newRow("exporting") << false;
    }

    void exclusiveLockOfAnotherProgram()
    {
        QFETCH(bool, atOpen);
        if (atOpen && onServer())
            QSKIP("a server's tables are not read when a connection opens, and it keeps its own files sound");
        DB::setDefaultBusyTimeout(100);
        std::unique_ptr<DB> db = atOpen ? nullptr : std::make_unique<DB>();
        DbProbe holder(dir->dbPath());
        QVERIFY(holder.exec(onEngine("BEGIN EXCLUSIVE", "BEGIN; LOCK TABLE subnets, hosts IN ACCESS EXCLUSIVE MODE")));
        if (atOpen) {
            const Status opened = DB().status();
            QCOMPARE(opened.code, int(sqlite::Busy));
            QVERIFY2(opened.errorText.startsWith("база данных занята другой программой"), qPrintable(opened.errorText));
            return;
        }
        const QString target = dir->path() + "/export.csv";
        QVERIFY(writeFile(target, "old"));
        const QStringList before = QDir(dir->path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(inventoryCsv::exportTo(*db, target).code, int(sqlite::Busy));
        QCOMPARE(fileBytes(target), QByteArray("old"));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), before);
    }

    // A host list saved by one connection while another changes the file: every row, or none.
    void hostSaveAllOrNothing_data()
    {
        QTest::addColumn<QString>("change"); // by another connection, before the save
        QTest::addColumn<QString>("fault"); // part of the save's failure; null when it succeeds
        QTest::addColumn<QStringList>("stored"); // subnet|host|note in id order
        const QStringList before { "192.168.0.0/16|192.168.1.40|old", "192.168.1.0/24|192.168.1.10|gateway" };
        const QStringList saved { "192.168.0.0/16|192.168.1.40|old", "192.168.1.0/24|192.168.1.10|typed",
            "192.168.1.0/24|192.168.1.30|", "192.168.1.0/24|192.168.1.50|new" };
        QTest::newRow("stored addresses get only a typed note") << QString() << QString() << saved;
        QTest::newRow("another writer holds the lock a moment: waited for") << "lock" << QString() << saved;
        // A server gives the changed row a new place in its table, after the others.
        QTest::newRow("a stored host moved into the list meanwhile")
            << "UPDATE hosts SET subnet = '192.168.1.0/24' WHERE host = '192.168.1.40'" << QString()
            << QStringList(saved).replaceInStrings("192.168.0.0/16|", "192.168.1.0/24|");
        QTest::newRow("branch deleted") << "DELETE FROM subnets WHERE subnet = '192.168.1.0/24'"
                                        << "удалена из базы данных другим пользователем" << before;
        QTest::newRow("the last row fails")
            << onEngine("CREATE TRIGGER fail AFTER INSERT ON hosts WHEN NEW.host = '192.168.1.50' BEGIN SELECT "
                        "abs(-9223372036854775808); END",
                   "CREATE FUNCTION fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.host = '192.168.1.50' "
                   "THEN PERFORM CAST(2147483647 AS integer) + 1; END IF; RETURN NEW; END $$; CREATE TRIGGER fail "
                   "AFTER INSERT ON hosts FOR EACH ROW EXECUTE FUNCTION fail()")
            << onEngine("integer overflow", "integer out of range") << before;
    }

    void hostSaveAllOrNothing()
    {
        QFETCH(QString, change);
        QFETCH(QString, fault);
        QFETCH(QStringList, stored);
        DB db;
        DbProbe probe(dir->dbPath());
        QVERIFY(probe.addSubnets({ { 1, "org", "192.168.0.0/16", QVariant(), QVariant() },
            { 2, "lan", "192.168.1.0/24", 1, "192.168.0.0/16" } }));
        QVERIFY(probe.addHosts(
            { { "192.168.0.0/16", "192.168.1.40", "old" }, { "192.168.1.0/24", "192.168.1.10", "gateway" } }));
        std::unique_ptr<WriteLockHolder> holder;
        if (change == "lock")
            holder = std::make_unique<WriteLockHolder>(dir->dbPath(), 300);
        else if (!change.isEmpty())
            QVERIFY(probe.exec(change));
        const Status saved = hostTable::saveRows(db, "192.168.1.0/24",
            { { "192.168.1.10", "typed", true }, { "192.168.1.40", "", false }, { "192.168.1.30", QString(), false },
                { "192.168.1.50", "new", false } });
        QVERIFY2(saved.ok() == fault.isNull() && saved.errorText.contains(fault), qPrintable(saved.errorText));
        QCOMPARE(probe.lines("SELECT subnet, host, note FROM hosts ORDER BY id"), stored);
        // The window lists them in that order too, a row whose note changed included.
        const QStringList listed = stored.filter("192.168.1.0/24|").replaceInStrings("192.168.1.0/24|", "");
        const SqlResult list = hostTable::hostsOfSubnet(db, "192.168.1.0/24");
        QStringList shown;
        for (const QVariantList& row : list.rows)
            shown << row.value(0).toString() + "|" + row.value(1).toString();
        QCOMPARE(shown, listed);
    }

    // What each command enters in the log, in its own transaction: one operation per command (its
    // number counted from the first command's), the user who ran the program, the row and the texts
    // before and after. On a server another client's change is entered by the server, with its role.
    void changeLogOfEachCommand_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("foreignSql"); // run by another connection instead (server only)
        QTest::addColumn<QStringList>("entries"); // operation|what|who|subnet|name|host|before|after
        const QString north = "10.1.0.0/16";
        const auto save = [north](QVector<hostTable::SavedRow> rows) {
            return Command([north, rows](DB& db) { return outcome(hostTable::saveRows(db, north, rows)); });
        };
        QTest::newRow("branch added") << Command([](DB& db) {
            const auto r = subnetTable::insertBranchUnder(db, "Юг", "10.2.0.0/16", "10.0.0.0/8");
            return r.ok() && !r.value ? QString("done") : r.errorText;
        }) << QString() << QStringList { "0|added|тестер|10.2.0.0/16|Юг|||Юг" };
        QTest::newRow("renamed") << Command([](DB& db) {
            return outcome(subnetTable::renameStored(db, "Сев", "10.1.0.0/16"));
        }) << QString() << QStringList { "0|renamed|тестер|10.1.0.0/16|Сев||Север|Сев" };
        // Every character that quoting, escaping or finding the values in a statement could get
        // wrong, stored and read back as typed; the second command reads what the first stored.
        const QString hostile = "\uFEFFa'b''c \\ \\' ? $1 $$ $t$ -- x /* y \"q\" Ёжик;\tDROP TABLE hosts; --\uFEFF";
        QTest::newRow("renamed to a hostile text and back")
            << Command([hostile](DB& db) {
                   Result<bool> r = subnetTable::renameStored(db, hostile, "10.1.0.0/16");
                   const SqlResult read
                       = db.run("SELECT name AS \"?\" /* it's ? */ FROM subnets WHERE '?''?' <> '' -- it's ?\n"
                               + onEngine("", "AND E'?\\'?' <> $$?'$$ AND $t$ ' ? $t$ <> '' /* /* ? */ ' */")
                               + " AND name = ? AND subnet = '10.1.0.0/16'",
                           { hostile });
                   if (read.rows != QVector<QVariantList> { { hostile } })
                       return "read back: " + read.errorText + read.rows.value(0).value(0).toString();
                   return outcome(r.ok() ? subnetTable::renameStored(db, "Сев", "10.1.0.0/16") : r);
               })
            << QString()
            << QStringList { "0|renamed|тестер|10.1.0.0/16|" + hostile + "||Север|" + hostile,
                   "1|renamed|тестер|10.1.0.0/16|Сев||" + hostile + "|Сев" };
        QTest::newRow("hostile note saved and changed")
            << Command([north, hostile](DB& db) {
                   const Status added = hostTable::saveRows(db, north, { { "10.1.0.7", hostile, false } });
                   return outcome(added.ok() ? hostTable::saveRows(db, north, { { "10.1.0.7", "x", true } }) : added);
               })
            << QString()
            << QStringList { "0|host_added|тестер|10.1.0.0/16|Север|10.1.0.7||" + hostile,
                   "1|note_changed|тестер|10.1.0.0/16|Север|10.1.0.7|" + hostile + "|x" };
        QTest::newRow("deleted with its hosts")
            << Command([](DB& db) { return outcome(subnetTable::deleteRowWithHosts(db, "10.1.0.0/16")); }) << QString()
            << QStringList { "0|deleted|тестер|10.1.0.0/16|Север||Север|",
                   "0|host_deleted|тестер|10.1.0.0/16|Север|10.1.0.5|принтер|" };
        QTest::newRow("emptied") << Command([](DB& db) { return outcome(Status(subnetTable::deleteEverything(db))); })
                                 << QString() << QStringList { "0|emptied|тестер||||строк дерева: 2, хостов: 1|" };
        QTest::newRow("hosts saved: a typed note, new hosts")
            << save({ { "10.1.0.5", "сервер", true }, { "10.1.0.7", "new", false }, { "10.1.0.8", "", false } })
            << QString()
            << QStringList { "0|note_changed|тестер|10.1.0.0/16|Север|10.1.0.5|принтер|сервер",
                   "0|host_added|тестер|10.1.0.0/16|Север|10.1.0.7||new",
                   "0|host_added|тестер|10.1.0.0/16|Север|10.1.0.8||" };
        QTest::newRow("hosts saved, nothing changed")
            << save({ { "10.1.0.5", "принтер", true } }) << QString() << QStringList();
        QTest::newRow("hosts deleted") << Command([](DB& db) {
            return outcome(hostTable::deleteHosts(db, { "10.1.0.5", "10.1.0.99" }));
        }) << QString() << QStringList { "0|host_deleted|тестер|10.1.0.0/16|Север|10.1.0.5|принтер|" };
        QTest::newRow("host list emptied")
            << Command([](DB& db) { return outcome(Status(hostTable::deleteSubnet(db, "10.1.0.0/16"))); }) << QString()
            << QStringList { "0|host_deleted|тестер|10.1.0.0/16|Север|10.1.0.5|принтер|" };
        QTest::newRow("host list imported") << Command([](DB& db) {
            hostListCsv::Preview preview;
            preview.fresh = { { "10.1.0.9", "из файла" } };
            preview.changed = { { "10.1.0.5", "новое" } };
            return outcome(hostListCsv::write(db, "10.1.0.0/16", preview));
        }) << QString()
                                            << QStringList { "0|imported|тестер|10.1.0.0/16|Север|10.1.0.9||из файла",
                                                   "0|imported|тестер|10.1.0.0/16|Север|10.1.0.5|принтер|новое" };
        QTest::newRow("inventory imported") << Command([](DB& db) {
            QBuffer file;
            file.setData("record;name;subnet;parent_subnet;host;note\r\nsubnet;Орг;10.0.0.0/8;;;\r\n"
                         "subnet;Юг;10.2.0.0/16;10.0.0.0/8;;\r\nhost;;10.0.0.0/8;;10.0.0.1;шлюз\r\n");
            file.open(QIODevice::ReadOnly);
            const Status emptied = subnetTable::deleteEverything(db);
            return emptied.ok() ? outcome(inventoryCsv::write(db, inventoryCsv::read(file).value)) : emptied.errorText;
        }) << QString()
                                            << QStringList { "0|emptied|тестер||||строк дерева: 2, хостов: 1|",
                                                   "1|imported|тестер|10.0.0.0/8|Орг|||Орг",
                                                   "1|imported|тестер|10.2.0.0/16|Юг|||Юг",
                                                   "1|imported|тестер|10.0.0.0/8|Орг|10.0.0.1||шлюз" };
        QTest::newRow("restored, the log kept")
            << Command([](DB& db) {
                   const QString copy = QDir::temp().filePath("zarvin-changes-copy.db");
                   QFile::remove(copy);
                   Status done = backup::makeCopy(db, copy);
                   done = done.ok() ? hostTable::deleteHosts(db, { "10.1.0.5" }) : done;
                   done = done.ok() ? backup::restore(db, copy, inventoryCsv::checkStoredRows) : done;
                   QFile::remove(copy);
                   return outcome(done);
               })
            << QString()
            << QStringList { "0|host_deleted|тестер|10.1.0.0/16|Север|10.1.0.5|принтер|",
                   "1|restored|тестер||||строк дерева: 2, хостов: 0|строк дерева: 2, "
                   "хостов: 1" };
        QTest::newRow("another client's statement")
            << Command() << "UPDATE hosts SET note = 'x' WHERE host = '10.1.0.5'"
            << QStringList { "0|note_changed|ROLE|10.1.0.0/16|Север|10.1.0.5|принтер|x" };
        QTest::newRow("another client's transaction")
            << Command()
            << "BEGIN; INSERT INTO subnets (name, subnet, parent_id, parent_subnet) VALUES ('Юг', '10.2.0.0/16', 1, "
               "'10.0.0.0/8'); DELETE FROM hosts; COMMIT"
            << QStringList { "0|added|ROLE|10.2.0.0/16|Юг|||Юг",
                   "0|host_deleted|ROLE|10.1.0.0/16|Север|10.1.0.5|принтер|" };
        QTest::newRow("another client's truncation")
            << Command() << "TRUNCATE hosts"
            << QStringList { "0|host_deleted|ROLE|10.1.0.0/16|Север|10.1.0.5|принтер|" };
    }

    void changeLogOfEachCommand()
    {
        QFETCH(Command, command);
        QFETCH(QString, foreignSql);
        QFETCH(QStringList, entries);
        if (!command && !onServer())
            QSKIP("a server's case");
        const QByteArray user = qgetenv("USER");
        qputenv("USER", "тестер");
        seedTree(dir->dbPath());
        DB db;
        DbProbe probe(dir->dbPath());
        const QString role = command ? QString() : probe.lines("SELECT session_user").value(0);
        const qint64 before = probe.rows("SELECT coalesce(max(id), 0) FROM change_log").value(0).value(0).toLongLong();
        const QString done = command ? command(db) : QString(probe.exec(foreignSql) ? "done" : "failed");
        qputenv("USER", user);
        QCOMPARE(done, QString("done"));
        // Queued with the change, one row an operation, until the connection is idle.
        QSet<QString> operations;
        for (const QString& e : qAsConst(entries))
            operations << e.section('|', 0, 0);
        QCOMPARE(probe.lines("SELECT count(*) FROM change_log_pending"),
            QStringList { QString::number(command ? operations.size() : 0) });
        QTRY_COMPARE(probe.lines("SELECT operation - (SELECT min(operation) FROM change_log WHERE id > ?), what, who, "
                                 "subnet, name, host, old_text, new_text FROM change_log WHERE id > ? ORDER BY id",
                         { before, before }),
            entries.replaceInStrings("ROLE", role));
        QCOMPARE(probe.lines("SELECT count(*) FROM change_log_pending"), QStringList { "0" });
        // Kept out of the file that every window's construction compacts.
        if (!probe.isServer())
            QCOMPARE(probe.lines("SELECT count(*) FROM main.sqlite_master WHERE name LIKE 'change_log%' AND name <> "
                                 "'change_log_pending'"),
                QStringList { "0" });
    }

    // Rows an earlier version queued (zlib-packed JSON), and rows a hostile file holds, are moved
    // with the others: the one entered, the other dropped, and the queue never stuck on them.
    void queuedRowsOfAnyKindMoved()
    {
        seedTree(dir->dbPath());
        DB db;
        DbProbe probe(dir->dbPath());
        const QByteArray earlier = qCompress(QStringLiteral("[\"host_added\",\"10.1.0.0/16\",\"Север\",\"10.1.0.9\","
                                                            "\"\",\"старый\",167837696,167903231,\"x\"]")
                                                 .toUtf8(),
            1);
        for (const QByteArray& entries : { earlier, QByteArray("5x:7:damaged"), QByteArray("\x01\x02"), QByteArray() })
            QVERIFY(db.run("INSERT INTO change_log_pending (changed_at, who, entries) VALUES (?, ?, ?)",
                          { "2026-12-07T10:00:00.000Z", "прежний", entries })
                        .ok());
        const changeLog::Entry added { changeLog::What::HostAdded, "10.1.0.0/16", "Север", "10.1.0.10", {}, "новый" };
        QVERIFY(changeLog::record(db, { added }).ok());
        QVERIFY(changeLog::moveQueued(db).ok());
        QCOMPARE(probe.lines("SELECT who, host, new_text FROM change_log ORDER BY id"),
            QStringList({ "прежний|10.1.0.9|старый", changeLog::who() + "|10.1.0.10|новый" }));
        QCOMPARE(probe.lines("SELECT count(*) FROM change_log_pending"), QStringList { "0" });
    }

    void notADatabaseIsRefusedAndLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("text file") << QByteArray("these are not the droids\n").repeated(200);
        QByteArray header("SQLite format 3");
        header.append('\0');
        QTest::newRow("header then garbage") << header + QByteArray(4096, '\x5a');
    }

    void notADatabaseIsRefusedAndLeftAlone()
    {
        QFETCH(QByteArray, contents);
        if (onServer())
            QSKIP("about the SQLite file alone");
        QVERIFY(writeFile(dir->dbPath(), contents));
        const QByteArray before = fileHash(dir->dbPath());
        {
            DB db;
            QVERIFY(!db.status().ok());
            QVERIFY(!db.status().errorText.isEmpty());
            QCOMPARE(db.fileName(), dir->dbPath());
            QCOMPARE(db.run(QStringLiteral("SELECT 1")).errorText, db.status().errorText);
        }
        QCOMPARE(fileHash(dir->dbPath()), before);
        QVERIFY(!QFile::exists(dir->dbPath() + "-journal"));
    }

    // Damage that only the full check sees (the quick one passes it): refused before anything
    // is written, with the first problem, and the file left as it was.
    void damagedFileIsRefusedUnchanged_data()
    {
        QTest::addColumn<bool>("truncate");
        QTest::newRow("last byte missing") << true;
        QTest::newRow("an address flipped in the index") << false;
    }

    void damagedFileIsRefusedUnchanged()
    {
        QFETCH(bool, truncate);
        if (onServer())
            QSKIP("about the SQLite file alone: a server keeps its own files sound");
        {
            // A file of the two original tables alone, compacted: the index of the addresses is its last page.
            DbProbe old(dir->dbPath());
            QVERIFY(old.exec("CREATE TABLE subnets (id integer primary key, subnet text UNIQUE, parent_id int, "
                             "parent_subnet text, name text)"));
            QVERIFY(old.exec("CREATE TABLE hosts (id integer primary key, subnet text, host text UNIQUE, note text)"));
            for (int i = 1; i <= 20; ++i)
                QVERIFY(old.addHosts({ { "10.0.0.0/24", QString("10.0.0.%1").arg(i), QString("note %1").arg(i) } }));
            QVERIFY(old.exec("VACUUM"));
        }
        QByteArray data = fileBytes(dir->dbPath());
        if (truncate)
            data.chop(1);
        else
            data[data.lastIndexOf("10.0.0.7") + 7] = '8';
        QVERIFY(writeFile(dir->dbPath(), data));
        QCOMPARE(DbProbe(dir->dbPath()).rows("PRAGMA quick_check"), QVector<QVariantList>({ { "ok" } }));
        const QByteArray before = fileHash(dir->dbPath());
        const QString text = DB().status().errorText;
        QVERIFY2(
            text.startsWith("файл базы данных поврежден: ") && text.contains("missing from index"), qPrintable(text));
        QCOMPARE(fileHash(dir->dbPath()), before);
    }

    // Compacting is put off while another program reads the file, or when it cannot be written;
    // a file that cannot be written opens for reading, and every write fails. On a server: a
    // role that may only read.
    void compactionPutOff_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("another connection holds a read transaction") << false;
        QTest::newRow("file that cannot be written") << true;
    }

    void compactionPutOff()
    {
        QFETCH(bool, readOnly);
        QVERIFY(DB {}.run("INSERT INTO subnets (subnet, name) VALUES ('10.0.0.0/24', 'Org')").ok());
        DbProbe reader(dir->dbPath());
        QVERIFY(reader.exec("BEGIN"));
        QCOMPARE(reader.rows("SELECT count(*) FROM hosts").size(), 1);
        std::unique_ptr<ReadOnlyFile> guard;
        std::unique_ptr<ServerRole> viewer;
        if (readOnly) {
            reader.exec("COMMIT");
            if (onServer())
                viewer = std::make_unique<ServerRole>(*dir, ServerRole::Viewer);
            else
                guard = std::make_unique<ReadOnlyFile>(dir->dbPath());
            // As if granted before the change counter came: it reads that all the same.
            QVERIFY(!onServer()
                || pgServer::exec(dir->databaseUrl().section('?', 0, 0).section('/', -1),
                    "REVOKE ALL ON change_counter FROM zarvin_viewer"));
        }
        DB db;
        QCOMPARE(db.isReadOnly(), readOnly);
        QCOMPARE(db.run("SELECT count(*) FROM subnets").rows, QVector<QVariantList>({ { 1 } }));
        QVERIFY(db.run(db.engine().text(EngineSql::DataVersion)).ok());
        if (!readOnly)
            QVERIFY(reader.exec("COMMIT"));
        const SqlResult write = db.run("INSERT INTO hosts (subnet, host, note) VALUES ('10.0.0.0/24', '10.0.0.1', '')");
        QCOMPARE(write.code, readOnly ? 8 : 0);
    }

    // Another copy holds the write lock with its change while a command starts: the command waits,
    // then checks and writes under one lock, and refuses what the change made wrong.
    void commandAfterAnotherWriter_data()
    {
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<Command>("command");
        QTest::addColumn<QString>("expected");
        const QString child
            = "INSERT INTO subnets (name, subnet, parent_id, parent_subnet) VALUES ('%1', '%2', %3, '%4')";
        const QStringList branchGone { "DELETE FROM subnets WHERE subnet = '10.1.0.0/16'",
            "DELETE FROM hosts WHERE subnet = '10.1.0.0/16'" };
        const auto add = [](const QString& subnet, const QString& parent) {
            return Command([=](DB& db) {
                const auto r = subnetTable::insertBranchUnder(db, "Новый", subnet, parent);
                return !r.ok() ? r.errorText : r.value.value_or("done");
            });
        };
        QTest::newRow("overlapping sibling")
            << QStringList { child.arg("Юг", "10.3.0.0/16", "1", "10.0.0.0/8") } << add("10.3.0.0/17", "10.0.0.0/8")
            << "10.3.0.0/17 входит в существующую подсеть";
        QTest::newRow("parent deleted") << branchGone << add("10.1.1.0/24", "10.1.0.0/16")
                                        << "Подсеть 10.1.0.0/16 больше не существует";
        QTest::newRow("child added before the delete")
            << QStringList { child.arg("Цех", "10.1.1.0/24", "2", "10.1.0.0/16") }
            << Command([](DB& db) { return outcome(subnetTable::deleteRowWithHosts(db, "10.1.0.0/16")); }) << "refused";
        QTest::newRow("renamed row deleted") << branchGone << Command([](DB& db) {
            return outcome(subnetTable::renameStored(db, "Новое", "10.1.0.0/16"));
        }) << "refused";
        QTest::newRow("second organisation")
            << QStringList { "DELETE FROM subnets", "DELETE FROM hosts",
                   "INSERT INTO subnets (subnet, name) VALUES ('172.16.0.0/12', 'Чужая')" }
            << Command([](DB& db) { return outcome(subnetTable::insertFirstOrganisation(db, "Своя", "10.0.0.0/8")); })
            << "refused";
    }

    void commandAfterAnotherWriter()
    {
        QFETCH(QStringList, change);
        QFETCH(Command, command);
        QFETCH(QString, expected);
        seedTree(dir->dbPath());
        DB db;
        QString done;
        {
            WriteLockHolder holder(dir->dbPath(), 200, change);
            QVERIFY(holder.taken());
            done = command(db);
        }
        QCOMPARE(done, expected);
        DbProbe probe(dir->dbPath());
        QCOMPARE(probe.rows("SELECT count(*) FROM subnets s WHERE parent_id IS NOT NULL AND NOT EXISTS (SELECT 1 "
                            "FROM subnets p WHERE p.id = s.parent_id)"),
            QVector<QVariantList> { { 0 } });
        QCOMPARE(probe.rows("SELECT count(*) FROM subnets WHERE name LIKE 'Нов%' OR name = 'Своя'"),
            QVector<QVariantList> { { 0 } });
    }

    // The file keeps the tree's rules against any client, and every statement of the program
    // still passes. Through the program's own connection a refusal reads as its own check's.
    void rulesHeldByTheFile_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("refusal");
        const QString parent = "Родительская подсеть больше не существует", host = "Подсеть хостов удалена",
                      organisation = "В базе данных уже есть организация";
        const QString branch = "INSERT INTO subnets (name, subnet, parent_id, parent_subnet) VALUES ('x', "
                               "'10.2.0.0/16', %1, '%2')";
        QTest::newRow("parent id missing") << QStringList { branch.arg("9", "10.0.0.0/8") } << parent;
        QTest::newRow("parent subnet missing") << QStringList { branch.arg("1", "10.9.0.0/16") } << parent;
        QTest::newRow("branch moved under nothing")
            << QStringList { "UPDATE subnets SET parent_id = 9 WHERE id = 2" } << parent;
        QTest::newRow("parent's subnet changed")
            << QStringList { "UPDATE subnets SET subnet = '11.0.0.0/8' WHERE id = 1" } << parent;
        QTest::newRow("second organisation")
            << QStringList { "INSERT INTO subnets (subnet, name) VALUES ('172.16.0.0/12', 'x')" } << organisation;
        QTest::newRow("branch made an organisation")
            << QStringList { "UPDATE subnets SET parent_id = NULL WHERE id = 2" } << organisation;
        QTest::newRow("host without its subnet")
            << QStringList { "INSERT INTO hosts (subnet, host) VALUES ('10.2.0.0/16', '10.2.0.1')" } << host;
        QTest::newRow("host moved out") << QStringList { "UPDATE hosts SET subnet = '10.2.0.0/16'" } << host;
        QTest::newRow("subnet changed under its hosts")
            << QStringList { "UPDATE subnets SET subnet = '10.2.0.0/16' WHERE id = 2" } << host;
        // A server holds the nesting too (the file leaves it to the program's checks).
        const QString nesting = onServer() ? "Подсеть филиала не входит в подсеть родителя" : QString();
        QTest::newRow("branch outside its parent")
            << QStringList { branch.arg("1", "10.0.0.0/8").replace("10.2.0.0/16", "11.2.0.0/16") } << nesting;
        QTest::newRow("overlapping siblings")
            << QStringList { branch.arg("1", "10.0.0.0/8").replace("10.2.0.0/16", "10.1.128.0/17") } << nesting;
        QTest::newRow("row before its hosts") << QStringList { "DELETE FROM subnets WHERE subnet = '10.1.0.0/16'",
            "DELETE FROM hosts WHERE subnet = '10.1.0.0/16'" }
                                              << QString();
        QTest::newRow("everything emptied, a new organisation") << QStringList { "DELETE FROM subnets",
            "DELETE FROM hosts",
            "INSERT INTO subnets (subnet, parent_id, parent_subnet, name) VALUES ('10.0.0.0/8', NULL, NULL, 'y')" }
                                                                << QString();
        QTest::newRow("rename, branch and host added")
            << QStringList { "UPDATE subnets SET name='y', subnet='10.1.0.0/16' WHERE subnet='10.1.0.0/16'",
                   branch.arg("1", "10.0.0.0/8"),
                   "INSERT INTO hosts (subnet, host, note) VALUES ('10.2.0.0/16', "
                   "'10.2.0.1', '')",
                   "UPDATE hosts SET note='n' WHERE host='10.1.0.5'" }
            << QString();
    }

    void rulesHeldByTheFile()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, refusal);
        seedTree(dir->dbPath());
        DbProbe client(dir->dbPath());
        const QStringList before = client.inventory();
        QVERIFY(client.exec("BEGIN"));
        bool passed = true;
        for (const QString& sql : statements)
            passed = passed && client.exec(sql);
        QVERIFY(client.exec(passed ? "COMMIT" : "ROLLBACK"));
        QCOMPARE(passed, refusal.isEmpty());
        if (passed)
            return;
        QCOMPARE(client.inventory(), before);
        DB db;
        const SqlResult r = db.run(statements.last());
        QVERIFY2(r.code == sqlite::Abort && r.errorText.startsWith(refusal), qPrintable(r.errorText));
        QVERIFY(r.errorText.contains("изменено другим пользователем"));
    }

    // The server as a team's libpq URI names it; a password there is never used.
    void serverUri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<QString>("expected"); // host|port|database|user|options, or the refusal
        QTest::newRow("socket directory") << "postgresql://zarvin@/inventory?host=/run/postgresql&port=5432"
                                          << "/run/postgresql|5432|inventory|zarvin|connect_timeout='10'";
        QTest::newRow("password dropped, other parameters kept")
            << "postgres://ivan:secret@db.example:6543/inv%20entory?sslmode=require&password=x&connect_timeout=3"
            << "db.example|6543|inv entory|ivan|sslmode='require';connect_timeout='3'";
        QTest::newRow("IPv6 address") << "postgresql://[::1]/x"
                                      << "::1|-1|x||connect_timeout='10'";
        QTest::newRow("not a PostgreSQL URI") << "mysql://db/x"
                                              << "Адрес базы данных «mysql://db/x» не начинается с postgresql://";
        QTest::newRow("bad port") << "postgresql://db:99999/x"
                                  << "В адресе базы данных «postgresql://db:99999/x» порт указан неверно: 99999";
    }

    void serverUri()
    {
        QFETCH(QString, uri);
        QFETCH(QString, expected);
        QString got;
        {
            QSqlDatabase conn = QSqlDatabase::addDatabase("QPSQL", "uri");
            const Status set = configurePostgres(conn, uri);
            got = set.ok() ? QStringList { conn.hostName(), QString::number(conn.port()), conn.databaseName(),
                conn.userName(), conn.connectOptions() }
                                 .join('|')
                           : set.errorText;
            QVERIFY(conn.password().isEmpty());
        }
        QSqlDatabase::removeDatabase("uri");
        QVERIFY2(got.startsWith(expected), qPrintable(got));
    }

    // Database/url of the settings file chooses the server when the environment does not.
    void settingChoosesTheServer()
    {
        if (!onServer())
            QSKIP("a server's case");
        QVERIFY(writeFile(dir->settingsPath(), "[Database]\nurl=" + dir->databaseUrl().toUtf8() + "\n"));
        qunsetenv("ZARVIN_DATABASE");
        const bool opened = DB().run("INSERT INTO subnets (subnet, name) VALUES ('10.0.0.0/8', 'Org')").ok();
        qputenv("ZARVIN_DATABASE", dir->databaseUrl().toUtf8());
        QVERIFY(opened);
        QVERIFY(!QFile::exists(dir->dbPath()));
        QCOMPARE(DbProbe(dir->dbPath()).lines("SELECT name FROM subnets"), QStringList { "Org" });
    }

    // A server's users need no database file: a data directory that cannot even be made does not
    // stop the start, as it does on the file.
    void serverNeedsNoDataDirectory()
    {
        const QByteArray url = qgetenv("ZARVIN_DATABASE");
        QVERIFY(writeFile(dir->path() + "/file", "x"));
        qputenv("ZARVIN_SUBNETS_DIR", QFile::encodeName(dir->path() + "/file/data"));
        qunsetenv("ZARVIN_DATABASE");
        const Status onFile = prepareDataDir();
        qputenv("ZARVIN_DATABASE", "postgresql://nobody@/nothing?host=/nonexistent");
        const Status onServer = prepareDataDir();
        qputenv("ZARVIN_DATABASE", url);
        QVERIFY(onFile.errorText.startsWith("Каталог данных "));
        QVERIFY2(onServer.ok(), qPrintable(onServer.errorText));
    }

    // An editor writes the tree, an import and a scan's history into tables the owner made,
    // with no right to create anything nor to use the ids' sequences by themselves. The history
    // is still of one row an address, as servers kept it before the blocks: the editor writes it
    // as it is, and the owner's next start folds it into the blocks, every row kept.
    void editorWritesWhatTheOwnerMade()
    {
        if (!onServer())
            QSKIP("a server's case");
        const DB owner; // open throughout, so that the owner's next start opens a connection of its own
        QVERIFY(owner.status().ok());
        DbProbe probe(dir->dbPath());
        QVERIFY(probe.exec("DROP VIEW scan_answers, sightings; DROP TABLE scan_answer_blocks, sighting_blocks; "
                           "CREATE TABLE scan_answers (scan int, address bigint, PRIMARY KEY (scan, address)); "
                           "CREATE TABLE sightings (address bigint primary key, first_seen text, first_method text, "
                           "first_port int, last_seen text, last_method text, last_port int); "
                           "INSERT INTO sightings VALUES (167837701, '2026-12-01T10:00:00.000Z', 'TCP', 22, "
                           "'2026-12-02T10:00:00.000Z', 'TCP', 22), (167837958, '2026-12-01T10:00:00.000Z', 'TCP', "
                           "22, '2026-12-02T10:00:00.000Z', 'TCP', 80)"));
        {
            const ServerRole editor(*dir, ServerRole::Editor);
            QVERIFY(editor.made());
            // As if granted before the change counter came: its changes are counted all the same.
            QVERIFY(pgServer::exec(dir->databaseUrl().section('?', 0, 0).section('/', -1),
                "REVOKE ALL ON change_counter FROM zarvin_editor"));
            DB db;
            QVERIFY2(db.status().ok() && !db.isReadOnly(), qPrintable(db.status().errorText));
            QBuffer file;
            file.setData("record;name;subnet;parent_subnet;host;note\r\nsubnet;Орг;10.0.0.0/8;;;\r\n"
                         "subnet;Север;10.1.0.0/16;10.0.0.0/8;;\r\nhost;;10.1.0.0/16;;10.1.0.5;принтер\r\n");
            QVERIFY(file.open(QIODevice::ReadOnly));
            const Status imported = inventoryCsv::write(db, inventoryCsv::read(file).value);
            QVERIFY2(imported.ok(), qPrintable(imported.errorText));
            const SqlResult recorded = scanHistory::record(db,
                { "ICMP", 0, "10.1.0.0/16", QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), 2,
                    { 0x0a010005 } });
            QVERIFY2(recorded.ok(), qPrintable(recorded.errorText));
            QCOMPARE(probe.inventory(),
                QStringList({ "Орг|10.0.0.0/8|NULL|NULL|1", "Север|10.1.0.0/16|10.0.0.0/8|10.0.0.0/8|0",
                    "10.1.0.0/16|10.1.0.5|принтер" }));
            QCOMPARE(probe.lines("SELECT version >= 2 FROM change_counter"), QStringList("1"));
        }
        const auto history = [&] {
            return probe.lines("SELECT address, first_seen, first_method, last_method, last_port FROM sightings ORDER "
                               "BY 1")
                + probe.lines("SELECT scan, address FROM scan_answers");
        };
        const QStringList before = history();
        QCOMPARE(before,
            QStringList({ "167837701|2026-12-01T10:00:00.000Z|TCP|ICMP|0",
                "167837958|2026-12-01T10:00:00.000Z|TCP|TCP|80", "1|167837701" }));
        QVERIFY(DB().status().ok());
        QCOMPARE(probe.lines("SELECT relkind FROM pg_class WHERE relname IN ('scan_answers', 'sightings')"),
            QStringList({ "v", "v" }));
        QCOMPARE(history(), before);
    }

    // The server stopped in the middle of a command: it fails as unreachable with nothing
    // stored, so does every command while the server is away, and the next one after it is back
    // works on a connection opened anew.
    void serverGoneAndBack()
    {
        if (!onServer())
            QSKIP("a server's case");
        DB db;
        const Status lost = db.writeTransaction([&] {
            const SqlResult first = db.run("INSERT INTO subnets (subnet, name) VALUES ('10.0.0.0/8', 'Org')");
            return first.ok() && pgServer::stop() ? Status(db.run("SELECT count(*) FROM subnets")) : Status(first);
        });
        QCOMPARE(lost.code, int(sqlite::Unreachable));
        QVERIFY2(lost.errorText.startsWith("Сервер базы данных недоступен: "), qPrintable(lost.errorText));
        QCOMPARE(db.run("SELECT 1").code, int(sqlite::Unreachable));
        QCOMPARE(DB().status().code, int(sqlite::Unreachable));
        QVERIFY(pgServer::start());
        const Result<bool> added = subnetTable::insertFirstOrganisation(db, "Org", "10.0.0.0/8");
        QVERIFY2(added.ok() && added.value, qPrintable(added.errorText));
        // Restarted between two commands: the next one goes ahead on a new connection, where a
        // statement prepared on the old one is prepared again.
        const QString kept = "SELECT name FROM subnets WHERE subnet = ?";
        QCOMPARE(db.runKept(kept, { "10.0.0.0/8" }).rows.value(0), QVariantList { "Org" });
        QVERIFY(pgServer::stop() && pgServer::start());
        const Result<std::optional<QString>> branch
            = subnetTable::insertBranchUnder(db, "Sever", "10.1.0.0/16", "10.0.0.0/8");
        QVERIFY2(branch.ok() && !branch.value, qPrintable(branch.errorText + branch.value.value_or("")));
        QCOMPARE(db.runKept(kept, { "10.1.0.0/16" }).rows.value(0), QVariantList { "Sever" });
        QCOMPARE(DbProbe(dir->dbPath()).lines("SELECT name FROM subnets ORDER BY id"), QStringList({ "Org", "Sever" }));
        QCOMPARE(db.location(),
            dir->databaseUrl().section('/', 3).section('?', 0, 0) + " на " + dir->databaseUrl().section("host=", 1));
        // A finished object's connection, kept, is gone with the server: the next object opens its own.
        {
            DB finished;
        }
        QVERIFY(pgServer::stop() && pgServer::start());
        DB next;
        QCOMPARE(next.run("SELECT count(*) FROM subnets").rows.value(0), QVariantList { 2 });
    }

    // A server ends a transaction that lost a serialization race (or a deadlock): the whole
    // command runs again, a few times at most, and then says the database is busy.
    void serializationFailureRunsAgain_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("runs");
        QTest::addColumn<int>("code");
        QTest::newRow("lost once: run again") << 1 << 2 << 0;
        QTest::newRow("lost every time: busy") << 100 << 4 << int(sqlite::Busy);
    }

    void serializationFailureRunsAgain()
    {
        if (!onServer())
            QSKIP("a server's case");
        QFETCH(int, failures);
        QFETCH(int, runs);
        QFETCH(int, code);
        DB db;
        // A sequence counts the tries: it is not rolled back with them.
        QVERIFY(DbProbe(dir->dbPath())
                    .exec(QString("CREATE SEQUENCE tries; CREATE FUNCTION lose() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$ BEGIN IF nextval('tries') <= %1 THEN RAISE EXCEPTION 'lost' USING ERRCODE = "
                                  "'serialization_failure'; END IF; RETURN NEW; END $$; CREATE TRIGGER lose BEFORE "
                                  "INSERT ON subnets FOR EACH ROW EXECUTE FUNCTION lose()")
                              .arg(failures)));
        int ran = 0;
        const Status done = db.writeTransaction([&] {
            ++ran;
            return Status(db.run("INSERT INTO subnets (subnet, name) VALUES ('10.0.0.0/8', 'Org')"));
        });
        QCOMPARE(done.code, code);
        QCOMPARE(ran, runs);
        QCOMPARE(DbProbe(dir->dbPath()).rows("SELECT count(*) FROM subnets").value(0).value(0).toInt(), code ? 0 : 1);
    }

    void missingDirectoryIsRefused()
    {
        DB db(dir->path() + "/no/such/dir/subnets.db");
        QVERIFY(!db.status().ok());
    }

    // Whatever a member of the group puts under the database's name is refused, named, and
    // nothing is opened or created through it.
    void plantedNamesAreRefused_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("link to another database") << "link"
                                                  << " — символическая ссылка.";
        QTest::newRow("link to nothing yet") << "dangling link"
                                             << " — символическая ссылка.";
        QTest::newRow("directory") << "directory"
                                   << " — не обычный файл.";
    }

    void plantedNamesAreRefused()
    {
        QFETCH(QString, planted);
        QFETCH(QString, expected);
        if (onServer())
            QSKIP("about the SQLite file alone");
        const QString target = dir->path() + "/elsewhere.db";
        if (planted == "link")
            QVERIFY(DB(target).status().ok());
        const QByteArray before = fileHash(target);
        QVERIFY(planted == "directory" ? QDir().mkdir(dir->dbPath()) : QFile::link(target, dir->dbPath()));
        const QString text = DB().status().errorText;
        QVERIFY2(text.startsWith(dir->dbPath() + expected), qPrintable(text));
        QCOMPARE(QFile::exists(target), planted == "link");
        QCOMPARE(fileHash(target), before);
    }

private:
    std::unique_ptr<TempDataDir> dir;
};

QTEST_MAIN(TestDb)
#include "test_db.moc"
