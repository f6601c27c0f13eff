#pragma once

// Every object of the game world: its compact record, the extension record it shares until it needs its own,
// its script twin, its place on the object map, its moves and turns, its animation channels and its sound.

#include "crBox.h"
#include "crIntersect.h"
#include "crOrientation.h"
#include "crPoint.h"
#include "crStrID.h"
#include "psStream.h"
#include "zekEntity.h"
#include "zekMap.h"
#include "zekPathfinder.h"
#include "zekWalkableSurfaces.h"

#include <d3dx9math.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;
namespace QV
{
class IRenderObj;
class IRoadSystem;
}

namespace ZEK
{

class Realm;
struct CStaticClass;

inline constexpr YOK::Point ptInvalidPos{INT32_MIN, INT32_MIN, INT32_MIN};
inline constexpr int kNever = 999999999;

enum EGameObjectFlags : uint32_t
{
    gofEditorSelection = 0x1,
    gofEditorCursorObj = 0x2,
    gofPermanent = 0x4,
    gofAlwaysRenderable = 0x8,
    gofEntityObjectFlag = 0x10,
    gofRealTimeAnim = 0x20,
    gofChangedScale = 0x40,
    gofRedColored = 0x80,
    gofPosInterpolation = 0x100,
    gofNoShadowCast = 0x200,
    gofSyncState = 0x400,
    gofOnGround = 0x800,
    gofOnWater = 0x1000,
    gofWaitingGC = 0x2000,
    gofKeepRender = 0x4000,
    gofKeepRenderAnimated = 0x8000,
    gofAttachedToCamera = 0x10000,
    gofPauseAnim = 0x20000,
    gofUserRadius = 0x40000,
    gofGameSpecificFlag1 = 0x80000,
    gofSoundOnce = 0x100000,
    gofLockedOrientation = 0x200000,
    gofOrientInterpolation = 0x400000,
    gofMirrored = 0x800000,
    gofCDTChanged = 0x1000000,
    gofAttachedToBone = 0x2000000,
    gofSpotRebound = 0x4000000,
    gofChangedPos = 0x08000000,
    gofChangedAngle = 0x10000000,
    gofChangedOther = 0x20000000,
    gofTerrainOrient = 0x40000000,
    gofGameSpecificFlag0 = 0x80000000,
};
inline constexpr uint32_t kChangeBits = 0x40 | 0x08000000 | 0x10000000 | 0x20000000;
inline constexpr uint32_t kHasChangedBits = 0x38400140;

enum EEnumFlags : uint32_t
{
    efEnumerable = 0x1,
    efVisibleAfterFCR = 0x2,
    efAudible = 0x4,
    efVisible = 0x8,
    efSurfaces = 0x10,
    efEditorSnappable = 0x20,
    efVisibleOnMinimap = 0x40,
    efResting = 0x80,
    efBuilding = 0x100,
    efUnit = 0x200,
    efDestlock = 0x800,
    efVisibleInRefl = 0x1000,
    efMapArea = 0x2000,
    efWalkable = 0x4000,
    efHasBillboard = 0x8000,
    efDontMakeTransparent = 0x10000,
    efSelectable = 0x40000,
    efTemplate = 0x80000,
    efCollision = 0x100000,
    efRoad = 0x200000,
};

enum EClassFlags : uint32_t
{
    cfLuaObject = 0x1,
    cfBakeInGrass = 0x2,
    cfHasBillboard = 0x4,
    cfCodeRenderable = 0x100,
    cfFadeWithParent = 0x400,
    cf3DBlockPass = 0x10000,
};

enum EAnimFlags : unsigned
{
    eReverse = 1,
    eDontCrossfade = 2,
    eIgnoreMask = 4,
    eIgnoreSyncState = 8,
    eKeepPhase = 16,
    eKeepSpeed = 32,
    eKeepWeight = 64,
    eNotLooping = 0x400,
};

struct AnimChannel
{
    int16_t state = -1;
    int16_t flags = 0;
    int32_t phase = 0;
    int32_t start = 0;
    int16_t weight[2] = {100, 0};
    int32_t tWeight[2] = {0, 0};
    int16_t speed[2] = {100, 0};
    int32_t tSpeed[2] = {0, 0};

