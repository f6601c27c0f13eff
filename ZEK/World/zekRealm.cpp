/*
 * Loads a realm from its folder and batches the grid rebuilds that edits cause. LoadXmlData lists
 * the folder and picks each part's file by extension. It loads the terrain and checks three files'
 * sizes against it, then builds the object map, scene parameters, road system, walkable surfaces,
 * path context and pathfinders, in that order. RebuildGrids either runs a rebuild or, while pass
 * edits are suspended, merges it into one pending box and type mask, which ResumePassEdits runs
 * later. Road systems and rebuild notices go through process-wide hooks registered from outside.
 */
#include "zekRealm.h"
#include "zekWorldInternal.h"

#include "FileSystems/fsFacade.h"
#include "blkLZIS.h"
#include "blkPageCompress.h"
#include "crDebug.h"
#include "crTimeScope.h"
#include "luaVars.h"
#include "zekDiplomacy.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekMap.h"
#include "zekPathDestlock.h"
#include "zekPathStraightLine.h"
#include "zekReapplySurfaces.h"
#include "zekSceneParams.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <string>

YOK::Debug::Category DbgCat_realm("realm", 5);

namespace ZEK
{

// While nonzero, ResumePassEdits returns at once: the suspended flag stays as it is and the
// pending rebuilds are not run.
LuaInt g_nNoPassability("config.NoPassability", 0);
// Handed to Map::CreateMap as its slot reserve; a negative setting is clamped to 0.
LuaInt g_nMapSlotReserveSize("config.MapSlotReserveSize", 12);

namespace
{

// Shared by every realm and called before each rebuild that actually runs, not for the ones that
// are only queued.
Realm::RebuildHook s_rebuild = nullptr;

void LogRealm(const char* text)
{
    if (DbgCat_realm.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
        DbgCat_realm.Error("(%d) : %s", 0, text);
}

// Cleared by each LoadXmlData and set only for a missing heightmap, a missing type map or a
// wrongly sized file; a missing visible heightmap or grid file leaves it empty.
std::string s_lastLoadProblem;

// Whether the grid file holds exactly the bytes, once unpacked when it is packed.
bool GridFileFits(const std::string& path, int bytes)
{
    // False when the file cannot be opened or unpacked. A file whose first four bytes equal the
    // LZIS label is unpacked, and the unpacked size is compared.
    YOK::RCPtr<YOK::IBlock> block;
    if (YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block)
        return false;
    uint32_t label = 0;
    if (block->GetSize() >= 4 && block->Read(0, &label, 4) == nullptr && label == YOK::LZIS::Label)
    {
        YOK::RCPtr<YOK::IBlock> unpacked;
        if (YOK::LoadLZISBlock(unpacked, block) != nullptr)
            return false;
        block = unpacked;
    }
    return block->GetSize() == uint32_t(bytes);
}

} // namespace

// Appends and never clears names; on a listing error it logs and leaves names as they were.
// Entries with attribute bit 1 set are skipped.
void ListRealmFiles(const std::string& folder, std::vector<std::string>& names)
{
    std::string path = folder;
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    YOK::RCPtr<YOK::FS::IEnum> e;
    if (const char* err = YOK::FS::FindFirst(e, path.c_str()); err || !e)
    {
        if (DbgCat_realm.IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))
            DbgCat_realm.Error("%s(%d): %s", __FILE__, __LINE__, err ? err : "cannot list the folder");
        return;
    }
    for (; e->IsValid(); e->Next())
        if (!(e->GetAttributes() & 1))
            names.emplace_back(e->GetFilename());
}

// The extension runs from the first dot, so "north.visible.terrain" matches ".visible.terrain" but
// not ".terrain"; this keeps the two heightmap lookups apart.
std::string FindRealmFile(const std::vector<std::string>& names, const char* ext)
{
    for (const std::string& n : names)
    {
        const size_t dot = n.find('.');
        if (dot != std::string::npos && n.compare(dot, std::string::npos, ext) == 0)
            return n;
    }
    return std::string();
}

void Realm::SetRebuildHook(RebuildHook hook)
{
    s_rebuild = hook;
}

namespace
{
Realm::RoadSystemCreate s_roadCreate = nullptr;
Realm::RoadSystemDestroy s_roadDestroy = nullptr;
} // namespace

void Realm::SetRoadSystemHooks(RoadSystemCreate create, RoadSystemDestroy destroy)
{
    s_roadCreate = create;
    s_roadDestroy = destroy;
}

void Realm::DestroyRoadSystem()
{
    if (m_pRoadSystem != nullptr && s_roadDestroy != nullptr)
        s_roadDestroy(m_pRoadSystem);
    m_pRoadSystem = nullptr;
}

// The old road system is destroyed first, so repeated calls never keep two at once.
void Realm::CreateRoadSystem()
{
    DestroyRoadSystem();
    if (s_roadCreate != nullptr)
        m_pRoadSystem = s_roadCreate();
}

Realm::Realm() : m_boxPendingPass(kEmptyBox) {}

Realm::Realm(const char* folder) : m_boxPendingPass(kEmptyBox)
{
    static int depth = 0;
    YOK::time_scope_t scope("CreateRealm", depth);
    m_pDiplomacy.reset(CreateDiplomacy());
    m_loadError = LoadXmlData(folder);
    // The flag is set after loading, so the whole-realm rebuild with every type bit (-1) is only
    // recorded as pending; it runs at the first ResumePassEdits.
    m_bPassEditSuspended = true;
    // A folder that failed to load leaves no terrain to rebuild.
    if (m_loadError == nullptr)
        RebuildGrids(GetBox(), -1);
}

namespace
{
int s_teardown = 0;
} // namespace

// A counter rather than a flag, so nested destructions keep this true until the outermost one
// ends.
bool Realm::InTeardown()
{
    return s_teardown > 0;
}

Realm::~Realm()
{
    ++s_teardown;
    WalkableSurfaces::DoneRealm(this);
    m_bPassEditSuspended = true;
    m_bShuttingDown = true;
    m_pSceneParams.reset();
    m_pMap.reset(); // the objects, and the paths they own, go before the ground and the pathfinders
    DestroyRoadSystem();
    m_pTerrain.reset();
    m_pStraightLinePF.reset();
    m_pDestlockPF.reset(); // and with it the A* pathfinder
    // The A* pathfinder was freed with the destination-lock one, so only the raw pointer is left
    // to clear.
    m_pAStarPF = nullptr;
    m_pPathContext.reset();
    m_pDiplomacy.reset();
    --s_teardown;
}

const std::string& Realm::GetLastLoadProblem()
{
    return s_lastLoadProblem;
}

const char* Realm::LoadXmlData(const char* folder)
{
    static int depth = 0;
    YOK::time_scope_t scope("Realm :: LoadXmlData", depth);
    // A null or empty folder becomes "/". Every found path is the folder plus a name, so a missing
    // file yields exactly m_strFolder, which the checks below compare against.
    m_strFolder = folder ? folder : "";
    if (m_strFolder.empty() || m_strFolder.back() != '/')
        m_strFolder += '/';
    std::vector<std::string> names;
    ListRealmFiles(m_strFolder, names);
    auto path = [&](const char* ext) { return m_strFolder + FindRealmFile(names, ext); };
    const std::string heights = path(".terrain");
    s_lastLoadProblem.clear();
    if (heights == m_strFolder)
    {
        s_lastLoadProblem = "its heightmap (<name>.terrain) is missing";
        LogRealm("Missing realm-heightmap file.");
        return "Realm Error";
    }
    std::string visible = path(".visible.terrain");
    if (visible == m_strFolder)
    {
        LogRealm("Missing realm-visible-heightmap file.");
        // The visible heightmap falls back to the plain one, so both size checks below then test
        // the same file.
        visible = heights;
    }
    const std::string types = path(".type");
    if (types == m_strFolder)
    {
        s_lastLoadProblem = "its type map (<name>.type) is missing";
        LogRealm("Missing realm-typemap files.");
        return "Realm Error";
    }
    const std::string land = path(".grid.land"), water = path(".grid.watr"), gate = path(".grid.gate"),
                      road = path(".grid.road");
    // Missing grid files are only logged; the folder path itself is passed to the terrain in their
    // slots.
    if (land == m_strFolder || water == m_strFolder || gate == m_strFolder || road == m_strFolder)
        LogRealm("Missing one of the realm grid files.");
    std::string waterMap = path(".water");
    if (waterMap == m_strFolder)
        waterMap.clear();
    const std::string forcedPass = path(".forced.passable"), forcedImpass = path(".forced.impassable");
    Terrain::TTerrainFiles files;
    // This order must match the terrain's file slots. The pointers refer to the local strings,
    // which outlive Load.
    const std::string* order[Terrain::TTerrainFiles::Count] = {
        &heights, &visible, &waterMap, &types, &land, &water, &gate, &road, &forcedPass, &forcedImpass};
    for (int i = 0; i < Terrain::TTerrainFiles::Count; ++i)
        files.files[i] = order[i]->c_str();
    m_pTerrain = std::make_unique<Terrain>();
    m_pTerrain->Load(files);
    // A map whose size does not fit the terrain would load as flat ground: the realm is damaged instead.
    const int cellsX = m_pTerrain->GetSizeX() / 200, cellsY = m_pTerrain->GetSizeY() / 200;
    const std::pair<const std::string*, int> sized[] = {{&heights, (cellsX + 1) * (cellsY + 1) * 2},
                                                        {&visible, (cellsX + 1) * (cellsY + 1) * 2},
                                                        {&types, cellsX * cellsY}};
    for (const auto& [file, bytes] : sized)
        if (!GridFileFits(*file, bytes))
        {
            s_lastLoadProblem = *file + " does not hold the " + std::to_string(bytes) +
                                " bytes the terrain's size (mapdata.lua) asks for";
            LogRealm(s_lastLoadProblem.c_str());
            // The terrain is dropped, so a failed realm holds no parts and the later steps never
            // run.
            m_pTerrain.reset();
            return "Realm Error";
        }
    m_pMap.reset(Map::CreateMap(YOK::Point(m_pTerrain->GetSizeX(), m_pTerrain->GetSizeY(), YOK::kUnsetZ),
                                static_cast<unsigned long>(std::max(0, int(g_nMapSlotReserveSize)))));
    m_pSceneParams = std::make_unique<SceneParams>();
    CreateRoadSystem();
    WalkableSurfaces::InitRealm(this);
    // The path context needs the terrain to set its class pass masks, and the pathfinders need
    // both, hence this order.
    CreatePathContext();
    CreatePathfinders();
    return nullptr;
}

void Realm::AdoptSceneParams(SceneParams* params)
{
    m_pSceneParams.reset(params);
}

void Realm::CreatePathfinders()
{
    m_pStraightLinePF.reset(CreateStraightLinePathfinder(this));
    // Freeing the old destination-lock pathfinder also frees the old A* one it owns, before the
    // new pair is made. Ownership of the new A* passes to the new destination-lock pathfinder;
    // m_pAStarPF only borrows it.
    m_pDestlockPF.reset();
    AStarPathfinder* astar = CreateAStarPathfinder(this);
    m_pAStarPF = astar;
    m_pDestlockPF.reset(CreateDestlockPathfinder(astar));
}

void Realm::CreatePathContext()
{
    m_pPathContext = std::make_unique<PathContext>();
    m_pPathContext->Init();
    m_pPathContext->SetTerrain(m_pTerrain.get());
    // Without terrain the context is still made, but no masks are set.
    if (m_pTerrain)
        m_pTerrain->SetPassClassMasks(m_pPathContext->PassMasks());
}

std::string Realm::FindRealmFilesName() const
{
    std::vector<std::string> names;
    ListRealmFiles(m_strFolder, names);
    const std::string n = FindRealmFile(names, ".terrain");
    // The base name up to the first dot; empty when no ".terrain" file is listed.
    return n.substr(0, n.find('.'));
}

YOK::Box Realm::GetBox() const
{
    // With no terrain the box is (0,0)-(0,0).
    const int w = m_pTerrain ? m_pTerrain->GetSizeX() : 0;
    const int h = m_pTerrain ? m_pTerrain->GetSizeY() : 0;
    return YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(w, h, YOK::kUnsetZ));
}

