/*
 * Collects, during a map enumeration, the objects whose surfaces have to be applied again after a
 * box was rebuilt, and groups them in a map keyed by their class's apply order. ApplySurfaces then
 * applies the groups in ascending order. Object fills the groups, and UpdateOrders takes a single
 * snapshot of their keys, which ApplySurfaces walks. An order first collected after that snapshot
 * is therefore not applied by later calls.
 */
#include "zekReapplySurfaces.h"

#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <climits>

namespace ZEK
{

EEnumerationStatus ReapplySurfacesEnum::Object(GameObject* obj)
{
    // Objects with attachments are always kept; the others are kept only when their surface square
    // reaches the box.
    if (obj->GetAttachCount() == 0)
    {
        const Entity* entity = obj->GetEntity();
        if (entity == nullptr)
            return esContinue;
        // Multiplied before dividing, so that an object scaled below 100 keeps its radius.
        const int64_t r = int64_t(entity->GetSurfacesRadius(obj->GetState())) * obj->GetScale() / 100;
        const YOK::Point& p = obj->GetPos();
        auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
        // The square spans pos plus or minus r, with one extra unit on the far side, and is
        // clamped to int. Example: x 1000 and r 60 give 940 to 1061.
        const YOK::Box square(YOK::Point(clamp(p.x - r), clamp(p.y - r), 0), YOK::Point(clamp(p.x + r + 1), clamp(p.y + r + 1), 0));
        if (square.Box2D_Intersect(m_box) == 0)
            return esContinue;
    }
    // Objects without a class go into order 0.
    const int order = obj->GetClass() != nullptr ? obj->GetClass()->m_nApplySurfacesOrder : 0;
    m_byOrder[order].push_back(obj);
    return esContinue;
}

uint32_t ReapplySurfacesEnum::GetFlagsAll()
{
    return efVisible | efSurfaces;
}

void ReapplySurfacesEnum::UpdateOrders()
{
    m_orders.clear();
    for (const auto& entry : m_byOrder)
        m_orders.push_back(entry.first); // the map keeps them ascending
    m_ordersBuilt = true;
}

void ReapplySurfacesEnum::ApplySurfaces(bool firstOrderOnly)
{
    // The orders are listed only once, on the first call.
    if (!m_ordersBuilt)
        UpdateOrders();
    for (int order : m_orders)
    {
        for (GameObject* obj : m_byOrder[order])
            obj->ApplySurfaces(m_types, false);
        // With firstOrderOnly set, only the lowest order's objects are applied.
        if (firstOrderOnly)
            break;
    }
}

} // namespace ZEK