    int GetWeight(int now) const;
    int GetSpeed(int now) const;
    // Animation milliseconds played from tSpeed[0] to now at the modifier (percent).
    int64_t Progress(int now, int modifier) const;
};

struct ObjectSoundState
{
    YOK::StrID sound;
    YOK::StrID type;
    int32_t startTime = 0;
    int32_t loopStart = -1;
    int32_t loopEnd = -1;
};

struct SoundMoment
{
    YOK::StrID sound;
    YOK::StrID type;
    int32_t momentIndex = -1;
    int32_t reserved = -1;
};

struct GameObjectEx
{
    GameObjectEx();
    ~GameObjectEx();
    GameObjectEx(const GameObjectEx&) = delete;
    GameObjectEx& operator=(const GameObjectEx&) = delete;

    void ResetInterpolation();
    // True when something has written into the shared default record.
    static bool DbgCheckDefault();
    // True when any compared member differs; logs each difference.
    bool DbgCompare(const GameObjectEx& other) const;

    std::vector<GameObject*> m_attaches;
    YOK::Point m_ptPrevPos = ptInvalidPos;
    YOK::Orientation m_PrevOrientation{0, 0, 4096, 0};
    YOK::Orientation m_cachedAttachOrient{0, 0, 4096, 0};
    uint32_t m_prevColor = 0;
    ObjectSoundState* m_pSoundState = nullptr;
    IPath* m_pPath = nullptr;
    GameObject* m_pParent = nullptr;
    Entity* m_pShapeshifterEntity = nullptr;
    int32_t m_tBorn = 0, m_tBornAnim = 0;
    int32_t m_timePos = 0, m_timeAngle = 0, m_timeAxis = 0, m_timeColorModifier = 0, m_timeOpacity = 0;
    int32_t m_timePosDelta = 0, m_timeAngleDelta = 0, m_timeAxisDelta = 0, m_timeColorModifierDelta = 0,
            m_timeOpacityDelta = 0;
    int32_t m_cacheOrientationTime = -1;
    YOK::StrID m_idParFile;
    YOK::StrID m_idMaterial;
    uint32_t m_color = 0xFFFFFFFF;
    int16_t m_idxAttachSpot = -1;
    uint8_t m_siModulation = 100;
    uint8_t m_animSpeedModifier = 100;
    int8_t m_VisualClass = 0;
    int8_t m_nPlayer = 0;
    uint8_t m_ChannelMajorMask = 0, m_ChannelMinorMask = 0;
    AnimChannel m_BaseChannel;
    AnimChannel* m_pChannels = nullptr;
    int64_t m_userValues[8] = {};
    SoundMoment* m_pSoundMoments = nullptr;
    uint8_t m_nSoundMoments = 0;
};

// What the engine calls in the layers above it; each link is optional.
struct GameObjectLinks
{
    void (*muteGameObject)(GameObject* obj) = nullptr;                                // the sound listener
    void (*gameObjectDied)(GameObject* obj) = nullptr;                                // the sound listener
    void (*keepRenderObject)(GameObject* obj, bool notAnimated, bool flag) = nullptr; // the renderer
    int (*getCurrentLOD)(QV::IRenderObj* renderObj) = nullptr;                        // the renderer
    void (*clearRenderObjOwner)(QV::IRenderObj* renderObj) = nullptr;                 // the renderer
    void (*forgetGameObject)(GameObject* obj) = nullptr; // the renderer: drops the object's queued work
    void (*forgetHiResObject)(GameObject* obj) = nullptr; // the texture manager: no longer a high-resolution object
    // The renderer's drawn spot and box; false when it has none.
    bool (*getSpotVisualPos)(QV::IRenderObj* renderObj, int spot, YOK::Point& out, int time) = nullptr;
    bool (*getSpotVisualAxisAngle)(QV::IRenderObj* renderObj, int spot, YOK::Point& axis, int& angle) = nullptr;
    bool (*getBBox)(QV::IRenderObj* renderObj, D3DXVECTOR3& mn, D3DXVECTOR3& mx) = nullptr;
    // Ray tests of the renderer: box slab test (entry point, else exit point) and ray against triangle.
    bool (*intersectRayBox)(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3& start,
                            const D3DXVECTOR3& dir, D3DXVECTOR3& hit) = nullptr;
    bool (*testRayTriangle)(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& a,
                            const D3DXVECTOR3& b, const D3DXVECTOR3& c, D3DXVECTOR3* hit) = nullptr;
    // The road system of road pieces (the renderer's): registration, unregistration, leaving the neighbours
    // and the update after a load.
    void (*registerRoad)(QV::IRoadSystem* roads, GameObject* obj) = nullptr;
    void (*unregisterRoad)(QV::IRoadSystem* roads, GameObject* obj) = nullptr;
    void (*detachRoad)(QV::IRoadSystem* roads, GameObject* obj) = nullptr;
    void (*updateRoads)(QV::IRoadSystem* roads) = nullptr;
    // A road piece's surfaces of one kind in world space (the list replaced), and the box of its surfaces
    // relative to its position with their kind mask.
    void (*roadSurfaces)(QV::IRoadSystem* roads, const GameObject* obj, int kind,
                         std::vector<Entity::Surface>& out) = nullptr;
    void (*roadSurfacesBox)(QV::IRoadSystem* roads, const GameObject* obj, YOK::Box& box, int& kinds) = nullptr;
    // The game's thinning of vegetation and small rocks: whether an object of this entity path is drawn.
    bool (*shouldRenderObject)(const char* entityPath) = nullptr;
    float distanceModifier = 100.0f;          // qv.DistanceModifier (percent)
    float billboardDistanceModifier = 100.0f; // qv.BillboardDistanceModifier (percent)
    int fadeCullRadius = 1023;              // const.FadeCullRadius
};
GameObjectLinks& GetGameObjectLinks();

class GameObject : public YOK::IPersistent
{
  public:
    // A bare record for the persistence factory.
    GameObject();
    GameObject(CStaticClass* cls, bool createTwin, const YOK::Point& pos);
    ~GameObject() override;
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const char* Persist(YOK::IPersistStream& s) override;
    uint32_t GetPersistID() override { return 0x676F626A; } // 'gobj'

