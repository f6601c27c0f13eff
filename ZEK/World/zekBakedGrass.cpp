/*
 * Stores still objects of grass-baked classes as 32-bit descriptors in the terrain's patch lists
 * and turns them back into objects. A shared class list, sorted by name and capped at 32, supplies
 * the 5-bit class index, so BuildClassList or SetClassList must run before descriptors are built
 * or resolved. Descriptors saved against another list go through CreateClassRemapTable and
 * RemapClassesForVector. BuildDescriptor quantises offset, scale, tilt and angle,
 * ResolveDescriptor reverses it with terrain heights and normals, and IsPackingAccurate compares
 * the two. Terrain::PackGrass and UnpackGrass apply these to every patch of a box under csGrass.
 */
#include "zekBakedGrass.h"

#include "crRotation.h"
#include "d3dx9math.h"
#include "luaClassManager.h"
#include "luaVars.h"
#include "zekClassManager.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZEK
{

// Nonzero lets IsPackingAccurate accept objects whose resolved point is under water; at 0 they
// stay as objects.
LuaInt g_nGrassPackUnderWater("qv.GrassPackUnderWater", 0);
// Greatest height difference, in units, between the object and the ground under its resolved
// position: with 10, a gap of 12 is rejected.
LuaInt g_nGrassHeightQuantizationLimit("qv.GrassHeightQuantizationLimit", 10);
// Least cosine, in thousandths, between the original and the resolved tilt axis: 950 allows about
// 18 degrees.
LuaInt g_nGrassAxisQuantizationLimit("qv.GrassAxisQuantizationLimit", 950);

namespace BakedGrass
{

namespace
{

// One list for the whole process; a descriptor's class index is a position in it, so the list must
// not change between packing and resolving.
std::vector<YOK::StrID>& List()
{
    static std::vector<YOK::StrID> list;
    return list;
}

void SortList(std::vector<YOK::StrID>& list)
{
    std::sort(list.begin(), list.end(), [](const YOK::StrID& a, const YOK::StrID& b) {
        // Null names sort as empty strings, ahead of all others.
        return std::strcmp(a.c_str() ? a.c_str() : "", b.c_str() ? b.c_str() : "") < 0;
    });
}

const Terrain* SessionTerrain()
{
    // Null without a session or realm; the overloads then fall back to zero ground height and a
    // straight-up normal, and skip the water test.
    const Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    return realm != nullptr ? realm->GetTerrain() : nullptr;
}

D3DXVECTOR3 Normal(const Terrain* terrain, const YOK::Point& p)
{
    return terrain != nullptr ? terrain->GetTerrainNormal(p) : D3DXVECTOR3(0, 0, 1);
}

// A patch offset in 1/256 of the patch, rounded to the nearest step. Near the far edge the rounding would
// reach 256 and wrap to the near edge: it stays at 255.
uint32_t Offset(int v, int patch)
{
    // Example: x 8000 in patch 2 gives (8000 - 6400) / 3200 * 256 + 0.5 = 128.5, so 128; a point
    // 3199 into the patch gives 256.4, clamped to 255, and a negative offset is clamped to 0.
    const float f = float(v - patch * kPatch) / float(kPatch) * 256.0f + 0.5f;
    return uint32_t(std::clamp(int(f), 0, 255));
}

} // namespace

// Called by ClassManager::EnumAllClasses once per class; keeps classes with cfBakeInGrass and an
// entity until 32 are held, the most a 5-bit index can address.
struct CGrassInfoBuilder : IClassEnum
{
    void Enum(const YOK::StrID& cls) override
    {
        const CStaticClass* record = ClassManager::GetStaticClass(cls);
        if (record != nullptr && (uint32_t(record->m_nClassFlags) & cfBakeInGrass) != 0 &&
            EntityManager::GetEntityByClass(cls) != nullptr && List().size() < size_t(kMaxClasses))
            List().push_back(cls);
    }
};

void BuildClassList()
{
    List().clear();
    CGrassInfoBuilder builder;
    ClassManager::EnumAllClasses(&builder);
    // Sorted after the cap, so which 32 classes survive depends on enumeration order but their
    // indices depend on names.
    SortList(List());
}

void SetClassList(std::vector<YOK::StrID> classes)
{
    // Truncation happens before sorting, so the first 32 given are kept, not the first 32 by name.
    if (classes.size() > size_t(kMaxClasses))
        classes.resize(size_t(kMaxClasses));
    SortList(classes);
    List() = std::move(classes);
}

const std::vector<YOK::StrID>& GetClassList()
{
    return List();
}

void BuildDescriptor(unsigned int& d, int& px, int& py, const TData& o, const Terrain* terrain)
{
    // Integer division gives the patch; px and py are set even when the descriptor ends up 0.
    px = o.position.x / kPatch;
    py = o.position.y / kPatch;
    const std::vector<YOK::StrID>& list = List();
    const auto it = std::find(list.begin(), list.end(), o.cls);
    if (it == list.end())
    {
        d = 0;
        return;
    }
    const uint32_t i = uint32_t(it - list.begin());
    const uint32_t X = Offset(o.position.x, px), Y = Offset(o.position.y, py);
    // Scale code 0 to 31 in steps of 6.25: scale 100 gives 3300 / 200 - 1 = 15, which
    // ResolveDescriptor turns back into (15 * 200 + 200) >> 5 = 100; 200 and above give 31.
    const uint32_t S = uint32_t(std::clamp((int64_t(o.scale) * 32 + 100) / 200 - 1, int64_t(0), int64_t(31)));
    D3DXMATRIX m;
    // Axis components are fixed point with 4096 as 1; the third row of the rotation matrix is
    // where the object's own z axis points.
    const D3DXVECTOR3 axis(float(o.axis.x) / 4096.0f, float(o.axis.y) / 4096.0f, float(o.axis.z) / 4096.0f);
    D3DXMatrixRotationAxis(&m, &axis, float(double(o.angle) * 3.14159265358979323846 / 180.0));
    const D3DXVECTOR3 up(m._31, m._32, m._33);
    const D3DXVECTOR3 n = Normal(terrain, YOK::Point(o.position.x, o.position.y));
    // Bit set when the object's up vector lies at least as close to world up as to the ground
    // normal; resolving then stands it straight, otherwise it leans toward the normal.
    const uint32_t upright = up.x * n.x + up.y * n.y + up.z * n.z <= up.z ? 1 : 0;
    // Angle brought into 0..359 before coding, so -90 codes like 270.
    int t = o.angle % 360;
    if (t < 0)
        t += 360;
    // Rounded to 32 steps of 11.25 degrees: 90 gives 8.5, so 8; 355 rounds to 32 and wraps to code
    // 0.
    const uint32_t A = uint32_t(int(float(t) / 360.0f * 32.0f + 0.5f)) & 31;
    // Layout from the top: x offset in bits 24-31, y offset 16-23, class index 11-15, scale 6-10,
    // upright bit 5, angle 0-4.
    d = X << 24 | Y << 16 | (i & 31) << 11 | S << 6 | upright << 5 | A;
}

void BuildDescriptor(unsigned int& d, int& px, int& py, const TData& o)
{
    BuildDescriptor(d, px, py, o, SessionTerrain());
}

void ResolveDescriptor(unsigned int d, int px, int py, TData& r, const Terrain* terrain)
{
    // Offsets come back relative to the patch, at the low end of their 12.5-unit step (128 gives
    // 1600), while z is the absolute ground height at that point.
    r.position.x = int(float(d >> 24) / 256.0f * float(kPatch));
    r.position.y = int(float((d >> 16) & 255) / 256.0f * float(kPatch));
    const YOK::Point at(px * kPatch + r.position.x, py * kPatch + r.position.y);
    r.position.z = terrain != nullptr ? terrain->GetGroundHeight(at) : 0;
    const uint32_t c = (d >> 11) & 31;
    r.classIndex = uint8_t(c);
    // An index beyond the current list resolves to an empty class, which UnpackGrass skips.
    r.cls = c < List().size() ? List()[c] : YOK::StrID();
    r.scale = int(((((d >> 6) & 31) * 200) + 200) >> 5);
    YOK::Point lean(0, 0, 4096);
    // Without the upright bit the tilt is the unnormalised halfway vector between world up and the
    // ground normal; on flat ground both cases give (0, 0, 4096).
    if ((d & 32) == 0)
    {
        const D3DXVECTOR3 n = Normal(terrain, at);
        lean = YOK::Point(int(4096.0f * n.x) / 2, int(4096.0f * n.y) / 2, (int(4096.0f * n.z) + 4096) / 2);
    }
    // Code times 11.25 degrees, truncated: code 3 gives 33.
    const int a = int(float(d & 31) * 11.25f);
    int angle = 0;
    YOK::Point axis;
    YOK::ComposeRotation(&angle, &axis, a + 180, YOK::Point(0, 0, 4096), 180, lean);
    r.axis = axis;
    r.angle = angle % 360;
}

void ResolveDescriptor(unsigned int d, int px, int py, TData& r)
{
    ResolveDescriptor(d, px, py, r, SessionTerrain());
}

bool IsPackingAccurate(const unsigned int& d, int px, int py, const TData& o, const Terrain* terrain)
{
    TData r;
    ResolveDescriptor(d, px, py, r, terrain);
    const YOK::Point at(px * kPatch + r.position.x, py * kPatch + r.position.y);
    // Only what quantisation can spoil is checked: water, height and tilt; offsets, scale and
    // angle always pass.
    if (int(g_nGrassPackUnderWater) == 0 && terrain != nullptr && terrain->IsPointUnderWater(at))
        return false;
    // Example with the default limit 10: an object at z 1000 over ground resolved at 1012 gives 12
    // * 0.01 = 0.12 > 0.10, so it is rejected.
    if (std::fabs(float(int64_t(o.position.z) - r.position.z)) * 0.01f > float(int(g_nGrassHeightQuantizationLimit)) / 100.0f)
        return false;
    // Both axes have length near 4096, so dividing the dot product by 4096 squared gives the
    // cosine between them; 64-bit products avoid overflow.
    const float dot = float(int64_t(o.axis.x) * r.axis.x + int64_t(o.axis.y) * r.axis.y + int64_t(o.axis.z) * r.axis.z);
    return dot / (4096.0f * 4096.0f) >= float(int(g_nGrassAxisQuantizationLimit)) / 1000.0f;
}

bool IsPackingAccurate(const unsigned int& d, int px, int py, const TData& o)
{
    return IsPackingAccurate(d, px, py, o, SessionTerrain());
}

std::vector<uint8_t> CreateClassRemapTable(const std::vector<YOK::StrID>& saved)
{
    // Indexed by saved position; entries start at 255, the marker RemapClassesForVector drops.
    std::vector<uint8_t> table(saved.size(), 255);
    const std::vector<YOK::StrID>& list = List();
    for (size_t i = 0; i < saved.size(); ++i)
        if (auto it = std::find(list.begin(), list.end(), saved[i]); it != list.end())
            table[i] = uint8_t(it - list.begin());
    return table;
}

void RemapClassesForVector(std::vector<unsigned int>& list, std::vector<uint8_t> table)
{
    std::vector<unsigned int> out;
    out.reserve(list.size());
    for (unsigned int e : list)
    {
        const size_t c = (e >> 11) & 31;
        const uint8_t to = c < table.size() ? table[c] : 255; // a saved index past the table has no class
        if (to == 255)
            continue;
        // Only bits 11-15 change; a result of 0 is dropped, since 0 is also the no-class
        // descriptor.
        const unsigned int mapped = (e & ~(31u << 11)) | (unsigned(to & 31) << 11);
        if (mapped != 0)
            out.push_back(mapped);
    }
    list.swap(out);
}

} // namespace BakedGrass

// ---- terrain patches ----

void Terrain::PlaceGrassVector(int px, int py, const std::vector<unsigned int>& list)
{
    YOK::CCriticalSectionGuard guard(csGrass);
    // px and py must lie inside the grass grid; the index is not checked.
    m_grass[size_t(py) * size_t(m_grassW) + size_t(px)] = list;
    AddGrassPatch(px, py);
}

void Terrain::PackGrass(YOK::Box& box)
{
    using namespace BakedGrass;
    // The box is snapped outward to whole patches, clamped to the grid and written back for the
    // caller: min x 5000 and max x 7000 become 3200 and 9600.
    box.min.x = std::max(0, box.min.x / kPatch) * kPatch;
    box.min.y = std::max(0, box.min.y / kPatch) * kPatch;
    box.max.x = std::min(m_grassW, box.max.x / kPatch + 1) * kPatch;
    box.max.y = std::min(m_grassH, box.max.y / kPatch + 1) * kPatch;
    std::vector<GameObject*> objects;
    // Objects are collected before the lock is taken; without a session, realm or map none are
    // found and the loop below only shuffles the patches.
    const Realm* realm = g_pGameSession != nullptr ? g_pGameSession->GetRealm() : nullptr;
    if (const IMap* map = realm != nullptr ? realm->GetMap() : nullptr)
        map->GetObjects(box, objects, efVisible, 0xFFFFFFFFu);
    YOK::CCriticalSectionGuard guard(csGrass);
    for (GameObject* obj : objects)
    {
        const CStaticClass* cls = obj->GetClass();
        // Skipped: objects with no class, classes without cfBakeInGrass, and the editor cursor
        // object.
        if (cls == nullptr || (uint32_t(cls->m_nClassFlags) & cfBakeInGrass) == 0 ||
            (obj->GetGameFlags() & gofEditorCursorObj) != 0)
            continue;
        TData o;
        o.position = obj->GetVisualPos(obj->GetTime(), false);
        o.cls = cls->m_ClassName;
        o.scale = obj->GetWorldScale();
        o.axis = obj->GetAxis();
        o.angle = obj->GetAngle();
        unsigned int d = 0;
        int px = 0, py = 0;
        BuildDescriptor(d, px, py, o, this);
        // The patch is recomputed from the visual position, so it is checked against the grid even
        // though the object came from the box.
        if (d == 0 || px < 0 || py < 0 || px >= m_grassW || py >= m_grassH || !IsPackingAccurate(d, px, py, o, this))
            continue;
        m_grass[size_t(py) * size_t(m_grassW) + size_t(px)].push_back(d);
        // The object is destroyed only after its descriptor is stored; objects failing any check
        // remain.
        obj->DestroyObject(true);
    }
    for (int py = box.min.y / kPatch; py < box.max.y / kPatch; ++py)
        for (int px = box.min.x / kPatch; px < box.max.x / kPatch; ++px)
        {
            std::vector<uint32_t>& list = m_grass[size_t(py) * size_t(m_grassW) + size_t(px)];
            // Each patch list in the box is shuffled in place, swapping entry k with the one
            // YOK::Random(remaining count) places further on.
            if (list.size() >= 2)
                for (size_t k = 0; k + 1 < list.size(); ++k)
                    std::swap(list[k], list[k + size_t(YOK::Random(int(list.size() - k)))]);
            AddGrassPatch(px, py);
        }
}

void Terrain::UnpackGrass(YOK::Box& box)
{
    using namespace BakedGrass;
    YOK::CCriticalSectionGuard guard(csGrass);
    // Unlike PackGrass, the box is not written back; it covers patches from min/kPatch to
    // max/kPatch inclusive, clamped to the grid.
    const int x1 = std::min(m_grassW, box.max.x / kPatch + 1), y1 = std::min(m_grassH, box.max.y / kPatch + 1);
    for (int py = std::max(0, box.min.y / kPatch); py < y1; ++py)
        for (int px = std::max(0, box.min.x / kPatch); px < x1; ++px)
        {
            std::vector<uint32_t>& list = m_grass[size_t(py) * size_t(m_grassW) + size_t(px)];
            for (uint32_t d : list)
            {
                TData r;
                ResolveDescriptor(d, px, py, r, this);
                // Descriptors whose class is empty or past the list are skipped, and are still
                // dropped when the list is cleared.
                if (r.cls.c_str() == nullptr || *r.cls.c_str() == 0)
                    continue;
                // Created at ptInvalidPos, then placed at the patch corner plus the resolved
                // offset, at ground height, with gofPermanent set.
                GameObject* obj = CreateGameObject(r.cls, ptInvalidPos);
                if (obj == nullptr)
                    continue;
                const int time = obj->GetTime();
                obj->SetPos(YOK::Point(px * kPatch + r.position.x, py * kPatch + r.position.y, r.position.z));
                obj->SetScale(r.scale);
                obj->SetAxis(r.axis, time, 0);
                obj->SetAngle(r.angle, time, 0);
                obj->SetGameFlags(gofPermanent);
            }
            // The list empties even where object creation failed.
            list.clear();
            AddGrassPatch(px, py);
        }
}

} // namespace ZEK
