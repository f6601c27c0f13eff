/*
 * Wraps one SQLite connection. Open chooses how to connect from the flags (an in-memory copy
 * loaded from the file, read only, or read-write with the folder created), checks writable
 * databases and records the schema version. Close optimizes a writable connection, writes an
 * in-memory copy back through a temporary file when it changed, then finalizes and closes. Execute
 * carries all SQL: it walks the statements of a text, reuses a cached prepared statement for
 * one-statement texts, binds parameters by name, hands rows to the handler and retries while the
 * database is busy. The savepoint methods and the private helpers all go through Execute, and
 * mDepth counts the open savepoints.
 */
#include "NDBHandle.h"

#include "NFileUtilities.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace
{
// The pause between two attempts while the database answers busy or locked.
constexpr auto kBusyRetry = std::chrono::milliseconds(20);
// Prepared statements kept per connection; all are dropped when one more would not fit.
constexpr size_t kCachedStatements = 64;

// Extended result codes are switched on when the connection opens, so the low byte holds the
// primary code; an extended busy code such as SQLITE_BUSY_SNAPSHOT still counts as busy here.
bool IsBusy(int result)
{
    const int primary = result & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The rest of a statement text is only blanks and semicolons.
bool IsBlank(const char* text)
{
    // Used both to end the statement loop of Execute and to decide whether one prepared statement
    // covered the whole text.
    for (; *text != 0; ++text)
    {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';')
            return false;
    }
    return true;
}

// Picks the bind call by the variant's alternative; std::monostate falls through to NULL.
// SQLITE_TRANSIENT makes SQLite take its own copy of text and blobs before the call returns.
int BindValue(sqlite3_stmt* statement, int index, const NDBQuery::Value& value)
{
    if (std::holds_alternative<int64_t>(value))
        return sqlite3_bind_int64(statement, index, std::get<int64_t>(value));
    if (std::holds_alternative<double>(value))
        return sqlite3_bind_double(statement, index, std::get<double>(value));
    if (std::holds_alternative<NString>(value))
    {
        const std::string& text = std::get<NString>(value).GetStdString();
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (std::holds_alternative<NData>(value))
    {
        const NData& data = std::get<NData>(value);
        // An empty block binds as a zero-length blob, not as NULL.
        return data.IsEmpty() ? sqlite3_bind_zeroblob(statement, index, 0)
                              : sqlite3_bind_blob64(statement, index, data.GetData(), data.GetSize(),
                                                    SQLITE_TRANSIENT);
    }
    return sqlite3_bind_null(statement, index);
}
} // namespace

NDBHandle::~NDBHandle()
{
    Close();
}

// Switches on the primary code. Only for constraints is the full extended code compared, so a
// unique or primary-key violation gives kNErrDuplicate while NOT NULL, CHECK or foreign-key
// failures give kNErrParam; any code not listed is also kNErrParam.
NStatus NDBHandle::GetStatus(int sqliteResult)
{
    switch (sqliteResult & 0xFF)
    {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return kNoErr;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kNErrBusy;
        case SQLITE_NOMEM:
            return kNErrMemory;
        case SQLITE_INTERRUPT:
        case SQLITE_ABORT:
            return kNErrCancelled;
        case SQLITE_IOERR:
            return kNErrIO;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return kNErrMalformed;
        case SQLITE_NOTFOUND:
            return kNErrNotFound;
        case SQLITE_FULL:
            return kNErrDiskFull;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_AUTH:
            return kNErrPermission;
        case SQLITE_TOOBIG:
            return kNErrTooLarge;
        case SQLITE_CONSTRAINT:
            return (sqliteResult == SQLITE_CONSTRAINT_UNIQUE || sqliteResult == SQLITE_CONSTRAINT_PRIMARYKEY)
                       ? kNErrDuplicate
                       : kNErrParam;
        default:
            return kNErrParam;
    }
}

// Closing first means reopening a handle ends the previous connection, and Close() with its
// default writes a changed in-memory copy back. mFile and mFlags are set before connecting because
// OpenFile, LoadIntoMemory and Close read them.
NStatus NDBHandle::Open(const NFile& file, NDBFlags flags)
{
    Close();
    if (!file.IsValid())
        return kNErrParam;
    mFile = file;
    mFlags = flags;

    NStatus status;
    if (flags & kNDBInMemory)
    {
        status = OpenFile(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
        if (status == kNoErr)
            status = LoadIntoMemory();
    }
    else if (flags & kNDBReadOnly)
    {
        status = OpenFile(SQLITE_OPEN_READONLY);
    }
    else
    {
        if (!file.GetParent().Exists())
            file.GetParent().CreateDirectory();
        status = OpenFile(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    }

    // In-memory connections are not read only, so their loaded copy is checked too.
    if (status == kNoErr && !(flags & kNDBReadOnly))
        status = CheckIntegrity();
    // Kept so HasChanged can tell a schema change apart from the state at opening.
    if (status == kNoErr)
        mOpenSchemaVersion = GetSchemaVersion();

    // Any failure after a connection exists, such as a failed integrity check, closes it again so
    // IsOpen reports false; mFile and mFlags keep the new values.
    if (status != kNoErr && mDB != nullptr)
    {
        FinalizeStatements();
        sqlite3_close_v2(mDB);
        mDB = nullptr;
    }
    return status;
}

// In-memory mode opens an empty ":memory:" database and fills it afterwards. SQLITE_OPEN_NOMUTEX
// drops SQLite's own locking, matching the one-thread-at-a-time use of a handle. A failed open can
// still yield a handle, which is closed here.
NStatus NDBHandle::OpenFile(int sqliteFlags)
{
    const char* name = (sqliteFlags & SQLITE_OPEN_MEMORY) ? ":memory:" : mFile.GetPathUTF8().c_str();
    const int result = sqlite3_open_v2(name, &mDB, sqliteFlags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK)
    {
        if (mDB != nullptr)
            sqlite3_close_v2(mDB);
        mDB = nullptr;
        return GetStatus(result);
    }
    // Needed by IsBusy and GetStatus, which read extended codes such as SQLITE_CONSTRAINT_UNIQUE.
    sqlite3_extended_result_codes(mDB, 1);
    return kNoErr;
}

// A missing file is not an error: the copy starts empty and is written on close only if something
// changed. A path that exists but is not a file gives kNErrPermission, and an empty file gives an
// empty database.
NStatus NDBHandle::LoadIntoMemory()
{
    if (!mFile.IsFile())
        return mFile.Exists() ? kNErrPermission : kNoErr;

    NStatus status = kNoErr;
    const NData bytes = mFile.GetData(&status);
    if (status != kNoErr)
        return status;
    if (bytes.IsEmpty())
        return kNoErr;

    // The buffer comes from sqlite3_malloc64 because SQLITE_DESERIALIZE_FREEONCLOSE makes SQLite
    // release it with its own allocator; RESIZEABLE lets the database grow beyond the loaded size.
    auto* buffer = static_cast<unsigned char*>(sqlite3_malloc64(bytes.GetSize()));
    if (buffer == nullptr)
        return kNErrMemory;
    std::copy(bytes.begin(), bytes.end(), buffer);
    // Dropped so that no cached statement refers to the main database being replaced.
    FinalizeStatements();
    // The connection owns the buffer from here, whatever the result.
    const int result = sqlite3_deserialize(mDB, "main", buffer, sqlite3_int64(bytes.GetSize()),
                                           sqlite3_int64(bytes.GetSize()),
                                           SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    return GetStatus(result);
}

// quick_check(1) reports at most one problem line. Only the first row is kept, and any answer
// other than "ok", including no row at all, counts as damage.
NStatus NDBHandle::CheckIntegrity()
{
    NString answer;
    NStatus status = Execute("PRAGMA quick_check(1);", [&](const NDBResult& row) {
        if (answer.IsEmpty())
            answer = row.GetString(0);
    });
    if (status == kNoErr && answer != "ok")
        status = kNErrMalformed;
    return status;
}

// Stays 0 when the query fails, since the handler then never runs.
int32_t NDBHandle::GetSchemaVersion()
{
    int32_t version = 0;
    Execute("PRAGMA schema_version;", [&](const NDBResult& row) { version = row.GetInt32(0); });
    return version;
}

// sqlite3_total_changes64 counts rows changed by INSERT, UPDATE and DELETE since opening; a CREATE
// or DROP changes no rows, so the schema version comparison catches it.
bool NDBHandle::HasChanged()
{
    return sqlite3_total_changes64(mDB) != 0 || GetSchemaVersion() != mOpenSchemaVersion;
}

// With flags 0, sqlite3_serialize allocates a fresh copy, which is copied into NData and freed at
// once.
NStatus NDBHandle::WriteBack()
{
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(mDB, "main", &size, 0);
    if (bytes == nullptr)
        return kNErrMemory;
    NData data(size_t(size), bytes);
    sqlite3_free(bytes);

    // Written beside the file and renamed over it, so the file is never left half written.
    NFile folder = mFile.GetParent();
    if (!folder.Exists())
        folder.CreateDirectory();
    NFile temporary = NFileUtilities::GetUniqueFile(folder, mFile.GetName() + ".tmp");
    if (!temporary.IsValid())
        return kNErrIO;
    NStatus status = temporary.SetData(data);
    if (status == kNoErr)
        status = NFile(mFile).ReplaceWith(temporary);
    // A temporary that could not be written or moved into place is removed again.
    if (status != kNoErr)
        temporary.Delete();
    return status;
}

NStatus NDBHandle::Close(bool writeBack)
{
    if (mDB == nullptr)
        return kNoErr;

    NStatus status = kNoErr;
    if (!(mFlags & kNDBReadOnly))
    {
        const bool save = writeBack && (mFlags & kNDBInMemory) && HasChanged();
        Execute("PRAGMA optimize;");
        if (save)
            status = WriteBack();
    }
    FinalizeStatements();
    sqlite3_close_v2(mDB);
    mDB = nullptr;
    // Savepoints end with the connection, so the depth starts over at the next Open.
    mDepth = 0;
    return status;
}

// A negative waitFor leaves the deadline unused and mayRetry only sleeps, so retries go on without
// limit; a waitFor of 0 makes the first retry check fail at once.
NStatus NDBHandle::Execute(const NDBQuery& query, const NDBResultFunctor& onRow, NInterval waitFor)
{
    if (mDB == nullptr)
        return kNErrParam;

    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(waitFor < 0 ? 0.0 : waitFor));
    auto mayRetry = [&]() {
        if (waitFor >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kBusyRetry);
        return true;
    };

    const auto& parameters = query.GetParameters();
    // Marks each parameter that some statement of the text named; the loop at the end turns any
    // unmarked one into kNErrParam.
    std::vector<bool> bound(parameters.size(), false);
    const std::string& sql = query.GetSQL().GetStdString();
    const char* next = sql.c_str();

    while (*next != 0 && !IsBlank(next))
    {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        int result = SQLITE_OK;
        CachedStatement* cached = nullptr;
        // Only the first statement of a text is looked up, keyed by the full text. An entry that
        // is already running is skipped, so a row handler that runs the same text again prepares a
        // statement of its own.
        const bool whole = next == sql.c_str();
        if (whole)
        {
            auto found = mStatements.find(sql);
            if (found != mStatements.end() && !found->second.running)
            {
                cached = &found->second;
                statement = cached->statement;
                // A cached statement always covers the whole text, so nothing follows it.
                tail = sql.c_str() + sql.size();
            }
        }
        if (statement == nullptr)
        {
            // Preparing can also meet a busy database and is retried under the same deadline.
            while (IsBusy(result = sqlite3_prepare_v2(mDB, next, -1, &statement, &tail)) && mayRetry())
            {
            }
            if (result != SQLITE_OK)
                return GetStatus(result);
            // Only texts that are exactly one statement are cached. When 64 are already kept, the
            // whole cache is dropped rather than one entry; entries still running survive that
            // drop and are finalized by their own run.
            if (statement != nullptr && whole && IsBlank(tail) && mStatements.find(sql) == mStatements.end())
            {
                if (mStatements.size() >= kCachedStatements)
                    FinalizeStatements();
                cached = &mStatements[sql];
                cached->statement = statement;
            }
        }
        next = tail;
        // Preparing only a comment or blanks returns no statement, and the loop moves on past it.
        if (statement == nullptr) // a comment or an empty statement
            continue;
        if (cached != nullptr)
            cached->running = true;

        // Each parameter is bound into every statement that names it, so one value can feed
        // several statements; an index of 0 means this statement does not use the name. Binding
        // stops at the first error.
        for (size_t i = 0; i < parameters.size() && result == SQLITE_OK; ++i)
        {
            const int index = sqlite3_bind_parameter_index(statement, parameters[i].name.GetUTF8());
            if (index > 0)
            {
                result = BindValue(statement, index, parameters[i].value);
                bound[i] = true;
            }
        }

        bool gaveRows = false;
        // A busy step is retried only before any row has been delivered: a reset after rows would
        // hand the same rows to onRow again.
        while (result == SQLITE_OK || result == SQLITE_ROW)
        {
            result = sqlite3_step(statement);
            if (result == SQLITE_ROW)
            {
                gaveRows = true;
                if (onRow)
                    onRow(NDBResult(statement));
            }
            else if (IsBusy(result) && !gaveRows && mayRetry())
            {
                sqlite3_reset(statement);
                result = SQLITE_OK;
            }
        }
        // A statement still in the cache is reset and its bindings cleared for the next run. If
        // the handler dropped or refilled the cache meanwhile, the entry is gone or holds another
        // statement, and this run finalizes its own.
        if (cached != nullptr)
        {
            // Found again by text: the handler may have filled the cache meanwhile, which moves nothing
            // but may have dropped it.
            auto found = mStatements.find(sql);
            if (found != mStatements.end() && found->second.statement == statement)
            {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
                found->second.running = false;
            }
            else
                sqlite3_finalize(statement);
        }
        else
            sqlite3_finalize(statement);
        // Any end other than SQLITE_DONE stops the remaining statements; those already finished
        // keep their effects, since Execute opens no transaction of its own.
        if (result != SQLITE_DONE)
            return GetStatus(result);
    }

    for (bool used : bound)
    {
        if (!used)
            return kNErrParam;
    }
    return kNoErr;
}

// Clearing the map after the loop leaves a running statement unreachable by its text, which makes
// its own run in Execute finalize it.
void NDBHandle::FinalizeStatements()
{
    for (auto& [text, cached] : mStatements)
    {
        // One still running (a row handler filled the cache) is finalized by its run.
        if (!cached.running)
            sqlite3_finalize(cached.statement);
    }
    mStatements.clear();
}

// Returns false both when no such table exists and when the query fails.
bool NDBHandle::HasTable(const NString& name)
{
    NDBQuery query("SELECT 1 FROM sqlite_master WHERE type='table' AND name=:name LIMIT 1;");
    query.SetParameter("name", name);
    bool found = false;
    return Execute(query, [&](const NDBResult&) { found = true; }) == kNoErr && found;
}

namespace
{
// Each level has a name of its own, so a release or rollback never reaches past its level.
NString GetSavepointName(uint32_t level)
{
    return NString("marker") + NString(std::to_string(level).c_str());
}
} // namespace

// The name comes from the current depth: with none open, "marker0" is created and the depth
// becomes 1. An outermost SAVEPOINT outside a transaction also starts one.
NStatus NDBHandle::TransactionBegin()
{
    const NStatus status = Execute(NString("SAVEPOINT ") + GetSavepointName(mDepth) + ";");
    if (status == kNoErr)
        ++mDepth;
    return status;
}

// At depth 2 this releases "marker1"; releasing the outermost savepoint commits the transaction.
NStatus NDBHandle::TransactionCommit()
{
    if (mDepth == 0)
        return kNErrParam;
    const NStatus status = Execute(NString("RELEASE SAVEPOINT ") + GetSavepointName(mDepth - 1) + ";");
    if (status == kNoErr)
        --mDepth;
    return status;
}

// ROLLBACK TO leaves the savepoint open, so the depth does not change.
NStatus NDBHandle::TransactionRollback()
{
    if (mDepth == 0)
        return kNErrParam;
    return Execute(NString("ROLLBACK TO SAVEPOINT ") + GetSavepointName(mDepth - 1) + ";");
}

// Allowed only with exactly one savepoint open; ROLLBACK ends the whole transaction together with
// that savepoint.
NStatus NDBHandle::TransactionAbort()
{
    if (mDepth != 1)
        return kNErrParam;
    const NStatus status = Execute("ROLLBACK;");
    if (status == kNoErr)
        mDepth = 0;
    return status;
}

// VACUUM cannot run inside a transaction, so it is refused while any savepoint is open.
NStatus NDBHandle::Shrink()
{
    if (mDepth != 0)
        return kNErrBusy;
    return Execute("VACUUM;");
}

NString NDBHandle::GetLastError() const
{
    return mDB != nullptr ? NString(sqlite3_errmsg(mDB)) : NString();
}
