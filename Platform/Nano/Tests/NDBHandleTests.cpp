/*
 * Tests NDBHandle on database files in the test folder: binding named parameters of each value
 * type, row handlers with typed column getters, nested transactions, read-only opening, refusing
 * damaged files, running statements again and shrinking the file. NDBQuery holds the SQL text with
 * its bound values, and Execute runs it, calling the handler once per result row.
 */
#include "NDBHandle.h"
#include "NFilesTestFolder.h"

namespace NDBHandleTests
{
using NDBHandleTest = NFilesTestFolder;

TEST_F(NDBHandleTest, BindsEveryKindOfValueByName)
{
    NDBHandle db;
    ASSERT_EQ(db.Open(mFolder.GetChild("a.db")), kNoErr);
    ASSERT_EQ(db.Execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n BLOB)"), kNoErr);
    EXPECT_TRUE(db.HasTable("t"));
    // A name carrying quotes and an OR clause must be looked up as it stands and find no table.
    EXPECT_FALSE(db.HasTable("t' OR '1'='1"));

    // The statement uses :, @ and $ prefixes; below, the : names are set without their prefix and
    // the others with it.
    NDBQuery insert("INSERT INTO t VALUES (:i, :r, @s, $b, :n)");
    // 2^40 needs more than 32 bits, so this checks that integers are bound and read back as 64-bit
    // values.
    insert.SetParameter("i", int64_t(1) << 40);
    insert.SetParameter("r", 0.5);
    // Quotes and a semicolon inside a bound value stay plain text and cannot end the statement.
    insert.SetParameter("@s", "it's; DROP TABLE t");
    insert.SetParameter("$b", NData(3, "\0\1\2"));
    insert.SetParameterNull("n");
    ASSERT_EQ(db.Execute(insert), kNoErr);

    int rows = 0;
    ASSERT_EQ(db.Execute("SELECT i, r, s, b, n, 7 FROM t;", [&](const NDBResult& row) {
        ++rows;
        EXPECT_EQ(row.GetSize(), 6u);
        EXPECT_EQ(row.GetInt64(0), int64_t(1) << 40);
        EXPECT_DOUBLE_EQ(row.GetFloat64(1), 0.5);
        EXPECT_EQ(row.GetString(2), "it's; DROP TABLE t");
        EXPECT_EQ(row.GetData(3), NData(3, "\0\1\2"));
        EXPECT_EQ(row.GetType(3), NDBValueType::Blob);
        EXPECT_TRUE(row.IsNull(4));
        EXPECT_EQ(row.GetName(5), "7");
        // A column index past the end reads as NULL instead of failing.
        EXPECT_TRUE(row.IsNull(99));
    }), kNoErr);
    EXPECT_EQ(rows, 1);

    // A parameter the statement does not name, and bad SQL, are errors.
    NDBQuery stray("SELECT 1");
    stray.SetParameter("missing", int32_t(1));
    // A parameter the SQL does not contain makes Execute fail with kNErrParam instead of being
    // ignored.
    EXPECT_EQ(db.Execute(stray), kNErrParam);
    EXPECT_NE(db.Execute("SELEKT"), kNoErr);
    EXPECT_EQ(db.Execute("INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (2);"), kNoErr);
}

TEST_F(NDBHandleTest, SavepointsReadOnlyAndDamage)
{
    const NFile file = mFolder.GetChild("b.db");
    {
        NDBHandle db;
        ASSERT_EQ(db.Open(file), kNoErr);
        ASSERT_EQ(db.Execute("CREATE TABLE t (i INTEGER)"), kNoErr);
        ASSERT_EQ(db.TransactionBegin(), kNoErr);
        ASSERT_EQ(db.Execute("INSERT INTO t VALUES (1)"), kNoErr);
        // Rollback undoes the insert but leaves the transaction open, so the commit is still
        // needed to end it; the reader below counts 0 rows.
        ASSERT_EQ(db.TransactionRollback(), kNoErr);
        ASSERT_EQ(db.TransactionCommit(), kNoErr);
    }
    NDBHandle reader;
    ASSERT_EQ(reader.Open(file, kNDBReadOnly), kNoErr);
    int count = -1;
    reader.Execute("SELECT COUNT() FROM t", [&](const NDBResult& row) { count = row.GetInt32(0); });
    EXPECT_EQ(count, 0);
    // The read-only handle reports the refused write as kNErrPermission.
    EXPECT_EQ(reader.Execute("INSERT INTO t VALUES (2)"), kNErrPermission);
    reader.Close();

    EXPECT_NE(reader.Open(mFolder.GetChild("missing.db"), kNDBReadOnly), kNoErr);
    NFile junk = mFolder.GetChild("junk.db");
    // 2048 bytes of one letter are not a database: opening must fail with kNErrMalformed, leave
    // the handle closed and keep the file at 2048 bytes.
    ASSERT_EQ(junk.SetData(NData(2048, std::string(2048, 'j').data())), kNoErr);
    EXPECT_EQ(reader.Open(junk), kNErrMalformed);
    EXPECT_EQ(reader.Open(junk, kNDBInMemory), kNErrMalformed);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(junk.GetSize(), 2048u);
}
TEST_F(NDBHandleTest, NestedSavepointsAndShrink)
{
    NDBHandle db;
    ASSERT_EQ(db.Open(mFolder.GetChild("n.db")), kNoErr);
    ASSERT_EQ(db.Execute("CREATE TABLE t (i INTEGER)"), kNoErr);
    // Commit and Rollback with no open transaction fail with kNErrParam.
    EXPECT_EQ(db.TransactionCommit(), kNErrParam);
    EXPECT_EQ(db.TransactionRollback(), kNErrParam);

    // The outer keeps 1 and 3; the inner's 2 is rolled back alone; the numbered parameter binds by "?1".
    ASSERT_EQ(db.TransactionBegin(), kNoErr);
    NDBQuery insert("INSERT INTO t VALUES (?1)");
    insert.SetParameter("?1", int32_t(1));
    ASSERT_EQ(db.Execute(insert), kNoErr);
    ASSERT_EQ(db.TransactionBegin(), kNoErr);
    EXPECT_EQ(db.GetTransactionDepth(), 2u);
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES (2)"), kNoErr);
    ASSERT_EQ(db.TransactionRollback(), kNoErr);
    ASSERT_EQ(db.TransactionCommit(), kNoErr);
    ASSERT_EQ(db.TransactionBegin(), kNoErr);
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES (3)"), kNoErr);
    ASSERT_EQ(db.TransactionCommit(), kNoErr);
    EXPECT_EQ(db.Shrink(), kNErrBusy); // inside the outer savepoint
    ASSERT_EQ(db.TransactionCommit(), kNoErr);
    EXPECT_EQ(db.GetTransactionDepth(), 0u);

    std::vector<int> values;
    db.Execute("SELECT i FROM t ORDER BY i", [&](const NDBResult& row) { values.push_back(row.GetInt32(0)); });
    EXPECT_EQ(values, (std::vector<int>{1, 3}));

    // Abort undoes the whole outermost transaction and only that: not from inside a nested one.
    ASSERT_EQ(db.TransactionBegin(), kNoErr);
    ASSERT_EQ(db.Execute("INSERT INTO t VALUES (4)"), kNoErr);
    ASSERT_EQ(db.TransactionBegin(), kNoErr);
    // At depth 2 Abort is refused; once the commit brings depth to 1, Abort undoes the insert of 4
    // and ends the transaction.
    EXPECT_EQ(db.TransactionAbort(), kNErrParam);
    ASSERT_EQ(db.TransactionCommit(), kNoErr);
    ASSERT_EQ(db.TransactionAbort(), kNoErr);
    EXPECT_EQ(db.GetTransactionDepth(), 0u);
    EXPECT_EQ(db.TransactionAbort(), kNErrParam);
    values.clear();
    db.Execute("SELECT i FROM t ORDER BY i", [&](const NDBResult& row) { values.push_back(row.GetInt32(0)); });
    EXPECT_EQ(values, (std::vector<int>{1, 3}));

    ASSERT_EQ(db.Execute("CREATE TABLE big (b BLOB)"), kNoErr);
    NDBQuery blob("INSERT INTO big VALUES (?1)");
    // 256 KiB of blob pages turn into free space when the table is dropped, so Shrink has pages to
    // release and the file must get smaller.
    blob.SetParameter("?1", NData(256 * 1024, std::vector<uint8_t>(256 * 1024, 7).data()));
    ASSERT_EQ(db.Execute(blob), kNoErr);
    ASSERT_EQ(db.Execute("DROP TABLE big"), kNoErr);
    const uint64_t before = db.GetFile().GetSize();
    EXPECT_EQ(db.Shrink(), kNoErr);
    EXPECT_LT(db.GetFile().GetSize(), before);
}
} // namespace NDBHandleTests

