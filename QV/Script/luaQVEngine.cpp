// The renderer's script functions, "DSG" and the object methods.
#include "luaQVEngine.h"

#include "qvRoadSystem.h"
#include "qvCodeRenderables.h"
#include "qvEnginePostproc.h"
#include "qvEntity.h"
#include "qvInfluenceGrid.h"
#include "qvScenePush.h"
#include "reBounds.h"
#include "reDSG.h"
#include "reDbgLists.h"
#include "reDeviceInfo.h"
#include "Particles/parManager.h"
#include "reDynamicTextureManager.h"
#include "reEngine.h"
#include "reMaterial.h"
#include "reRenderDevice.h"
#include "reRenderObj.h"
#include "reScreenshot.h"
#include "reShadowBias.h"
#include "reSky.h"
#include "reTextureManager.h"

#include "LuaCTypes.h"
#include "luaEngineExports.h"
#include "luaQVArgs.h"
#include "luaError.h"
#include "luaGrid.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGrid.h"
#include "zekBakedGrass.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekClassManager.h"
#include "zekTerrain.h"
#include "crDebug.h"
#include "reLogCategories.h"
#include "reRenderConfig.h"

#include <cstdio>
#include <map>

#include <d3dx9math.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

namespace QV
{

namespace
{

// Null until SetRoadSystemSource stores a callback; while null, GetRealmRoadSystem falls back to
// IRoadSystem::GetSessionRoadSystem.
RoadSystemSource s_roadSource = nullptr;

// Reports a wrong argument count through LuaError, which does not raise, so the caller still
// returns normally; expected is the count quoted in the message.
void CountError(lua_State* L, int expected)
{
    ::LuaError(L, ZEK::FormatArgsNumberError(L, expected), 1);
}

// Captures.
int l_BeginUpsampledScreenshot(lua_State* L)
{
    // The factor reaches BeginUpsampledScreenshot only when exactly one integer was read.
    int factor = 0;
    if (LuaArgs(L, factor))
        BeginUpsampledScreenshot(factor);
    return 0;
}
int l_AddUpsampledScreenshotSample(lua_State* L)
{
    int x = 0, y = 0;
    if (!LuaArgs(L, x, y))
        return 0;
    // With a render engine the sample goes to the engine; without one it goes to the free function
    // of the same name.
    if (g_pRenderEngine != nullptr)
        g_pRenderEngine->AddUpsampledScreenshotSample(x, y);
    else
        AddUpsampledScreenshotSample(x, y);
    return 0;
}
int l_EndUpsampledScreenshot(lua_State* L)
{
    // Accepts one to three arguments: the file name, then two optional integers that default to 1,
    // e.g. ("shot", 2) gives a = 2, b = 1.
    const int n = lua_gettop(L);
    std::string file;
    int a = 1, b = 1;
    if (n < 1 || n > 3)
    {
        // The message quotes 3, the largest count accepted, whether too few or too many arguments
        // were given.
        CountError(L, 3);
        return 0;
    }
    // The parameter list is chosen by the count already checked, so each reader sees exactly the
    // arguments present.
    char* err = n == 1   ? ZEK::TLuaParams<std::string>(L, file).GetError()
                : n == 2 ? ZEK::TLuaParams<std::string, int>(L, file, a).GetError()
                         : ZEK::TLuaParams<std::string, int, int>(L, file, a, b).GetError();
    if (err != nullptr)
    {
        ::LuaError(L, err, 1);
        return 0;
    }
    EndUpsampledScreenshot(file.c_str(), unsigned(a), unsigned(b));
    return 0;
}
int l_EndAAMotionBlurScreenshot(lua_State* L)
{
    std::string file;
    int n = 0;
    if (LuaArgs(L, file, n))
        EndAAMotionBlurScreenshot(file.c_str(), unsigned(n));
    return 0;
}
int l_BeginAAMotionBlurMovie(lua_State* L)
{
    if (LuaArgs(L))
        BeginAAMotionBlurMovie();
    return 0;
}
int l_EndAAMotionBlurMovie(lua_State* L)
{
    if (LuaArgs(L))
        EndAAMotionBlurMovie();
    return 0;
}

// Device queries.
int l_GetRenderStatistics(lua_State* L)
{
    // Nothing is returned on an argument error; otherwise three values in the order draw calls,
    // triangles, vertices.
    if (!LuaArgs(L))
        return 0;
    int calls = 0, tris = 0, verts = 0;
    GetRenderDeviceStats(calls, tris, verts);
    ZEK::LuaPushValue(L, calls);
    ZEK::LuaPushValue(L, tris);
    ZEK::LuaPushValue(L, verts);
    return 3;
}
int l_DoResourceFailed(lua_State* L)
{
    // LuaPushValue's result is returned as the result count, so the script gets one value, or none
    // after an argument error.
    return LuaArgs(L) ? ZEK::LuaPushValue(L, RenderDevice::DoResourceFailed()) : 0;
}
int l_ClearResourceFailureStatus(lua_State* L)
{
    if (LuaArgs(L))
        RenderDevice::ClearResourceFailureStatus();
    return 0;
}
int l_DepthTextureType(lua_State* L)
{
    return LuaArgs(L) ? ZEK::LuaPushValue(L, DeviceInfo::DepthTextureType()) : 0;
}
int l_DepthTexturePermitsAA(lua_State* L)
{
    // True whenever the device reports an AA resolve type other than 0.
    return LuaArgs(L) ? ZEK::LuaPushValue(L, DeviceInfo::GetAAResolveType() != 0) : 0;
}
int l_GetGpuDriverVersion(lua_State* L)
{
    return LuaArgs(L) ? ZEK::LuaPushValue(L, int(DeviceInfo::GetDriverVersion())) : 0;
}
int l_GetGpuDescription(lua_State* L)
{
    if (!LuaArgs(L))
        return 0;
    const char* name = DeviceInfo::GetGpuName();
    // A null GPU name is pushed as the empty string, so the script always gets a string.
    lua_pushstring(L, name != nullptr ? name : "");
    return 1;
}
int l_GetNumAntialiasingModes(lua_State* L)
{
    return LuaArgs(L) ? ZEK::LuaPushValue(L, RenderDevice::GetNumAntialiasingModes()) : 0;
}
int l_IsAntialiasingModeSupported(lua_State* L)
{
    // Errors are not reported: an unreadable mode counts as 0.
    int mode = 0;
    (void)ZEK::TLuaParams<int>(L, mode);
    // Modes outside 0 to 3 give false without asking the device; a missing or unreadable argument
    // leaves mode 0, which is still asked.
    return ZEK::LuaPushValue(L, mode >= 0 && mode <= 3 && RenderDevice::IsAntialiasingModeSupported(mode));
}
int l_DumpDXLeaks(lua_State* L)
{
    if (LuaArgs(L))
        RenderDevice::DXTrack_DumpLeaks();
    return 0;
}

// Influence overlays: errors raise, as the grids' own functions do.
int l_UpdateInfluenceGrid(lua_State* L)
{
    // Only 5 or 8 arguments are accepted; the message names 5 for counts below 8 and 8 otherwise,
    // e.g. 6 gives 5 and 9 gives 8. luaL_error raises, unlike LuaError elsewhere in this file.
    const int n = lua_gettop(L);
    if (n != 5 && n != 8)
        return luaL_error(L, "%s", ZEK::FormatArgsNumberError(L, n < 8 ? 5 : 8));
    // The first argument must be a "ZEK.grid" userdata; both the handle and the grid pointer it
    // holds must be non-null.
    ZEK::Grid** grid = static_cast<ZEK::Grid**>(ZEK::LuaCheckUserdata(L, 1, "ZEK.grid"));
    if (grid == nullptr || *grid == nullptr)
        return luaL_error(L, "'grid' expected");
    if (!(*grid)->HasCells())
        return luaL_error(L, "'grid' data is empty");
    std::string palette;
    // These defaults for count, index and minimap apply when only 5 arguments are given.
    int minimum = 0, maximum = 0, overlay = 0, count = 1, index = 1;
    bool minimap = true;
    char* err = nullptr;
    // The reads stop at the first failure, and err then holds that reader's message for the raise.
    if ((err = ZEK::LuaReadValue(L, 2, palette)) != nullptr || (err = ZEK::LuaReadValue(L, 3, minimum)) != nullptr ||
        (err = ZEK::LuaReadValue(L, 4, maximum)) != nullptr || (err = ZEK::LuaReadValue(L, 5, overlay)) != nullptr)
        return luaL_error(L, "%s", err);
    if (n == 8 && ((err = ZEK::LuaReadValue(L, 6, count)) != nullptr || (err = ZEK::LuaReadValue(L, 7, index)) != nullptr ||
                   (err = ZEK::LuaReadValue(L, 8, minimap)) != nullptr))
        return luaL_error(L, "%s", err);
    // The handle itself: its first word points to the grid.
    InfluenceGrid::RequestUpdate(grid, palette.c_str(), minimum, maximum, overlay != 0, count, index,
                                 minimap);
    return 0;
}

// The texture, mesh and animation files of an entity's valid states.
int l_GetEntityFiles(lua_State* L)
{
    std::string name;
    if (!LuaArgs(L, name))
        return ZEK::LuaPushValue(L, false);
    // The entity is looked up by the name's string id.
    ZEK::Entity* entity = ZEK::EntityManager::GetEntity(YOK::StrID(name.c_str()));
    if (entity == nullptr)
    {
        // An unknown entity is reported without raising, and false is returned in place of the
        // three tables.
        const std::string message = "\narg 1 - no such entity '" + name + "'";
        ::LuaError(L, message.c_str(), 1);
        return ZEK::LuaPushValue(L, false);
    }
    // Sets drop duplicate names across states and keep each list sorted.
    std::set<std::string> textures, meshes, anims;
    // GetNextValidState(-1) yields the first valid state, and -1 ends the walk.
    for (int s = entity->GetNextValidState(-1); s != -1; s = entity->GetNextValidState(s))
    {
        const char* anim = entity->GetStateAnimName(s);
        // A null name is inserted as the empty string, so a table can hold one empty entry.
        anims.insert(anim != nullptr ? anim : "");
        const char* mesh = entity->GetStateMeshName(s, 0);
        meshes.insert(mesh != nullptr ? mesh : "");
        for (int m = 0; m < entity->GetStateNumMaterials(s, 0); ++m)
        {
            const char* mtlName = entity->GetStateMaterialName(s, m, 0);
            // Only named materials that the resources can find contribute textures; others are
            // skipped.
            Material* material = mtlName != nullptr ? Entity::Resources().GetMaterial(mtlName) : nullptr;
            if (material == nullptr)
                continue;
            // Texture ids of 0xFFFFFFFF and ids without a name are skipped, and nothing is added
            // when there is no texture manager.
            for (int sub = 0; sub < material->GetNumSubMaterials(); ++sub)
                for (uint32_t id : material->GetSubMaterial(sub)->textures)
                    if (id != 0xFFFFFFFFu && g_pTextureManager != nullptr)
                        if (const char* texture = g_pTextureManager->GetTextureName(id))
                            textures.insert(texture);
        }
    }
    // A state without an animation or mesh name lists nothing for it.
    for (const std::set<std::string>* set : {&textures, &meshes, &anims})
    {
        // Three array tables are pushed in the order textures, meshes, animations, each filled in
        // sorted order through an index that starts at 1.
        lua_createtable(L, int(set->size()), 0);
        int index = 1;
        for (const std::string& name : *set)
            ZEK::TablePushBackString(L, index, name.c_str());
    }
    return 3;
}

// With true the object is added to the dynamic texture manager's hi-res objects, with false
// removed; nothing happens without a manager or with a null object.
int l_ForceHiResTextures(lua_State* L)
{
    ZEK::GameObject* object = nullptr;
    bool on = false;
    if (!LuaArgs(L, object, on) || object == nullptr)
        return 0;
    if (CDynamicTextureManager* dtm = CDynamicTextureManager::Get())
    {
        if (on)
            dtm->AddHiResObject(object);
        else
            dtm->RemoveHiResObject(object);
    }
    return 0;
}

int l_ParticlesDoExist(lua_State* L)
{
    std::string name;
    if (!LuaArgs(L, name))
        return 0;
    // Whether a particle system of that name exists, by string id; nothing is returned after an
    // argument error.
    return ZEK::LuaPushValue(L, Particles::Manager::DoExist(YOK::StrID(name.c_str())));
}

// Debug vectors.
int l_DbgClearVectors(lua_State* L)
{
    if (LuaArgs(L))
        DbgClearVectors();
    return 0;
}
int l_DbgAddVector(lua_State* L)
{
    YOK::Point from, to;
    int colour = 0;
    if (LuaArgs(L, from, to, colour))
        DbgAddVector(from, to, unsigned(colour));
    return 0;
}
int l_DbgAddSplineVector(lua_State* L)
{
    std::vector<YOK::Point> points;
    int colour = 0;
    // Only an array of exactly four points is drawn; any other size is ignored without a report.
    if (LuaArgs(L, points, colour) && points.size() == 4)
        DbgAddSplineVector(points.data(), unsigned(colour));
    return 0;
}
int l_DbgAddTerrainRect(lua_State* L)
{
    YOK::Box* box = nullptr;
    int colour = 0;
    // A null box is ignored without a report.
    if (LuaArgs(L, box, colour) && box != nullptr)
        DbgAddTerrainRect(*box, unsigned(colour));
    return 0;
}

// Wait frames.
int l_AddWaitFrames(lua_State* L)
{
    int n = 0;
    if (!LuaArgs(L, n))
        return 0;
    // A negative count would wrap the engine's unsigned counter.
    if (n < 0)
    {
        ::LuaError(L, "\narg 1 - the number of frames must not be negative", 1);
        return 0;
    }
    // Nothing is added without a render engine, although the argument was still checked.
    if (g_pRenderEngine != nullptr)
        g_pRenderEngine->AddWaitFrames(unsigned(n));
    return 0;
}
int l_ReadWaitFrames(lua_State* L)
{
    if (!LuaArgs(L))
        return 0;
    // Reads 0 when there is no render engine.
    return ZEK::LuaPushValue(L, g_pRenderEngine != nullptr ? int(g_pRenderEngine->ReadWaitFrames()) : 0);
}

// "DSG": errors are not reported; a wrong count does nothing.
std::string DsgName(lua_State* L)
{
    // lua_isstring also accepts numbers, which lua_tostring converts, so DSG.Create(5) names the
    // graph "5"; any other type gives the empty name.
    const char* s = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    return s != nullptr ? s : "";
}
int DsgInt(lua_State* L, int index)
{
    // Non-numbers read as 0; numbers are truncated toward zero, e.g. 2.9 gives 2 and -2.9 gives
    // -2.
    return lua_isnumber(L, index) ? int(lua_tonumber(L, index)) : 0;
}
int l_DSG_Create(lua_State* L)
{
    if (lua_gettop(L) == 1)
        DSG_Create(YOK::StrID(DsgName(L).c_str()));
    return 0;
}
int l_DSG_Delete(lua_State* L)
{
    if (lua_gettop(L) == 1)
        DSG_Delete(YOK::StrID(DsgName(L).c_str()));
    return 0;
}
int l_DSG_PushValue(lua_State* L)
{
    // Because the value passes through DsgInt, PushValue("fps", 59.7) pushes 59.0.
    if (lua_gettop(L) == 2)
        DSG_PushValue(YOK::StrID(DsgName(L).c_str()), float(DsgInt(L, 2)));
    return 0;
}
int l_DSG_SetValueRange(lua_State* L)
{
    if (lua_gettop(L) == 3)
        DSG_SetValueRange(YOK::StrID(DsgName(L).c_str()), float(DsgInt(L, 2)), float(DsgInt(L, 3)));
    return 0;
}
int l_DSG_SetWindow(lua_State* L)
{
    if (lua_gettop(L) != 2)
        return 0;
    // A second argument that is not a box leaves box default-constructed and still sets the
    // window.
    YOK::Box box;
    YOK::Box* read = nullptr;
    if (ZEK::LuaReadValue(L, 2, read) == nullptr && read != nullptr)
        box = *read;
    // The window is passed as origin plus size, with negative sizes clamped to 0, e.g. min (10,
    // 20) and max (5, 40) give width 0 and height 20.
    DSG_SetWindow(YOK::StrID(DsgName(L).c_str()), box.min.x, box.min.y, std::max(box.max.x - box.min.x, 0),
                  std::max(box.max.y - box.min.y, 0));
    return 0;
}
int l_DSG_SetColors(lua_State* L)
{
    if (lua_gettop(L) != 4)
        return 0;
    // The name's string id is built once and used for all three colours.
    const YOK::StrID name(DsgName(L).c_str());
    DSG_SetBorderColor(name, unsigned(DsgInt(L, 2)));
    DSG_SetGraphColor(name, unsigned(DsgInt(L, 3)));
    DSG_SetZeroColor(name, unsigned(DsgInt(L, 4)));
    return 0;
}

// Object methods.
int l_GetBSphere(lua_State* L)
{
    // Nothing is returned for an argument error or a null object.
    ZEK::GameObject* object = nullptr;
    if (!LuaArgs(L, object) || object == nullptr)
        return 0;
    YOK::Point centre;
    int radius = 0;
    if (IRenderObj* ro = object->GetRenderObj())
    {
        const BSphere& s = ro->GetWorldBSphere();
        // The float sphere is scaled by 100 into integer units; the centre gets +0.1 before
        // truncation, e.g. 0.9995 gives 100.05 and so 100 rather than 99, while the radius is
        // truncated without it.
        centre = YOK::Point(int(s.center.x * 100.0f + 0.1f), int(s.center.y * 100.0f + 0.1f),
                            int(s.center.z * 100.0f + 0.1f));
        radius = int(s.radius * 100.0f);
    }
    else
    {
        // Without a render object the object's own position and radius are used unchanged.
        centre = object->GetPos();
        radius = object->GetRadius();
    }
    ZEK::LuaPushPoint(L, centre);
    ZEK::LuaPushValue(L, radius);
    return 2;
}

int l_IsObjInsideCylinder(lua_State* L)
{
    ZEK::GameObject* object = nullptr;
    YOK::Point point;
    if (!LuaArgs(L, object, point) || object == nullptr)
        return 0;
    return ZEK::LuaPushValue(L, IsInsideObjCylinder(object, point));
}

// Returns 0 after an argument error or when there is no render engine or scene push.
int l_GetNumVertices(lua_State* L)
{
    ZEK::GameObject* object = nullptr;
    if (!LuaArgs(L, object))
        return ZEK::LuaPushValue(L, 0);
    ScenePush* push = g_pRenderEngine != nullptr ? g_pRenderEngine->GetScenePush() : nullptr;
    return ZEK::LuaPushValue(L, push != nullptr ? push->GetObjectNumVertices(object) : 0);
}
int l_GetNumTris(lua_State* L)
{
    ZEK::GameObject* object = nullptr;
    if (!LuaArgs(L, object))
        return ZEK::LuaPushValue(L, 0);
    ScenePush* push = g_pRenderEngine != nullptr ? g_pRenderEngine->GetScenePush() : nullptr;
    return ZEK::LuaPushValue(L, push != nullptr ? push->GetObjectNumTris(object) : 0);
}
int l_IsErrorState(lua_State* L)
{
    std::string name;
    int state = 0;
    // An argument error counts as an error state, so true is returned; an unknown entity gives
    // false.
    if (!LuaArgs(L, name, state))
        return ZEK::LuaPushValue(L, true);
    ZEK::Entity* entity = ZEK::EntityManager::GetEntity(YOK::StrID(name.c_str()));
    return ZEK::LuaPushValue(L, entity != nullptr && Entity::IsErrorState(entity, state));
}

int l_QV_Test(lua_State* L)
{
    // Any nonzero argument adds the process-wide distribution to the report.
    int globalToo = 0;
    if (!LuaArgs(L, globalToo))
        return 0;
    ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    ZEK::Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    // Without a session, realm or terrain nothing is printed.
    if (terrain == nullptr)
        return 0;
    for (const std::string& line : GrassReport(*terrain, globalToo != 0, RenderConfig::TestGrassScanRadius.m_Value))
        DbgCat_Debug.Print("%s", line.c_str());
    return 0;
}

// Global functions; the table ends with a null entry, as luaL_openlib requires.
const luaL_Reg kGlobalFuncs[] = {
    {"BeginUpsampledScreenshot", l_BeginUpsampledScreenshot},
    {"AddUpsampledScreenshotSample", l_AddUpsampledScreenshotSample},
    {"EndUpsampledScreenshot", l_EndUpsampledScreenshot},
    {"EndAAMotionBlurScreenshot", l_EndAAMotionBlurScreenshot},
    {"BeginAAMotionBlurMovie", l_BeginAAMotionBlurMovie},
    {"EndAAMotionBlurMovie", l_EndAAMotionBlurMovie},
    {"GetRenderStatistics", l_GetRenderStatistics},
    {"DoResourceFailed", l_DoResourceFailed},
    {"ClearResourceFailureStatus", l_ClearResourceFailureStatus},
    {"DepthTextureType", l_DepthTextureType},
    {"DepthTexturePermitsAA", l_DepthTexturePermitsAA},
    {"GetGpuDriverVersion", l_GetGpuDriverVersion},
    {"GetGpuDescription", l_GetGpuDescription},
    {"GetNumAntialiasingModes", l_GetNumAntialiasingModes},
    {"IsAntialiasingModeSupported", l_IsAntialiasingModeSupported},
    {"DumpDXLeaks", l_DumpDXLeaks},
    {"UpdateInfluenceGrid", l_UpdateInfluenceGrid},
    {"GetEntityFiles", l_GetEntityFiles},
    {"ForceHiResTextures", l_ForceHiResTextures},
    {"ParticlesDoExist", l_ParticlesDoExist},
    {"DbgClearVectors", l_DbgClearVectors},
    {"DbgAddVector", l_DbgAddVector},
    {"DbgAddSplineVector", l_DbgAddSplineVector},
    {"DbgAddTerrainRect", l_DbgAddTerrainRect},
    {"AddWaitFrames", l_AddWaitFrames},
    {"ReadWaitFrames", l_ReadWaitFrames},
    {"QV_Test", l_QV_Test},
    {nullptr, nullptr}};

// Members of the global table "DSG".
const luaL_Reg kDSGFuncs[] = {{"Create", l_DSG_Create},           {"Delete", l_DSG_Delete},
                              {"PushValue", l_DSG_PushValue},     {"SetValueRange", l_DSG_SetValueRange},
                              {"SetWindow", l_DSG_SetWindow},     {"SetColors", l_DSG_SetColors},
                              {nullptr, nullptr}};

// Object methods registered into "g_CObjectFuncs", together with kRoadObjectFuncs.
const luaL_Reg kObjectFuncs[] = {{"GetBSphere", l_GetBSphere},
                                 {"IsObjInsideCylinder", l_IsObjInsideCylinder},
                                 {"GetNumVertices", l_GetNumVertices},
                                 {"GetNumTris", l_GetNumTris},
                                 {"IsErrorState", l_IsErrorState},
                                 {nullptr, nullptr}};

} // namespace

std::string GrassMaterialName(const YOK::StrID& cls)
{
    // The material of the class's idle state, else the class name.
    const ZEK::CStaticClass* c = ZEK::ClassManager::GetStaticClass(cls);
    const ZEK::Entity* entity = c != nullptr ? c->m_pEntity : nullptr;
    if (entity != nullptr)
    {
        // Only the first valid state and its material 0 are consulted.
        const int state = entity->GetNextValidState(-1);
        if (state != -1 && entity->GetStateNumMaterials(state, 0) > 0)
            if (const char* name = entity->GetStateMaterialName(state, 0, 0))
                return name;
    }
    // A class without an entity, state or material name falls back to the class name, or the empty
    // string when that is null.
    return cls.c_str() != nullptr ? cls.c_str() : "";
}

std::vector<std::string> GrassReport(ZEK::Terrain& terrain, bool globalToo, int radius)
{
    // Being static, this map adds every report's counts to those of earlier calls, so running the
    // report twice on one terrain doubles its entries.
    static std::map<std::string, int> s_global; // never emptied
    // Patches are 3200 units on a side, with partial patches dropped, e.g. a size of 10000 gives 3
    // columns.
    const int cols = terrain.GetSizeX() / 3200, rows = terrain.GetSizeY() / 3200;
    std::map<std::string, int> run;
    // Per-patch maps and counts are indexed row * cols + col; a negative size gives an empty grid.
    std::vector<std::map<std::string, int>> perPatch(size_t(std::max(cols, 0)) * size_t(std::max(rows, 0)));
    std::vector<int> counts(perPatch.size(), 0);
    // minOfMaterial keeps its start value 99999999 in the report when no patch has grass.
    int patches = 0, total = 0, maxPerPatch = 0, maxMaterials = 0, maxOfMaterial = 0, minOfMaterial = 99999999;
    {
        // The terrain's grass lock is held only while the grass vectors are read; formatting
        // happens after it is released.
        YOK::CCriticalSectionGuard lock(ZEK::Terrain::csGrass);
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col)
            {
                const std::vector<uint32_t>& grass = terrain.GetGrassVector(col, row);
                if (grass.empty())
                    continue;
                const size_t at = size_t(row) * size_t(cols) + size_t(col);
                ++patches;
                total += int(grass.size());
                counts[at] = int(grass.size());
                maxPerPatch = std::max(maxPerPatch, int(grass.size()));
                std::map<std::string, int>& patch = perPatch[at];
                for (uint32_t d : grass)
                {
                    ZEK::BakedGrass::TData data;
                    // Each descriptor is resolved to its class so that grass is grouped by
                    // material name.
                    ZEK::BakedGrass::ResolveDescriptor(d, col, row, data, &terrain);
                    const std::string name = GrassMaterialName(data.cls);
                    ++patch[name];
                    ++run[name];
                    ++s_global[name];
                }
                maxMaterials = std::max(maxMaterials, int(patch.size()));
                // The per-material minimum and maximum are taken within each patch, over the
                // materials that patch holds.
                for (const auto& [name, n] : patch)
                {
                    maxOfMaterial = std::max(maxOfMaterial, n);
                    minOfMaterial = std::min(minOfMaterial, n);
                }
            }
    }
    std::vector<std::string> out;
    char line[512];
    // Each line is formatted into one 512-byte buffer; snprintf cuts longer lines at 511
    // characters.
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof(line), format, args...);
        out.push_back(line);
    };
    add("%s", "*******************************************************************\n");
    add("%s", "Grass summary\n\n");
    add("  grass patches:  %d of %d\n", patches, cols * rows);
    add("  total grasses: %d\n", total);
    add("  max materials per patch: %d\n", maxMaterials);
    add("  max grasses per patch: %d\n", maxPerPatch);
    add("  max grasses of a given mtl per patch: %d\n", maxOfMaterial);
    add("  min grasses of a given mtl per patch: %d\n", minOfMaterial);
    add("%s", "  grass per mtl distribution:\n");
    for (const auto& [name, n] : run)
        add("    %s = %d\n", name.c_str(), n);
    add("%s", "\n");
    if (globalToo)
    {
        add("%s", "  global grass per mtl distribution:\n");
        for (const auto& [name, n] : s_global)
            add("    %s = %d\n", name.c_str(), n);
    }
    add("%s", "\n\n");

    struct Window
    {
        int grasses = -1, materials = 0, dips = 0, x = 0, y = 0;
    } mostGrass, mostDips;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < cols; ++col)
        {
            // Each window is the square of patches within radius of (col, row), clipped at the
            // grid edges, e.g. radius 1 at (0, 0) covers 2 by 2 patches.
            Window w{0, 0, 0, col, row};
            std::map<std::string, int> distinct;
            for (int r = std::max(row - radius, 0); r <= std::min(row + radius, rows - 1); ++r)
                for (int c = std::max(col - radius, 0); c <= std::min(col + radius, cols - 1); ++c)
                {
                    const size_t at = size_t(r) * size_t(cols) + size_t(c);
                    w.grasses += counts[at];
                    // dips adds each patch's material count, so a material found in two patches
                    // counts twice, while materials counts it once.
                    w.dips += int(perPatch[at].size());
                    for (const auto& entry : perPatch[at])
                        distinct[entry.first] = 1;
                }
            w.materials = int(distinct.size());
            // Strict comparison keeps the first window in row-major order when grass totals tie.
            if (w.grasses > mostGrass.grasses)
                mostGrass = w;
            // mostDips.grasses is negative only before its first assignment, so the first window
            // is taken, then any with more dips.
            if (mostDips.grasses < 0 || w.dips > mostDips.dips)
                mostDips = w;
        }
    add("%s", "  grass area report:\n");
    for (const auto& [title, w] : {std::pair<const char*, Window>{"    area with max grasses:\n", mostGrass},
                                   std::pair<const char*, Window>{"    area with max dips:\n", mostDips}})
    {
        add("%s", title);
        // Clamped so that an empty grid, where no window was examined, reports 0 rather than -1.
        add("      grasses:   %d\n", std::max(w.grasses, 0));
        add("      materials: %d\n", w.materials);
        add("      dips:      %d\n", w.dips);
        add("      x: %d   y: %d\n", w.x, w.y);
    }
    return out;
}

