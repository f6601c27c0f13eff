/*
 * Watches up to 64 host folders through one I/O completion port and turns their change records
 * into queued engine-path changes that registered monitors receive in batches. Watch opens each
 * folder, joins it to the port with its slot address as the key and starts an overlapped read.
 * Collect drains finished reads without blocking, parses them into Add and restarts each read.
 * Pass, driven by Process, collects on every call but delivers only when more than s_uiReloadTime
 * milliseconds have passed, holding back files another writer still has open. All state lives in
 * the one CNotificator that Init creates and Done deletes.
 */
#include "FileSystems/fsChangeNotifications.h"

#include "FileSystems/fsChangeRecords.h"
#include "FileSystems/fsFacade.h"
#include "crTime.h"

#include <windows.h>

#include <cstring>
#include <memory>

namespace YOK
{

namespace
{

constexpr uint32_t kWatchSlots = 64;
constexpr uint32_t kChangeBufferSize = 16384;
constexpr DWORD kListDirectory = 0x1;
constexpr DWORD kShareAll = 0x7;
constexpr DWORD kFolderFlags = 0x42000000; // backup semantics, overlapped
constexpr DWORD kWatchFilter = 0x11;       // file-name and last-write changes

uint32_t fsChangeDefaultTicks()
{
    return GetTickCount();
}

// Replaced through SetTickSource; Init and Pass both read it, so a substitute clock drives the
// throttle completely.
FS::ChangeNotifications::TickSource s_fsChangeTicks = fsChangeDefaultTicks;

} // namespace

class CNotificator
{
  public:
    struct TSlot
    {
        HANDLE folder = INVALID_HANDLE_VALUE;
        std::string prefix;
        alignas(DWORD) unsigned char changes[kChangeBufferSize];
        DWORD bytesReturned = 0;
        OVERLAPPED overlapped{};
    };

    std::map<int32_t, IChangeNotificationsMonitor*> monitorsById;
    std::map<IChangeNotificationsMonitor*, int32_t> idsByMonitor;
    std::map<std::string, NotificationInfo::ChangeType> pendingByPath;
    uint32_t folderCount = 0;
    // A fixed array that is never reallocated, which keeps each slot address stable for use as its
    // completion key.
    std::unique_ptr<TSlot[]> slots{new TSlot[kWatchSlots]};
    HANDLE port = nullptr;
    std::vector<NotificationInfo> retry;
    std::vector<NotificationInfo> ready;
    std::vector<NotificationInfo> pending;
    uint32_t lastPass = 0;
    std::vector<istring> names;
    // Starts at 1 and only grows, so ids are positive and never reused, unlike the -1 that
    // AddMonitor returns without a notificator.
    int32_t nextId = 1;

    ~CNotificator()
    {
        for (uint32_t i = 0; i < folderCount; ++i)
            CloseHandle(slots[i].folder);
        if (port != nullptr)
            CloseHandle(port);
    }

    void Watch(std::map<istring, istring>& folders)
    {
        for (const auto& [host, engine] : folders)
        {
            if (folderCount == kWatchSlots)
                break;
            HANDLE folder = CreateFileA(host.c_str(), kListDirectory, kShareAll, nullptr, OPEN_EXISTING, kFolderFlags,
                                        nullptr);
            if (folder == INVALID_HANDLE_VALUE || folder == nullptr)
                continue;
            TSlot& slot = slots[folderCount++];
            slot.folder = folder;
            slot.prefix.assign(engine.c_str(), engine.size());
            // Ends the prefix with a separator so names join cleanly: engine folder "data" becomes
            // "data/", and an empty one becomes "/".
            if (slot.prefix.empty() || (slot.prefix.back() != '/' && slot.prefix.back() != '\\'))
                slot.prefix += '/';
            std::memset(slot.changes, 0, sizeof slot.changes);
            // While port is null this creates the port; after that it attaches the folder to the
            // same port. Collect turns the key back into this TSlot.
            HANDLE joined = CreateIoCompletionPort(folder, port, ULONG_PTR(&slot), 0);
            if (joined != nullptr)
                port = joined;
        }
        for (uint32_t i = 0; i < folderCount; ++i)
            StartRead(slots[i]);
    }

    static void StartRead(TSlot& slot)
    {
        slot.overlapped = OVERLAPPED{};
        ReadDirectoryChangesW(slot.folder, slot.changes, kChangeBufferSize, TRUE, kWatchFilter, &slot.bytesReturned,
                              &slot.overlapped, nullptr);
    }

    // Takes every completed read off the port without waiting.
    void Collect()
    {
        if (port == nullptr)
            return;
        for (;;)
        {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            LPOVERLAPPED done = nullptr;
            // The zero timeout keeps the drain from blocking: it ends when nothing is queued, when
            // the call fails, or on a zero key, which no slot has.
            if (!GetQueuedCompletionStatus(port, &bytes, &key, &done, 0) || key == 0)
                return;
            TSlot& slot = *reinterpret_cast<TSlot*>(key);
            ParseRecords(slot, bytes);
            // The read restarts only after parsing because the next read refills the same buffer.
            StartRead(slot);
        }
    }

