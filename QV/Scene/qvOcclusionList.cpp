/*
 * Builds a list of game objects and terrain patches keyed by distance from the camera, then walks
 * it from near to far against a horizon. CollectObjects and AddPatch each add one CollectedObject
 * and one or two ObjSortItem entries that point at it by index. Run sorts those entries and acts
 * on each item's kind, so an occluder writes the horizon only after its near edge was found
 * visible. Both lists only grow until Clear.
 */
#include "qvOcclusionList.h"

#include "qvTerrain.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"

#include "zekGameObject.h"

#include <algorithm>
#include <cmath>

namespace QV
{

namespace
{
// Objects with any of these flags never enter the list, so they are neither tested nor pushed from
// here.
constexpr uint32_t kSkip = ZEK::gofAlwaysRenderable | ZEK::gofWaitingGC | ZEK::gofAttachedToCamera;
constexpr uint32_t kOccluderMark = ZEK::gofEntityObjectFlag;
} // namespace

bool ObjSortItemCmp(const ObjSortItem& a, const ObjSortItem& b) { return a.key < b.key; }

void OcclusionList::Clear()
{
    m_visit.clear();
    m_collected.clear();
}

void OcclusionList::CollectObjects(const std::vector<ZEK::GameObject*>& objects, float patchDistance,
                                   float fadeFactor, const D3DXVECTOR3& camera)
{
    // The camera position in metres is scaled by 100 into the units of GetPos, so dx, dy and dz
    // are in those units.
    const double camX = double(camera.x) * 100.0, camY = double(camera.y) * 100.0, camZ = double(camera.z) * 100.0;
    for (ZEK::GameObject* obj : objects)
    {
        if (obj == nullptr || (obj->GetGameFlags() & kSkip) != 0)
            continue;
        const YOK::Point p = obj->GetPos();
        const double dx = double(p.x) - camX, dy = double(p.y) - camY;
        const int field = obj->GetFadeWord();
        // The fade word's value divided by 64 is the far fade distance. For example, field 640 and
        // fadeFactor 1.5 give L = 1500 units, so an object collected for a patch 20 m away (2000
        // units) is skipped, as is one 15 m or more away horizontally.
        if (field != 0 && field / 64 > 0)
        {
            const double L = double(fadeFactor) * double(field / 64) * 100.0;
            if (L < double(patchDistance) * 100.0 || dx * dx / 100.0 >= L * L / 100.0 ||
                (dx * dx + dy * dy) / 100.0 >= L * L / 100.0)
                continue;
        }
        const double dz = double(obj->GetZ()) - camZ;
        const float distance = float(std::sqrt((dx * dx + dy * dy + dz * dz) / 10000.0));
        float radius = 0.0f;
        if (IRenderObj* ro = obj->GetRenderObj())
            radius = ro->GetWorldBSphere().radius;
        else
        {
            YOK::Point c;
            int r = 0;
            obj->GetBSphere(c, r);
            radius = float(r) * 0.01f;
        }
        const int index = int(m_collected.size());
        // A flagged occluder with the camera outside its sphere gets two entries. Its near edge is
        // tested and pushed, and its far edge writes the horizon, so it never hides things that
        // overlap it.
        if ((obj->GetGameFlags() & kOccluderMark) && radius < distance)
        {
            m_collected.push_back({obj, nullptr, CollectedObject::OccluderFirst});
            m_visit.push_back({distance - radius, index});
            m_visit.push_back({distance + radius, index});
        }
        else
        {
            m_collected.push_back({obj, nullptr, CollectedObject::Test});
            m_visit.push_back({distance - radius, index});
        }
    }
}

void OcclusionList::AddPatch(const VisPatch* patch, float distance)
{
    m_visit.push_back({distance, int(m_collected.size())});
    m_collected.push_back({nullptr, patch, CollectedObject::Patch});
}

int OcclusionList::Run(THorizon3* horizon, const D3DXVECTOR3& camera, ITerrainPush& push, uint32_t stamp,
                       unsigned passFlags)
{
    std::sort(m_visit.begin(), m_visit.end(), ObjSortItemCmp);
    int pushed = 0;
    auto pushObject = [&](ZEK::GameObject* obj) {
        const int v = obj->GetFadeWord();
        // The fade word unpacks to end = v / 64 and start = end - v % 64, so 645 gives 10 and 5.
        // Zero passes -1 for both.
        const int end = v != 0 ? v / 64 : -1;
        const int start = v != 0 ? end - v % 64 : -1;
        push.PushGameObject(obj, 0, stamp, start, end, passFlags);
        ++pushed;
    };
    for (const ObjSortItem& item : m_visit)
    {
        CollectedObject& c = m_collected[size_t(item.index)];
        switch (c.kind)
        {
        case CollectedObject::Test:
            // A key of zero or less means the camera is inside the sphere, so the object is pushed
            // without a test.
            if (!(item.key > 0.0f && IsObjectOccluded(c.object, horizon, camera)))
                pushObject(c.object);
            break;
        case CollectedObject::OccluderFirst:
            // A hidden occluder becomes Nothing, so its far entry writes nothing. A visible one is
            // pushed now and written when its far edge comes up.
            if (item.key > 0.0f && IsObjectOccluded(c.object, horizon, camera))
                c.kind = CollectedObject::Nothing;
            else
            {
                c.kind = CollectedObject::OccluderWrite;
                pushObject(c.object);
            }
            break;
        case CollectedObject::OccluderWrite:
            if (item.key > 0.0f)
                WriteObjectOccluders(c.object, horizon);
            break;
        case CollectedObject::Patch:
        {
            const VisPatch& p = *c.patch;
            // Patch cells are 32 units wide, and a size below 1 still covers one cell.
            const int size = std::max(1, p.size);
            WritePatchOccluders(horizon, float(p.cellX) * 32.0f, float(p.cellY) * 32.0f,
                                float(p.cellX + size) * 32.0f, float(p.cellY + size) * 32.0f, p.minHeight);
            break;
        }
        default:
            break;
        }
    }
    return pushed;
}

} // namespace QV
