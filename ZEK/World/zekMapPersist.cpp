// The object map in a saved game. The layout read must agree with itself (columns and rows with the size and
// the slot size) and every object must sit in the slot its position names, at the index it carries.
#include "zekGameObject.h"
#include "zekMap.h"
#include "zekSaveGame.h"
#include "zekPathPersist.h"

#include "psFactory.h"

namespace ZEK
{

int g_nCurrentSaveGameVersion = g_nSaveGameVersion;

namespace
{

#define MAP_P(x)                                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (const char* e_ = (x))                                                                            \
            return e_;                                                                                       \
    } while (0)

// The largest grid a save may describe.
constexpr uint64_t kMaxSlots = 1u << 20;

// Reads an object reference that must be a game object; a new object that fails is freed here.
const char* ReadObject(YOK::IPersistStream& s, GameObject*& obj)
{
    // Game objects that fail are freed with the rest of a failed load; anything else is ours to free.
    YOK::IPersistent* p = nullptr;
    const uint32_t before = CountObjectsRead(s);
    if (const char* error = s.Persist(p))
    {
        DiscardObjectRead(s, before, p);
        return error;
    }
    obj = dynamic_cast<GameObject*>(p);
    if (!obj)
    {
        DiscardObjectRead(s, before, p);
        return YOK::ErrPersist;
    }
    return nullptr;
}

} // namespace

const char* CMap::PersistSlot(YOK::IPersistStream& s, CMapSlot& slot, std::set<GameObject*>& seen)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    MAP_P(s.Checkpoint("MapSlot"));
    MAP_P(s.Persist(slot.m_nFlags));
    uint32_t count = uint32_t(slot.m_vecObjects.size());
    MAP_P(s.Persist(count));
    if (!read)
    {
        for (CMapSlot::GameObjectEntry& e : slot.m_vecObjects)
        {
            MAP_P(s.Persist(e.flags));
            YOK::IPersistent* p = e.object;
            MAP_P(s.Persist(p));
        }
        return nullptr;
    }
    if (count > CMapSlot::kMaxEntries)
        return YOK::ErrPersist;
    slot.m_vecObjects.clear();
    for (uint32_t i = 0; i < count; i++)
    {
        uint32_t flags = 0;
        MAP_P(s.Persist(flags));
        GameObject* obj = nullptr;
        MAP_P(ReadObject(s, obj));
        const bool fresh = seen.insert(obj).second;
        if (!fresh || SlotOf(obj->GetPos()) != &slot || obj->GetMapSlot() != int16_t(i))
            return YOK::ErrPersist;
        slot.m_vecObjects.push_back({flags, obj});
    }
    if (g_nCurrentSaveGameVersion <= 5)
    {
        char oldBox[24];
        MAP_P(s.Persist(oldBox, sizeof(oldBox)));
    }
    return nullptr;
}

const char* CMap::Persist(YOK::IPersistStream& s)
{
    const bool read = s.GetDirection() == YOK::IPersistStream::PersistRead;
    YOK::Point size = m_ptSize, slotSize = m_ptSlotSize;
    MAP_P(PathPersist::PersistPoint(s, size));
    MAP_P(PathPersist::PersistPoint(s, slotSize));
    uint32_t cols = m_nCols, rows = m_nRows;
    MAP_P(s.Persist(cols));
    MAP_P(s.Persist(rows));
    int32_t regionSize = m_nRegionSize;
    MAP_P(s.Persist(regionSize));
    if (read)
    {
        // Lookups divide the position by the slot size and index the grid with the result.
        if (size.x < 0 || size.y < 0 || slotSize.x <= 0 || slotSize.y <= 0 ||
            cols != uint32_t((int64_t(size.x) + slotSize.x - 1) / slotSize.x) ||
            rows != uint32_t((int64_t(size.y) + slotSize.y - 1) / slotSize.y) ||
            uint64_t(cols) * rows > kMaxSlots)
            return YOK::ErrPersist;
        if (m_pSlots)
            Free();
        m_ptSize = size;
        m_ptSlotSize = slotSize;
        m_nCols = cols;
        m_nRows = rows;
        m_nRegionSize = regionSize;
        m_pSlots.reset(new CMapSlot[size_t(cols) * rows]);
    }
    m_boxInvalid = YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(m_ptSize.x, m_ptSize.y, YOK::kUnsetZ));
    m_boxBBInvalid = m_boxInvalid;
    std::set<GameObject*> seen;
    for (size_t i = 0; i < size_t(m_nCols) * m_nRows; i++)
        MAP_P(PersistSlot(s, m_pSlots[i], seen));
    MAP_P(PersistSlot(s, m_slotOutsiders, seen));

    uint32_t count = uint32_t(m_mapDetached.size());
    MAP_P(s.Persist(count));
    if (!read)
    {
        for (auto& pair : m_mapDetached)
        {
            YOK::IPersistent* p = pair.first;
            MAP_P(s.Persist(p));
            int32_t flags = int32_t(pair.second);
            MAP_P(s.Persist(flags));
        }
        return nullptr;
    }
    m_mapDetached.clear();
    for (uint32_t i = 0; i < count; i++)
    {
        GameObject* obj = nullptr;
        MAP_P(ReadObject(s, obj));
        const bool fresh = seen.count(obj) == 0;
        int32_t flags = 0;
        if (const char* error = s.Persist(flags))
            return error;
        // An object placed in a slot cannot also be detached.
        if (!fresh && !m_mapDetached.count(obj))
            return YOK::ErrPersist;
        m_mapDetached[obj] = uint32_t(flags);
    }
    return nullptr;
}

void RegisterMapPersistence()
{
    YOK::Persist::GetFactory()->RegisterCreatorFunc(0x5F6D6170,
                                                    []() -> YOK::IPersistent* { return new CMap; });
}

} // namespace ZEK

#undef MAP_P