    // Identity and record
    void CreateEx() const;
    bool IsDefaultEx() const { return m_pEx == &DefaultEx(); }
    const GameObjectEx& Ex() const { return *m_pEx; }
    CStaticClass* GetClass() const { return m_pClass; }
    Realm* GetRealm() const;
    IMap* GetMap() const;
    int GetTime() const;
    GameObject* GetAttach(int i) const;
    int GetAttachCount() const { return int(m_pEx->m_attaches.size()); }
    GameObject* GetParent() const { return m_pEx->m_pParent; }
    YOK::StrID GetParSystem() const { return m_pEx->m_idParFile; }
    int GetVisualClass() const { return m_pEx->m_VisualClass; }
    Entity* GetEntity() const;
    QV::IRenderObj* GetRenderObj() const { return m_pRenderObj.load(std::memory_order_acquire); }
    QV::IRenderObj* SetRenderObj(QV::IRenderObj* newObj, QV::IRenderObj* expected);
    void KeepRenderObject(const YOK::Point& pos, bool flag);
    // -1 without a render object.
    int GetCurrentLOD() const;
    // Debug outline: points in the object's frame, kept in metres. The script thread edits it while the frame
    // build reads a copy.
    void AddPolylinePoint(const YOK::Point& p);
    void ClearPolyline();
    std::vector<float> GetPolyline() const; // x, y, z per point

