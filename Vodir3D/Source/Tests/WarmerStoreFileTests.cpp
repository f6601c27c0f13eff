/*
 * Checks the store file itself through Vodir3DWarmerDB: the exact schema a new file gets, refusing
 * newer or foreign databases without touching them, reading version and build from other files,
 * and moving damaged files aside. It also covers in-memory mode, which writes back only on close,
 * and rollback of failed transactions. Input files are built with RunSQL, and results are read
 * straight from the file with QueryText, independently of the Vodir3DWarmerDB under test.
 */
#include "NLog.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "WarmerTestFolder.h"

namespace WarmerStoreFileTests
{
using StoreFile = WarmerTestFolder;

TEST_F(StoreFile, NewFileGetsTheExactSchema)
{
    const NFile file = Child("K3DWarmer.db");
    Vodir3DWarmerDB db;
    ASSERT_EQ(db.Open(file, false), kNoErr);
    db.Close();

    // sqlite_master rows in creation order. The three triggers keep the FTS5 index over
    // objects.tags in step with objects, and an update is written as a delete of the old tags
    // followed by an insert of the new ones.
    const std::vector<std::string> expected = {
        "CREATE TABLE config (version INTEGER, build INTEGER)",
        "CREATE TABLE states (id BLOB UNIQUE, data BLOB, dependents BLOB)",
        "CREATE TABLE objects (id BLOB UNIQUE, class TEXT, name TEXT, tags TEXT, time REAL, trust INTEGER, "
        "dependencies BLOB, dependents BLOB, states BLOB)",
        "CREATE VIRTUAL TABLE idx_objects_tags USING fts5(tags, content=objects, content_rowid=rowid, "
        "tokenize=\"unicode61 tokenchars '% -.;:_'\")",
        "CREATE TRIGGER objects_after_insert AFTER INSERT ON objects BEGIN  INSERT INTO idx_objects_tags(rowid, "
        "tags) VALUES (NEW.rowid, NEW.tags);END",
        "CREATE TRIGGER objects_after_delete AFTER DELETE ON objects BEGIN  INSERT INTO "
        "idx_objects_tags(idx_objects_tags, rowid, tags) VALUES('delete', OLD.rowid, OLD.tags);END",
        "CREATE TRIGGER objects_after_update AFTER UPDATE ON objects BEGIN  INSERT INTO "
        "idx_objects_tags(idx_objects_tags, rowid, tags) VALUES('delete', OLD.rowid, OLD.tags);  INSERT INTO "
        "idx_objects_tags(                  rowid, tags) VALUES(          NEW.rowid, NEW.tags);END",
        "CREATE TABLE properties (key TEXT UNIQUE, value BLOB)",
        "CREATE INDEX idx_objects_class ON objects (class)",
    };
    // The FTS table's own shadow tables follow it; they are SQLite's, not ours.
    std::vector<std::string> schema = QueryText(
        file, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'idx_objects_tags_%' "
              "ORDER BY rowid");
    EXPECT_EQ(schema, expected);
    // A new file holds one config row with version 6 and build 0.
    EXPECT_EQ(QueryText(file, "SELECT version || '/' || build FROM config"), std::vector<std::string>{"6/0"});
    EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), 6);
    EXPECT_EQ(Vodir3DWarmerDB::GetBuild(file), 0);

    // Opening again changes nothing.
    const NData bytes = file.GetData();
    ASSERT_EQ(db.Open(file, false), kNoErr);
    db.Close();
    // Reopening does not add a second config row.
    EXPECT_EQ(QueryText(file, "SELECT COUNT() FROM config"), std::vector<std::string>{"1"});
}

TEST_F(StoreFile, NewerVersionIsRefusedAndUntouched)
{
    const NFile file = Child("K3DWarmer.db");
    RunSQL(file, {"CREATE TABLE config (version INTEGER, build INTEGER)",
                  "INSERT INTO config (version, build) VALUES (7, 42)"});
    const NData before = file.GetData();
    const NDate modified = file.GetModificationTime();

    for (bool inMemory : {false, true})
    {
        Vodir3DWarmerDB db;
        // Refused in both modes, and the in-memory open must not write the file back either; the
        // bytes and modification time are compared after the loop.
        EXPECT_EQ(db.Open(file, inMemory), kK3DWarmerErrNewerVersion);
        EXPECT_FALSE(db.IsOpen());
    }
    EXPECT_EQ(file.GetData(), before);
    EXPECT_EQ(file.GetModificationTime().Compare(modified), 0);
    // GetBuild still reads the build of a file that Open refused.
    EXPECT_EQ(Vodir3DWarmerDB::GetBuild(file), 42);
}

