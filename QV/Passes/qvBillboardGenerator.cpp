#include "qvBillboardGenerator.h"

#include "reLogCategories.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <cstring>

namespace QV
{

void BillboardCellOrigin(int slot, int view, int& x, int& y)
{
    // With 2048 / (64 × 8) = 4 classes per row, slot 5 in view 3 gives x = (3 + 1 × 8) × 64 = 704
    // and y = 1 × 64 = 64; a class takes a strip of eight adjacent cells.
    x = (view + (slot % kBillboardClassesPerRow) * kBillboardViews) * kBillboardCellSize;
    y = (slot / kBillboardClassesPerRow) * kBillboardCellSize;
}

void SortBillboardClasses(std::vector<std::string>& names)
{
    // strcmp compares raw bytes, so the order does not depend on locale, and upper-case names sort
    // before lower-case ones.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
}

CIndexIniter::CIndexIniter(const char* path) : m_Ini(YOK::CreateHashIni(path)) {}

void CIndexIniter::Enum(const YOK::StrID& cls)
{
    // Without a loaded index nothing is set, and entities keep whatever billboard index they
    // already had.
    if (m_Ini.Get() == nullptr)
        return;
    const ZEK::CStaticClass* c = ZEK::ClassManager::GetStaticClass(cls);
    if (c == nullptr || (c->m_nClassFlags & ZEK::cfHasBillboard) == 0 || c->m_pEntity == nullptr)
        return;
    // Classes missing from the index are skipped rather than given a default value.
    if (!m_Ini->KeyExists(kBillboardSection, cls.c_str()))
        return;
    c->m_pEntity->SetBillboardIndex(m_Ini->GetInt(kBillboardSection, cls.c_str()));
}

int BillboardGenerator::FindStaticState(const ZEK::Entity& entity)
{
    // GetNextValidState(-1) yields the first valid state, and the loop stops at the first negative
    // result.
    for (int s = entity.GetNextValidState(-1); s >= 0; s = entity.GetNextValidState(s))
    {
        const char* anim = entity.GetStateAnimName(s);
        // A null or empty animation name counts as a static state.
        if (anim == nullptr || anim[0] == '\0')
            return s;
    }
    return -1;
}

namespace
{

// Destroys the stand-in object of a class; with no map to collect it, nothing else would free it.
void DiscardStandIn(ZEK::GameObject* obj)
{
    obj->DestroyObject(true);
    // When the object is still in a map, the map is left to free it, so it is deleted here only
    // when it has none.
    if (obj->GetMap() == nullptr)
        delete obj;
}

} // namespace

void BillboardGenerator::ProcessClass(const YOK::StrID& className, bool normals)
{
    const ZEK::CStaticClass* c = ZEK::ClassManager::GetStaticClass(className);
    if (c == nullptr || (c->m_nClassFlags & ZEK::cfHasBillboard) == 0)
        return;
    // m_Count is the next free slot; the capacity is 32 rows × 4 classes = 128.
    if (m_Count >= kBillboardCapacity)
    {
        QV_ERROR(DbgCat_QV, "Class %s not billboarded: no more room left in the billboard atlas\n",
                 className.c_str());
        return;
    }
    // A stand-in object of the class: its entity may be one its constructor chose rather than the class's.
    ZEK::GameObject* obj = ZEK::CreateGameObject(className, ZEK::ptInvalidPos);
    if (obj == nullptr)
        return;
    ZEK::Entity* entity = obj->GetEntity();
    if (entity == nullptr)
    {
        DiscardStandIn(obj);
        return;
    }
    const int state = FindStaticState(*entity);
    if (state < 0)
    {
        QV_ERROR(DbgCat_QV, "Class %s has no static mesh state and can not not have billboard\n", className.c_str());
        DiscardStandIn(obj);
        return;
    }
    obj->SetState(state, 0, 100, nullptr);
    const bool drawn = DrawClass(className, *entity, state, m_Count, normals);
    DiscardStandIn(obj);
    if (!drawn)
    {
        QV_ERROR(DbgCat_QV, "Class %s is missing render data in it's default state.\n", className.c_str());
        return;
    }
    // The normals pass leaves the index alone but still advances m_Count, so it draws each class
    // into the slot the index recorded only when it processes the same classes in the same order
    // from the same starting count.
    if (!normals && m_pIndex != nullptr)
        m_pIndex->SetInt(kBillboardSection, className.c_str(), BillboardIndexValue(m_Count, state));
    ++m_Count;
}

} // namespace QV