    // Entity
    void InitEntity(YOK::StrID entity, bool checkSurfaces);
    void RebindAttachedObjects(int state, Entity* newEntity, Entity* oldEntity);
    void InitParSystem();
    void GenerateFadeDistances();
    uint16_t GetFadeWord() const { return m_fade; }
    void GetFadeDistances(int& start, int& end) const;

    // Flags
    uint32_t GetGameFlags() const { return m_gameFlags; }
    uint32_t GetEnumFlags() const { return m_enumFlags; }
    void SetGameFlags(uint32_t bits);
    void ClearGameFlags(uint32_t bits);
    void SetEnumFlags(uint32_t bits);
    void ClearEnumFlags(uint32_t bits);
    void SetHierarchyGameFlags(uint32_t bits);
    void ClearHierarchyGameFlags(uint32_t bits);
    void SetHierarchyEnumFlags(uint32_t bits);
    void ClearHierarchyEnumFlags(uint32_t bits);
    bool HasChanged() const;
    int16_t GetMapSlot() const { return m_mapSlot; }
    void SetMapSlot(int16_t i) { m_mapSlot = i; }

    // Hierarchy
    void Attach(GameObject* child, int spot = -1, bool replace = false);
    void Detach(GameObject* child);
    GameObject* DetachByID(int index);
    GameObject* Clone(const YOK::StrID& cls);
    void CopyFrom(const GameObject* src);
    void DetachFromMap();
    static void GetAlwaysRenderableObjects(std::vector<GameObject*>& out);
    static void GetAttachedToCamera(std::vector<GameObject*>& out);

    // Spots and extent
    void GetSpotIndices(int state, int type, int& first, int& last) const;
    int NearestSpot(int state, int type, const YOK::Point& p) const;
    int RandomSpot(int state, int type) const;
    int RandomSpotSync(int state, int type) const;
    YOK::Point GetSpotPos(int spot) const;
    YOK::Point GetRelativePoint(const YOK::Point& local) const;
    void GetSpotRotation(int spot, int& angle, YOK::Point& axis) const;
    YOK::Point GetSpotVisualPos(int spot) const;
    void GetSpotVisualAxisAngle(int spot, YOK::Point& axis, int& angle) const;
    int GetWorldScale() const;
    YOK::Point GetStepVector(int state, int angle) const;
    void GetRelativeBox(const YOK::Box& local, YOK::Box& out) const;
    YOK::Box GetBBox() const;
    void GetBSphere(YOK::Point& centre, int& radius) const;
    int GetHeight() const;
    int GetRadius() const;
    int GetZ() const;
    void SetScale(int percent);
    void SetMirrored(bool on);
    void Rotate(YOK::Point axis, int angle, int time, int duration);
    bool IsNoCull() const;

    // Surfaces
    void GetRelativeSurfaces(int kind, std::vector<Entity::Surface>& out) const;
    void GetRelativeSurfacesNoCache(int kind, std::vector<Entity::Surface>& out) const;
    bool HasSurfaces() const;
    void InvalidateSurfaces(int kindMask);
    void ApplySurfaces(int kindMask, bool rebuildGrids);
    void GatherSurfaces(YOK::Box& box, std::vector<YOK::Point>* points, std::vector<unsigned char>* tags, int* counts,
                        int kindMask, unsigned char& attachCounter, bool withAttaches) const;
    static void ClearSurfaceCache();
    bool TestRay(const YOK::Point& start, const YOK::Point& dir, YOK::Point& hit, bool walkMode,
                 D3DXVECTOR3* terrainHit, YOK::EIntersectResult terrainResult) const;