bool IsInsideObjCylinder(const ZEK::GameObject* object, const YOK::Point& point)
{
    // Positions and sizes are in hundredths and are scaled by 0.01 before the test.
    const int r = object->GetMemberInt(YOK::StrID("radius"));
    const float h = float(g_uiAreaCylinderHeight) * 0.01f;
    const int time = object->GetTime();
    // The object's visual position at its own current time is the cylinder's base centre.
    const YOK::Point pos = object->GetVisualPos(time, false);
    D3DXVECTOR3 d(float(point.x - pos.x) * 0.01f, float(point.y - pos.y) * 0.01f,
                  point.z == INT_MAX ? 0.0f : float(point.z - pos.z) * 0.01f);
    const YOK::Point axis = object->GetAxis();
    const D3DXVECTOR3 a(float(axis.x) * 0.01f, float(axis.y) * 0.01f, float(axis.z) * 0.01f);
    // With a zero axis the offset is used as is; otherwise it is rotated by the inverse of the
    // object's rotation of GetAngle degrees about its axis, and it stays unrotated if the inverse
    // fails.
    if (a.x != 0.0f || a.y != 0.0f || a.z != 0.0f)
    {
        D3DXMATRIX rotation, inverse;
        D3DXMatrixRotationAxis(&rotation, &a, float(object->GetAngle()) * 0.017453292f);
        if (D3DXMatrixInverse(&inverse, nullptr, &rotation) != nullptr)
        {
            D3DXVECTOR4 out;
            D3DXVec3Transform(&out, &d, &inverse);
            d = D3DXVECTOR3(out.x, out.y, out.z);
        }
    }
    const float rm = float(r) * 0.01f;
    // Inside means 0 <= height < h and radial distance below the radius, e.g. radius 100 and
    // offset (60, 80, 0) give 0.36 + 0.64 = 1.0, which is not below 1.0, so outside.
    return d.z >= 0.0f && d.x * d.x + d.y * d.y < rm * rm && d.z < h;
}