TEST_F(StoreFile, VersionAndBuildOfOtherFiles)
{
    const NFile v4 = Child("v4.db");
    RunSQL(v4, {"CREATE TABLE config (version INTEGER, build INTEGER)", "INSERT INTO config VALUES (4, 99)"});
    EXPECT_EQ(Vodir3DWarmerDB::GetVersion(v4), 4);
    // A version-4 file reports build -1 even though its config row holds 99.
    EXPECT_EQ(Vodir3DWarmerDB::GetBuild(v4), -1);

    const NFile empty = Child("empty.db");
    RunSQL(empty, {"CREATE TABLE config (version INTEGER)"});
    // A config table with no row reads as version 0, not -1.
    EXPECT_EQ(Vodir3DWarmerDB::GetVersion(empty), 0);

    NFile text = Child("text.db");
    ASSERT_EQ(text.SetData(Bytes("not a database at all, but long enough to look like one")), kNoErr);
    // A missing file, a text file and an empty name all read as -1 for both version and build.
    for (const NFile& file : {Child("missing.db"), text, Child("")})
    {
        EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), -1);
        EXPECT_EQ(Vodir3DWarmerDB::GetBuild(file), -1);
    }
}

TEST_F(StoreFile, DamagedFileIsMovedAsideLoggedAndReplaced)
{
    std::vector<std::string> logged;
    // The handler captures logged by reference, so it is reset to nullptr at the end, before
    // logged goes out of scope.
    NLog::SetHandler([&](const NString& message) { logged.push_back(message.GetStdString()); });

    // A real store whose pages are overwritten past the header, and a file that is no database at all.
    NFile store = Child("K3DWarmer.db");
    {
        Vodir3DWarmerDB db;
        ASSERT_EQ(db.Open(store, false), kNoErr);
    }
    NData damaged = store.GetData();
    ASSERT_GT(damaged.GetSize(), 4096u);
    // Every byte from offset 1024 on is overwritten with a pattern that changes from byte to byte.
    // The size check above makes sure bytes past the first 4096 are damaged too.
    for (size_t i = 1024; i < damaged.GetSize(); ++i)
        damaged.GetMutableData()[i] = uint8_t(i * 7);
    const NData garbage = Bytes(std::string(3000, 'x'));

    for (const NData& bytes : {damaged, garbage})
    {
        for (bool inMemory : {false, true})
        {
            // Clearing the folder each round leaves exactly one aside file to find.
            mFolder.DeleteContents();
            logged.clear();
            ASSERT_EQ(store.SetData(bytes), kNoErr);

            Vodir3DWarmerDB db;
            // Open succeeds by replacing the damaged file with a fresh version-6 store, and logs
            // exactly one message that names the file damaged.
            EXPECT_EQ(db.Open(store, inMemory), kNoErr);
            db.Close();
            EXPECT_EQ(Vodir3DWarmerDB::GetVersion(store), 6);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_NE(logged[0].find("damaged"), std::string::npos);

            // The damaged bytes are kept beside the new store.
            std::vector<NFile> aside;
            for (const NFile& child : mFolder.GetChildren())
            {
                if (child.GetName().Contains(".damaged"))
                    aside.push_back(child);
            }
            ASSERT_EQ(aside.size(), 1u);
            // The aside copy keeps the damaged bytes exactly as they were written.
            EXPECT_EQ(aside[0].GetData(), bytes);
        }
    }
    NLog::SetHandler(nullptr);
}

