// The warmer's store: 10,000 records (2,000 shaders with a source blob, 8,000 pipelines with a descriptor
// blob and links to two shaders) written through the store in one transaction and read back in another,
// against the same rows written and read with the plain SQLite C API, statement for statement, in the same
// transactions.
#include "NDataCompressor.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// 2,000 shaders and 8,000 pipelines make 10,000 records; the first half of the shaders are vertex
// and the second half fragment, and each pipeline links to one of each.
constexpr int kShaders = 2000;
constexpr int kPipelines = 8000;
constexpr uint32_t kSourceTag = K3DWarmerFourCC("src ");
constexpr uint32_t kDescriptorTag = K3DWarmerFourCC("desc");

// Any failure or mismatch aborts the process, so no timing is reported for a run whose data was
// wrong.
[[noreturn]] void Fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "WarmerStoreBench: %s %s\n", what, detail);
    std::abort();
}

// One record as both sides write it.
struct Record
{
    NString className;
    NString name;
    std::vector<NString> tags;
    double time = 0.0;
    // Links to other records, filled only for pipelines once the shader ids exist.
    K3DWarmerLinkList dependencies;
    std::vector<std::pair<uint32_t, NData>> states;
    // Derived by MakeRecords from the class, the dependencies and the state ids; the name, tags
    // and time do not enter it.
    NDigest128 id;
};

// Builds text that depends only on seed and size: a header line, then lines numbered from seed
// upward until the text reaches size. For seed 0 the header is the 5 bytes "// 0\n".
NData Blob(uint32_t seed, size_t size)
{
    std::string text = "// " + std::to_string(seed) + "\n";
    for (uint32_t line = seed; text.size() < size; line++)
        text += "float4 v" + std::to_string(line % 97) + " = mul(m" + std::to_string(line % 13) + ", p);\n";
    // The last line appended usually runs past size, so the text is cut to exactly size bytes.
    text.resize(size);
    return NData(text.size(), text.data());
}

std::vector<Record> MakeRecords()
{
    std::vector<Record> records;
    for (int i = 0; i < kShaders; i++)
    {
        Record r;
        r.className = "Shader";
        r.name = NString::Format("shader%d", i);
        r.tags = {"app:bench", i < kShaders / 2 ? "stage:vertex" : "stage:fragment"};
        r.time = 0.001 * i;
        r.states.emplace_back(kSourceTag, Blob(uint32_t(i) * 7919u, 512));
        records.push_back(std::move(r));
    }
    for (int i = 0; i < kPipelines; i++)
    {
        Record r;
        r.className = "Pipeline";
        r.name = NString::Format("pipeline%d", i);
        r.tags = {"app:bench", "pass:main"};
        r.time = 0.002 * i;
        r.states.emplace_back(kDescriptorTag, Blob(uint32_t(i) * 104729u + 1u, 128));
        records.push_back(std::move(r));
    }
    // Ids as the store derives them (shaders first, so the pipelines' links name them).
    for (int i = 0; i < kShaders + kPipelines; i++)
    {
        Record& r = records[size_t(i)];
        // Shaders sit below index kShaders and get their ids first, so both shaders a pipeline
        // links to already have ids when it is reached. Pipeline p links to vertex shader p % 1000
        // and fragment shader 1000 + p % 1000; for p = 1234 that is shaders 234 and 1234.
        if (i >= kShaders)
        {
            const int p = i - kShaders;
            r.dependencies = {{kK3DWarmerWarmerLinkTags[0], records[size_t(p % (kShaders / 2))].id},
                              {kK3DWarmerWarmerLinkTags[4], records[size_t(kShaders / 2 + p % (kShaders / 2))].id}};
        }
        // The object id is hashed over the state ids, not the blobs, through the store's own
        // GetStateID and GetObjectID, so the peer and the store use the same keys.
        K3DWarmerLinkList states;
        for (const auto& [tag, blob] : r.states)
            states.push_back({tag, Vodir3DWarmerDB::GetStateID(blob)});
        r.id = Vodir3DWarmerDB::GetObjectID(r.className, r.dependencies, states);
    }
    return records;
}

// Built on first use and kept for the process, so Check and both benchmarks use the same records.
const std::vector<Record>& Records()
{
    static const std::vector<Record> records = MakeRecords();
    return records;
}

// What one side read back for one record.
struct Loaded
{
    std::string className, name;
    double time = 0.0;
    K3DWarmerLinkList dependencies;
    std::vector<std::pair<uint32_t, std::string>> states;
    // Defaulted equality compares every field, including each state's bytes held as strings.
    bool operator==(const Loaded&) const = default;
};

