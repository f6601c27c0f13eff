/*
 * Keeps a spatial index of game objects and the state around it. Placed objects sit in a grid of
 * slots; each slot holds a vector of (flags, object) entries and the union of those flags, which
 * serves as a pre-filter. Positions outside the grid go to one outsider slot, and objects with the
 * invalid position go to a map from object to flags. Each object stores its own index in its slot,
 * so removal finds its entry directly and renumbers the entries after it. Enumeration walks the
 * slots under an area's bounding box and filters by flags and by how much of each slot the area
 * covers. Dead objects pass through a three-stage delayed delete, and moves grow the minimap and
 * billboard dirty boxes, which readers take and reset.
 */
#include "zekMap.h"
#include "zekWorldInternal.h"

#include "zekGameObject.h"

#include <algorithm>
#include <cstdio>

namespace ZEK
{

YOK::CCriticalSection g_csObjectHierarchy("Object hierarchy");

namespace
{

// Scoped guard on g_csObjectHierarchy. Nesting depends on the section being re-entrant: SetPos
// holds it while InvalidatePoint takes it again, and Free holds it while GcStep takes it again.
struct Lock
{
    Lock() { g_csObjectHierarchy.Enter(); }
    ~Lock() { g_csObjectHierarchy.Leave(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Shared by the Enum and GetObjects families.
struct ListEnum : IMapEnum
{
    std::vector<GameObject*>& out;
    uint32_t all, any;
    ListEnum(std::vector<GameObject*>& o, uint32_t a, uint32_t n) : out(o), all(a), any(n) {}
    // Appends every object the walk hands over and never stops it. The flag filtering is done by
    // the walk itself through GetFlagsAll and GetFlagsAny, and out is not cleared, so results add
    // to what the caller already had.
    EEnumerationStatus Object(GameObject* obj) override
    {
        out.push_back(obj);
        return esContinue;
    }
    uint32_t GetFlagsAll() override { return all; }
    uint32_t GetFlagsAny() override { return any; }
};

} // namespace

bool CMapAreaBox::IsInside(const YOK::Point& p) const
{
    // Half-open in x and y, and z is ignored: for a box (0,0)-(10,10), the point (10,5) is outside
    // and (0,9) is inside.
    return m_box.min.x <= p.x && p.x < m_box.max.x && m_box.min.y <= p.y && p.y < m_box.max.y;
}

void CMapAreaCircle::Set(const YOK::Point& centre, int radius)
{
    m_circle.centre = centre;
    m_circle.radius = radius;
    // The bounding box is the square around the circle, with no z: centre (100,50) and radius 20
    // give (80,30)-(120,70).
    m_box = YOK::Box(YOK::Point(centre.x - radius, centre.y - radius, YOK::kUnsetZ),
                     YOK::Point(centre.x + radius, centre.y + radius, YOK::kUnsetZ));
}

void CMapAreaLine::Set(const YOK::Point& p1, const YOK::Point& p2, int radius)
{
    m_capsule.first = p1;
    m_capsule.second = p2;
    m_capsule.radius = radius;
    m_box = GetBoundingBox();
}

YOK::Box CMapAreaLine::GetBoundingBox() const
{
    const YOK::Point& a = m_capsule.first;
    const YOK::Point& b = m_capsule.second;
    const int r = m_capsule.radius;
    // Takes the extent of the two endpoints and grows it by the radius on every side: (0,0) to
    // (100,40) with radius 10 gives (-10,-10)-(110,50).
    return YOK::Box(YOK::Point(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, YOK::kUnsetZ),
                    YOK::Point(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, YOK::kUnsetZ));
}

CMapSlot::~CMapSlot()
{
    DeleteObjects();
}

void CMapSlot::DeleteObjects(const std::set<GameObject*>* skip)
{
    // Swapping the list out and zeroing the union first leaves the slot empty while its objects
    // are deleted. Objects in skip stay alive because their owners are the collection stages.
    std::vector<GameObjectEntry> entries;
    entries.swap(m_vecObjects);
    m_nFlags = 0;
    for (const GameObjectEntry& e : entries)
        if (!skip || !skip->count(e.object))
            delete e.object;
}

CMap::~CMap()
{
    // Free runs only when a grid exists.
    if (m_pSlots)
        Free();
    GameObject::ClearSurfaceCache();
}

CMapSlot* CMap::SlotOf(const YOK::Point& p)
{
    // The invalid point has no slot. Any point off the grid, or any point while no grid exists,
    // goes to the outsider slot.
    if (p == ptInvalidPos)
        return nullptr;
    if (p.x < 0 || p.y < 0 || p.x >= m_ptSize.x || p.y >= m_ptSize.y || !m_pSlots)
        return &m_slotOutsiders;
    // Row-major index: with a slot size of 1600 and 4 columns, (3300,1700) is column 2, row 1,
    // index 6.
    return &m_pSlots[size_t(p.x / m_ptSlotSize.x) + size_t(m_nCols) * size_t(p.y / m_ptSlotSize.y)];
}

void CMap::RemoveEntry(CMapSlot* slot, GameObject* obj)
{
    // The object's stored index must name this very entry. If it is out of range or points at
    // another object, nothing is removed.
    const int idx = obj->m_mapSlot;
    auto& v = slot->m_vecObjects;
    if (idx < 0 || size_t(idx) >= v.size() || v[size_t(idx)].object != obj)
        return;
    v.erase(v.begin() + idx);
    uint32_t u = 0;
    for (size_t i = 0; i < v.size(); ++i)
    {
        // The erase shifts every later entry down by one, so only those entries are renumbered:
        // removing B from A0 B1 C2 leaves C at 1. The union is rebuilt from every remaining entry,
        // so it loses any bit only the removed entry had.
        if (i >= size_t(idx))
            v[i].object->m_mapSlot = int16_t(i);
        u |= v[i].flags;
    }
    slot->m_nFlags = u;
}

bool CMap::AddEntry(CMapSlot* slot, GameObject* obj)
{
    // The object's slot index is 16-bit: a full slot refuses rather than wrap it.
    if (slot->m_vecObjects.size() >= CMapSlot::kMaxEntries)
        return false;
    // The new entry is always last, so its index is the new size minus one, and its flags only add
    // bits to the union.
    slot->m_vecObjects.push_back({obj->m_enumFlags, obj});
    obj->m_mapSlot = int16_t(slot->m_vecObjects.size() - 1);
    slot->m_nFlags |= obj->m_enumFlags;
    return true;
}

void CMap::InsertDetached(GameObject* obj, uint32_t flags)
{
    m_mapDetached[obj] = flags;
}

bool CMap::SetPos(GameObject* obj, const YOK::Point& newPos)
{
    Lock lock;
    // Only the index entry moves. obj->m_pos is read as the old position, so it must still hold
    // the old value when this is called.
    const YOK::Point old = obj->m_pos;
    const uint32_t flags = obj->m_enumFlags;
    CMapSlot* oldSlot = nullptr;
    // Both the old and the new points are marked dirty, so the minimap and billboards redraw where
    // the object left and where it arrived.
    if (!(old == ptInvalidPos))
    {
        if (flags & efVisibleOnMinimap)
            InvalidatePoint(old);
        if (flags & efHasBillboard)
            BBInvalidatePoint(old);
        oldSlot = SlotOf(old);
    }
    CMapSlot* newSlot = nullptr;
    if (newPos == ptInvalidPos)
    {
        // Invalid before and after means the object stays detached and nothing changes.
        if (!oldSlot)
            return true;
    }
    else
    {
        if (flags & efVisibleOnMinimap)
            InvalidatePoint(newPos);
        if (flags & efHasBillboard)
            BBInvalidatePoint(newPos);
        newSlot = SlotOf(newPos);
        // A move within the same slot keeps the entry and its index unchanged.
        if (newSlot == oldSlot)
            return true;
    }
    // A full slot refuses the object: it stays where it was.
    if (newSlot && newSlot->m_vecObjects.size() >= CMapSlot::kMaxEntries)
        return false;
    // Everything that can refuse has already been checked, so from here the removal and the add
    // always happen together. A null old slot means the object was detached.
    if (oldSlot)
        RemoveEntry(oldSlot, obj);
    else
        m_mapDetached.erase(obj);
    if (newSlot)
        AddEntry(newSlot, obj);
    else
        InsertDetached(obj, flags);
    return true;
}

void CMap::Detach(GameObject* obj)
{
    Lock lock;
    const YOK::Point p = obj->m_pos;
    // A placed object leaves its slot and takes its current flags into the detached map. An object
    // that is already unplaced is added only when absent, so flags it already stored are not
    // overwritten.
    if (!(p == ptInvalidPos))
    {
        if (obj->m_enumFlags & efVisibleOnMinimap)
            InvalidatePoint(p);
        if (obj->m_enumFlags & efHasBillboard)
            BBInvalidatePoint(p);
        RemoveEntry(SlotOf(p), obj);
        InsertDetached(obj, obj->m_enumFlags);
    }
    else if (!m_mapDetached.count(obj))
        InsertDetached(obj, obj->m_enumFlags);
}

void CMap::Remove(GameObject* obj)
{
    Lock lock;
    // Forgets only a detached entry; a placed object's slot entry is left as it is.
    m_mapDetached.erase(obj);
}

CMapSlot* CMap::StoreEnumFlags(GameObject* obj, unsigned flags)
{
    // A detached object's flags change only if it is in the map; an unknown object is not added.
    if (obj->m_pos == ptInvalidPos)
    {
        auto it = m_mapDetached.find(obj);
        if (it != m_mapDetached.end())
            it->second = flags;
        return nullptr;
    }
    CMapSlot* slot = SlotOf(obj->m_pos);
    const int idx = obj->m_mapSlot;
    // Placed objects are found through their stored index, and a stale index changes nothing.
    if (idx < 0 || size_t(idx) >= slot->m_vecObjects.size() || slot->m_vecObjects[size_t(idx)].object != obj)
        return nullptr;
    slot->m_vecObjects[size_t(idx)].flags = flags;
    return slot;
}

void CMap::SetEnumFlags(GameObject* obj, unsigned flags)
{
    Lock lock;
    if (CMapSlot* slot = StoreEnumFlags(obj, flags))
        slot->m_nFlags |= flags;
}

void CMap::ClearEnumFlags(GameObject* obj, unsigned flags)
{
    Lock lock;
    CMapSlot* slot = StoreEnumFlags(obj, flags);
    if (slot == nullptr || flags == 1)
        return; // the union is only a pre-filter
    // Clearing can drop bits, so the union is rebuilt from every entry in the slot.
    uint32_t u = 0;
    for (const auto& e : slot->m_vecObjects)
        u |= e.flags;
    slot->m_nFlags = u;
}

template <class F> void CMap::WalkGrid(IMapArea* area, uint32_t all, uint32_t any, F&& hand) const
{
    // With no grid there is nothing to walk. Outsiders and detached objects have their own
    // enumerators.
    if (!m_pSlots)
        return;
    const int sx = m_ptSlotSize.x, sy = m_ptSlotSize.y;
    YOK::Box bb = area ? area->GetBoundingBox()
                       : YOK::Box(YOK::Point(0, 0), YOK::Point(int(m_nCols) * sx, int(m_nRows) * sy));
    // The column range runs from floor(min/sx) to ceil(max/sx), clamped to the grid. With sx 1600
    // and x from 1000 to 3300, the walk covers columns 0 to 2.
    const int64_t c0 = std::max<int64_t>(0, bb.min.x / sx);
    const int64_t c1 = std::min<int64_t>(m_nCols, (int64_t(bb.max.x) + sx - 1) / sx);
    const int64_t r0 = std::max<int64_t>(0, bb.min.y / sy);
    const int64_t r1 = std::min<int64_t>(m_nRows, (int64_t(bb.max.y) + sy - 1) / sy);
    for (int64_t row = r0; row < r1; ++row)
        for (int64_t col = c0; col < c1; ++col)
        {
            const CMapSlot& slot = m_pSlots[size_t(col + row * int64_t(m_nCols))];
            // The slot's union pre-filter skips the whole slot when no entry can pass.
            if (!PassesEnumFlags(slot.m_nFlags, all, any))
                continue;
            // Coverage 1 (the slot lies wholly inside the area, and always so when there is no
            // area) accepts every entry without a test. Coverage 2 tests each object's position,
            // and 0 skips the slot.
            int cover = 1;
            if (area)
            {
                YOK::Box box(YOK::Point(int(col) * sx, int(row) * sy),
                             YOK::Point(int(col + 1) * sx, int(row + 1) * sy));
                cover = area->IsInsideBox(box);
                if (cover == 0)
                    continue;
            }
            // Re-read the size each step: a callback may move objects.
            for (size_t i = 0; i < slot.m_vecObjects.size(); ++i)
            {
                const auto& e = slot.m_vecObjects[i];
                if (!PassesEnumFlags(e.flags, all, any))
                    continue;
                if (cover == 2 && !area->IsInside(e.object->GetPos()))
                    continue;
                // A false return from the handler ends the whole walk, not just this slot.
                if (!hand(e.object))
                    return;
            }
        }
}

void CMap::Enum(IMapArea* area, IMapEnum* e) const
{
    Lock lock;
    // The lock is held for the whole walk, callbacks included. esStop ends the walk.
    WalkGrid(area, e->GetFlagsAll(), e->GetFlagsAny(), [e](GameObject* o) { return e->Object(o) != esStop; });
}

void CMap::Enum(const YOK::Box& box, IMapEnum* e) const
{
    CMapAreaBox area(box);
    Enum(static_cast<IMapArea*>(&area), e);
}

void CMap::Enum(const YOK::Point& centre, int radius, IMapEnum* e) const
{
    CMapAreaCircle area;
    // The points are flattened to kUnsetZ, so only x and y take part in the area tests.
    area.Set(YOK::Point(centre.x, centre.y, YOK::kUnsetZ), radius);
    Enum(static_cast<IMapArea*>(&area), e);
}

void CMap::Enum(const YOK::Point& p1, const YOK::Point& p2, int radius, IMapEnum* e) const
{
    CMapAreaLine area;
    area.Set(YOK::Point(p1.x, p1.y, YOK::kUnsetZ), YOK::Point(p2.x, p2.y, YOK::kUnsetZ), radius);
    Enum(static_cast<IMapArea*>(&area), e);
}

void CMap::GetObjects(IMapArea* area, std::vector<GameObject*>& out, unsigned all, unsigned any) const
{
    // Results are appended to out. all and any reach the walk through the ListEnum getters.
    ListEnum e(out, all, any);
    Enum(area, &e);
}

void CMap::GetObjects(const YOK::Box& box, std::vector<GameObject*>& out, unsigned all, unsigned any) const
{
    ListEnum e(out, all, any);
    Enum(box, &e);
}

void CMap::GetObjects(const YOK::Point& centre, int radius, std::vector<GameObject*>& out, unsigned all,
                      unsigned any) const
{
    ListEnum e(out, all, any);
    Enum(centre, radius, &e);
}

void CMap::GetObjects(const YOK::Point& p1, const YOK::Point& p2, int radius, std::vector<GameObject*>& out,
                      unsigned all, unsigned any) const
{
    ListEnum e(out, all, any);
    Enum(p1, p2, radius, &e);
}

void CMap::EnumDetached(IMapEnum* e) const
{
    Lock lock;
    const uint32_t all = e->GetFlagsAll(), any = e->GetFlagsAny();
    std::vector<GameObject*> keys;
    // Passing objects are copied out first, so a callback may change m_mapDetached without
    // breaking this iteration. Objects flagged gofWaitingGC are never reported.
    for (const auto& [obj, flags] : m_mapDetached)
        if (PassesEnumFlags(flags, all, any) && !(obj->GetGameFlags() & gofWaitingGC))
            keys.push_back(obj);
    for (GameObject* obj : keys)
        if (e->Object(obj) == esStop)
            return;
}

void CMap::GetDetachedObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const
{
    ListEnum e(out, all, any);
    EnumDetached(&e);
}

void CMap::EnumOutsiders(IMapEnum* e) const
{
    Lock lock;
    const uint32_t all = e->GetFlagsAll(), any = e->GetFlagsAny();
    // Same union pre-filter as the grid. The index loop re-reads the size, so callbacks may move
    // objects.
    if (!PassesEnumFlags(m_slotOutsiders.m_nFlags, all, any))
        return;
    for (size_t i = 0; i < m_slotOutsiders.m_vecObjects.size(); ++i)
    {
        const auto& en = m_slotOutsiders.m_vecObjects[i];
        if (PassesEnumFlags(en.flags, all, any) && e->Object(en.object) == esStop)
            return;
    }
}

void CMap::EnumOutsiders(const YOK::Box& box, IMapEnum* e) const
{
    Lock lock;
    const CMapAreaBox area(box);
    const uint32_t all = e->GetFlagsAll(), any = e->GetFlagsAny();
    if (!PassesEnumFlags(m_slotOutsiders.m_nFlags, all, any))
        return;
    for (size_t i = 0; i < m_slotOutsiders.m_vecObjects.size(); ++i)
    {
        const auto& en = m_slotOutsiders.m_vecObjects[i];
        // Each outsider is tested against the half-open box, since the outsider slot has no cell
        // box to cull by.
        if (PassesEnumFlags(en.flags, all, any) && area.IsInside(en.object->GetPos()) &&
            e->Object(en.object) == esStop)
            return;
    }
}

void CMap::GetOutsiderObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const
{
    ListEnum e(out, all, any);
    EnumOutsiders(&e);
}

void CMap::MapMarkForGC(GameObject* obj)
{
    Lock lock;
    // Objects flagged to keep rendering hand their current visual position to KeepRenderObject
    // before they are queued. The queue takes duplicates as they come.
    if (obj->GetGameFlags() & (gofKeepRender | gofKeepRenderAnimated))
        obj->KeepRenderObject(obj->GetVisualPos(obj->GetTime(), false), true);
    m_vecMarkedForGC.push_back(obj);
}

void CMap::GcStep(std::vector<GameObject*>& list)
{
    Lock lock;
    std::vector<GameObject*> oldest;
    // The oldest stage is deleted, the younger stages shift down, and list becomes the youngest
    // stage. An object passed in is deleted by the third later step. list comes back as an empty
    // vector.
    oldest.swap(m_vecGC[0]);
    for (GameObject* obj : oldest)
        delete obj;
    oldest.clear();
    m_vecGC[0].swap(m_vecGC[1]);
    m_vecGC[1].swap(m_vecGC[2]);
    m_vecGC[2].swap(list);
    list.swap(oldest);
}

void CMap::CollectGC()
{
    Lock lock;
    // The marked objects become the youngest stage, and m_vecMarkedForGC starts again empty.
    GcStep(m_vecMarkedForGC);
    m_vecMarkedForGC.clear();
}

void CMap::OnGetStatistics(float, int, int, char* buffer, unsigned long size)
{
    // A null or zero-size buffer writes nothing; snprintf truncates to size.
    if (!buffer || size == 0)
        return;
    Lock lock;
    std::snprintf(buffer, size, "Map objects for GC: %d\n", int(m_vecMarkedForGC.size()));
}

bool CMap::GetInvalidBox(YOK::Box* out)
{
    // Render threads take the box while scripts grow it.
    Lock lock;
    // Take-and-reset: each grown box is handed out once, and false means nothing became dirty
    // since the last take.
    if (m_boxInvalid.IsEmpty())
        return false;
    *out = m_boxInvalid;
    m_boxInvalid = kEmptyBox;
    return true;
}

void CMap::InvalidatePoint(const YOK::Point& p)
{
    Lock lock;
    m_boxInvalid.Extend(p);
}

bool CMap::GetBBInvalidBox(YOK::Box* out)
{
    Lock lock;
    if (m_boxBBInvalid.IsEmpty())
        return false;
    *out = m_boxBBInvalid;
    m_boxBBInvalid = kEmptyBox;
    return true;
}

void CMap::BBInvalidatePoint(const YOK::Point& p)
{
    Lock lock;
    // Unlike the minimap box, the billboard box grows only from points inside the map.
    if (p.x >= 0 && p.y >= 0 && p.x < m_ptSize.x && p.y < m_ptSize.y)
        m_boxBBInvalid.Extend(p);
}

void CMap::Free()
{
    Lock lock;
    // An object marked for collection but still placed is freed once, by the collection steps.
    std::set<GameObject*> queued(m_vecMarkedForGC.begin(), m_vecMarkedForGC.end());
    for (const auto& stage : m_vecGC)
        queued.insert(stage.begin(), stage.end());
    std::map<GameObject*, uint32_t> detached;
    // The detached map is swapped out, so it is already empty while its objects are deleted.
    detached.swap(m_mapDetached);
    for (const auto& [obj, flags] : detached)
        if (!queued.count(obj))
            delete obj;
    m_slotOutsiders.DeleteObjects(&queued);
    if (m_pSlots)
    {
        const size_t n = size_t(m_nCols) * m_nRows;
        // Slots are emptied from last to first.
        for (size_t i = n; i-- > 0;)
            m_pSlots[i].DeleteObjects(&queued);
        m_pSlots.reset();
    }
    // One step turns the marked objects into the youngest stage, and three empty steps then push
    // every stage through deletion, so nothing queued outlives Free.
    GcStep(m_vecMarkedForGC);
    m_vecMarkedForGC.clear();
    for (int i = 0; i < 3; ++i)
    {
        std::vector<GameObject*> none;
        GcStep(none);
    }
}

void CMap::SetSize(const YOK::Point& size, unsigned long reserve)
{
    // Free deletes every object the map holds before the grid is rebuilt.
    Free();
    m_ptSize = size;
    // The dirty boxes cover the whole map, so everything is redrawn after a resize.
    m_boxInvalid = m_boxBBInvalid = YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), size);
    m_ptSlotSize = CMapSlot::m_ptSize;
    const int64_t sx = std::max<int64_t>(0, size.x), sy = std::max<int64_t>(0, size.y);
    // Columns and rows are ceil(size/slot); negative sizes count as 0. A 5000x3200 map with 1600
    // slots has 4 columns and 2 rows.
    m_nCols = unsigned((sx + m_ptSlotSize.x - 1) / m_ptSlotSize.x);
    m_nRows = unsigned((sy + m_ptSlotSize.y - 1) / m_ptSlotSize.y);
    // Slot width times ceil(max(cols,rows)/8): 4 columns and 2 rows give 1600 × 1 = 1600.
    m_nRegionSize = m_ptSlotSize.x * int((std::max(m_nCols, m_nRows) + 7) / 8);
    m_pSlots.reset(new CMapSlot[size_t(m_nCols) * m_nRows]);
    for (size_t i = 0; i < size_t(m_nCols) * m_nRows; ++i)
        m_pSlots[i].m_vecObjects.reserve(reserve);
}

namespace Map
{
CMap* CreateMap(const YOK::Point& size, unsigned long reserve)
{
    // The caller owns the returned map.
    CMap* map = new CMap;
    map->SetSize(size, reserve);
    return map;
}

IMapArea* CreateMapAreaBox(const YOK::Point& min, const YOK::Point& max)
{
    // Each factory returns a heap area that the caller deletes through IMapArea's virtual
    // destructor.
    return new CMapAreaBox(YOK::Box(min, max));
}

IMapArea* CreateMapAreaCircle(const YOK::Point& centre, int radius)
{
    auto* a = new CMapAreaCircle;
    a->Set(YOK::Point(centre.x, centre.y, YOK::kUnsetZ), radius);
    return a;
}

IMapArea* CreateMapAreaLine(const YOK::Point& p1, const YOK::Point& p2, int radius)
{
    auto* a = new CMapAreaLine;
    a->Set(YOK::Point(p1.x, p1.y, YOK::kUnsetZ), YOK::Point(p2.x, p2.y, YOK::kUnsetZ), radius);
    return a;
}
} // namespace Map

} // namespace ZEK