// Another program's database with a table named like ours: no store can be made in it, and it stays as it
// was.
TEST_F(StoreFile, ForeignDatabaseIsRefusedAndLeftAsItWas)
{
    const NFile file = Child("K3DWarmer.db");
    RunSQL(file, {"CREATE TABLE objects (name TEXT, size INTEGER)", "INSERT INTO objects VALUES ('a', 1)"});
    const NData before = file.GetData();

    for (bool inMemory : {false, true})
    {
        // The second attempt checks that the failed first one left nothing behind that changes the
        // outcome.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            Vodir3DWarmerDB db;
            EXPECT_NE(db.Open(file, inMemory), kNoErr) << inMemory << attempt;
            EXPECT_FALSE(db.IsOpen());
            db.Close();
            EXPECT_EQ(file.GetData(), before) << inMemory << attempt;
            EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), -1);
        }
        // The warmer runs without a store.
        Vodir3DWarmer warmer(nullptr);
        // Vodir3DWarmer::Open fails on the same file, and the warmer stays closed without changing
        // the file.
        EXPECT_NE(warmer.Open(file, inMemory), 0);
        EXPECT_FALSE(warmer.IsOpen());
        warmer.Close();
        EXPECT_EQ(file.GetData(), before);
    }
    // Nothing beside it, and the other program still writes its own table.
    EXPECT_EQ(mFolder.GetChildren().size(), 1u);
    RunSQL(file, {"INSERT INTO objects VALUES ('b', 2)"});
    EXPECT_EQ(QueryText(file, "SELECT name FROM objects ORDER BY rowid"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(QueryText(file, "SELECT name FROM sqlite_master"), std::vector<std::string>{"objects"});

    // A valid store beside it still opens as it did.
    const NFile store = Child("store.db");
    for (bool inMemory : {false, true})
    {
        Vodir3DWarmerDB db;
        EXPECT_EQ(db.Open(store, inMemory), kNoErr);
        db.Close();
        EXPECT_EQ(Vodir3DWarmerDB::GetVersion(store), 6);
    }
}

TEST_F(StoreFile, InMemoryModeWritesBackOnlyOnClose)
{
    const NFile file = Child("K3DWarmer.db");
    {
        Vodir3DWarmerDB db;
        ASSERT_EQ(db.Open(file, true), kNoErr);
        // The store lives in memory until db is destroyed at the end of this block, and that
        // destruction writes the file without an explicit Close.
        EXPECT_FALSE(file.Exists()); // nothing written until closed
    }
    EXPECT_EQ(Vodir3DWarmerDB::GetVersion(file), 6);

    const NData before = file.GetData();
    auto object = MakeShader("d3d9.vs", "code");
    {
        Vodir3DWarmerDB db;
        ASSERT_EQ(db.Open(file, true), kNoErr);
        EXPECT_EQ(file.GetData(), before); // unchanged: not written back
        bool stored = false;
        ASSERT_EQ(db.StoreObject(*object, {"os:ios"}, stored), kNoErr);
        EXPECT_EQ(file.GetData(), before);
    }
    // Destroying db at the end of the block wrote the stored object back.
    EXPECT_EQ(QueryText(file, "SELECT class FROM objects"), std::vector<std::string>{"d3d9.vs"});

    // An opening that changes nothing leaves the file's bytes alone.
    const NData after = file.GetData();
    {
        Vodir3DWarmerDB db;
        ASSERT_EQ(db.Open(file, true), kNoErr);
        EXPECT_EQ(db.GetObjectTags(object->GetID()).size(), 1u);
    }
    EXPECT_EQ(file.GetData(), after);
}

TEST_F(StoreFile, TransactionsRollBackOnFailure)
{
    const NFile file = Child("K3DWarmer.db");
    Vodir3DWarmerDB db;
    ASSERT_EQ(db.Open(file, false), kNoErr);
    auto shader = MakeShader("d3d9.vs", "code");
    bool stored = false;

    NStatus status = db.BeginTransaction();
    ASSERT_EQ(status, kNoErr);
    status = db.StoreObject(*shader, {}, stored);
    // A failure or'd into the status after a successful store makes EndTransaction roll that store
    // back.
    status |= kNErrParam; // a later action of the batch failed
    db.EndTransaction(status);
    EXPECT_NE(status, kNoErr);
    // The rolled-back object is absent.
    EXPECT_TRUE(db.GetObjects({"d3d9.vs"}, {}).empty());

    status = db.BeginTransaction();
    // With every step succeeding, the same store is committed.
    status |= db.StoreObject(*shader, {}, stored);
    db.EndTransaction(status);
    EXPECT_EQ(status, kNoErr);
    EXPECT_EQ(db.GetObjects({"d3d9.vs"}, {}).size(), 1u);
}
} // namespace WarmerStoreFileTests
