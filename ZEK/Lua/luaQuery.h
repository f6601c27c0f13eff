#pragma once

// Object queries for the scripts: one table names classes, flags, an area and optional filter and evaluation
// functions; GetObjects, FilterObjects, CountObjects, FindMinObject, FindNearest and GetObjectsFromDragRect
// run it.

#include "crBox.h"
#include "crStrID.h"
#include "zekMap.h"

#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class GameObject;
class Realm;

// The enum flags that classes fix for all their objects.
extern uint32_t g_StaticClassEnumFlags;

class CLuaQuery : public IMapEnum
{
  public:
    CLuaQuery();
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override { return m_flagsAll; }
    uint32_t GetFlagsAny() override { return m_flagsAny; }

    void Reset();
    // Reads argument 1; leaves the filter and evaluation values on the stack. False when it is not a table.
    bool ReadQueryParamFromLuaTable(lua_State* L);
    void EnumObjects(Realm* realm);
    void AreaFilter(std::vector<GameObject*>& list);
    void FilterObjects();
    // 1 normally, 2 when the filter answers "break".
    int RunFilter(GameObject* obj, bool& keep);
    int RunEval(GameObject* obj);

    std::vector<GameObject*> m_result;
    int m_minimum = 1000000000;
    int m_count = 0;
    GameObject* m_best = nullptr;
    bool m_hasEval = false, m_hasFilter = false, m_countOnly = false, m_includeTemplates = false,
         m_singleClass = false;
    uint32_t m_flagsAll = 0;
    uint32_t m_flagsAny = 0xFFFFFFFFu;
    std::vector<YOK::StrID> m_classes;
    YOK::StrID m_class;
    lua_State* m_L = nullptr;
    int m_areaType = 0;
    YOK::Box m_box;
    YOK::Point m_centre;
    int m_radius = 100;
    YOK::Point m_lineStart, m_lineEnd;
    int m_filterIndex = 0, m_evalIndex = 0; // stack slots of the two functions
};

class CLuaDragRectQuery : public IMapEnum
{
  public:
    CLuaDragRectQuery();
    EEnumerationStatus Object(GameObject* obj) override;
    uint32_t GetFlagsAll() override { return 1; }
    uint32_t GetFlagsAny() override { return 0xFFFFFFFFu; }
    void EnumObjects(lua_State* L, const char* classes, YOK::Point p1, YOK::Point p2);
    void RecalcSelectionBox(const YOK::Point& p1, const YOK::Point& p2);

    YOK::Point m_poly[4];
    YOK::Box m_box;
    std::vector<YOK::StrID> m_classes;
    std::vector<GameObject*> m_result;
};

// The RTS camera's eye and look-at points; false without such a camera (the heading is then 0).
using QueryCameraLookup = bool (*)(YOK::Point& eye, YOK::Point& lookAt);
void SetQueryCameraLookup(QueryCameraLookup lookup);
QueryCameraLookup GetQueryCameraLookup();
// The heading the drag rectangle turns by, in whole degrees: the angle of look-at minus eye truncated first,
// then a quarter turn back; 0 when the two points coincide.
int DragRectHeading(const YOK::Point& eye, const YOK::Point& lookAt);

int l_EvalNearest(lua_State* L);
void LoadLuaQueries(lua_State* L);

} // namespace ZEK