// What a correct read must return for r: its class, name, time, links and state bytes, in their
// original order.
Loaded Expected(const Record& r)
{
    Loaded l{r.className.GetStdString(), r.name.GetStdString(), r.time, r.dependencies, {}};
    for (const auto& [tag, blob] : r.states)
        l.states.emplace_back(tag, std::string(blob.begin(), blob.end()));
    return l;
}

// One folder per process from mkdtemp, which rewrites the XXXXXX in place and so needs the
// writable buffer; every name lands in it.
std::string TempPath(const char* name)
{
    static const std::string folder = []
    {
        std::string pattern = "/tmp/warmerbench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            Fail("mkdtemp");
        return pattern;
    }();
    return folder + "/" + name;
}

// Deletes the database with its rollback journal and WAL sidecars so the next open starts empty;
// unlink errors for files that are not there are ignored.
void Remove(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        unlink((path + suffix).c_str());
}

// ---- Ours: the store ----

void WriteOurs(Vodir3DWarmerDB& db, const std::vector<Record>& records)
{
    // The status of every StoreObject is OR-ed in and handed to EndTransaction, so all 10,000
    // records go through one transaction.
    NStatus status = db.BeginTransaction();
    for (const Record& r : records)
    {
        Vodir3DWarmerObject object(nullptr, r.className, false);
        object.SetName(r.name);
        object.SetCreateTime(r.time);
        object.SetDependencies(r.dependencies);
        for (const auto& [tag, blob] : r.states)
            object.SetState(tag, blob);
        bool stored = false;
        status |= db.StoreObject(object, r.tags, stored);
        // A record the store declines aborts the run, since both sides must write the same rows.
        if (!stored)
            Fail("the store did not store a record");
    }
    db.EndTransaction(status);
    if (status != kNoErr)
        Fail("the store's write failed");
}

std::vector<Loaded> ReadOurs(Vodir3DWarmerDB& db, const std::vector<Record>& records)
{
    std::vector<Loaded> out;
    out.reserve(records.size());
    NStatus status = db.BeginTransaction();
    for (const Record& r : records)
    {
        // Loads by id alone; class, name, time, links and states all come back from the database.
        Vodir3DWarmerObject object(nullptr, r.id);
        status |= db.LoadObject(object);
        Loaded l{object.GetClass().GetStdString(), object.GetName().GetStdString(), object.GetCreateTime(),
                 object.GetDependencies(), {}};
        for (const K3DWarmerLink& link : object.GetStates())
        {
            const NData blob = object.GetState(link.tag);
            l.states.emplace_back(link.tag, std::string(blob.begin(), blob.end()));
        }
        out.push_back(std::move(l));
    }
    db.EndTransaction(status);
    if (status != kNoErr)
        Fail("the store's read failed");
    return out;
}

// ---- Peer: the same statements on the SQLite C API, each prepared once ----

const char* const kSchema[] = {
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
    "INSERT INTO config (version, build) VALUES (6, 0)",
    "PRAGMA cache_size=-20000",
};

// Runs one statement and discards any results; a failure aborts with the statement and SQLite's
// message.
void Exec(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(sql, sqlite3_errmsg(db));
}