void Realm::SuspendPassEdits(bool* prev)
{
    // Storing the previous state lets a nested suspend and resume pair put it back.
    if (prev)
        *prev = m_bPassEditSuspended;
    m_bPassEditSuspended = true;
}

void Realm::ResumePassEdits(bool* prev)
{
    if (int(g_nNoPassability) != 0)
        return;
    if (prev)
    {
        m_bPassEditSuspended = *prev;
        // Restoring a suspended state means an outer suspend is still active, so the pending work
        // waits for it. Without prev, the resume always unsuspends.
        if (*prev)
            return;
    }
    else
        m_bPassEditSuspended = false;
    // The pending box and mask are copied and reset before the rebuild, so they are empty whatever
    // it does; when nothing was queued, RebuildGrids returns at once.
    const YOK::Box box = m_boxPendingPass;
    const int types = m_nPendingPassTypes;
    m_boxPendingPass = kEmptyBox;
    m_nPendingPassTypes = 0;
    RebuildGrids(box, types);
}

void Realm::RebuildGrids(const YOK::Box& box, int types)
{
    if (types == 0 || box.IsEmpty())
        return;
    if (m_bPassEditSuspended)
    {
        // Queued requests merge into one bounding box and one OR of types. For example,
        // (0,0)-(10,10) for walk and then (20,20)-(30,30) for a pass type become (0,0)-(30,30) for
        // both.
        if (m_boxPendingPass.IsEmpty())
            m_boxPendingPass = box;
        else
            m_boxPendingPass.Extend(box);
        m_nPendingPassTypes |= types;
        return;
    }
    if (s_rebuild)
        s_rebuild(this, box, types);
    const int R = EntityManager::GetMaxSurfacesRadius();
    // The box is grown by the largest surface radius on each side, so objects outside it whose
    // surfaces reach into it are reapplied too.
    const YOK::Box around(YOK::Point(box.min.x - R, box.min.y - R, YOK::kUnsetZ),
                          YOK::Point(box.max.x + R, box.max.y + R, YOK::kUnsetZ));
    Terrain* terrain = m_pTerrain.get();
    // Terrain work is clipped to the box for the whole rebuild and unclipped at the end.
    if (terrain)
        terrain->SetClipRect(box);
    if (types & asWalk)
    {
        WalkableSurfaces::Invalidate(box);
        WalkableSurfaces::Update();
        // Walkable surfaces are rebuilt here, so the walk bit is dropped before the surfaces are
        // reapplied.
        types &= ~int(asWalk);
    }
    if (types & asAllPass)
    {
        // Any pass bit widens the request to every pass type.
        types |= asAllPass;
        if (terrain)
            terrain->RebuildPassability(box, true);
    }
    ReapplySurfacesEnum reapply(types & ~int(asWalk), box);
    if (m_pMap)
        m_pMap->Enum(around, &reapply);
    reapply.ApplySurfaces(false);
    // Pass caches are invalidated only after the objects' surfaces are reapplied, so the terrain
    // and both pathfinders see the final grids.
    if (types & asAllPass)
    {
        if (terrain)
            terrain->InvalidateBoxPass(box);
        if (m_pAStarPF)
            m_pAStarPF->Invalidate(box);
        if (m_pStraightLinePF)
            m_pStraightLinePF->Invalidate(box);
    }
    if (terrain)
        terrain->ClearClipRect();
}

void Realm::UpdateObjectsZ(const YOK::Box& box)
{
    YOK::Box grass = box;
    // The grass box is passed to UnpackGrass by reference, and the same box is handed back to
    // PackGrass.
    if (m_pTerrain)
        m_pTerrain->UnpackGrass(grass);
    if (m_pMap)
    {
        std::vector<GameObject*> objects;
        m_pMap->GetObjects(box, objects, 0, 0xFFFFFFFFu);
        for (GameObject* obj : objects)
            if (obj->GetPos().z == YOK::kUnsetZ)
                obj->SetGameFlags(0x8000000); // the visual position must be recomputed
    }
    if (m_pTerrain)
        m_pTerrain->PackGrass(grass);
}

// On failure the realm is deleted, and *error receives its load error. On success *error is set to
// null.
Realm* Realm::Create(const char* folder, const char** error)
{
    auto* realm = new Realm(folder);
    if (realm->m_loadError != nullptr)
    {
        if (error)
            *error = realm->m_loadError;
        delete realm;
        return nullptr;
    }
    if (error)
        *error = nullptr;
    return realm;
}

} // namespace ZEK