    // Appearance
    uint32_t GetColorWord() const { return m_colour; }
    void SetColor(unsigned color);
    unsigned GetColor() const { return m_pEx->m_color; }
    void SetColorModifier(unsigned rgb, int time, int length);
    unsigned GetColorModifier(int time) const;
    void SetOpacity(unsigned char percent, int time, int length);
    int GetOpacity(int time) const;
    int GetVisualOpacity(int time) const;
    void SetSIModulation(unsigned char v);
    unsigned char GetSIModulation() const { return m_pEx->m_siModulation; }
    void SetMaterialID(YOK::StrID id);
    YOK::StrID GetMaterialID() const { return m_pEx->m_idMaterial; }
    void SetPlayer(int player);
    int GetPlayer() const { return m_pEx->m_nPlayer; }
    // The outline switch: the scene push draws the polyline while it is on.
    void SetRenderBoundingBox(bool on) { m_drawBox = on; }
    bool GetRenderBoundingBox() const { return m_drawBox; }

    // Script members and user values
    const char* GetMemberStr(const YOK::StrID& name) const;
    int GetMemberInt(const YOK::StrID& name) const;
    bool GetMemberBool(const YOK::StrID& name) const;
    YOK::Point GetMemberPoint(const YOK::StrID& name) const;
    void GetMemberPointVector(const YOK::StrID& name, std::vector<YOK::Point>& out) const;
    void GetMemberIntVector(const YOK::StrID& name, std::vector<int>& out) const;
    void SetMemberStr(const YOK::StrID& name, const char* text);
    void SetMemberBool(const YOK::StrID& name, bool value);
    int64_t GetUserEx(unsigned i) const { return i > 7 ? 0 : m_pEx->m_userValues[i]; }
    void SetUserEx(unsigned i, long v);
    void SetUserEx16(unsigned i, unsigned hi, unsigned lo);
    void GetUserEx16(unsigned i, unsigned& hi, unsigned& lo) const;

    // Death
    void DestroyObject(bool callDelete);
    void RecursiveCallLuaDelete(bool callOwn);
    void RecursiveMarkForGC();
    void RecursiveMapDetach();
    void SetPath(IPath* path);
    IPath* GetPath() const { return m_pEx->m_pPath; }

    // Position and orientation
    const YOK::Point& GetPos() const { return m_pos; }
    const YOK::Orientation& GetOrientation() const { return m_orient; }
    void SetPos(const YOK::Point& p) { SetPos(p, GetTime(), 0); }
    void SetPos(const YOK::Point& p, int time, int duration);
    YOK::Point GetVisualPos(int time, bool extrapolate) const;
    void GetVisualPosPrecise(int time, float* out, bool extrapolate) const;
    int GetZ(const YOK::Point& p) const;
    YOK::Point GetVelocityVector() const;
    int GetEndAnimTime() const;
    void SetAxis(YOK::Point axis, int time, int duration);
    void SetAnglePrecise(int arcMinutes, int time, int duration);
    void SetAngle(int degrees, int time, int duration) { SetAnglePrecise(degrees * 60, time, duration); }
    void SetOrientation(const YOK::Point* direction, int degrees, int duration);
    YOK::Point GetAxis() const;
    int GetAngle() const { return GetAnglePrecise() / 60; }
    int GetAnglePrecise() const;
    YOK::Point GetVisualAxis(int time) const;
    YOK::Point GetVisualAxisLocal(int time) const;
    int GetVisualAnglePrecise(int time) const;
    int GetVisualAnglePreciseLocal(int time) const;
    int GetVisualAngle(int time) const { return GetVisualAnglePrecise(time) / 60; }
    void UpdateAttachOrientation(int time, bool force) const;
    void UpdateAttachedTransformations(int time, YOK::Point pos, int angle, YOK::Point axis);
    int GetScale() const { return m_scale; }

