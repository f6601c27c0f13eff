#include "Warmer/Vodir3DWarmer.h"

#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"
#include "Warmer/Vodir3DWarmerTags.h"

Vodir3DWarmer::Vodir3DWarmer(Vodir3DDevice* device) : mDevice(device) {}

Vodir3DWarmer::~Vodir3DWarmer()
{
    Close();
    DestroyObjects();
}

int Vodir3DWarmer::Open(const NFile& database, bool inMemory)
{
    StNMutex lock(mLock);
    if (mOpen.load())
        return 0;
    auto db = std::make_unique<Vodir3DWarmerDB>();
    const NStatus status = db->Open(database, inMemory);
    if (status != 0)
        return int(status);
    mDB = std::move(db);
    mOpen.store(true);
    return 0;
}

void Vodir3DWarmer::Close()
{
    StNMutex lock(mLock);
    if (mDB != nullptr)
        mDB->Close();
    mDB.reset();
    mOpen.store(false);
}

std::vector<NString> Vodir3DWarmer::GetActiveTags(const NString& tag)
{
    std::vector<NString> tags{kK3DWarmerTagBuildCurrent, kK3DWarmerTagPlatformCurrent};
    if (tag.IsNotEmpty())
        tags.push_back(tag);
    return tags;
}

Vodir3DWarmerObject* Vodir3DWarmer::FindLive(NDigest128 id)
{
    // Renames never form a cycle in practice; the bound keeps a damaged table from hanging us.
    for (size_t hops = 0; hops <= mRenames.size(); ++hops)
    {
        auto object = mObjects.find(id);
        if (object != mObjects.end())
            return object->second.get();
        auto rename = mRenames.find(id);
        if (rename == mRenames.end())
            return nullptr;
        id = rename->second;
    }
    return nullptr;
}

void* Vodir3DWarmer::GetObject(const NDigest128& id)
{
    StNMutex lock(mLock);
    Vodir3DWarmerObject* object = FindLive(id);
    return object != nullptr ? object->GetNative() : nullptr;
}

void* Vodir3DWarmer::AddObject(std::unique_ptr<Vodir3DWarmerObject> object)
{
    StNMutex lock(mLock);
    return StoreObject(std::move(object));
}

void* Vodir3DWarmer::StoreObject(std::unique_ptr<Vodir3DWarmerObject> object)
{
    StNMutex lock(mLock);
    if (void* native = GetObject(object->GetID()))
        return native;
    return StoreNative(std::move(object));
}

void* Vodir3DWarmer::StoreNative(std::unique_ptr<Vodir3DWarmerObject> object)
{
    StNMutex lock(mLock);
    const NDigest128 id = object->GetID();
    void* native = object->GetNative();
    if (native == nullptr)
        native = object->CreateNative();
    if (native == nullptr)
    {
        mFailed.insert(id);
        return nullptr;
    }
    object->PurgeState();
    mObjects[id] = std::move(object);
    return native;
}

void Vodir3DWarmer::AddObjects(std::vector<std::unique_ptr<Vodir3DWarmerObject>>& objects)
{
    StNMutex lock(mLock);
    for (auto& object : objects)
        StoreObject(std::move(object));
    objects.clear();
}

bool Vodir3DWarmer::IsFailed(const NDigest128& id)
{
    StNMutex lock(mLock);
    return mFailed.count(id) != 0;
}

void Vodir3DWarmer::AddRenames(const K3DWarmerIDMap& renames)
{
    StNMutex lock(mLock);
    for (const auto& [oldID, newID] : renames)
        mRenames[oldID] = newID;
}

void Vodir3DWarmer::RegisterClient(Vodir3DWarmerClient* client, const std::vector<NString>& classes)
{
    StNMutex lock(mLock);
    for (const NString& className : classes)
        mClients[className] = client;
}

void Vodir3DWarmer::UnregisterClient(Vodir3DWarmerClient* client)
{
    StNMutex lock(mLock);
    std::erase_if(mClients, [client](const auto& entry) { return entry.second == client; });
}

Vodir3DWarmerClient* Vodir3DWarmer::GetClient(const NString& className)
{
    StNMutex lock(mLock);
    auto entry = mClients.find(className);
    return entry != mClients.end() ? entry->second : nullptr;
}

std::vector<NString> Vodir3DWarmer::GetClientClasses()
{
    StNMutex lock(mLock);
    std::vector<NString> classes;
    for (const auto& entry : mClients)
        classes.push_back(entry.first);
    return classes;
}

void Vodir3DWarmer::DestroyObjects()
{
    std::unordered_map<NDigest128, std::unique_ptr<Vodir3DWarmerObject>> objects;
    {
        StNMutex lock(mLock);
        objects.swap(mObjects);
        mRenames.clear();
        mFailed.clear();
    }
    // Natives are destroyed through their clients outside the lock.
}
