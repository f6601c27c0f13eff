#pragma once

// The shared, read-only definition behind every game object of a class: its states (animation sets) with their
// levels of detail, surfaces, volumes and moments, and its attach spots. States are addressed by global state
// index through a per-entity state table or inherited from up to three other entities; spot indices of 2000 and
// more select an attach of an inherited entity.

#include "crBox.h"
#include "crPoint.h"
#include "crStrID.h"
#include "psStream.h"
#include "zekEntityMoment.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZEK
{

inline constexpr int kSurfaceKinds = 18;
inline constexpr int kSpotTypeBase = 0x100000;

enum ESurfaceKind : int32_t
{
    asTerrain = 1,
    asCollision = 2,
    asBuild = 4,
    asClearRoad = 8,
    asHeight = 16,
    asGate = 32,
    asSelection = 256,
    asScafHeight = 2048,
    asBlockPass = 8192,
    asWalk = 16384,
    asSail = 32768,
    asRoad = 65536,
    asAll = -1,
    asAllPass = 122912
};

namespace EntityPersist
{
struct Sphere
{
    int32_t x = 0, y = 0, z = 0, radius = 0;
};
struct OBB
{
    YOK::Point centre{0, 0, 0};
    YOK::Point edges[3];
};
} // namespace EntityPersist

// The renderer's precached data of a state.
class StateRenderData
{
  public:
    virtual ~StateRenderData() = default;
};

class Entity : public YOK::IPersistent
{
  public:
    using TMoment = EntityMoment;

    struct Surface
    {
        uint8_t tag = 0;
        YOK::Point corners[3];
    };

    class State : public YOK::IPersistent
    {
      public:
        struct TMtlPair : public YOK::IPersistent
        {
            YOK::StrID id;
            std::string name;
            const char* Persist(YOK::IPersistStream& s) override;
            uint32_t GetPersistID() override { return 0x656D746C; } // 'emtl'
        };
        struct LOD : public YOK::IPersistent
        {
            std::string mesh;
            std::vector<TMtlPair> materials;
            uint32_t distance = 0;
            uint32_t index = 0;
            const char* Persist(YOK::IPersistStream& s) override;
            uint32_t GetPersistID() override { return 0x656C6F64; } // 'elod'
        };

        const char* Persist(YOK::IPersistStream& s) override;
        uint32_t GetPersistID() override { return 0x6E747374; } // 'ntst'

        int32_t occlusionCount = 0;
        YOK::StrID name, name2;
        std::vector<LOD> lods;
        uint32_t fadeNear = 0, fadeFar = 0;
        std::string animName;
        std::unique_ptr<StateRenderData> renderData;
        uint32_t flags = 0;
        int32_t stepLength = -1;
        int32_t step[3] = {0, 0, 0};
        bool hasSpotRanges = false;
        std::vector<std::pair<uint16_t, uint16_t>> spotRanges;
        uint16_t attachFirst = 0, attachEnd = 0;
        int32_t singleSpotType = -1, singleSpotIndex = -1;
        std::vector<Surface> surfaces[kSurfaceKinds];
        uint32_t surfaceHashes[kSurfaceKinds] = {};
        YOK::Box surfacesBox{YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ)};
        int32_t surfacesKindMask = 0, surfacesRadius = 0;
        int32_t animDuration = 0, actionMoment = -1, speedModifier = 100;
        YOK::StrID sound;
        int32_t sphere[4] = {0, 0, 0, 0};
        int32_t box[6] = {0, 0, 0, 0, 0, 0};
        int32_t width = 0, height = 0, spare = 0;
        std::vector<EntityPersist::Sphere> spheres;
        std::vector<EntityPersist::OBB> obbs;
        std::vector<TMoment> moments;
        bool terrainDecal = false, looping = false;
    };

    struct Attach : public YOK::IPersistent
    {
        YOK::StrID name, annotation, bone;
        int32_t pos[3] = {0, 0, 0};
        int32_t angle = 0, anglePrecise = 0, scale = 100;
        float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const char* Persist(YOK::IPersistStream& s) override;
        uint32_t GetPersistID() override { return 0x6E746174; } // 'ntat'
    };

    struct Slot
    {
        Entity* entity = nullptr; // plain references, owned by the manager
        State* state = nullptr;
        std::string text;
    };

    const char* Persist(YOK::IPersistStream& s) override;
    uint32_t GetPersistID() override { return 0x656E7474; } // 'entt'

    const YOK::StrID& GetName() const { return m_name; }
    const std::string& GetPath() const { return m_path; }

    // States.
    bool IsStateValid(int s) const;
    void EnumValidStates(std::vector<int>& out) const;
    int GetNextValidState(int s) const;
    bool IsStateInherited(int s) const;
    Entity* GetStateInheritedEntity(int s) const;
    const char* GetStateName(int s) const;
    StateRenderData* GetStateRenderData(int s, bool slotState) const;
    void SetStateRenderData(int s, StateRenderData* d, bool slotState);
    const char* GetStateMeshName(int s, unsigned lod) const;
    const char* GetStateAnimName(int s) const;
    int GetStateNumMaterials(int s, unsigned lod) const;
    const char* GetStateMaterialName(int s, int i, unsigned lod) const;
    YOK::StrID GetStateMaterialID(int s, int i, unsigned lod) const;
    int GetStateLODCount(int s) const;
    unsigned GetStateLODIdx(int s, unsigned lod) const;
    unsigned GetStateLODDistance(int s, unsigned lod) const;
    void GetStateFadeDistances(int s, unsigned& nearDist, unsigned& farDist) const;
    unsigned GetStateFlags(int s) const;
    void SetStateAnimSpeedModifier(int s, int v);
    int GetStateAnimSpeedModifier(int s) const;
    unsigned GetStateSurfsHash(int s, int kind) const;
    int GetStateAnimDuration(int s) const;
    int GetStateActionMoment(int s) const;
    void GetStateBSphere(int s, YOK::Point& c, int& r) const;
    void GetStateBox(int s, YOK::Point& mn, YOK::Point& mx) const;
    void GetStateSize(int s, int& w, int& h) const;
    bool IsStateTerrainDecal(int s) const;
    bool IsStateAnimLooping(int s) const;
    YOK::StrID GetStateSound(int s) const;
    int GetStateMoments(int s, const TMoment*& m) const;
    void GetStateAttachIndices(int s, int& first, int& end) const;
    void GetStateTypeAttachIndices(int s, int type, int& first, int& end) const;
    int GetStateStepLength(int s) const;
    YOK::Point GetStateStepVector(int s) const;
    int GetNumStateSurfaces(int s, int kind) const;
    int GetNumStateOcclusionSurfaces(int s) const;
    void GetSurfacesBoundBox(int s, YOK::Box& box, int& kinds) const;
    int GetSurfacesRadius(int s) const;
    void GetSurfaceFace(int s, int i, Surface& out, int kind) const;
    const Surface* GetSurfaces(int s, int kind) const;
    // Turns each triangle pair of a kind into one box of three points (diagonal start, end, opposite corner).
    void GetSurfacesAsBoxes(int s, int kind, std::vector<YOK::Point>& out) const;
    // Four corners (z 0) of the kind's bounding box grown by margin.
    void GetStateSurfacesConvexBounds(int s, int kind, std::vector<YOK::Point>& out, int margin) const;
    const std::vector<EntityPersist::Sphere>* GetCollisionSpheres(int s) const;
    const std::vector<EntityPersist::OBB>* GetCollisionBoxes(int s) const;

    // Moments.
    // Reloads the moments of the own state of that name from the script table AnimMoments.<entity>.<state>;
    // false when the entity has no such state.
    bool LoadMoments(const YOK::StrID& stateName);
    static const YOK::StrID& SilenceSound();
    int GetStateMomentsCount(int s) const;
    int GetStateMomentsCount(int s, YOK::StrID type) const;
    void GetStateMoment(int s, int i, YOK::StrID& type, int& time) const;
    TMoment IterateMoments(int s, int time, bool reversed, int n, YOK::StrID type, int* index) const;
    int GetStateTimeToMoment(int s, int time, bool reversed, YOK::StrID type, int n) const;
    YOK::StrID GetStateTypeOfMoment(int s, int time, bool reversed, int n) const;
    void GetStateMoment(int s, int time, bool reversed, int n, int& distance, YOK::StrID& type, int& index) const;

    // Entity-wide.
    bool HasSurfaces(int kindMask) const { return (m_surfaceKinds & static_cast<uint32_t>(kindMask)) != 0; }
    int GetBillboardIndex() const { return m_billboardIndex; }
    void SetBillboardIndex(int v) { m_billboardIndex = v; }
    bool GetCustomDiffuseTextureEnabled() const { return m_customDiffuse; }
    void SetCustomDiffuseTextureEnabled(bool v) { m_customDiffuse = v; }
    void SetShadowBias(int v) { m_shadowBias = v; }
    int GetShadowBias() const { return m_shadowBias; }
    int GetRadius() const { return m_radius; }
    // Non-zero when objects of this entity may play animation channels.
    int GetChannelSwitch() const { return m_channelSwitch; }
    // The number of the entity's own counted states (inherited ones and the extra states not included).
    int GetStateCount() const { return m_stateCount; }
    // Builds an entity in memory (tools and tests): global state i is states[i].
    void Build(const YOK::StrID& name, const std::string& path, std::vector<State> states, int channelSwitch);
    // The attach spots of a built entity (tools and tests).
    void SetAttaches(std::vector<Attach> attaches) { m_attaches = std::move(attaches); }
    // The surfaces box over all states and the kinds they hold.
    void GetEntitySurfacesBox(YOK::Box& box, int& kinds) const
    {
        box = m_surfacesBox;
        kinds = int(m_surfaceKinds);
    }
    bool GetObjectFlag() const { return m_objectFlag; }

    // Spots.
    YOK::StrID GetAttachName(int i) const;
    YOK::StrID GetAttachAnnotation(int i) const;
    YOK::StrID GetAttachBone(int i) const;
    YOK::Point GetAttachPos(int i) const;
    int GetAttachAngle(int i) const;
    int GetAttachAnglePrecise(int i) const;
    YOK::Point GetAttachAxis(int i) const;
    int GetAttachScale(int i) const;
    void GetAttachTransform(int i, float m[16]) const;
    int GetTypeByAttachIndex(int i) const;
    // The number of entities an invalid spot has been reported for (each once per run).
    static size_t GetInvalidSpotReportCount();

    // Checks the references and tables read from a store; the error text or null.
    const char* Validate() const;

  private:
    const State* Direct(int s, const State** slotState = nullptr, int* slot = nullptr) const;
    const State* Followed(int s, int* firstSlot = nullptr) const;
    State* FollowedMutable(int s) { return const_cast<State*>(Followed(s)); }
    const Attach* Spot(int i) const;

    YOK::StrID m_name, m_name2;
    State* m_spareState = nullptr; // owned by the manager's load arena
    std::vector<State> m_states;
    int32_t m_stateCount = 0, m_channelSwitch = 0, m_extraStateCount = 0;
    std::vector<int32_t> m_stateTable;
    int32_t m_stateTableSize = 0;
    std::vector<Attach> m_attaches;
    YOK::Box m_surfacesBox{YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ)};
    int32_t m_radius = 0, m_billboardIndex = 0;
    bool m_customDiffuse = false;
    int32_t m_shadowBias = 0;
    bool m_spareFlag = false, m_objectFlag = false;
    int32_t m_rendererCache = 0;
    uint32_t m_surfaceKinds = 0;
    std::string m_path;
    bool m_noStateTable = false;
    float m_lodMultiplier = 1.0f, m_architectLodMultiplier = 1.0f;
    std::map<int32_t, YOK::StrID> m_inheritedSounds;
    int32_t m_materialFactor = 1000;
    Slot m_slots[3];
};

} // namespace ZEK