    // States and channels
    int GetState() const { return m_state; }
    void SetState(int state, unsigned flags, int speed, const char* sound);
    void SetAnim(int channel, int state, unsigned flags, int speed, int weight, const char* sound);
    void ClearAnim(int channel);
    void SetAnimWeight(int channel, int weight, int time);
    void SetAnimSpeed(int channel, int speed, int time);
    void SetAnimPhase(int channel, int phase);
    void SetAnimSpeedModifier(int percent);
    int GetAnimSpeedModifier() const { return m_pEx->m_animSpeedModifier; }
    int GetAnim(int channel) const;
    int GetAnimFlags(int channel) const;
    bool IsAnimLooping(int channel) const;
    int GetAnimWeight(int channel) const;
    int GetAnimSpeed(int channel) const;
    int GetAnimStartTime(int channel) const;
    int GetAnimPhase(int channel) const;
    int FindAnimChannel(int state) const;
    bool HasAnim(int state) const { return FindAnimChannel(state) != -1; }
    void CreateExChannel(int channel);
    void SetStateTime(int time);
    int GetBornTime() const { return m_pEx->m_tBorn; }
    int GetBornTimeAnim() const { return m_pEx->m_tBornAnim; }
    void SetIsAttachedToBone(bool on);

    // Sounds
    void SetSound(const YOK::StrID& sound, const YOK::StrID& type, int startTime);
    void PlaySoundA(const YOK::StrID& sound, bool once);
    void PlaySoundA(const YOK::StrID& sound, const YOK::StrID& type, bool once);
    void PlaySoundA(const YOK::StrID& sound, int startTime, bool once);
    void PlaySoundA(const YOK::StrID& sound, const YOK::StrID& type, int startTime, bool once);
    void StopSound();
    void SetSoundStartTime(int t);
    void SetSoundLoopPoints(int start, int end);
    void GetSoundLoopPoints(int& start, int& end) const;
    void GetSoundState(YOK::StrID& sound, YOK::StrID& type, int& startTime, YOK::StrID& momentSound,
                       YOK::StrID& momentType, int& momentTime, int& momentIndex) const;

    // Timing
    int GetAnimDuration(bool real) const { return GetAnimDuration(m_state, real); }
    int GetAnimDuration(int state, bool real) const;
    int GetTimeOfActionMoment(bool real) const { return GetTimeOfActionMoment(m_state, real); }
    int GetTimeOfActionMoment(int state, bool real) const;
    int GetTimeToActionMoment(int state, bool real) const;
    int GetTimeToMoment(int channel, YOK::StrID type, int n, bool real) const;
    YOK::StrID GetTypeOfMoment(int channel, int n) const;
    void GetMoment(int channel, int n, int& time, YOK::StrID& type, int& index, bool real) const;
    int GetTimeToAnimEnd(int channel, bool real) const;
    int GetTimeToPosInterpolationEnd() const;
    int GetTimeToAngleInterpolationEnd() const;
    int GetTimeToAxisInterpolationEnd() const;

    static GameObjectEx& DefaultEx();
    // Objects per class, with and without an own extension record, as a report.
    static std::string GetStats();
    // The always-renderable and attached-to-camera lists (copies, taken under their locks).
    static std::vector<GameObject*> GetAlwaysRenderables();
    static std::vector<GameObject*> GetAttachedToCamera();

  private:
    friend class CMap;
    GameObjectEx& Exw() const
    {
        CreateEx();
        return *m_pEx;
    }
    AnimChannel* Channel(int channel) const;
    int ChannelState(int channel) const;
    int RealByBase(int t) const;
    int RealByChannel(int t, int channel) const;
    void StopSoundRecord();
    bool HasInterpolation() const { return !(m_pEx->m_ptPrevPos == ptInvalidPos); }
    int AngleAt(int time) const;
    void SpotOffset(const GameObject* parent, int spot, YOK::Point& offset,
                    YOK::Orientation& spotOrient) const;
    // A road piece's road system: the one being loaded, else the realm's (null: none).
    QV::IRoadSystem* RoadSystemOfPiece() const;
    // The realm's save-and-restore batching of pass edits.
    bool SuspendPassEdits() const;
    const char* PersistEx(YOK::IPersistStream& s);
    const char* PersistAttachIndex(YOK::IPersistStream& s);
    void ResumePassEdits(bool prev) const;

