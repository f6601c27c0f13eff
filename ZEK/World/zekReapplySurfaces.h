#pragma once

// Re-applies the surfaces of the objects around a rebuilt box, classes of lower "apply_surfaces_order" first.

#include "crBox.h"
#include "zekMap.h"

#include <map>
#include <vector>

namespace ZEK
{

class ReapplySurfacesEnum : public IMapEnum
{
  public:
    ReapplySurfacesEnum(int types, const YOK::Box& box) : m_types(types), m_box(box) {}

    // Collects objects with attachments, and those whose surfaces reach the box.
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override;
    void UpdateOrders();
    void ApplySurfaces(bool firstOrderOnly);

    const std::vector<int>& Orders() const { return m_orders; }

  private:
    int m_types;
    std::map<int, std::vector<GameObject*>> m_byOrder;
    std::vector<int> m_orders;
    bool m_ordersBuilt = false;
    YOK::Box m_box;
};

} // namespace ZEK
