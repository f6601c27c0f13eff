/*
 * Keeps analytics events on a worker thread and stores them in an SQLite file. Submitters add
 * events to a pending list under mPendingLock, and each pass of Run moves that list into the
 * current session with SaveEventsToSession, then lets the uploaders of earlier sessions work.
 * LoadOfflineEvents opens the file, checking the three tables against kTables and rebuilding them
 * when they differ; UnloadOfflineEvents closes it when the store is switched off. Initialise must
 * come first, since it names the file and starts the worker.
 */
#include "Analytics/CVodirAnalytics.h"

#include "NRandom.h"
#include "NThreadUtilities.h"
#include "NXMLEncoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace
{
// The longest the worker sleeps between passes; Wake, SetActive and Shutdown end the wait early.
constexpr NInterval kWorkerPeriod = 10.0;
// How many submitted events AddEvent keeps for GetQueued; past this the oldest is dropped.
constexpr size_t kMaxSubmittedKept = 1024;
// RunUploaders updates at most this many kept uploaders each pass; uploaders that finish and are
// erased do not count.
constexpr size_t kMaxUpdatedPerPass = 9;

struct ColumnSpec
{
    const char* name;
    int type; // KAnalyticsValueType
    bool notNull;
};

struct TableSpec
{
    const char* name;
    const ColumnSpec* columns;
    size_t columnCount;
    const char* create;
};

constexpr ColumnSpec kSessionColumns[] = {{"ID", 1, false}, {"Token", 3, false}};
constexpr ColumnSpec kEventColumns[] = {{"Event", 1, false}, {"ID", 1, true},       {"Name", 3, true},
                                        {"Time", 2, true},   {"IsUnique", 1, true}, {"Q", 1, true}};
constexpr ColumnSpec kPairColumns[] = {{"Event", 1, true}, {"Type", 1, true}, {"Key", 3, true}, {"Value", 4, false}};

constexpr TableSpec kTables[] = {
    {"Sessions", kSessionColumns, 2, "CREATE TABLE Sessions ( ID INTEGER PRIMARY KEY AUTOINCREMENT, Token TEXT );"},
    {"Events", kEventColumns, 6,
     "CREATE TABLE Events ( Event INTEGER PRIMARY KEY AUTOINCREMENT, ID INTEGER NOT NULL, Name TEXT NOT NULL, Time "
     "REAL NOT NULL, IsUnique INTEGER NOT NULL, Q INT NOT NULL, FOREIGN KEY(ID) REFERENCES Sessions(ID) );"},
    {"EventPairs", kPairColumns, 4,
     "CREATE TABLE EventPairs ( Event INTEGER NOT NULL, Type INTEGER NOT NULL, Key TEXT NOT NULL, Value BLOB, "
     "FOREIGN KEY(Event) REFERENCES Events(Event) );"},
};

// Column codes: 1 integer (INT or INTEGER, since Q is declared INT), 2 REAL, 3 TEXT, 4 BLOB; any
// other code never matches.
bool IsDeclaredType(const NString& declared, int type)
{
    switch (type)
    {
        case 1:
            return declared == "INT" || declared == "INTEGER";
        case 2:
            return declared == "REAL";
        case 3:
            return declared == "TEXT";
        case 4:
            return declared == "BLOB";
        default:
            return false;
    }
}

bool CheckTable(NDBHandle& db, const TableSpec& table)
{
    bool ok = true;
    const NStatus status =
        db.Execute(NString::Format("PRAGMA table_info('%s');", table.name), [&](const NDBResult& row) {
            if (!ok)
                return;
            if (row.GetSize() != 6)
            {
                ok = false;
                return;
            }
            const int64_t position = row.GetInt64(0);
            if (position < 0 || uint64_t(position) >= table.columnCount)
            {
                ok = false;
                return;
            }
            const ColumnSpec& expected = table.columns[position];
            ok = (row.GetInt64(3) != 0) == expected.notNull && row.GetString(1) == expected.name &&
                 IsDeclaredType(row.GetString(2), expected.type);
        });
    return status == kNoErr && ok;
}

bool IsUsableFolder(const NFile& folder)
{
    // access tests all three rights of the real user at once.
    return folder.IsDirectory() && ::access(folder.GetPathUTF8().c_str(), R_OK | W_OK | X_OK) == 0;
}
} // namespace

CVodirAnalytics* CVodirAnalytics::Get()
{
    // Never destroyed: events may be submitted while the process ends.
    static auto* sStore = new CVodirAnalytics();
    return sStore;
}

// The slot starts as the no-crash marker, so a load files no crash event unless AddCrashEvent ran.
CVodirAnalytics::CVodirAnalytics()
{
    mCrashSlot.name = kNoCrashEvent;
}

CVodirAnalytics::~CVodirAnalytics()
{
    Shutdown();
}

