#pragma once

// Texture streaming: a fixed set of GPU textures (slots) in a few sizes and two formats; every frame the drawn
// textures report a priority, and at the end of the frame the manager decides which texture gets a slot of which
// size and reads the matching mip levels into it. A texture without a ready slot draws its atlas fallback.
// The manager can also lend a memory region to other subsystems while its upper slots are out of use.

#include "crBox.h"
#include "crStatsSender.h"
#include "crSync.h"
#include "external/tlsf.h"
#include "reDeviceLostRestorer.h"

#include <d3d9.h>

#include <cstdint>
#include <atomic>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace ZEK
{
class GameObject;
}

namespace QV
{

class CTextureLowLevel;
class CAtlasManager;

// The two slot formats: the translation layer's ASTC 8x8 and 12x12 block formats.
inline constexpr D3DFORMAT kDtmFormat1 = D3DFORMAT(0x38385341); // "AS88"
inline constexpr D3DFORMAT kDtmFormat2 = D3DFORMAT(0x63635341); // "AScc"

class CDynamicTextureManager : public DeviceLostRestorer, public YOK::StatsSender
{
  public:
    static constexpr int InvalidIndex = -1;

    struct TSlot
    {
        int32_t state = 0; // 0 idle, 1 reading, 2 ready
        uint64_t size = 0;
        int32_t format = 0;
        int32_t textureId = -1;
        float priority = 0;
        IDirect3DTexture9* texture = nullptr;
        uint64_t readOp = ~0ull;
        uint32_t reloadTime = 0;
        uint64_t releaseStamp = 0;
        uint64_t loadFrame = 0;
    };
    enum : int32_t
    {
        SlotIdle = 0,
        SlotReading = 1,
        SlotReady = 2,
    };

    struct TUsed
    {
        uint32_t id;
        float priority;
        bool operator<(const TUsed& other) const { return priority > other.priority; }
    };

    CDynamicTextureManager(CTextureLowLevel* lowLevel, CAtlasManager* atlases);
    ~CDynamicTextureManager() override;

    static CDynamicTextureManager* Get();

    void LateInit();
    void InitSlots() { ResetSlots(); }
    void ResetSlots();

    void BeginScene();
    void UseTexture(uint32_t id, float priority);
    void EndScene();

    IDirect3DBaseTexture9* GetTexturePtr(uint32_t id);
    const float* GetTextureRemapping(uint32_t id);
    void UncacheTexture(uint32_t id);
    void FlushSlots();
    void CancelAllReads();
    void SetDebugTextures(bool on) { m_debugTextures = on; }
    bool GetDebugTextures() const { return m_debugTextures; }
    void SetForceFallbacks(bool on) { m_forceFallbacks = on; }
    void SetForceErrorTexture(bool on) { m_forceErrorTexture = on; }
    void SetDecay(float decay) { m_decay = decay; }
    float GetDecay() const { return m_decay; }
    void SetReloadDelay(int ms) { m_reloadDelay = ms; }
    unsigned GetFallbackSize() const;

    void AddHiResObject(ZEK::GameObject* object);
    void RemoveHiResObject(ZEK::GameObject* object);
    std::unordered_map<int, int> GetFormatCounts() const;

    void ClearDevResources() override;
    bool RestoreDevResources(unsigned pass) override;
    void OnNextFrame() override {}
    void OnGetStatistics(float, int, int, char*, unsigned long) override {}

    void DbgDrawSlots(const YOK::Box& box, unsigned long size);
    // The cell edge of the debug view for n slots in a box of w x h.
    static int DbgCellSize(int w, int h, int n);

    // Memory lending.
    void RequestMemoryYield(int64_t bytes);
    void RequestMemoryReclaim();
    bool MemoryYielded() const { return m_firstYielded != -1; }
    void DoYield();
    void DoReclaim();
    void WorkMemoryRequests();
    void* Alloc(size_t size);
    bool Free(void* memory);
    // Nothing in the program lends a region; tests set one (the memory stays the caller's).
    void SetLendableRegionForTesting(void* start, size_t size);
    uint64_t GetPendingYieldForTesting() const { return m_yieldRequest; }

    // Wanted edge for priority p of a texture of full edge c.
    static uint64_t WantedSize(float priority, uint64_t fullSize);

    const std::vector<TSlot>& GetSlots() const { return m_slots; }
    const std::map<uint64_t, std::vector<int>>& GetSlotsBySize() const { return m_slotsBySize; }
    int GetReadySlot(uint32_t id) const { return id < m_readySlot.size() ? m_readySlot[id] : InvalidIndex; }
    int GetReadingSlot(uint32_t id) const { return id < m_readingSlot.size() ? m_readingSlot[id] : InvalidIndex; }
    uint64_t GetFrameCounter() const { return m_frame; }
    const std::vector<TUsed>& GetUsed() const { return m_used; }
    size_t GetUncacheQueueSize() const { return m_uncache.size(); }

    // The clock of reload windows (tests advance their own).
    static void SetTickSourceForTesting(uint32_t (*ticks)());

  private:
    int ActiveCount() const;
    void CreateSlot(uint64_t size, D3DFORMAT format);
    void ResetSlot(TSlot& slot);
    void ReleaseSlot(int index);
    void CheckRead(int index);
    void WorkUncacheQueue();
    void ClearUnused(uint32_t now);
    void PrepareUsed(uint32_t now);
    void AssignSlots(uint32_t now);
    void LoadTex(int index, uint32_t id, uint32_t now);
    uint64_t TextureWidth(uint32_t id);
    D3DFORMAT TextureFormat(uint32_t id);
    std::vector<int>& Grow(std::vector<int>& map, uint32_t id);
    void AddInFlight(const TSlot& slot, int sign);

    CTextureLowLevel* m_lowLevel;
    CAtlasManager* m_atlases;
    std::map<uint64_t, std::vector<int>> m_slotsBySize;
    std::vector<float> m_framePriority;
    std::vector<int> m_readySlot;
    std::vector<int> m_readingSlot;
    std::vector<TSlot> m_slots;
    std::vector<TUsed> m_used;
    std::vector<uint32_t> m_uncache;
    std::set<ZEK::GameObject*> m_hiResObjects;
    float m_decay = 0.95f;
    int m_reloadDelay = 1000;
    // Switched by scripts, read by the render thread.
    std::atomic<bool> m_debugTextures{false};
    std::atomic<bool> m_forceFallbacks{false};
    std::atomic<bool> m_forceErrorTexture{false};
    uint64_t m_frame = 0;
    uint64_t m_readsInFlight = 0;
    uint64_t m_texelsInFlight = 0;
    uint64_t m_bytesInFlight = 0;
    unsigned m_font = 0;
    uint64_t m_allocatedBytes = 0;
    // Kept across frames so that the steady state allocates nothing.
    std::vector<int> m_readyList, m_idleList, m_freeList;
    std::vector<bool> m_done;

    int m_firstYielded = -1;
    char* m_regionStart = nullptr;
    size_t m_regionSize = 0;
    uint64_t m_yieldRequest = 0;
    bool m_reclaimPending = false;
    tlsf_t m_pool = nullptr;
};

// Settings of the streamer, written by the script table "DTM".
extern bool g_dtmAccurate;
extern float g_dtmPriorityBoost;
extern int g_dtmFallbackBase;
extern bool g_dtmReload;
extern int s_ErrorTex;

// The lock of the high-resolution object set.
YOK::CCriticalSection& HiResObjsCS();

bool dtmMemoryYielded();

} // namespace QV
