#pragma once

#include "NDBQuery.h"
#include "NDBResult.h"
#include "NFile.h"
#include "NanoTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

// How NDBHandle::Open opens a database.
enum NDBFlags : uint32_t
{
    kNDBNone = 0,          // read-write, creating a missing file
    kNDBReadOnly = 1 << 0, // read only; a missing file fails
    kNDBInMemory = 1 << 1, // work on an in-memory copy, written back over the file on close after a change
};

inline constexpr NDBFlags operator|(NDBFlags a, NDBFlags b)
{
    return NDBFlags(uint32_t(a) | uint32_t(b));
}

using NDBResultFunctor = std::function<void(const NDBResult& row)>;

// A connection to an SQLite database file.
//
// A writable connection is checked when it opens ("PRAGMA quick_check(1);" must answer "ok"): a damaged
// file fails with kNErrMalformed and is left as it is. Closing a writable connection runs
// "PRAGMA optimize;" first. One thread at a time uses a handle.
class NDBHandle
{
  public:
    NDBHandle() = default;
    NDBHandle(const NDBHandle&) = delete;
    NDBHandle& operator=(const NDBHandle&) = delete;
    ~NDBHandle();

    NStatus Open(const NFile& file, NDBFlags flags = kNDBNone);
    // Closes the connection; in in-memory mode writes the database back first when it changed, unless
    // `writeBack` is false (the changes are then dropped). The status is that of the write-back (the
    // connection is closed either way).
    NStatus Close(bool writeBack = true);

    bool IsOpen() const { return mDB != nullptr; }
    const NFile& GetFile() const { return mFile; }
    NDBFlags GetFlags() const { return mFlags; }

    // Runs the statements of `query`, giving every result row in order to `onRow`. While the database is
    // busy it retries every 20 ms until `waitFor` seconds have passed (kNTimeForever: no limit). A parameter
    // that no statement names fails with kNErrParam before anything runs.
    NStatus Execute(const NDBQuery& query, const NDBResultFunctor& onRow = nullptr,
                    NInterval waitFor = kNTimeForever);

    bool HasTable(const NString& name);

    // Nested savepoints: Begin opens one inside the open ones, Commit ends (releases) the innermost, and
    // Rollback undoes the innermost's changes and leaves it open. Commit or Rollback with none open fails
    // with kNErrParam.
    NStatus TransactionBegin();
    NStatus TransactionCommit();
    NStatus TransactionRollback();
    // Undoes and ends the outermost transaction without writing anything to the file (no empty commit).
    NStatus TransactionAbort();
    // How many savepoints are open.
    uint32_t GetTransactionDepth() const { return mDepth; }

    // Compacts the file ("VACUUM;"); kNErrBusy inside a savepoint.
    NStatus Shrink();

    // The last error text of the connection, for diagnostics.
    NString GetLastError() const;

    // The framework status for an SQLite result code.
    static NStatus GetStatus(int sqliteResult);

  private:
    NStatus OpenFile(int sqliteFlags);
    NStatus LoadIntoMemory();
    NStatus CheckIntegrity();
    NStatus WriteBack();
    bool HasChanged();
    int32_t GetSchemaVersion();
    // Statements of one-statement queries are kept prepared, by their text, until the connection closes.
    struct CachedStatement
    {
        sqlite3_stmt* statement = nullptr;
        bool running = false; // a row handler runs the same text again: that run prepares its own
    };
    void FinalizeStatements();

    sqlite3* mDB = nullptr;
    NFile mFile;
    NDBFlags mFlags = kNDBNone;
    int32_t mOpenSchemaVersion = 0;
    std::unordered_map<std::string, CachedStatement> mStatements;
    uint32_t mDepth = 0;
};