void CVodirAnalytics::SetServiceAddress(const NString& address)
{
    StNMutex hold(mPendingLock);
    mServiceAddress = address;
}

NString CVodirAnalytics::GetServiceAddress() const
{
    StNMutex hold(mPendingLock);
    return mServiceAddress;
}

// The result says only whether the store can run: with allowed false the worker still starts but
// stays inactive. The file is taken only when the worker starts, so a later call while it runs
// keeps the first file.
bool CVodirAnalytics::Initialise(const NFile& databaseFile, const SessionDetails& details, bool allowed)
{
    mDetails = details;
    const bool canRun = details.gameCode.IsNotEmpty() && databaseFile.IsValid() &&
                        (!databaseFile.Exists() || databaseFile.IsFile()) &&
                        IsUsableFolder(databaseFile.GetParent());
    mActive.store(allowed && canRun);
    // An inactive store drops what was waiting, so nothing submitted earlier reaches the file.
    if (!mActive.load())
    {
        StNMutex hold(mPendingLock);
        mPending.clear();
    }
    if (canRun && !IsRunning())
    {
        mDatabaseFile = databaseFile;
        Start();
    }
    return canRun;
}

void CVodirAnalytics::SetActive(bool active)
{
    mActive.store(active);
    mWake.Signal();
}

// Any other path leaves the previous folder in place, so this call cannot turn the copy off.
void CVodirAnalytics::SetDebugOutput(const NFile& folder)
{
    if (!folder.IsDirectory() && !folder.IsLink())
        return;
    StNMutex hold(mDebugLock);
    mDebugFolder = folder;
}

// Every event is recorded for GetQueued, even while inactive; only an active store also queues it
// for the file.
void CVodirAnalytics::AddEvent(const CVodirAnalyticsEvent& event)
{
    StNMutex hold(mPendingLock);
    mSubmitted.push_back(event);
    if (mSubmitted.size() > kMaxSubmittedKept)
        mSubmitted.pop_front();
    if (mActive.load())
        mPending.emplace_back(event);
}

// This overload adds no GetQueued record and drops the event while inactive.
void CVodirAnalytics::AddEvent(EventData&& event)
{
    if (!mActive.load())
        return;
    StNMutex hold(mPendingLock);
    mPending.push_back(std::move(event));
}

// A newer crash event replaces one that was not yet filed.
void CVodirAnalytics::AddCrashEvent(const CVodirAnalyticsEvent& event)
{
    StNMutex hold(mPendingLock);
    mCrashSlot = EventData(event);
}

CVodirAnalytics::EventData CVodirAnalytics::GetCrashEvent() const
{
    StNMutex hold(mPendingLock);
    return mCrashSlot;
}

std::vector<CVodirAnalyticsEvent> CVodirAnalytics::GetQueued() const
{
    StNMutex hold(mPendingLock);
    return std::vector<CVodirAnalyticsEvent>(mSubmitted.begin(), mSubmitted.end());
}

std::vector<CVodirAnalyticsEvent> CVodirAnalytics::TakeQueued()
{
    StNMutex hold(mPendingLock);
    std::vector<CVodirAnalyticsEvent> taken(mSubmitted.begin(), mSubmitted.end());
    mSubmitted.clear();
    return taken;
}

size_t CVodirAnalytics::GetPendingCount() const
{
    StNMutex hold(mPendingLock);
    return mPending.size();
}

void CVodirAnalytics::Shutdown(bool)
{
    if (!IsRunning())
    {
        Join();
        return;
    }
    // Stop asks the loop to end and the signal cuts its wait short, so Join returns after the
    // final flush instead of after a full period.
    Stop(false);
    mWake.Signal();
    Join();
}

double CVodirAnalytics::GetServerConnectionTime() const
{
    std::lock_guard hold(mCurrentLock);
    // -1 while there is no current session uploader: before the first load or after unloading.
    return mCurrent ? mCurrent->GetConnectionTime() : -1.0;
}

NString CVodirAnalytics::GenerateInstallIdentifier()
{
    uint8_t bytes[18] = {};
    // When the secure source fails, the ordinary generator fills the bytes instead.
    if (NRandomCryptographicGenerator::GetData(sizeof(bytes), bytes) != kNoErr)
        NRandom::GetData(sizeof(bytes), bytes);
    return GetAnalyticsBase64(bytes, sizeof(bytes));
}

