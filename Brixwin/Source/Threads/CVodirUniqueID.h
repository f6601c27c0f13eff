#pragma once

#include <NMutex.h>

#include <unordered_map>

// Gives each object of a class a process-unique id, handed out in construction order and never reused, and
// finds the object again by its id.
template <class T, class ID>
class CVodirUniqueID
{
public:
    CVodirUniqueID() : mUniqueID(CreateUniqueID(this)) {}
    ~CVodirUniqueID() { DestroyUniqueID(mUniqueID); }

    ID GetUniqueID() const { return mUniqueID; }

    static T* GetObjectByID(ID id)
    {
        Registry& registry = GetRegistry();
        StNMutex lock(registry.mutex);
        auto it = registry.map.find(id);
        return it != registry.map.end() ? static_cast<T*>(it->second) : nullptr;
    }

private:
    struct Registry
    {
        NMutex mutex{3000};
        std::unordered_map<ID, CVodirUniqueID*> map; // the derived object may not exist yet at registration
        ID nextUniqueID = 1;
    };

    static Registry& GetRegistry()
    {
        static Registry* sRegistry = new Registry; // lives to process exit
        return *sRegistry;
    }

    static ID CreateUniqueID(CVodirUniqueID* object)
    {
        Registry& registry = GetRegistry();
        StNMutex lock(registry.mutex);
        const ID id = registry.nextUniqueID++;
        registry.map[id] = object;
        return id;
    }

    static void DestroyUniqueID(ID id)
    {
        Registry& registry = GetRegistry();
        StNMutex lock(registry.mutex);
        registry.map.erase(id);
    }

    const ID mUniqueID;
};