namespace NDBHandleTests
{
TEST_F(NDBHandleTest, StatementsRunAgainWithFreshValuesNestedAndAfterSchemaChanges)
{
    NDBHandle db;
    ASSERT_EQ(db.Open(mFolder.GetChild("cache.db")), kNoErr);
    ASSERT_EQ(db.Execute("CREATE TABLE t (k INTEGER, v TEXT)"), kNoErr);
    for (int k = 0; k < 5; ++k)
    {
        // The same SQL text on every pass, so a statement run again must start from fresh
        // bindings.
        NDBQuery insert("INSERT INTO t VALUES (:k, :v)");
        insert.SetParameter("k", int64_t(k));
        if (k != 3) // left unbound: NULL, not the value of the run before
            insert.SetParameter("v", NString::Format("v%d", k));
        ASSERT_EQ(db.Execute(insert), kNoErr);
    }

    // The same text run from inside its own row handler.
    const char* select = "SELECT k, v FROM t WHERE k >= :k ORDER BY k";
    std::string seen;
    NDBQuery outer(select);
    outer.SetParameter("k", int64_t(3));
    ASSERT_EQ(db.Execute(outer, [&](const NDBResult& row) {
        seen += std::to_string(row.GetInt64(0)) + (row.IsNull(1) ? "-" : row.GetString(1).GetStdString()) + "[";
        NDBQuery inner(select);
        inner.SetParameter("k", row.GetInt64(0) + 1);
        db.Execute(inner, [&](const NDBResult& r) { seen += std::to_string(r.GetInt64(0)); });
        seen += "]";
    }), kNoErr);
    // Rows 3 and 4 match k >= 3; row 3 has NULL v, shown as -, and its inner query with k >= 4
    // finds 4; row 4's inner query with k >= 5 finds nothing.
    EXPECT_EQ(seen, "3-[4]4v4[]");

    // More distinct statements than are kept, then a column added under a kept one.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(db.Execute(NString::Format("SELECT %d FROM t LIMIT 1", i)), kNoErr);
    // Runs this text before the ALTER so its second run comes after the schema change; it must
    // then report 3 columns, not 2.
    ASSERT_EQ(db.Execute("SELECT * FROM t WHERE k = 0"), kNoErr);
    ASSERT_EQ(db.Execute("ALTER TABLE t ADD COLUMN w INTEGER DEFAULT 9"), kNoErr);
    size_t columns = 0;
    ASSERT_EQ(db.Execute("SELECT * FROM t WHERE k = 0", [&](const NDBResult& row) { columns = row.GetSize(); }),
              kNoErr);
    EXPECT_EQ(columns, 3u);
    // Closing and reopening shows all five rows reached the file.
    ASSERT_EQ(db.Close(), kNoErr);
    ASSERT_EQ(db.Open(mFolder.GetChild("cache.db")), kNoErr);
    int64_t count = 0;
    ASSERT_EQ(db.Execute("SELECT COUNT() FROM t", [&](const NDBResult& row) { count = row.GetInt64(0); }), kNoErr);
    EXPECT_EQ(count, 5);
}
} // namespace NDBHandleTests