void CVodirAnalytics::Run()
{
    NThreadUtilities::SetPriority(NThreadUtilities::GetPriorityMinMax().first);
    // Runs at the lowest priority and waits one period, or until woken, before the first pass.
    mWake.Wait(kWorkerPeriod);
    while (!ShouldStop())
    {
        const bool active = mActive.load();
        if (active && !mLoaded)
        {
            // A failed load switches the store off, so the file is not retried each pass until
            // SetActive turns it on.
            if (!LoadOfflineEvents())
                mActive.store(false);
        }
        else if (!active && mLoaded)
            UnloadOfflineEvents();

        if (mLoaded)
        {
            RunFlush();
            RunUploaders();
        }
        mWake.Wait(kWorkerPeriod);
    }
    // On stop, pending events are written once more before the file closes.
    if (mLoaded)
        RunFlush();
    UnloadOfflineEvents();
    mActive.store(false);
}

// Example: with 12 uploaders where the second one finishes, the pass erases it and updates ten in
// all, nine of them kept. The current session's uploader is updated every pass besides.
void CVodirAnalytics::RunUploaders()
{
    size_t position = 0;
    for (auto it = mUploaders.begin(); it != mUploaders.end() && position < kMaxUpdatedPerPass;)
    {
        if ((*it)->Update(false))
            it = mUploaders.erase(it);
        else
        {
            ++it;
            ++position;
        }
    }
    if (mCurrent)
        mCurrent->Update(false);
}

bool CVodirAnalytics::LoadOfflineEvents()
{
    if (mDB.IsOpen() || !mDatabaseFile.IsValid())
        return false;
    if (mDB.Open(mDatabaseFile) != kNoErr)
        return false; // left in place; the store stays off for this run
    // Unfit tables mean the file is deleted and reopened; on the empty file ValidateTables finds
    // no tables and creates all three.
    bool usable = ValidateTables(mDB);
    if (!usable)
    {
        mDB.Close();
        NFile(mDatabaseFile).Delete();
        usable = mDB.Open(mDatabaseFile) == kNoErr && ValidateTables(mDB);
    }
    if (!usable)
    {
        mDB.Close();
        return false;
    }
    ReadSessions();
    mLoaded = true;
    return true;
}

void CVodirAnalytics::UnloadOfflineEvents()
{
    // The uploaders were given the handle, so they go before it closes; mCurrent is cleared under
    // its lock because other threads read it.
    mUploaders.clear();
    {
        std::lock_guard hold(mCurrentLock);
        mCurrent.reset();
    }
    mDB.Close();
    mLoaded = false;
}

bool CVodirAnalytics::ValidateTables(NDBHandle& db)
{
    db.Shrink();
    bool ok = true;
    // Every table must exist before any schema is checked; once ok is false the && skips further
    // queries.
    for (const TableSpec& table : kTables)
        ok = ok && db.HasTable(table.name);
    for (const TableSpec& table : kTables)
        ok = ok && CheckTable(db, table);
    if (ok)
        return true;

    // A rebuild loses every stored session and event.
    db.Execute("PRAGMA auto_vacuum=full");
    db.Execute("VACUUM");
    bool rebuilt = true;
    for (const TableSpec& table : kTables)
    {
        const NStatus dropped = db.Execute(NString::Format("DROP TABLE IF EXISTS %s;", table.name));
        // After a failure the remaining tables are still dropped but no longer created.
        rebuilt = rebuilt && dropped == kNoErr && db.Execute(table.create) == kNoErr;
    }
    return rebuilt;
}

void CVodirAnalytics::ReadSessions()
{
    std::vector<int64_t> sessions;
    mDB.Execute("SELECT ID FROM Sessions;", [&](const NDBResult& row) {
        const int64_t id = row.GetInt64(0);
        if (id != 0)
            sessions.push_back(id);
    });

    EventData crash;
    {
        StNMutex hold(mPendingLock);
        crash = mCrashSlot;
        mCrashSlot = EventData(kNoCrashEvent);
    }
    // The crash goes under the highest ID, the newest earlier session; with none it is lost, as
    // the slot was already reset.
    if (crash.name != kNoCrashEvent && !sessions.empty())
        SaveEventsToSession({crash}, *std::max_element(sessions.begin(), sessions.end()));

    const NString address = GetServiceAddress();
    for (int64_t id : sessions)
        mUploaders.push_back(std::make_unique<SessionUploader>(mDB, id, mDetails, false, mWake, address));
    // ID 0 and the true flag mark the current session, whose ID RunFlush reads back later; it is
    // set under mCurrentLock because GetServerConnectionTime and AppendOutput read it from other
    // threads.
    auto current = std::make_unique<SessionUploader>(mDB, 0, mDetails, true, mWake, address);
    std::lock_guard hold(mCurrentLock);
    mCurrent = std::move(current);
}