    void ParseRecords(const TSlot& slot, DWORD bytes)
    {
        ParseChangeRecords(slot.changes, bytes > kChangeBufferSize ? kChangeBufferSize : bytes, slot.prefix,
                           [this](const std::string& path, NotificationInfo::ChangeType type) { Add(path, type); });
    }

    // Repeated changes of one path merge: the latest wins, but a new file written again stays new.
    void Add(const std::string& path, NotificationInfo::ChangeType type)
    {
        // pending keeps first-seen order and pendingByPath answers lookups. For example, Created
        // then Deleted ends as Deleted, while Deleted then Created ends as Created.
        auto it = pendingByPath.find(path);
        if (it == pendingByPath.end())
        {
            pendingByPath.emplace(path, type);
            pending.push_back({path, type});
            return;
        }
        if (it->second == NotificationInfo::Created && type == NotificationInfo::Modified)
            return;
        it->second = type;
        for (NotificationInfo& info : pending)
            if (info.path == path)
                info.type = type;
    }

    void Pass()
    {
        Collect();
        const uint32_t now = s_fsChangeTicks();
        // Unsigned subtraction survives the tick wrap: lastPass 0xFFFFFF00 and now 0x100 give 512,
        // so with the default 2000 no pass happens yet.
        if (now - lastPass <= s_uiReloadTime)
            return;
        lastPass = now;
        if (pending.empty())
            return;
        for (const NotificationInfo& change : pending)
        {
            if (change.type == NotificationInfo::Deleted)
            {
                ready.push_back(change);
                continue;
            }
            RCPtr<IBlock> block;
            // Opening for read tests whether the writer has finished, and the block is dropped at
            // once. A sharing violation queues a retry; any other error drops the change.
            const char* error = FS::Open(block, change.path.c_str(), FS::OpenRead);
            block.Reset();
            if (error == nullptr)
                ready.push_back(change);
            else if (error == ErrSharingViolation)
                retry.push_back(change);
        }
        // A monitor may remove itself while being told.
        const std::map<IChangeNotificationsMonitor*, int32_t> monitors = idsByMonitor;
        // The count check skips monitors that an earlier callback removed. Calls follow the map's
        // pointer order, not registration order, and they happen even if every change was dropped.
        for (const auto& entry : monitors)
            if (idsByMonitor.count(entry.first) != 0)
                entry.first->Change(ready);
        // Because pending was just cleared, the swap moves the retries into it and leaves retry
        // empty. Rebuilding pendingByPath lets later Adds merge with them.
        pending.clear();
        ready.clear();
        pendingByPath.clear();
        pending.swap(retry);
        for (const NotificationInfo& info : pending)
            pendingByPath[info.path] = info.type;
    }
};

CNotificator* s_pNotificator = nullptr;
uint32_t s_uiReloadTime = 2000;

namespace FS
{
namespace ChangeNotifications
{

void Init(std::map<istring, istring>& folders, const std::vector<istring>& names)
{
    // Init run again replaces the notificator, closing its folders and dropping its monitors and
    // queued changes.
    Done();
    s_pNotificator = new CNotificator;
    // Starting the clock now makes the first delivery wait a full interval.
    s_pNotificator->lastPass = s_fsChangeTicks();
    s_pNotificator->names = names;
    s_pNotificator->Watch(folders);
}

void Process()
{
    if (s_pNotificator != nullptr)
        s_pNotificator->Pass();
}

void Done()
{
    delete s_pNotificator;
    s_pNotificator = nullptr;
}

int AddMonitor(IChangeNotificationsMonitor* monitor)
{
    if (s_pNotificator == nullptr || monitor == nullptr)
        return -1;
    auto it = s_pNotificator->idsByMonitor.find(monitor);
    if (it != s_pNotificator->idsByMonitor.end())
        return it->second;
    const int32_t id = s_pNotificator->nextId++;
    s_pNotificator->monitorsById[id] = monitor;
    s_pNotificator->idsByMonitor[monitor] = id;
    return id;
}

void RemoveMonitor(IChangeNotificationsMonitor* monitor)
{
    if (s_pNotificator == nullptr)
        return;
    auto it = s_pNotificator->idsByMonitor.find(monitor);
    if (it == s_pNotificator->idsByMonitor.end())
        return;
    s_pNotificator->monitorsById.erase(it->second);
    s_pNotificator->idsByMonitor.erase(it);
}

// Goes through the same merge as host records and is delivered at the next pass; before Init it is
// dropped.
void AddChange(const std::string& path, NotificationInfo::ChangeType type)
{
    if (s_pNotificator != nullptr)
        s_pNotificator->Add(path, type);
}

void SetTickSource(TickSource source)
{
    s_fsChangeTicks = source != nullptr ? source : fsChangeDefaultTicks;
}

} // namespace ChangeNotifications
} // namespace FS

} // namespace YOK