void SetRoadSystemSource(RoadSystemSource source)
{
    s_roadSource = source;
}

IRoadSystem* GetRealmRoadSystem()
{
    // A source set with SetRoadSystemSource takes precedence over the session realm's road system.
    return s_roadSource != nullptr ? s_roadSource() : IRoadSystem::GetSessionRoadSystem();
}

// Each link reads the render engine and the sky and post-process functions when it is called, not
// when it is installed.
void InstallRenderScriptLinks()
{
    ZEK::LuaRenderLinks& links = ZEK::GetLuaRenderLinks();
    links.reloadShadowBias = [] {
        if (g_pRenderEngine != nullptr && g_pRenderEngine->GetShadowBias() != nullptr)
            g_pRenderEngine->GetShadowBias()->UpdateFromLua();
    };
    links.addSkySprite = [](const char* texture, const YOK::Box& a, const YOK::Box& b, const int values[4],
                            int blend) {
        // The last two values are passed as unsigned and blend is cast to the sky blend mode.
        return AddSkySprite(texture, a, b, values[0], values[1], unsigned(values[2]), unsigned(values[3]),
                            SkyItemBlendMode(blend));
    };
    links.removeSkySprite = [](int id) { RemoveSkySprite(id); };
    links.clearSkySprites = [] { ClearSkySprites(); };
    links.getPostProcPredicate = [](const char* name) { return PostProcess::GetPredicate(name); };
    links.setPostProcPredicate = [](const char* name, bool value) { PostProcess::SetPredicate(name, value); };
}

void LuaRegisterQVEngineFuncs(lua_State* L)
{
    // The script links are filled before the functions are registered.
    InstallRenderScriptLinks();
    const int top = lua_gettop(L);
    // With a null name luaL_openlib adds the functions to the table on top of the stack, here the
    // globals, so both lists become global functions.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    luaL_openlib(L, nullptr, kGlobalFuncs, 0);
    luaL_openlib(L, nullptr, kRoadGlobalFuncs, 0);
    // Restores the stack so the pushed globals table is dropped.
    lua_settop(L, top);
    luaL_openlib(L, "DSG", kDSGFuncs, 0);
    // The second call with the same name finds the table the first created and adds the road
    // methods to it.
    luaL_openlib(L, "g_CObjectFuncs", kObjectFuncs, 0);
    luaL_openlib(L, "g_CObjectFuncs", kRoadObjectFuncs, 0);
    lua_settop(L, top);
}

} // namespace QV