  public:
    // Drawn or thinned out: set by the script thread, read by the frame build.
    std::atomic<uint8_t> m_render{1};

  private:
    YOK::Point m_pos = ptInvalidPos;
    YOK::Orientation m_orient{0, 0, 4096, 0};
    CStaticClass* m_pClass = nullptr;
    std::atomic<QV::IRenderObj*> m_pRenderObj{nullptr};
    mutable GameObjectEx* m_pEx;
    uint32_t m_colour = 0x64646464;
    mutable int32_t m_groundHeight = YOK::kUnsetZ;
    // Changed by the script thread and by the frame build (which clears the change bits it has seen): atomic updates.
    std::atomic<uint32_t> m_gameFlags{0};
    uint32_t m_enumFlags = 0;

  public:
    uint32_t m_userData = 0;
    uint32_t m_hullSlot = 0; // the block-pass hull of construction; 0 until one is stored

  private:
    int16_t m_mapSlot = 0;
    int16_t m_state = 0;
    uint16_t m_scale = 100;
    uint16_t m_fade = 0;

  public:
    uint8_t m_vegetation = 0, m_rock = 0, m_unit = 0;
    uint32_t m_pushMark = 1; // the renderer's frame mark of the build that last pushed the object

  private:
    std::atomic<bool> m_drawBox{false};
    std::vector<float> m_polyline; // under the polyline lock
};

GameObject* CreateGameObject(const YOK::StrID& cls, const YOK::Point& pos);
// Registers the "gobj" creator with the persist factory.
void RegisterGameObjectPersistence();

// Tracks the game objects the persist factory makes while a load runs. A load that fails frees, with
// FreeLeftovers, every one of them that its realm did not free; a successful load keeps them all.
class GameObjectLoadScope
{
  public:
    GameObjectLoadScope();
    ~GameObjectLoadScope();
    GameObjectLoadScope(const GameObjectLoadScope&) = delete;
    GameObjectLoadScope& operator=(const GameObjectLoadScope&) = delete;
    void FreeLeftovers();
};
// Called by the destructor: a freed object leaves the load's list.
void ForgetLoadedGameObject(GameObject* obj);
// A new object carrying the particle system name, of class cls or "ParSystem"; null without that class.
GameObject* CreateParticleObject(const YOK::StrID& name, const char* cls);
// Drops the object's cached world-space surfaces.
void DelRelSurf(const GameObject* obj);
// Ages the surface cache once per frame and evicts the oldest entries beyond 999.
void SurfaceCacheTick();
size_t GetSurfaceCacheSize();
// Nearest hits of an object-space ray with one shape family of an entity state.
bool ProcessColSurfs(const Entity* e, int state, const D3DXVECTOR3& start, const D3DXVECTOR3& dir, D3DXVECTOR3& hit,
                     int kind, bool mirrored);
bool ProcessColSpheres(const Entity* e, int state, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                       D3DXVECTOR3& hit);
bool ProcessColBoxes(const Entity* e, int state, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                     D3DXVECTOR3& hit);
// Whether p is the address of a game object made and not yet freed; p itself is never read.
bool IsLiveGameObject(const void* p);
void CreateLuaObject(lua_State* L, const GameObject* obj, bool push);
void PushLuaObject(lua_State* L, const GameObject* obj);
void LogInvalidState(int state, GameObject* obj);
// Installs the object, entity and twin links of the script host.
void InstallGameObjectLinks();
// Packs a fade from start and end distances; end -1 gives 0.
uint16_t PackFadeWord(int start, int end);


} // namespace ZEK