void CVodirAnalytics::RunFlush()
{
    std::vector<EventData> taken;
    {
        StNMutex hold(mPendingLock);
        // Swapping under the lock makes submitters wait only for the swap, not for database
        // writes.
        taken.swap(mPending);
    }
    // Without a current session the taken events are lost, not put back.
    if (taken.empty() || !mCurrent)
        return;

    int64_t pageSize = 0;
    int64_t pageCount = 0;
    mDB.Execute("PRAGMA page_size;", [&](const NDBResult& row) { pageSize = row.GetInt64(0); });
    mDB.Execute("PRAGMA page_count;", [&](const NDBResult& row) { pageCount = row.GetInt64(0); });
    // Example: 4096-byte pages times 131071 pages is 536866816 bytes, under the 536870911 limit,
    // so the batch is saved; 131072 pages give 536870912 and the whole batch is dropped.
    if (uint64_t(pageSize) * uint64_t(pageCount) <= kMaxDatabaseSize)
        SaveEventsToSession(taken, mCurrent->GetSessionID());
}

NStatus CVodirAnalytics::SaveEventsToSession(const std::vector<EventData>& records, int64_t sessionId)
{
    NStatus status = mDB.TransactionBegin();
    if (status != kNoErr)
        return status;

    // Later events are still tried after one fails; the caller sees the first error.
    NStatus firstError = kNoErr;
    auto remember = [&](NStatus error) {
        if (firstError == kNoErr)
            firstError = error;
    };
    for (const EventData& record : records)
    {
        // The debug copy is written before the insert, so it also holds events the file does not
        // keep.
        AppendOutput(record);
        status = mDB.TransactionBegin();
        if (status != kNoErr)
        {
            remember(status);
            continue;
        }

        NDBQuery insert("INSERT INTO Events ( ID, Name, Time, IsUnique, Q ) VALUES ( ?1, ?2, ?3, ?4, ?5 );");
        insert.SetParameter("?1", sessionId);
        insert.SetParameter("?2", record.name);
        insert.SetParameter("?3", record.time);
        insert.SetParameter("?4", int64_t(0));
        // IsUnique is always 0 and Q holds the event's checksum.
        insert.SetParameter("?5", record.GetChecksum());
        status = mDB.Execute(insert);
        if (status == kNoErr)
        {
            int64_t row = 0;
            // sqlite_sequence holds the last AUTOINCREMENT value of Events, the row just inserted,
            // which links the pairs to it.
            NDBQuery sequence("SELECT seq FROM sqlite_sequence WHERE name = ?1;");
            sequence.SetParameter("?1", "Events");
            status = mDB.Execute(sequence, [&](const NDBResult& result) { row = result.GetInt64(0); });
            for (const auto& [key, value] : record.values)
            {
                if (status != kNoErr)
                    break;
                KAnalyticsValueType type;
                NData bytes;
                if (!EventData::EncodeValue(value, type, bytes))
                {
                    status = kNErrMalformed;
                    break;
                }
                NDBQuery pair("INSERT INTO EventPairs ( Event, Type, Key, Value ) VALUES ( ?1, ?2, ?3, ?4 );");
                pair.SetParameter("?1", row);
                pair.SetParameter("?2", int64_t(type));
                pair.SetParameter("?3", key);
                pair.SetParameter("?4", bytes);
                status = mDB.Execute(pair);
            }
        }
        // An event is kept whole or not at all: a partial one could never be sent or removed.
        if (status != kNoErr)
        {
            remember(status);
            mDB.TransactionRollback();
        }
        mDB.TransactionCommit();
    }
    status = mDB.TransactionCommit();
    return firstError != kNoErr ? firstError : status;
}

void CVodirAnalytics::AppendOutput(const EventData& record)
{
    StNMutex hold(mDebugLock);
    if (!mDebugFolder.IsValid())
        return;

    const NString xml = NXMLEncoder::Encode(*record.Serialise());
    NString token;
    {
        std::lock_guard current(mCurrentLock);
        if (mCurrent)
            token = mCurrent->GetToken();
    }
    // Until the current session has a valid token, XML collects in mDebugText and is written ahead
    // of the first event that has one.
    if (!SessionUploader::IsValidToken(token))
    {
        mDebugText += xml;
        return;
    }

    NFile file = mDebugFolder.GetChild(token);
    if (!file.Exists() && file.CreateFile() == kNoErr)
    {
        // A new file loses its execute bits and keeps its other mode bits.
        struct stat info{};
        if (::stat(file.GetPathUTF8().c_str(), &info) == 0)
            ::chmod(file.GetPathUTF8().c_str(), info.st_mode & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH));
    }
    if (!file.IsFile())
        return;
    std::FILE* stream = std::fopen(file.GetPathUTF8().c_str(), "ab");
    if (stream == nullptr)
        return;
    const std::string& pending = mDebugText.GetStdString();
    std::fwrite(pending.data(), 1, pending.size(), stream);
    mDebugText.Clear();
    std::fwrite(xml.GetUTF8(), 1, xml.GetUTF8Size(), stream);
    std::fclose(stream);
}
