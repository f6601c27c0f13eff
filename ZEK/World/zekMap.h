#pragma once

// The realm's spatial index of game objects: a grid of square slots, the objects outside the grid, the
// objects without a position, the deferred freeing of dead objects, and the dirty boxes of the minimap and
// billboards.

#include "crBox.h"
#include "crShape.h"
#include "crStatsSender.h"
#include "crSync.h"
#include "psStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ZEK
{

class GameObject;

// Guards every attach list walk and every map change; re-entrant for its holder.
extern YOK::CCriticalSection g_csObjectHierarchy;

enum EEnumerationStatus : int
{
    esContinue = 1,
    esStop = 2
};

// Required bits always include bit 0; an accepted mask of 0 counts as 1.
inline bool PassesEnumFlags(uint32_t flags, uint32_t all, uint32_t any)
{
    all |= 1;
    if (any == 0)
        any = 1;
    return (flags & all) == all && (flags & any) != 0;
}

class IMapArea
{
  public:
    virtual ~IMapArea() = default;
    virtual YOK::Box GetBoundingBox() const = 0;
    virtual bool IsInside(const YOK::Point& p) const = 0;
    // 0 apart, 1 the box lies wholly inside, 2 overlap.
    virtual int IsInsideBox(const YOK::Box& box) const = 0;
};

class CMapAreaBox : public IMapArea
{
  public:
    explicit CMapAreaBox(const YOK::Box& box) : m_box(box) {}
    YOK::Box GetBoundingBox() const override { return m_box; }
    bool IsInside(const YOK::Point& p) const override;
    int IsInsideBox(const YOK::Box& box) const override { return m_box.Box2D_Intersect(box); }

  private:
    YOK::Box m_box;
};

class CMapAreaCircle : public IMapArea
{
  public:
    void Set(const YOK::Point& centre, int radius);
    YOK::Box GetBoundingBox() const override { return m_box; }
    bool IsInside(const YOK::Point& p) const override { return m_circle.PointInside(p); }
    int IsInsideBox(const YOK::Box& box) const override { return m_circle.Box2D_Intersect(box); }

  private:
    YOK::Circle m_circle;
    YOK::Box m_box;
};

class CMapAreaLine : public IMapArea
{
  public:
    void Set(const YOK::Point& p1, const YOK::Point& p2, int radius);
    YOK::Box GetBoundingBox() const override;
    bool IsInside(const YOK::Point& p) const override { return m_capsule.PointInside(p); }
    int IsInsideBox(const YOK::Box& box) const override { return m_capsule.Box2D_Intersect(box); }

  private:
    YOK::Capsule m_capsule;
    YOK::Box m_box;
};

class IMapEnum
{
  public:
    virtual ~IMapEnum() = default;
    virtual EEnumerationStatus Object(GameObject* obj) = 0;
    virtual uint32_t GetFlagsAll() { return 1; }
    virtual uint32_t GetFlagsAny() { return 0xFFFFFFFFu; }
};

class CMapSlot
{
  public:
    struct GameObjectEntry
    {
        uint32_t flags;
        GameObject* object;
    };
    static constexpr YOK::Point m_ptSize{1600, 1600, 0};
    // The index kept in each object is 16-bit signed.
    static constexpr size_t kMaxEntries = 32767;

    virtual ~CMapSlot();
    // Deletes the listed objects except those in skip.
    void DeleteObjects(const std::set<GameObject*>* skip = nullptr);

    uint32_t m_nFlags = 0;
    std::vector<GameObjectEntry> m_vecObjects;
};

class IMap : public YOK::IPersistent
{
  public:
    uint32_t GetPersistID() override { return 0x5F6D6170; } // '_map'
    virtual void SetSize(const YOK::Point& size, unsigned long reserve) = 0;
    virtual YOK::Point GetSize() const = 0;
    virtual void Enum(IMapEnum* e) const = 0;
    virtual void Enum(const YOK::Box& box, IMapEnum* e) const = 0;
    virtual void Enum(const YOK::Point& centre, int radius, IMapEnum* e) const = 0;
    virtual void Enum(const YOK::Point& p1, const YOK::Point& p2, int radius, IMapEnum* e) const = 0;
    virtual void EnumDetached(IMapEnum* e) const = 0;
    virtual void Enum(IMapArea* area, IMapEnum* e) const = 0;
    virtual void EnumOutsiders(IMapEnum* e) const = 0;
    virtual void EnumOutsiders(const YOK::Box& box, IMapEnum* e) const = 0;
    virtual void GetObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const = 0;
    virtual void GetObjects(const YOK::Box& box, std::vector<GameObject*>& out, unsigned all,
                            unsigned any) const = 0;
    virtual void GetObjects(const YOK::Point& centre, int radius, std::vector<GameObject*>& out, unsigned all,
                            unsigned any) const = 0;
    virtual void GetObjects(const YOK::Point& p1, const YOK::Point& p2, int radius,
                            std::vector<GameObject*>& out, unsigned all, unsigned any) const = 0;
    virtual void GetDetachedObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const = 0;
    virtual void GetObjects(IMapArea* area, std::vector<GameObject*>& out, unsigned all,
                            unsigned any) const = 0;
    virtual void GetOutsiderObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const = 0;
    // False when the target slot is full: the object stays where it was and must not move.
    virtual bool SetPos(GameObject* obj, const YOK::Point& newPos) = 0;
    virtual void Detach(GameObject* obj) = 0;
    virtual void Remove(GameObject* obj) = 0;
    virtual void SetEnumFlags(GameObject* obj, unsigned flags) = 0;
    virtual void ClearEnumFlags(GameObject* obj, unsigned flags) = 0;
    virtual void MapMarkForGC(GameObject* obj) = 0;
    virtual void CollectGC() = 0;
    virtual bool GetInvalidBox(YOK::Box* out) = 0;
    virtual void InvalidatePoint(const YOK::Point& p) = 0;
    virtual bool GetBBInvalidBox(YOK::Box* out) = 0;
    virtual void BBInvalidatePoint(const YOK::Point& p) = 0;
};

class CMap : public IMap, public YOK::StatsSender
{
  public:
    CMap() : YOK::StatsSender(0) {}
    ~CMap() override;
    CMap(const CMap&) = delete;
    CMap& operator=(const CMap&) = delete;

    // Writes or reads the grid, the outsiders and the detached objects; a read checks the layout and that every
    // object sits where its position and slot index say.
    const char* Persist(YOK::IPersistStream& s) override;

    void SetSize(const YOK::Point& size, unsigned long reserve) override;
    YOK::Point GetSize() const override { return m_ptSize; }
    void Enum(IMapEnum* e) const override { Enum(static_cast<IMapArea*>(nullptr), e); }
    void Enum(const YOK::Box& box, IMapEnum* e) const override;
    void Enum(const YOK::Point& centre, int radius, IMapEnum* e) const override;
    void Enum(const YOK::Point& p1, const YOK::Point& p2, int radius, IMapEnum* e) const override;
    void EnumDetached(IMapEnum* e) const override;
    void Enum(IMapArea* area, IMapEnum* e) const override;
    void EnumOutsiders(IMapEnum* e) const override;
    void EnumOutsiders(const YOK::Box& box, IMapEnum* e) const override;
    void GetObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const override
    {
        GetObjects(static_cast<IMapArea*>(nullptr), out, all, any);
    }
    void GetObjects(const YOK::Box& box, std::vector<GameObject*>& out, unsigned all,
                    unsigned any) const override;
    void GetObjects(const YOK::Point& centre, int radius, std::vector<GameObject*>& out, unsigned all,
                    unsigned any) const override;
    void GetObjects(const YOK::Point& p1, const YOK::Point& p2, int radius, std::vector<GameObject*>& out,
                    unsigned all, unsigned any) const override;
    void GetDetachedObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const override;
    void GetObjects(IMapArea* area, std::vector<GameObject*>& out, unsigned all, unsigned any) const override;
    void GetOutsiderObjects(std::vector<GameObject*>& out, unsigned all, unsigned any) const override;
    bool SetPos(GameObject* obj, const YOK::Point& newPos) override;
    void Detach(GameObject* obj) override;
    void Remove(GameObject* obj) override;
    void SetEnumFlags(GameObject* obj, unsigned flags) override;
    void ClearEnumFlags(GameObject* obj, unsigned flags) override;
    void MapMarkForGC(GameObject* obj) override;
    void CollectGC() override;
    bool GetInvalidBox(YOK::Box* out) override;
    void InvalidatePoint(const YOK::Point& p) override;
    bool GetBBInvalidBox(YOK::Box* out) override;
    void BBInvalidatePoint(const YOK::Point& p) override;

    // "Map objects for GC: %d\n" with the number of objects marked since the last collection.
    void OnGetStatistics(float time, int x, int y, char* buffer, unsigned long size) override;

    unsigned GetCols() const { return m_nCols; }
    unsigned GetRows() const { return m_nRows; }
    int GetRegionSize() const { return m_nRegionSize; }
    size_t GetMarkedCount() const { return m_vecMarkedForGC.size(); }
    // The slot the position belongs to: the outsider slot outside the grid, null for the invalid point.
    const CMapSlot* FindSlot(const YOK::Point& p) const { return const_cast<CMap*>(this)->SlotOf(p); }
    const CMapSlot& GetOutsiderSlot() const { return m_slotOutsiders; }

  private:
    CMapSlot* SlotOf(const YOK::Point& p);
    // Stores an object's enumeration flags where it is kept; its slot, or null when it is detached or not found.
    CMapSlot* StoreEnumFlags(GameObject* obj, unsigned flags);
    void RemoveEntry(CMapSlot* slot, GameObject* obj);
    bool AddEntry(CMapSlot* slot, GameObject* obj);
    void InsertDetached(GameObject* obj, uint32_t flags);
    template <class F> void WalkGrid(IMapArea* area, uint32_t all, uint32_t any, F&& hand) const;
    void GcStep(std::vector<GameObject*>& list);
    const char* PersistSlot(YOK::IPersistStream& s, CMapSlot& slot, std::set<GameObject*>& seen);
    void Free();

    YOK::Point m_ptSize{0, 0, 0};
    YOK::Point m_ptSlotSize = CMapSlot::m_ptSize;
    unsigned m_nCols = 0;
    unsigned m_nRows = 0;
    std::vector<GameObject*> m_vecMarkedForGC;
    std::vector<GameObject*> m_vecGC[3];
    std::map<GameObject*, uint32_t> m_mapDetached;
    std::unique_ptr<CMapSlot[]> m_pSlots;
    CMapSlot m_slotOutsiders;
    YOK::Box m_boxInvalid{YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ)};
    YOK::Box m_boxBBInvalid{YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ)};
    int m_nRegionSize = 0;
};

namespace Map
{
CMap* CreateMap(const YOK::Point& size, unsigned long reserve);
IMapArea* CreateMapAreaBox(const YOK::Point& min, const YOK::Point& max);
IMapArea* CreateMapAreaCircle(const YOK::Point& centre, int radius);
IMapArea* CreateMapAreaLine(const YOK::Point& p1, const YOK::Point& p2, int radius);
} // namespace Map

} // namespace ZEK
