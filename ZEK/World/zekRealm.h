#pragma once

// The loaded level: its folder, its terrain, its object map, its scene parameters and diplomacy table, and
// the batching of the grid rebuilds that terrain and surface edits cause.

#include "crBox.h"
#include "psStream.h"
#include "zekPathfinder.h"

#include <memory>
#include <string>
#include <vector>

namespace QV
{
class IRoadSystem;
}

namespace ZEK
{

// The road system of the realm whose object map is being read; null otherwise.
extern QV::IRoadSystem* g_pRoadSystemDuringPersist;

class Terrain;
class IMap;
class IDiplomacy;
class SceneParams;

// The plain file names of the folder's entries (no directories), in listing order.
void ListRealmFiles(const std::string& folder, std::vector<std::string>& names);
// The first name whose extension (from its first ".") is exactly ext; empty when none.
std::string FindRealmFile(const std::vector<std::string>& names, const char* ext);

class Realm : public YOK::IPersistent
{
  public:
    // Told of every rebuild that runs, before the realm runs it (diagnostics and tests).
    using RebuildHook = void (*)(Realm* realm, const YOK::Box& box, int types);

    // An empty realm: no parts, for the save reader and for stand-ins.
    Realm();
    // Loads the folder and queues a rebuild of the whole realm; after a failed load the realm has no parts
    // (GetLoadError tells). Create hands out loaded realms only.
    explicit Realm(const char* folder);
    // A realm loaded from its folder; null, with the error ("Realm Error") in *error, when the load fails.
    static Realm* Create(const char* folder, const char** error = nullptr);
    const char* GetLoadError() const { return m_loadError; }
    // What made the last realm folder fail to load, naming the file; empty when it loaded.
    static const std::string& GetLastLoadProblem();
    ~Realm() override;
    Realm(const Realm&) = delete;
    Realm& operator=(const Realm&) = delete;

    // The terrain, the object map with every object, the folder, the pass-edit flag, the three pathfinders, the
    // scene parameters and the diplomacy table.
    const char* Persist(YOK::IPersistStream& s) override;
    uint32_t GetPersistID() override { return 0x63697479; } // 'city'

    // Gives the realm its ground and its object map (replacing and freeing any it had).
    void AdoptParts(Terrain* terrain, IMap* map);
    const char* LoadXmlData(const char* folder);
    void SetFolder(const std::string& folder) { m_strFolder = folder; }
    virtual std::string GetPath() const { return m_strFolder; }
    std::string FindRealmFilesName() const;
    // The ground; null while the realm has none.
    virtual Terrain* GetTerrain() const { return m_pTerrain.get(); }
    // The object map; null while the realm has none.
    virtual IMap* GetMap() const { return m_pMap.get(); }
    IDiplomacy* GetDiplomacy() const { return m_pDiplomacy.get(); }
    SceneParams* GetSceneParams() const { return m_pSceneParams.get(); }
    // Gives the realm its scene parameters (replacing and freeing any it had).
    void AdoptSceneParams(SceneParams* params);
    // The pathfinding classes and costs; null until the realm is loaded or read.
    PathContext* GetPathContext() const { return m_pPathContext.get(); }
    // A fresh context read from the scripts for the current terrain, whose class pass masks it sets.
    void CreatePathContext();
    // The straight-line, A* and destination-lock pathfinders; null until the realm is loaded or read. The
    // destination-lock pathfinder owns the A* one.
    IPathfinder* GetStraightLinePF() const { return m_pStraightLinePF.get(); }
    IPathfinder* GetAStarPF() const { return m_pAStarPF; }
    IPathfinder* GetDestlockPF() const { return m_pDestlockPF.get(); }
    // Fresh pathfinders over the terrain and context (replacing any the realm had).
    void CreatePathfinders();
    // True while a realm is being destroyed: its objects and paths go without touching one another.
    static bool InTeardown();
    YOK::Box GetBox() const;

    // Save-and-restore batching: the outermost resume runs what was collected.
    void SuspendPassEdits(bool* prev = nullptr);
    void ResumePassEdits(bool* prev = nullptr);
    bool IsPassEditSuspended() const { return m_bPassEditSuspended; }
    virtual bool IsShuttingDown() const { return m_bShuttingDown; }
    void SetShuttingDown(bool on) { m_bShuttingDown = on; }
    void RebuildGrids(const YOK::Box& box, int types);
    // Marks the grounded objects of the box after the terrain's height changed there (grass unpacked and
    // packed again around it).
    void UpdateObjectsZ(const YOK::Box& box);
    const YOK::Box& GetPendingPassBox() const { return m_boxPendingPass; }
    int GetPendingPassTypes() const { return m_nPendingPassTypes; }
    static void SetRebuildHook(RebuildHook hook);

    // The road network's geometry belongs to the renderer, which registers how it is made and freed.
    using RoadSystemCreate = QV::IRoadSystem* (*)();
    using RoadSystemDestroy = void (*)(QV::IRoadSystem*);
    static void SetRoadSystemHooks(RoadSystemCreate create, RoadSystemDestroy destroy);
    // A fresh road system (the old one freed); stays null while no renderer registered.
    void CreateRoadSystem();
    QV::IRoadSystem* GetRoadSystem() const { return m_pRoadSystem; }

  private:
    const char* PersistPathfinders(YOK::IPersistStream& s);

    std::string m_strFolder;
    std::unique_ptr<Terrain> m_pTerrain;
    std::unique_ptr<IMap> m_pMap;
    std::unique_ptr<SceneParams> m_pSceneParams;
    std::unique_ptr<IPathfinder> m_pStraightLinePF;
    IPathfinder* m_pAStarPF = nullptr;
    std::unique_ptr<IPathfinder> m_pDestlockPF;
    std::unique_ptr<PathContext> m_pPathContext;
    bool m_bPassEditSuspended = false;
    bool m_bShuttingDown = false;
    std::unique_ptr<IDiplomacy> m_pDiplomacy;
    YOK::Box m_boxPendingPass;
    int m_nPendingPassTypes = 0;
    const char* m_loadError = nullptr;
    QV::IRoadSystem* m_pRoadSystem = nullptr;
    void DestroyRoadSystem();
};

} // namespace ZEK
