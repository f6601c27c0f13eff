/*
 * Streams textures into a set of square GPU texture slots with power-of-two sizes, and falls back
 * to the atlas manager's texture for any id that no slot holds. ResetSlots builds the slots from
 * script variables within a video-memory budget. Each frame, UseTexture records the highest
 * priority per id. EndScene then settles finished reads, decays slot priorities, releases slots
 * whose textures want another size, and hands slots to the ids that want them. m_readySlot and
 * m_readingSlot map texture ids to the slot showing or reading them, and GetTexturePtr reads the
 * first. The upper half of the slots can be lent out as a TLSF heap through the allocator hooks,
 * and ActiveCount keeps lent slots out of the streaming passes.
 */
#include "reDynamicTextureManager.h"

#include "qvUIL.h"
#include "qvEntity.h"
#include "reAtlasManager.h"
#include "reEngine.h"
#include "reDeviceInfo.h"
#include "reLogCategories.h"
#include "reTextureInternal.h"
#include "reTextureLowLevel.h"
#include "reTextureManager.h"
#include "txAsyncDDSReader.h"
#include "zekEntity.h"
#include "zekGameObject.h"

#include "crDtmMemory.h"
#include "luaVars.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace QV
{

YOK::Debug::Category DbgCat_dbgDTMCat("dbgDTMCat", 2);

// When false, WantedSize steps one size lower whenever the chosen size still exceeds the scaled
// priority.
bool g_dtmAccurate = true;
float g_dtmPriorityBoost = 1.7f;
// ResetSlots sets this to half the minimum slot size; GetFallbackSize divides it by the boost.
int g_dtmFallbackBase = 32;
// Set by any change to the size variables; ResetSlots clears it.
bool g_dtmReload = false;
// Id of the error texture. It is -1 until LateInit registers it, and again after the current
// manager is destroyed.
int s_ErrorTex = -1;

namespace
{
// The current manager. Each constructor takes this over, and only the destructor of that same
// instance clears it.
CDynamicTextureManager* s_pDtm = nullptr;
// When set for tests, this replaces GetTickCount; reload times are compared in these ticks.
uint32_t (*s_dtmTicks)() = nullptr;

uint32_t DtmNow()
{
    return s_dtmTicks != nullptr ? s_dtmTicks() : GetTickCount();
}

// Callback of the size variables: a change only requests a rebuild rather than rebuilding inside
// the callback.
void SetReload(ZEK::LuaVar*)
{
    g_dtmReload = true;
}

// Sizes are in texels. max_vidmem_usage is a percentage of device memory. dxt1 and dxt3 are
// relative weights of the two slot formats.
ZEK::LuaInt MaxSize("DTM.max_size", 1024, SetReload);
ZEK::LuaInt MinSize("DTM.min_size", 64, SetReload);
ZEK::LuaInt MaxVidmemUsage("DTM.max_vidmem_usage", 50, SetReload);
ZEK::LuaInt Dxt1("DTM.dxt1", 50, SetReload);
ZEK::LuaInt Dxt3("DTM.dxt3", 50, SetReload);
// Updates the shared flag directly instead of requesting a reload.
ZEK::LuaInt UseManagedPool("DTM.UseManagedPool", 0, [](ZEK::LuaVar* var) {
    g_dtmUseManagedPool = static_cast<ZEK::LuaInt*>(var)->m_Value != 0;
});

constexpr int kSizeCount = 11; // 4096 down to 4
// For each size, num is the slot count to split between the formats by weight. The forced counts
// replace that split when either is positive.
#define QV_DTM_SIZE_VARS(n)                                                                                           \
    {ZEK::LuaInt("DTM.num_" #n, 2, SetReload), ZEK::LuaInt("DTM.forced_dxt1_" #n, 0, SetReload),                   \
     ZEK::LuaInt("DTM.forced_dxt3_" #n, 0, SetReload)}
struct SizeVars
{
    ZEK::LuaInt num, forced1, forced2;
};
// Index i holds the variables for size 4096 >> i, which VarsOf relies on.
SizeVars s_sizeVars[kSizeCount] = {QV_DTM_SIZE_VARS(4096), QV_DTM_SIZE_VARS(2048), QV_DTM_SIZE_VARS(1024),
                                   QV_DTM_SIZE_VARS(512),  QV_DTM_SIZE_VARS(256),  QV_DTM_SIZE_VARS(128),
                                   QV_DTM_SIZE_VARS(64),   QV_DTM_SIZE_VARS(32),   QV_DTM_SIZE_VARS(16),
                                   QV_DTM_SIZE_VARS(8),    QV_DTM_SIZE_VARS(4)};
#undef QV_DTM_SIZE_VARS

SizeVars* VarsOf(uint64_t size)
{
    // Only exact powers of two from 4 to 4096 match. Any other size gets null, and ResetSlots then
    // gives it zero slots.
    for (int i = 0; i < kSizeCount; ++i)
        if ((uint64_t(4096) >> i) == size)
            return &s_sizeVars[i];
    return nullptr;
}

// Bytes of a slot's top level; streaming formats count nothing.
uint64_t LevelBytes(uint64_t size, int32_t format)
{
    // DXT1 takes half a byte per texel and DXT3/DXT5 one byte: a 256 DXT1 slot is 65536 / 2 =
    // 32768 bytes.
    const uint64_t texels = size * size;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        return texels * 4;
    case D3DFMT_DXT1:
        return texels / 2;
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
        return texels;
    default:
        return 0;
    }
}

uint64_t ChainBytes(uint64_t size, int32_t format)
{
    // Sums every mip level down to 1x1: a 4 DXT1 chain counts 8 + 2 + 0 = 10 bytes. A size of 0
    // gives 0.
    uint64_t total = 0;
    for (uint64_t edge = size; edge >= 1; edge /= 2)
        total += LevelBytes(edge, format);
    return total;
}

int Weight(int value)
{
    // Negative weights count as zero.
    return std::max(value, 0);
}

void* HookAlloc(size_t size)
{
    // With no manager, the hooks return null and false.
    return s_pDtm != nullptr ? s_pDtm->Alloc(size) : nullptr;
}

bool HookFree(void* memory)
{
    return s_pDtm != nullptr && s_pDtm->Free(memory);
}

bool HookYielded()
{
    return dtmMemoryYielded();
}
} // namespace

YOK::CCriticalSection& HiResObjsCS()
{
    // A function-local static, so the lock exists at first use whatever the static initialisation
    // order.
    static YOK::CCriticalSection cs("HiResObjs");
    return cs;
}

bool dtmMemoryYielded()
{
    // False when no manager exists.
    return s_pDtm != nullptr && s_pDtm->MemoryYielded();
}

CDynamicTextureManager* CDynamicTextureManager::Get()
{
    return s_pDtm;
}

void CDynamicTextureManager::SetTickSourceForTesting(uint32_t (*ticks)())
{
    s_dtmTicks = ticks;
}

CDynamicTextureManager::CDynamicTextureManager(CTextureLowLevel* lowLevel, CAtlasManager* atlases)
    : DeviceLostRestorer(RestorePass2), YOK::StatsSender(1100), m_lowLevel(lowLevel), m_atlases(atlases)
{
    // A later instance replaces an earlier one as the global manager and allocator hooks.
    s_pDtm = this;
    YOK::DtmHooks hooks;
    hooks.alloc = HookAlloc;
    hooks.free = HookFree;
    hooks.yielded = HookYielded;
    YOK::SetDtmHooks(hooks);
}

CDynamicTextureManager::~CDynamicTextureManager()
{
    // Releases slot textures first. Only the current instance resets the global pointer, error id
    // and hooks, so destroying a replaced instance leaves the newer one working.
    ClearDevResources();
    if (s_pDtm == this)
    {
        s_pDtm = nullptr;
        s_ErrorTex = -1;
        YOK::SetDtmHooks(YOK::DtmHooks());
    }
}

void CDynamicTextureManager::LateInit()
{
    // Registered here, not at construction, so that the table's first ids stay the callers'.
    if (s_ErrorTex < 0)
        s_ErrorTex = int(m_lowLevel->GetTextureId(TextureManager::ErrorTextureName, TextureManager::ModeLoad));
    // The description and pointer are read once here, with the results unused, before the first
    // GetTexturePtr that may return them.
    if (s_ErrorTex >= 0 && m_lowLevel->IsValid(uint32_t(s_ErrorTex)))
    {
        m_lowLevel->TextureDesc(uint32_t(s_ErrorTex));
        m_lowLevel->GetTexturePtr(uint32_t(s_ErrorTex));
    }
}

// Halves fullSize until it is at most twice the scaled priority. Priority 100 with boost 1.7 gives
// 170, so 1024 goes to 512 and then 256 (256 <= 340). In non-accurate mode it halves once more to
// 128, because 256 > 170. A priority of zero or below halves down to 0. The clamp keeps the cast
// within uint64_t.
uint64_t CDynamicTextureManager::WantedSize(float priority, uint64_t fullSize)
{
    const float scaled = priority * g_dtmPriorityBoost;
    const uint64_t w = scaled > 0 ? uint64_t(std::min(scaled, 1.8e19f)) : 0;
    uint64_t c = fullSize;
    while (c > 2 * w)
        c /= 2;
    if (!g_dtmAccurate && c > w)
        c /= 2;
    return c;
}

unsigned CDynamicTextureManager::GetFallbackSize() const
{
    // The default base 32 with boost 1.7 gives 18.
    return unsigned(float(g_dtmFallbackBase) / g_dtmPriorityBoost);
}

int CDynamicTextureManager::ActiveCount() const
{
    // Slots from m_firstYielded onward are lent out; -1 means none are.
    return m_firstYielded != -1 ? std::min<int>(m_firstYielded, int(m_slots.size())) : int(m_slots.size());
}

std::vector<int>& CDynamicTextureManager::Grow(std::vector<int>& map, uint32_t id)
{
    // New entries are InvalidIndex, so an unseen id maps to no slot. The map is returned for
    // chained indexing.
    if (map.size() <= id)
        map.resize(size_t(id) + 1, InvalidIndex);
    return map;
}

uint64_t CDynamicTextureManager::TextureWidth(uint32_t id)
{
    // Width stands for the whole texture, since slots are square.
    return m_lowLevel->IsValid(id) ? m_lowLevel->TextureDesc(id).width : 0;
}

D3DFORMAT CDynamicTextureManager::TextureFormat(uint32_t id)
{
    return m_lowLevel->IsValid(id) ? m_lowLevel->TextureDesc(id).format : D3DFMT_UNKNOWN;
}

void CDynamicTextureManager::AddInFlight(const TSlot& slot, int sign)
{
    // Only the top level is counted. Decrements clamp at zero, so an extra decrement cannot wrap
    // the unsigned counters.
    const uint64_t texels = slot.size * slot.size;
    const uint64_t bytes = LevelBytes(slot.size, slot.format);
    if (sign > 0)
    {
        m_readsInFlight += 1;
        m_texelsInFlight += texels;
        m_bytesInFlight += bytes;
    }
    else
    {
        m_readsInFlight -= std::min<uint64_t>(m_readsInFlight, 1);
        m_texelsInFlight -= std::min(m_texelsInFlight, texels);
        m_bytesInFlight -= std::min(m_bytesInFlight, bytes);
    }
}

void CDynamicTextureManager::ResetSlot(TSlot& slot)
{
    // Forgets the texture and read, but keeps size, format, texture object, reload time and
    // release stamp. A readOp of ~0 means no read.
    slot.state = SlotIdle;
    slot.textureId = -1;
    slot.priority = 0;
    slot.readOp = ~0ull;
}

// An idle slot that keeps its texels.
void CDynamicTextureManager::ReleaseSlot(int index)
{
    m_slots[size_t(index)].state = SlotIdle;
    // The stamp orders idle slots for reuse in step d of AssignSlots, oldest first.
    m_slots[size_t(index)].releaseStamp = m_frame;
}

void CDynamicTextureManager::CreateSlot(uint64_t size, D3DFORMAT format)
{
    TSlot slot;
    slot.size = size;
    slot.format = int32_t(format);
    slot.texture = m_lowLevel->CreateTexture((unsigned long)size, format);
    m_slots.push_back(slot);
    // A slot without a texture object is never given a texture.
    if (slot.texture != nullptr)
        m_slotsBySize[size].push_back(int(m_slots.size() - 1));
    // Counted even when creation failed, so the budget loop in ResetSlots still ends on a failing
    // device.
    m_allocatedBytes += ChainBytes(size, slot.format);
}

void CDynamicTextureManager::ResetSlots()
{
    // Cancels reads and drops every texture before rebuilding all slots from the script variables.
    g_dtmReload = false;
    for (TSlot& slot : m_slots)
        if (slot.state == SlotReading && slot.readOp != ~0ull)
            m_lowLevel->CancelRead((unsigned long)slot.readOp);
    const uint64_t deviceMb = DeviceInfo::GetDeviceMemoryMb();
    ClearDevResources();
    m_slots.clear();
    m_slotsBySize.clear();
    // The lent boundary stays while a pool exists, because the lent memory is still in use.
    m_firstYielded = m_pool != nullptr ? m_firstYielded : -1;
    g_dtmFallbackBase = MinSize / 2;
    m_allocatedBytes = 0;

    const int w1 = Weight(Dxt1);
    const int w2 = Weight(Dxt3);
    // Max is kept within 1 to 4096 and min at least 1. The level loop also stops below 4, the
    // smallest size with variables.
    const uint64_t maxSize = uint64_t(std::clamp<int>(MaxSize, 1, 4096));
    const uint64_t minSize = uint64_t(std::max<int>(MinSize, 1));
    struct Level
    {
        uint64_t size;
        int c1, c2;
    };
    std::vector<Level> levels;
    for (uint64_t size = maxSize; size >= minSize && size >= 4; size /= 2)
    {
        Level level{size, 0, 0};
        if (const SizeVars* vars = VarsOf(size))
        {
            // Forced counts replace the weighted split when either is positive.
            if (vars->forced1 > 0 || vars->forced2 > 0)
            {
                level.c1 = std::max<int>(vars->forced1, 0);
                level.c2 = std::max<int>(vars->forced2, 0);
            }
            else if (w1 + w2 > 0)
            {
                // num 2 with weights 50/50 gives 1 and 1. num 3 also gives 1 and 1, and the
                // remainder goes to the smaller count (c2 on a tie), so 1 and 2. Weights of 0/0
                // give no slots unless forced.
                const int64_t n = std::max<int>(vars->num, 0);
                level.c1 = int(n * w1 / (w1 + w2));
                level.c2 = int(w2 * n / (w1 + w2));
                if (level.c1 + level.c2 < n)
                    (level.c1 < level.c2 ? level.c1 : level.c2) += 1;
            }
        }
        levels.push_back(level);
    }

    // Budget in bytes: 2048 MB at 50 percent gives 1024 MB. The division truncates to whole
    // megabytes before the shift.
    const uint64_t budget = deviceMb * uint64_t(std::max<int>(MaxVidmemUsage, 0)) / 100 * (uint64_t(1) << 20);
    // Each pass walks the levels from the largest and creates one batch per format. Smaller levels
    // get larger batches, so slots spread across sizes as the budget fills.
    while (m_allocatedBytes < budget)
    {
        bool allDone = true;
        bool created = false;
        for (size_t j = 0; j < levels.size(); ++j)
        {
            Level& level = levels[j];
            const int64_t c1 = level.c1, c2 = level.c2;
            // growth is 4^j, where j counts levels down from the largest. A batch is weight * 4^j
            // / 100, at least 1, so weight 50 gives 1, 2, 8 and 32 slots for j = 0 to 3. The j <
            // 31 guard keeps the shift within 64 bits.
            const uint64_t growth = j < 31 ? uint64_t(1) << (2 * j) : ~0ull;
            auto batch = [&](int& count, int weight, D3DFORMAT format) {
                const uint64_t n = std::max<uint64_t>(1, uint64_t(weight) * growth / 100);
                for (uint64_t i = 0; i < n && count > 0; ++i, --count)
                {
                    CreateSlot(level.size, format);
                    created = true;
                }
            };
            // The format further behind its weighted share goes first, by comparing remaining
            // counts cross-multiplied by the weights. On a tie, both formats get a batch.
            if (c1 > 0 && c1 * w2 >= c2 * w1)
                batch(level.c1, w1, kDtmFormat1);
            if (c2 > 0 && c1 * w2 <= c2 * w1)
                batch(level.c2, w2, kDtmFormat2);
            if (level.c1 != 0 || level.c2 != 0)
                allDone = false;
        }
        // A pass that creates nothing would repeat for ever.
        if (allDone || !created)
            break;
    }

    if (DbgCat_Debug.IsEnabled())
    {
        DbgCat_Debug.Print("DTM Reset slots:\n");
        for (auto it = m_slotsBySize.rbegin(); it != m_slotsBySize.rend(); ++it)
            DbgCat_Debug.Print("    %d - %d\n", int(it->first), int(it->second.size()));
    }
}

void CDynamicTextureManager::BeginScene()
{
    // A pending yield takes this frame's BeginScene: priorities are not reset, and high-resolution
    // objects are not pushed.
    if (m_yieldRequest != 0)
    {
        DoYield();
        return;
    }
    // -1 marks an id as unused this frame; UseTexture raises it, and EndScene and WorkUncacheQueue
    // read negative values as not drawn.
    std::fill(m_framePriority.begin(), m_framePriority.end(), -1.0f);
    // The high-resolution objects' materials at the highest priority, their states precached first.
    YOK::CCriticalSectionGuard guard(HiResObjsCS());
    for (ZEK::GameObject* object : m_hiResObjects)
    {
        ZEK::Entity* entity = object->GetEntity();
        if (entity == nullptr)
            continue;
        const int state = object->GetState();
        const int count = entity->GetStateNumMaterials(state, 0);
        if (count <= 0)
            continue;
        // Index of the state's material that matches the object's material, or the first one if
        // none does.
        int chosen = 0;
        for (int i = 0; i < count; ++i)
            if (entity->GetStateMaterialID(state, i, 0) == object->GetMaterialID())
            {
                chosen = i;
                break;
            }
        Entity::PrecacheState(entity, state, true);
        if (g_pRenderEngine != nullptr && g_pTextureManager != nullptr)
            g_pTextureManager->UseMaterial(g_pRenderEngine->GetMaterial(entity->GetStateMaterialName(state, chosen, 0)),
                                           20000.0f);
    }
}

void CDynamicTextureManager::UseTexture(uint32_t id, float priority)
{
    // ~0 is the no-texture id. Otherwise the highest priority the id receives this frame is kept.
    if (id == ~0u)
        return;
    if (m_framePriority.size() <= id)
        m_framePriority.resize(size_t(id) + 1, 0.0f);
    m_framePriority[id] = std::max(m_framePriority[id], priority);
}

void CDynamicTextureManager::CheckRead(int index)
{
    // Called only for reading slots. A finished read makes this the id's ready slot and idles the
    // slot it replaces, keeping those texels for reuse. Any other non-pending outcome drops this
    // slot's texture and clears whichever map entries name it.
    TSlot& slot = m_slots[size_t(index)];
    const auto status = m_lowLevel->GetOpStatus((unsigned long)slot.readOp);
    if (status == YOK::IAsyncReader::OpPending)
        return;
    const uint32_t id = uint32_t(slot.textureId);
    // Grown first because the indexing below assumes the maps cover id.
    Grow(m_readySlot, id);
    Grow(m_readingSlot, id);
    // The read is over in both outcomes, so it leaves the in-flight counts before the status is
    // examined.
    AddInFlight(slot, -1);
    if (status == YOK::IAsyncReader::OpDone)
    {
        slot.state = SlotReady;
        slot.readOp = ~0ull;
        const int previous = m_readySlot[id];
        if (previous != InvalidIndex && previous != index)
            ReleaseSlot(previous);
        m_readingSlot[id] = InvalidIndex;
        m_readySlot[id] = index;
        return;
    }
    if (m_readingSlot[id] == index)
        m_readingSlot[id] = InvalidIndex;
    if (m_readySlot[id] == index)
        m_readySlot[id] = InvalidIndex;
    ResetSlot(slot);
}

void CDynamicTextureManager::WorkUncacheQueue()
{
    const int active = ActiveCount();
    std::vector<uint32_t> keep;
    // Ids still being read are kept for a later frame. Ids drawn this frame are dropped from the
    // queue without being uncached.
    for (uint32_t id : m_uncache)
    {
        if (GetReadingSlot(id) != InvalidIndex)
        {
            keep.push_back(id);
            continue;
        }
        const bool drawn = id < m_framePriority.size() && m_framePriority[id] >= 0;
        if (drawn)
            continue;
        // Only active slots are scanned; DoYield has already cleared the lent ones.
        for (int i = 0; i < active; ++i)
            if (m_slots[size_t(i)].textureId == int32_t(id) && m_slots[size_t(i)].state != SlotReading)
                ResetSlot(m_slots[size_t(i)]);
        if (id < m_readySlot.size())
            m_readySlot[id] = InvalidIndex;
    }
    m_uncache.swap(keep);
}

void CDynamicTextureManager::ClearUnused(uint32_t now)
{
    const int active = ActiveCount();
    for (int i = 0; i < active; ++i)
    {
        TSlot& slot = m_slots[size_t(i)];
        if (slot.state != SlotReady || slot.reloadTime < now)
            continue;
        const uint32_t id = uint32_t(slot.textureId);
        // A ready slot that is not its id's current slot is released. The current one stays only
        // while its wanted size equals its own size.
        const bool isReady = GetReadySlot(id) == i;
        if (isReady && WantedSize(slot.priority, slot.size) == slot.size)
            continue;
        if (isReady)
            m_readySlot[id] = InvalidIndex;
        ReleaseSlot(i);
    }
}

void CDynamicTextureManager::PrepareUsed(uint32_t now)
{
    m_used.clear();
    // Collects ids drawn with positive priority and not being read, whose wanted size reaches
    // MinSize, and which have either no ready slot or one of another size past its reload time.
    // With min 64, a 128 texture at priority 20 (w = 34) wants 64 and is collected. At priority 10
    // it wants 32 and stays on the atlas. The stable sort keeps ties in id order.
    for (uint32_t id = 0; id < m_framePriority.size(); ++id)
    {
        const float priority = m_framePriority[id];
        if (!(priority > 0) || GetReadingSlot(id) != InvalidIndex)
            continue;
        const uint64_t s = WantedSize(priority, TextureWidth(id));
        if (s < uint64_t(std::max<int>(MinSize, 0)))
            continue;
        const int ready = GetReadySlot(id);
        if (ready == InvalidIndex ||
            (now >= m_slots[size_t(ready)].reloadTime && s != m_slots[size_t(ready)].size))
            m_used.push_back({id, priority});
    }
    std::stable_sort(m_used.begin(), m_used.end());
}

void CDynamicTextureManager::LoadTex(int index, uint32_t id, uint32_t now)
{
    TSlot& slot = m_slots[size_t(index)];
    // Reset first so a reused slot forgets its previous texture.
    ResetSlot(slot);
    const unsigned long op = m_lowLevel->LoadAsync(id, slot.texture);
    slot.textureId = int32_t(id);
    slot.reloadTime = now + uint32_t(m_reloadDelay);
    // ~0 means the read could not start, so the slot is left free with no map entry.
    if (op == ~0ul)
    {
        ResetSlot(slot);
        return;
    }
    slot.readOp = op;
    slot.state = SlotReading;
    Grow(m_readingSlot, id)[id] = index;
    slot.loadFrame = m_frame;
    AddInFlight(slot, +1);
}

void CDynamicTextureManager::AssignSlots(uint32_t now)
{
    // Walks sizes from MaxSize downward, halving each time. At each size, every id wanting at
    // least that size takes the first match among steps a to e. An id therefore gets the largest
    // size it wants that has a slot to give; an unmatched id tries the next smaller size.
    m_done.assign(m_used.size(), false);
    size_t remaining = m_used.size();
    const size_t levelCount = m_slotsBySize.size();
    const int active = ActiveCount();
    uint64_t L = uint64_t(std::max<int>(MaxSize, 1));
    // levelCount bounds the number of halvings, and L reaching 0 also stops the walk.
    for (size_t level = 0; level < levelCount && remaining > 0 && L > 0; ++level, L /= 2)
    {
        const std::vector<int>& slots = m_slotsBySize[L];
        m_readyList.clear();
        m_idleList.clear();
        m_freeList.clear();
        // Sorts this size's active slots into ready slots, idle slots still holding texels, and
        // empty ones. Reading slots are never candidates.
        for (int index : slots)
        {
            if (index >= active)
                continue;
            const TSlot& slot = m_slots[size_t(index)];
            if (slot.state == SlotReady)
                m_readyList.push_back(index);
            else if (slot.state == SlotIdle)
                (slot.textureId != -1 ? m_idleList : m_freeList).push_back(index);
        }
        for (size_t u = 0; u < m_used.size(); ++u)
        {
            if (m_done[u])
                continue;
            const uint32_t id = m_used[u].id;
            // An id wanting 256 is skipped at 1024 and 512 and considered from 256 down.
            if (WantedSize(m_used[u].priority, TextureWidth(id)) < L)
                continue;
            const int32_t format = int32_t(TextureFormat(id));
            auto take = [&](std::vector<int>& list, size_t at) {
                const int index = list[at];
                list.erase(list.begin() + ptrdiff_t(at));
                return index;
            };
            bool assigned = false;
            // a: a ready slot of this size already holding it.
            for (int index : m_readyList)
                if (m_slots[size_t(index)].textureId == int32_t(id))
                {
                    // Nothing is loaded; the map is only pointed at the slot that already holds
                    // the id.
                    Grow(m_readySlot, id)[id] = index;
                    assigned = true;
                    break;
                }
            // b: an idle slot still holding its texels.
            for (size_t i = 0; !assigned && i < m_idleList.size(); ++i)
                if (m_slots[size_t(m_idleList[i])].textureId == int32_t(id))
                {
                    // Reused without a read: the slot becomes ready again and joins the ready list
                    // for the later steps at this size.
                    const int index = take(m_idleList, i);
                    const int previous = Grow(m_readySlot, id)[id];
                    if (previous != InvalidIndex && previous != index)
                        ReleaseSlot(previous);
                    m_slots[size_t(index)].state = SlotReady;
                    m_readySlot[id] = index;
                    m_readyList.push_back(index);
                    assigned = true;
                }
            // c: a free slot of its format.
            for (size_t i = 0; !assigned && i < m_freeList.size(); ++i)
                if (m_slots[size_t(m_freeList[i])].format == format)
                {
                    LoadTex(take(m_freeList, i), id, now);
                    assigned = true;
                }
            // d: the idle slot of its format released longest ago.
            if (!assigned)
            {
                // The oldest release stamp wins, so the texels idle longest are overwritten first.
                // The old id loses its ready entry if that entry pointed here.
                size_t best = SIZE_MAX;
                for (size_t i = 0; i < m_idleList.size(); ++i)
                {
                    const TSlot& slot = m_slots[size_t(m_idleList[i])];
                    if (slot.format == format &&
                        (best == SIZE_MAX || slot.releaseStamp < m_slots[size_t(m_idleList[best])].releaseStamp))
                        best = i;
                }
                if (best != SIZE_MAX)
                {
                    const int index = take(m_idleList, best);
                    const uint32_t old = uint32_t(m_slots[size_t(index)].textureId);
                    if (GetReadySlot(old) == index)
                        m_readySlot[old] = InvalidIndex;
                    LoadTex(index, id, now);
                    assigned = true;
                }
            }
            // e: the lowest-priority ready slot whose texture now wants less.
            if (!assigned)
            {
                // Only same-format slots whose own texture now wants less than the slot size
                // qualify; the lowest-priority one among them is evicted.
                size_t best = SIZE_MAX;
                for (size_t i = 0; i < m_readyList.size(); ++i)
                {
                    const TSlot& slot = m_slots[size_t(m_readyList[i])];
                    if (slot.format != format ||
                        WantedSize(slot.priority, TextureWidth(uint32_t(slot.textureId))) >= slot.size)
                        continue;
                    if (best == SIZE_MAX || slot.priority < m_slots[size_t(m_readyList[best])].priority)
                        best = i;
                }
                if (best != SIZE_MAX)
                {
                    const int index = take(m_readyList, best);
                    const uint32_t old = uint32_t(m_slots[size_t(index)].textureId);
                    if (GetReadySlot(old) == index)
                        m_readySlot[old] = InvalidIndex;
                    LoadTex(index, id, now);
                    assigned = true;
                }
            }
            if (assigned)
            {
                m_done[u] = true;
                --remaining;
            }
        }
    }
}

void CDynamicTextureManager::EndScene()
{
    // A pending reclaim is handled here; a yield is handled in BeginScene instead.
    if (m_reclaimPending)
        DoReclaim();
    ++m_frame;
    // Forced fallbacks freeze streaming: the frame counter still advances, but no read is checked
    // or started.
    if (m_forceFallbacks)
        return;
    const int active = ActiveCount();
    // Reads are settled first so the later steps see final states. ClearUnused frees slots before
    // PrepareUsed and AssignSlots hand them out.
    for (int i = 0; i < active; ++i)
        if (m_slots[size_t(i)].state == SlotReading)
            CheckRead(i);
    const uint32_t now = DtmNow();
    WorkUncacheQueue();
    // Decay first, then raise to this frame's use: a slot holding 80 with decay 0.9 and drawn at
    // 50 keeps 72.
    for (int i = 0; i < active; ++i)
        m_slots[size_t(i)].priority *= m_decay;
    for (uint32_t id = 0; id < m_framePriority.size(); ++id)
    {
        const int ready = GetReadySlot(id);
        if (m_framePriority[id] >= 0 && ready != InvalidIndex)
            m_slots[size_t(ready)].priority = std::max(m_slots[size_t(ready)].priority, m_framePriority[id]);
    }
    ClearUnused(now);
    PrepareUsed(now);
    if (!m_used.empty() && !m_slotsBySize.empty())
        AssignSlots(now);
}

IDirect3DBaseTexture9* CDynamicTextureManager::GetTexturePtr(uint32_t id)
{
    // Precedence: forced error texture; then, unless fallbacks are forced, the debug white texture
    // or the ready slot; otherwise the atlas.
    if (m_forceErrorTexture && s_ErrorTex >= 0)
        return m_lowLevel->GetTexturePtr(uint32_t(s_ErrorTex));
    if (!m_forceFallbacks)
    {
        if (m_debugTextures)
            return m_lowLevel->GetTexturePtr(m_lowLevel->GetTextureId("common/ui/system/white.dds",
                                                                      TextureManager::ModeLoad));
        const int ready = GetReadySlot(id);
        if (ready != InvalidIndex)
            return m_slots[size_t(ready)].texture;
    }
    return m_atlases->GetTexturePtr(id);
}

const float* CDynamicTextureManager::GetTextureRemapping(uint32_t id)
{
    // A slot holds the whole texture, hence the identity remap; otherwise the atlas supplies it.
    if (!m_forceFallbacks && GetReadySlot(id) != InvalidIndex)
        return kIdentityRemap;
    return m_atlases->GetTextureRemapping(id);
}

void CDynamicTextureManager::UncacheTexture(uint32_t id)
{
    // Queued only; WorkUncacheQueue does the work in EndScene.
    m_uncache.push_back(id);
}

void CDynamicTextureManager::FlushSlots()
{
    // Empties every active slot and cancels its reads. Lent slots are left as they are, and both
    // maps are cleared whole.
    const int active = ActiveCount();
    for (int i = 0; i < active; ++i)
    {
        TSlot& slot = m_slots[size_t(i)];
        if (slot.state == SlotReading && slot.readOp != ~0ull)
        {
            m_lowLevel->CancelRead((unsigned long)slot.readOp);
            AddInFlight(slot, -1);
        }
        ResetSlot(slot);
    }
    m_readySlot.clear();
    m_readingSlot.clear();
}

void CDynamicTextureManager::CancelAllReads()
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // Slots keep their Reading state and in-flight counts; only the id-to-reading map is cleared.
    const int active = ActiveCount();
    for (int i = 0; i < active; ++i)
        if (m_slots[size_t(i)].state == SlotReading && m_slots[size_t(i)].readOp != ~0ull)
            m_lowLevel->CancelRead((unsigned long)m_slots[size_t(i)].readOp);
    m_readingSlot.clear();
}

void CDynamicTextureManager::AddHiResObject(ZEK::GameObject* object)
{
    // The same lock BeginScene holds while walking the set.
    YOK::CCriticalSectionGuard guard(HiResObjsCS());
    m_hiResObjects.insert(object);
}

void CDynamicTextureManager::RemoveHiResObject(ZEK::GameObject* object)
{
    YOK::CCriticalSectionGuard guard(HiResObjsCS());
    m_hiResObjects.erase(object);
}

std::unordered_map<int, int> CDynamicTextureManager::GetFormatCounts() const
{
    std::unordered_map<int, int> counts;
    // Counts each id in the low-level table by the format in its description.
    for (uint32_t id = 0; id < m_lowLevel->GetCount(); ++id)
        ++counts[int(m_lowLevel->TextureDesc(id).format)];
    return counts;
}

void CDynamicTextureManager::ClearDevResources()
{
    // Releases each slot's texture object but keeps the slots with their size, format and state
    // for RestoreDevResources.
    for (TSlot& slot : m_slots)
    {
        if (slot.state == SlotReading && slot.readOp != ~0ull)
            m_lowLevel->CancelRead((unsigned long)slot.readOp);
        if (slot.texture != nullptr)
            slot.texture->Release();
        slot.texture = nullptr;
        // A ready slot remembers its texture so that the restore reads it again.
        if (slot.state != SlotReady)
            slot.textureId = -1;
        slot.readOp = ~0ull;
    }
    // The maps index slots whose textures are gone; RestoreDevResources rebuilds the size lists.
    m_slotsBySize.clear();
    m_readySlot.clear();
    m_readingSlot.clear();
    m_readsInFlight = m_texelsInFlight = m_bytesInFlight = 0;
}

bool CDynamicTextureManager::RestoreDevResources(unsigned)
{
    const uint32_t now = DtmNow();
    // Rebuilt whole: streaming switched on over slots that were never cleared lists each slot once.
    m_slotsBySize.clear();
    for (size_t i = 0; i < m_slots.size(); ++i)
    {
        TSlot& slot = m_slots[i];
        // Recorded before ResetSlot forgets the id.
        const bool wasReady = slot.state == SlotReady && slot.textureId != -1;
        const uint32_t id = uint32_t(slot.textureId);
        ResetSlot(slot);
        if (slot.texture == nullptr)
            slot.texture = m_lowLevel->CreateTexture((unsigned long)slot.size, D3DFORMAT(slot.format));
        if (slot.texture == nullptr)
            continue;
        m_slotsBySize[slot.size].push_back(int(i));
        // Only slots that were ready and are not lent read their texture again; the rest come back
        // free.
        if (wasReady && (m_firstYielded == -1 || int(i) < m_firstYielded))
            LoadTex(int(i), id, now);
    }
    // Every size from min to max gets a list, even an empty one, so levelCount in AssignSlots
    // spans the whole range.
    for (uint64_t size = uint64_t(std::max<int>(MinSize, 1)); size <= uint64_t(std::max<int>(MaxSize, 0)); size *= 2)
        m_slotsBySize[size];
    return true;
}

// --- memory lending ---

void CDynamicTextureManager::SetLendableRegionForTesting(void* start, size_t size)
{
    m_regionStart = static_cast<char*>(start);
    // A null start makes the region empty, which turns off yield, reclaim and Free.
    m_regionSize = start != nullptr ? size : 0;
}

void CDynamicTextureManager::RequestMemoryYield(int64_t bytes)
{
    // Positive bytes are an amount, while zero or negative counts back from the region size: a 64
    // MB region with -16 MB asks for 48 MB. Requests above the region, including negatives that
    // wrap, are dropped.
    const uint64_t requested = bytes >= 1 ? uint64_t(bytes) : uint64_t(int64_t(m_regionSize) + bytes);
    if (requested > m_regionSize)
        return;
    // A new yield cancels a pending reclaim. It is ignored while memory is lent or while a larger
    // request is pending.
    m_reclaimPending = false;
    if (!MemoryYielded() && m_yieldRequest <= requested)
        m_yieldRequest = requested;
}

void CDynamicTextureManager::RequestMemoryReclaim()
{
    // Cancels any pending yield; a reclaim is queued only while memory is lent.
    m_yieldRequest = 0;
    if (MemoryYielded() && !m_reclaimPending)
        m_reclaimPending = true;
}

void CDynamicTextureManager::DoYield()
{
    const uint64_t amount = m_yieldRequest;
    m_yieldRequest = 0;
    // The pool's control structure lives in the lent memory: a smaller amount lends nothing.
    if (m_regionSize == 0 || amount < kTlsfControlSize || MemoryYielded())
        return;
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // The upper half of the slots leaves streaming: with 10 slots, slots 5 to 9 are lent.
    m_firstYielded = int(m_slots.size() / 2);
    for (size_t i = size_t(m_firstYielded); i < m_slots.size(); ++i)
    {
        TSlot& slot = m_slots[i];
        if (slot.state == SlotReading && slot.readOp != ~0ull)
        {
            m_lowLevel->CancelRead((unsigned long)slot.readOp);
            AddInFlight(slot, -1);
        }
        // Reads are cancelled and map entries cleared, so no id keeps pointing at a lent slot.
        slot.state = SlotIdle;
        if (slot.textureId != -1)
        {
            const uint32_t id = uint32_t(slot.textureId);
            if (GetReadySlot(id) == int(i))
                m_readySlot[id] = InvalidIndex;
            if (GetReadingSlot(id) == int(i))
                m_readingSlot[id] = InvalidIndex;
        }
        slot.textureId = -1;
        slot.readOp = ~0ull;
    }
    // The pool covers the first amount bytes of the region, which RequestMemoryYield keeps within
    // the region size.
    m_pool = tlsf_create_with_pool(m_regionStart, size_t(amount));
    if (DbgCat_Debug.IsEnabled())
        DbgCat_Debug.Print("DTM memory (%d mb) is now available", int(m_regionSize >> 20));
}

void CDynamicTextureManager::DoReclaim()
{
    m_reclaimPending = false;
    if (m_regionSize == 0 || !MemoryYielded())
        return;
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (m_pool != nullptr)
    {
        int used = 0;
        // Adds up the in-use flag over each block of the pool.
        tlsf_walk_pool(
            tlsf_get_pool(m_pool), [](void*, size_t, int inUse, void* user) { *static_cast<int*>(user) += inUse; },
            &used);
        if (used > 0 && DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print("Memory leaks (%d) in the DTM memory allocator", used);
        // The pool is destroyed even when blocks are still in use. Every slot then returns to
        // streaming empty.
        tlsf_destroy(m_pool);
        m_pool = nullptr;
    }
    m_firstYielded = -1;
}

void CDynamicTextureManager::WorkMemoryRequests()
{
    // A yield is handled first; a reclaim only when no yield is pending.
    if (m_yieldRequest != 0)
        DoYield();
    else if (m_reclaimPending)
        DoReclaim();
}

void* CDynamicTextureManager::Alloc(size_t size)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    // Returns null unless a pool exists and memory is lent.
    if (m_pool == nullptr || !MemoryYielded())
        return nullptr;
    return tlsf_malloc(m_pool, size);
}

bool CDynamicTextureManager::Free(void* memory)
{
    YOK::CCriticalSectionGuard guard(TexMgrCS());
    if (m_regionSize == 0 || m_pool == nullptr)
        return false;
    const char* p = static_cast<const char*>(memory);
    // Only pointers inside the lent region are freed here. Anything else returns false, which
    // tells the hook the block is not this pool's.
    if (p < m_regionStart || p >= m_regionStart + m_regionSize)
        return false;
    tlsf_free(m_pool, memory);
    return true;
}

// --- debug view ---

int CDynamicTextureManager::DbgCellSize(int w, int h, int n)
{
    // Largest square cell for n slots: starts with one row and adds rows while the cell grows,
    // allowing 8 pixels across and 22 down per cell. For w 400, h 300, n 10, one row gives 32, two
    // give 72 and three give 78. Four rows give 53, so the result is 78.
    int best = n == 0 ? std::min(8, h - 22) : std::min(w / n - 8, h - 22);
    for (int r = 2; n > 0 && r <= n; ++r)
    {
        const int perRow = (n + r - 1) / r;
        const int candidate = std::min(w / perRow - 8, h / r - 22);
        if (candidate <= best)
            break;
        best = candidate;
    }
    return best;
}

void CDynamicTextureManager::DbgDrawSlots(const YOK::Box& box, unsigned long size)
{
    // What the view shows is read under the manager lock (the render thread streams into the slots) and drawn
    // after it is released.
    struct Shown
    {
        uint32_t frame, fill, colour;
        float priority;
        int32_t textureId;
        bool ready;
    };
    std::vector<Shown> shown;
    size_t count = 0;
    {
        YOK::CCriticalSectionGuard guard(TexMgrCS());
        const auto found = m_slotsBySize.find(size);
        if (found != m_slotsBySize.end())
        {
            count = found->second.size();
            const int active = ActiveCount();
            for (int index : found->second)
            {
                // Lent or invalid indices are skipped, but count still includes them, so the cell
                // size leaves room for all of the size's slots.
                if (index < 0 || index >= active || size_t(index) >= m_slots.size())
                    continue;
                const TSlot& slot = m_slots[size_t(index)];
                uint32_t frame = 0;
                // The frame colour follows the slot format. Other formats shade by whether the
                // slot is its id's current one.
                switch (slot.format)
                {
                case D3DFMT_DXT3:
                case D3DFMT_DXT5:
                    frame = 0xBF0000FFu;
                    break;
                case D3DFMT_A8R8G8B8:
                    frame = 0xBFFF00FFu;
                    break;
                case D3DFMT_DXT1:
                    frame = 0xBF7F00FFu;
                    break;
                default:
                    frame = slot.textureId == -1 || GetReadySlot(uint32_t(slot.textureId)) == index ? 0xBFFFFF00u
                                                                                                   : 0xFFFFFF00u;
                }
                uint32_t colour = 0xFFFFFFFFu;
                // The label colour shows whether the slot's texture wants less than, exactly, or
                // more than this size.
                if (slot.state != SlotIdle && slot.textureId != -1)
                {
                    const uint64_t wanted = WantedSize(slot.priority, TextureWidth(uint32_t(slot.textureId)));
                    colour = wanted < slot.size ? 0xFF00FF00u : wanted == slot.size ? 0xFFFFFF3Fu : 0xFFFF3F3Fu;
                }
                // The fill marks reading slots.
                shown.push_back({frame, slot.state == SlotReading ? 0xFFFF0000u : 0xFF000000u, colour, slot.priority,
                                 slot.textureId, slot.state == SlotReady && slot.textureId != -1});
            }
        }
    }
    if (m_font == 0)
        m_font = UIL::GetFontID("tahoma, 12");
    UIL::DrawSolidRect(box, 0xBF000000u, 0);
    const int w = box.max.x - box.min.x;
    const int h = box.max.y - box.min.y;
    const int cell = DbgCellSize(w, h, int(count));
    // A box too small for any cell draws only the background.
    if (cell <= 0)
        return;
    int x = box.min.x + 4;
    int y = box.min.y + 4;
    char text[64];
    for (const Shown& slot : shown)
    {
        // Wraps to a new row when the next cell would pass the right edge, unless the row is still
        // empty.
        if (x + cell > box.max.x && x > box.min.x + 4)
        {
            x = box.min.x + 4;
            y += cell + 22;
        }
        UIL::DrawSolidRect(YOK::Box(YOK::Point(x - 4, y - 4), YOK::Point(x + cell + 4, y + cell + 18)), slot.frame, 0);
        const YOK::Box inside(YOK::Point(x, y), YOK::Point(x + cell, y + cell));
        UIL::DrawSolidRect(inside, slot.fill, 0);
        // Only ready slots holding a texture draw it, by its id.
        if (slot.ready)
            UIL::DrawTexture(uint32_t(slot.textureId), inside, 0xFFFFFFFFu, 0, 0.0f, nullptr);
        std::snprintf(text, sizeof(text), "%.01f", double(slot.priority));
        UIL::DrawTextA(text, YOK::Box(YOK::Point(x, y + cell), YOK::Point(x + cell, y + cell + 18)), m_font,
                       slot.colour, 0, 0, nullptr, 0, nullptr, RenderSyncData());
        std::snprintf(text, sizeof(text), "%d", slot.textureId);
        UIL::DrawTextA(text, inside, m_font, 0xFFFFFFFFu, 0, 0, nullptr, 0, nullptr, RenderSyncData());
        x += cell + 8;
    }
}

} // namespace QV
