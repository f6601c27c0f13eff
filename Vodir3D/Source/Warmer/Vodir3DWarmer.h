#pragma once

#include "Forward.h"
#include "NDigest.h"
#include "NFile.h"
#include "NMutex.h"
#include "NString.h"
#include "Warmer/Vodir3DWarmerTypes.h"

#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The shader and pipeline warmer of one 3D device: keeps the live warmer objects by id, follows renamed
// ids and knows which client handles each object class. Clients hand it every object they need while
// drawing and get back the one live native for that content.
class Vodir3DWarmer
{
  public:
    explicit Vodir3DWarmer(Vodir3DDevice* device);
    virtual ~Vodir3DWarmer();
    Vodir3DWarmer(const Vodir3DWarmer&) = delete;
    Vodir3DWarmer& operator=(const Vodir3DWarmer&) = delete;

    Vodir3DDevice* GetDevice() const { return mDevice; }
    bool IsOpen() const { return mOpen.load(); }

    // Opens the warmer's store (in memory when asked) and marks the warmer open; returns the store's status
    // (0 on success). Close closes the store and clears the open flag.
    int Open(const NFile& database, bool inMemory);
    void Close();

    // The tags objects are written with and selected by: the build and platform tags, then `tag` if any.
    static std::vector<NString> GetActiveTags(const NString& tag);

    // The native of the live object with that id, following renames; null when none.
    void* GetObject(const NDigest128& id);

    // The native to use for the object's content: an existing one, else the object's own (created when it
    // has none). Null when creation fails; the id is then marked failed.
    void* AddObject(std::unique_ptr<Vodir3DWarmerObject> object);
    void* StoreObject(std::unique_ptr<Vodir3DWarmerObject> object);
    void* StoreNative(std::unique_ptr<Vodir3DWarmerObject> object);
    void AddObjects(std::vector<std::unique_ptr<Vodir3DWarmerObject>>& objects);

    // Ids that failed to load or to be created since the warmer opened.
    bool IsFailed(const NDigest128& id);

    // Old id to the id that replaced it.
    void AddRenames(const K3DWarmerIDMap& renames);

    void RegisterClient(Vodir3DWarmerClient* client, const std::vector<NString>& classes);
    void UnregisterClient(Vodir3DWarmerClient* client);
    Vodir3DWarmerClient* GetClient(const NString& className);
    // The registered class names, in the client table's order.
    std::vector<NString> GetClientClasses();

    // Empties the object table (destroying the natives the objects own), the renames and the failed set.
    void DestroyObjects();

  private:
    Vodir3DWarmerObject* FindLive(NDigest128 id);

    Vodir3DDevice* mDevice;
    std::unique_ptr<Vodir3DWarmerDB> mDB;
    NMutex mLock{3000};
    std::atomic<bool> mOpen{false};
    std::unordered_map<NDigest128, std::unique_ptr<Vodir3DWarmerObject>> mObjects;
    std::unordered_map<NDigest128, NDigest128> mRenames;
    std::unordered_set<NDigest128> mFailed;
    std::map<NString, Vodir3DWarmerClient*> mClients;
};
