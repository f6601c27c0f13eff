#pragma once

// Clients, a device with a real context lock and a fixture over a real store file, for the warmer's core
// tests.
#include "Analytics/CVodirAnalytics.h"
#include "Vodir3DTestDevice.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerAnalytics.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "WarmerTestFolder.h"

#include <chrono>
#include <climits>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace WarmerTestHarness
{
inline constexpr uint32_t kCode = K3DWarmerFourCC("dxbc");
inline constexpr uint32_t kPipe = K3DWarmerFourCC("pipe");

// What the clients did, in order: "P:<name>" for a prepare, "C:<name>" for a native created.
class ClientLog
{
  public:
    void Add(const std::string& entry)
    {
        std::lock_guard guard(mGuard);
        mEntries.push_back(entry);
    }
    void Clear()
    {
        std::lock_guard guard(mGuard);
        mEntries.clear();
    }
    std::vector<std::string> Get() const
    {
        std::lock_guard guard(mGuard);
        return mEntries;
    }
    // Lengths of the runs of prepares: the objects of each batch are all prepared before any is created.
    std::vector<size_t> PrepareRuns() const
    {
        std::vector<size_t> runs;
        bool inRun = false;
        for (const std::string& entry : Get())
        {
            const bool prepare = entry.rfind("P:", 0) == 0;
            if (prepare && !inRun)
                runs.push_back(0);
            if (prepare)
                runs.back()++;
            inRun = prepare;
        }
        return runs;
    }

  private:
    mutable std::mutex mGuard;
    std::vector<std::string> mEntries;
};

// A client whose natives are slots it hands out. Prepare answers by object name; creation can fail.
class RecordingClient : public Vodir3DWarmerClient
{
  public:
    RecordingClient(Vodir3DWarmer* warmer, const std::vector<NString>& classes, ClientLog& log, uint32_t maxTasks)
        : Vodir3DWarmerClient(warmer, classes), mLog(log)
    {
        SetMaxTasks(maxTasks);
    }

    NStatus StatePrepare(Vodir3DWarmerObject& object) override
    {
        const std::string name = object.GetName().GetStdString();
        mLog.Add("P:" + name);
        std::lock_guard guard(mGuard);
        if (rewrite.count(name) != 0)
        {
            object.SetState(kCode, NData(rewrite[name].size(), rewrite[name].data()));
            return kK3DWarmerErrStateRewritten;
        }
        auto answer = prepare.find(name);
        return answer != prepare.end() ? answer->second : kNoErr;
    }
    void NativeCreate(Vodir3DWarmerObject& object) override
    {
        const std::string name = object.GetName().GetStdString();
        std::lock_guard guard(mGuard);
        if (failCreate.count(name) != 0)
            return;
        mLog.Add("C:" + name);
        mNatives.push_back(int(mNatives.size()));
        object.SetNative(&mNatives.back());
        ++created;
    }
    void NativeDestroy(Vodir3DWarmerObject&) override
    {
        std::lock_guard guard(mGuard);
        ++destroyed;
    }
    void GetRecentObjects(std::unordered_set<NDigest128>& ids) override
    {
        if (onRecent)
            onRecent();
        std::lock_guard guard(mGuard);
        ids.insert(recent.begin(), recent.end());
        recent.clear();
    }

    int Created()
    {
        std::lock_guard guard(mGuard);
        return created;
    }
    int Destroyed()
    {
        std::lock_guard guard(mGuard);
        return destroyed;
    }
    void AddRecent(const NDigest128& id)
    {
        std::lock_guard guard(mGuard);
        recent.insert(id);
    }

    // Set before the client is registered.
    std::map<std::string, NStatus> prepare;
    std::map<std::string, std::string> rewrite;
    std::map<std::string, bool> failCreate;
    std::function<void()> onRecent; // runs under the warmer lock

  private:
    ClientLog& mLog;
    std::mutex mGuard;
    std::deque<int> mNatives;
    int created = 0;
    int destroyed = 0;
    std::unordered_set<NDigest128> recent;
};

// A test device whose context lock is a real lock, as the Metal device's.
class LockingDevice : public Vodir3DTestDevice::TestDevice
{
  public:
    bool LockContext() override
    {
        mContext.lock();
        return true;
    }
    bool UnlockContext() override
    {
        mContext.unlock();
        return true;
    }

  private:
    std::recursive_mutex mContext;
};

// The warmer events submitted since the last call, oldest first.
inline std::vector<CVodirAnalyticsEvent> TakeWarmerEvents()
{
    std::vector<CVodirAnalyticsEvent> events;
    for (CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
    {
        if (event.GetName().StartsWith("Vodir.Vodir3D.Warmer."))
            events.push_back(event);
    }
    return events;
}

inline NDigest128 EventID(const CVodirAnalyticsEvent& event, const char* key = "id")
{
    const NData blob = event.GetValues().GetValueData(key);
    return blob.GetSize() == 16 ? NDigest128::FromBytes(blob.GetData()) : NDigest128();
}

// Waits for work on other threads (the worker, the pool); false after `seconds`.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A device with a warmer over a store file in a scratch folder; stored objects are seeded before opening.
class WarmerFixture : public WarmerTestFolder
{
  protected:
    void SetUp() override
    {
        WarmerTestFolder::SetUp();
        mFile = Child("K3DWarmer.db");
        TakeWarmerEvents();
    }
    void TearDown() override
    {
        // Live objects call their clients when the warmer closes: clients outlive it.
        mDevice.GetWarmer()->Close();
        mClients.clear();
        TakeWarmerEvents();
        WarmerTestFolder::TearDown();
    }

    Vodir3DWarmer& Warmer() { return *mDevice.GetWarmer(); }

    RecordingClient& MakeClient(const std::vector<NString>& classes, uint32_t maxTasks)
    {
        mClients.push_back(std::make_unique<RecordingClient>(&Warmer(), classes, mLog, maxTasks));
        return *mClients.back();
    }

    struct Seed
    {
        Seed(std::string c, std::string n, std::string s, double t = 0.0)
            : className(std::move(c)), name(std::move(n)), code(std::move(s)), time(t)
        {
        }
        std::string className;
        std::string name;
        std::string code;
        double time = 0.0;
        std::vector<NString> tags{"build:release", "os:ios"};
        K3DWarmerLinkList dependencies;
    };

    // Writes the objects to the store file (closed again afterwards); returns their ids in order.
    std::vector<NDigest128> SeedStore(const std::vector<Seed>& seeds)
    {
        Vodir3DWarmerDB db;
        EXPECT_EQ(db.Open(mFile, false), kNoErr);
        std::vector<NDigest128> ids;
        NStatus status = db.BeginTransaction();
        for (const Seed& seed : seeds)
        {
            Vodir3DWarmerObject object(nullptr, NString(seed.className), false);
            object.SetName(NString(seed.name));
            object.SetCreateTime(seed.time);
            object.SetDependencies(seed.dependencies);
            if (!seed.code.empty())
                object.SetState(seed.className.find(".rp") != std::string::npos ? kPipe : kCode,
                                Bytes(seed.code));
            bool stored = false;
            status |= db.StoreObject(object, seed.tags, stored);
            ids.push_back(object.GetID());
        }
        db.EndTransaction(status);
        EXPECT_EQ(status, kNoErr);
        db.Close();
        return ids;
    }

    int64_t StoredTrust(const NDigest128& id)
    {
        const std::vector<std::string> rows = QueryText(mFile, ("SELECT trust FROM objects WHERE lower(hex(id))='" +
                                                                Vodir3DWarmerAnalytics::GetStateKey(id).GetStdString() + "'")
                                                                   .c_str());
        return rows.empty() ? INT64_MIN : std::stoll(rows[0]);
    }

    bool IsStored(const NDigest128& id) { return StoredTrust(id) != INT64_MIN; }

    NFile mFile;
    LockingDevice mDevice;
    ClientLog mLog;
    std::vector<std::unique_ptr<RecordingClient>> mClients;
};
} // namespace WarmerTestHarness