class Peer
{
  public:
    // With create set, the schema runs first; it has to produce the same rows as the store's,
    // since Check compares the files row by row. Each statement is prepared once with
    // SQLITE_PREPARE_PERSISTENT and reused for every record, and NOMUTEX drops SQLite's
    // per-connection locking for this single-threaded use.
    explicit Peer(const std::string& path, bool create)
    {
        if (sqlite3_open_v2(path.c_str(), &mDB, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            Fail("peer open");
        if (create)
            for (const char* sql : kSchema)
                Exec(mDB, sql);
        mCount = Prepare("SELECT COUNT() FROM objects WHERE id=?1 LIMIT 1;");
        mInsertState = Prepare("INSERT OR IGNORE INTO states (id, data) VALUES (?1, ?2);");
        mInsertObject = Prepare("INSERT INTO objects (id, class, name, time, trust, tags) VALUES (?1, ?2, ?3, ?4, "
                                "?5, ?6);");
        mSelectObject =
            Prepare("SELECT class, name, time, dependencies, states FROM objects WHERE id=?1 LIMIT 1;");
        mSelectState = Prepare("SELECT data FROM states WHERE id=?1 LIMIT 1;");
        // One getter and one setter per link column, and only kStateDependents uses the states
        // table. For kObjectDependents the getter is "SELECT dependents FROM objects WHERE id=?1
        // LIMIT 1;".
        for (int c = 0; c < kColumns; c++)
        {
            const std::string table = c == kStateDependents ? "states" : "objects";
            const char* column = kColumnNames[c];
            mGet[c] = Prepare(("SELECT " + std::string(column) + " FROM " + table + " WHERE id=?1 LIMIT 1;").c_str());
            mSet[c] = Prepare(("UPDATE " + table + " SET " + column + "=?1 WHERE id=?2;").c_str());
        }
    }

    // Every prepared statement is finalized before the connection is closed.
    ~Peer()
    {
        for (sqlite3_stmt* s : mStatements)
            sqlite3_finalize(s);
        sqlite3_close_v2(mDB);
    }

    void Write(const std::vector<Record>& records)
    {
        // A SAVEPOINT outside any transaction opens one and RELEASE commits it, so all records are
        // written in a single transaction.
        Exec(mDB, "SAVEPOINT marker;");
        for (const Record& r : records)
        {
            // Stepping until done also resets mCount for the next record; finding a row already
            // there aborts.
            BindID(mCount, 1, r.id);
            int64_t rows = 0;
            while (Step(mCount) == SQLITE_ROW)
                rows = sqlite3_column_int64(mCount, 0);
            if (rows != 0)
                Fail("peer: record already there");
            K3DWarmerLinkList states;
            for (const auto& [tag, blob] : r.states)
            {
                const NDigest128 id = Vodir3DWarmerDB::GetStateID(blob);
                states.push_back({tag, id});
                // State blobs are stored zlib-compressed; INSERT OR IGNORE on the unique id keeps
                // a single row when two records share a blob.
                const NData packed = NDataCompressor::Compress(blob, kNCompressionZLib);
                BindID(mInsertState, 1, id);
                sqlite3_bind_blob64(mInsertState, 2, packed.GetData(), packed.GetSize(), SQLITE_STATIC);
                Done(mInsertState);
            }
            BindID(mInsertObject, 1, r.id);
            const std::string& cls = r.className.GetStdString();
            const std::string& name = r.name.GetStdString();
            const std::string tags = Vodir3DWarmerDB::EncodeTags(r.tags).GetStdString();
            sqlite3_bind_text64(mInsertObject, 2, cls.data(), cls.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_text64(mInsertObject, 3, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
            sqlite3_bind_double(mInsertObject, 4, r.time);
            // Every record is written with the highest trust value.
            sqlite3_bind_int64(mInsertObject, 5, Vodir3DWarmerDB::kMaxTrust);
            sqlite3_bind_text64(mInsertObject, 6, tags.data(), tags.size(), SQLITE_STATIC, SQLITE_UTF8);
            // The dependencies and states columns stay NULL here; Link fills them, and the back
            // links, with UPDATEs: dependencies first, then states.
            Done(mInsertObject);
            for (const K3DWarmerLink& link : r.dependencies)
                Link(r.id, link, kDependencies, kObjectDependents);
            for (const K3DWarmerLink& link : states)
                Link(r.id, link, kStates, kStateDependents);
        }
        Exec(mDB, "RELEASE SAVEPOINT marker;");
    }

    // For each record, one object query, then one state query per state link, all inside one
    // transaction.
    std::vector<Loaded> Read(const std::vector<Record>& records)
    {
        std::vector<Loaded> out;
        out.reserve(records.size());
        Exec(mDB, "SAVEPOINT marker;");
        for (const Record& r : records)
        {
            Loaded l;
            K3DWarmerLinkList states;
            BindID(mSelectObject, 1, r.id);
            while (Step(mSelectObject) == SQLITE_ROW)
            {
                l.className = Text(mSelectObject, 0);
                l.name = Text(mSelectObject, 1);
                l.time = sqlite3_column_double(mSelectObject, 2);
                l.dependencies = Vodir3DWarmerDB::DecodeLinks(Data(mSelectObject, 3));
                // The stored state list gives both the order and the ids of the states to load.
                states = Vodir3DWarmerDB::DecodeLinks(Data(mSelectObject, 4));
            }
            for (const K3DWarmerLink& link : states)
            {
                BindID(mSelectState, 1, link.id);
                NData blob;
                while (Step(mSelectState) == SQLITE_ROW)
                    blob = NDataCompressor::Decompress(Data(mSelectState, 0));
                // A missing row and an empty decompression both leave blob empty, and either
                // aborts.
                if (blob.IsEmpty())
                    Fail("peer: state missing");
                l.states.emplace_back(link.tag, std::string(blob.begin(), blob.end()));
            }
            out.push_back(std::move(l));
        }
        Exec(mDB, "RELEASE SAVEPOINT marker;");
        return out;
    }

  private:
    // The object's own dependencies and states columns, and the back-link column on an object row
    // or on a state row.
    enum Column
    {
        kDependencies,
        kStates,
        kObjectDependents,
        kStateDependents,
        kColumns
    };
    // Both dependents entries name the same column; the table tells them apart.
    static constexpr const char* kColumnNames[kColumns] = {"dependencies", "states", "dependents", "dependents"};

    sqlite3_stmt* Prepare(const char* sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(mDB, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            Fail(sql, sqlite3_errmsg(mDB));
        mStatements.push_back(s);
        return s;
    }

    static void BindID(sqlite3_stmt* s, int index, const NDigest128& id)
    {
        sqlite3_bind_blob(s, index, id.bytes, sizeof(id.bytes), SQLITE_TRANSIENT);
    }

    // Returns the raw step code. On done or on error the statement is reset so it can be bound
    // again, and an error aborts; a row leaves it open, so callers keep stepping until no row
    // comes back.
    int Step(sqlite3_stmt* s)
    {
        const int result = sqlite3_step(s);
        if (result != SQLITE_ROW)
        {
            sqlite3_reset(s);
            if (result != SQLITE_DONE)
                Fail("peer step", sqlite3_errmsg(mDB));
        }
        return result;
    }

    // Runs a statement to completion and discards its rows; the final Step resets it.
    void Done(sqlite3_stmt* s)
    {
        while (Step(s) == SQLITE_ROW)
        {
        }
    }

    static std::string Text(sqlite3_stmt* s, int column)
    {
        // The text is fetched before its byte count, the order SQLite needs for the length to
        // match; NULL gives an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return text ? std::string(text, size_t(sqlite3_column_bytes(s, column))) : std::string();
    }

    static NData Data(sqlite3_stmt* s, int column)
    {
        // SQLite returns a null pointer both for NULL and for a zero-length blob, and both give an
        // empty NData.
        const void* bytes = sqlite3_column_blob(s, column);
        return bytes ? NData(size_t(sqlite3_column_bytes(s, column)), bytes) : NData();
    }

    // With no row the list stays empty.
    K3DWarmerLinkList Get(Column c, const NDigest128& id)
    {
        K3DWarmerLinkList links;
        BindID(mGet[c], 1, id);
        while (Step(mGet[c]) == SQLITE_ROW)
            links = Vodir3DWarmerDB::DecodeLinks(Data(mGet[c], 0));
        return links;
    }

    void Set(Column c, const NDigest128& id, const K3DWarmerLinkList& links)
    {
        const NData blob = Vodir3DWarmerDB::EncodeLinks(links);
        // An empty list is written as a zero-length blob rather than NULL, and Dump's type codes
        // tell those two apart.
        if (blob.IsEmpty())
            sqlite3_bind_zeroblob(mSet[c], 1, 0);
        else
            sqlite3_bind_blob64(mSet[c], 1, blob.GetData(), blob.GetSize(), SQLITE_STATIC);
        BindID(mSet[c], 2, id);
        Done(mSet[c]);
    }

    // The record's own link list and the back link on the other row, read, changed and written back.
    void Link(const NDigest128& id, const K3DWarmerLink& link, Column own, Column other)
    {
        // Reads both lists, removes any equal entry, then appends, so linking the same pair twice
        // leaves one entry at the end of each list. For pipeline A depending on shader S with tag
        // T, A's dependencies gain {T, S} and S's dependents gain {T, A}.
        K3DWarmerLinkList ownLinks = Get(own, id);
        K3DWarmerLinkList otherLinks = Get(other, link.id);
        const K3DWarmerLink back{link.tag, id};
        std::erase(ownLinks, link);
        std::erase(otherLinks, back);
        ownLinks.push_back(link);
        otherLinks.push_back(back);
        Set(own, id, ownLinks);
        Set(other, link.id, otherLinks);
    }

    sqlite3* mDB = nullptr;
    std::vector<sqlite3_stmt*> mStatements;
    sqlite3_stmt* mCount = nullptr;
    sqlite3_stmt* mInsertState = nullptr;
    sqlite3_stmt* mInsertObject = nullptr;
    sqlite3_stmt* mSelectObject = nullptr;
    sqlite3_stmt* mSelectState = nullptr;
    sqlite3_stmt* mGet[kColumns] = {};
    sqlite3_stmt* mSet[kColumns] = {};
};

// Every row of the two tables, values with their types, in rowid order.
std::string Dump(const std::string& path)
{
    // Opened read-only, so dumping does not change the file being compared.
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        Fail("dump open");
    std::string out;
    // The FTS index is dumped as well, so the tag text the triggers index has to match too.
    for (const char* sql : {"SELECT rowid, * FROM objects ORDER BY rowid;", "SELECT rowid, * FROM states ORDER BY rowid;",
                            "SELECT rowid, tags FROM idx_objects_tags ORDER BY rowid;"})
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            Fail("dump prepare", sqlite3_errmsg(db));
        while (sqlite3_step(s) == SQLITE_ROW)
        {
            for (int c = 0; c < sqlite3_column_count(s); c++)
            {
                // Each value is prefixed with its SQLite type code (1 integer, 2 float, 3 text, 4
                // blob, 5 null) and ended with '|'. A NULL gives "5|" and an empty blob "4|", and
                // numbers are written in their text form.
                out += char('0' + sqlite3_column_type(s, c));
                const void* bytes = sqlite3_column_blob(s, c);
                out.append(static_cast<const char*>(bytes ? bytes : ""), size_t(sqlite3_column_bytes(s, c)));
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return out;
}

// Both sides once, before timing: the same rows on disk and the same records read back, which are the records.
void Check()
{
    const std::vector<Record>& records = Records();
    // Fresh files in the shared folder; they are removed before the check and again after it.
    const std::string oursPath = TempPath("check-ours.db"), peerPath = TempPath("check-peer.db");
    Remove(oursPath);
    Remove(peerPath);
    std::vector<Loaded> ours, peer;
    {
        // Each side's database is closed at the end of its block, before the files are dumped.
        Vodir3DWarmerDB db;
        if (db.Open(NFile(oursPath), false) != kNoErr)
            Fail("store open");
        WriteOurs(db, records);
        ours = ReadOurs(db, records);
    }
    {
        Peer p(peerPath, true);
        p.Write(records);
        peer = p.Read(records);
    }
    if (Dump(oursPath) != Dump(peerPath))
        Fail("the two sides wrote different rows");
    // Every record is compared across the two sides and against Expected, so a fault both sides
    // share is also caught.
    for (size_t i = 0; i < records.size(); i++)
        if (!(ours[i] == peer[i]) || !(ours[i] == Expected(records[i])))
            Fail("the two sides read different records");
    Remove(oursPath);
    Remove(peerPath);
}

// Check runs before the timing loop. Each iteration times writing and reading all records, while
// deleting the file, opening the store and closing it are left out.
void WarmerStore_Ours(benchmark::State& state)
{
    Check();
    const std::vector<Record>& records = Records();
    const std::string path = TempPath("ours.db");
    for (auto _ : state)
    {
        state.PauseTiming();
        Remove(path);
        auto db = std::make_unique<Vodir3DWarmerDB>();
        if (db->Open(NFile(path), false) != kNoErr)
            Fail("store open");
        state.ResumeTiming();
        WriteOurs(*db, records);
        // DoNotOptimize keeps the read results from being optimized away.
        benchmark::DoNotOptimize(ReadOurs(*db, records));
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    Remove(path);
    // One item per record, 10,000 per iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.size()));
}
BENCHMARK(WarmerStore_Ours)->Unit(benchmark::kMillisecond);

void WarmerStore_Peer(benchmark::State& state)
{
    Check();
    const std::vector<Record>& records = Records();
    const std::string path = TempPath("peer.db");
    for (auto _ : state)
    {
        state.PauseTiming();
        Remove(path);
        { // the schema as the store makes it, outside the timing as the store's Open is
            Peer create(path, true);
        }
        state.ResumeTiming();
        // Opening the connection and preparing its statements fall inside the timed region; the
        // file and schema already exist.
        auto peer = std::make_unique<Peer>(path, false);
        peer->Write(records);
        benchmark::DoNotOptimize(peer->Read(records));
        state.PauseTiming();
        peer.reset();
        state.ResumeTiming();
    }
    Remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(records.size()));
}
BENCHMARK(WarmerStore_Peer)->Unit(benchmark::kMillisecond);

} // namespace
