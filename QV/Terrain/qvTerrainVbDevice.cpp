// The device side of the terrain buffers: shared grids and declarations, per-patch height slots in the default
// pool (freed and remade around a device reset), water vertices, the growing water index heap, LOD blocks.
#include "qvTerrainVb.h"

#include "reComRelease.h"
#include "reDX9Error.h"
#include "reEngineLink.h"
#include "reRenderDevice.h"

#include <algorithm>
#include <cstring>

namespace QV
{

// One set of shared buffers serves every TerrainVb; they are created on the first
// InitSharedResources and freed on the last ReleaseSharedResources.
VertexBuffer TerrainVb::s_ConstVB{"TerrainVb::s_ConstVB"};
VertexBuffer TerrainVb::s_SimpleConstVB{"TerrainVb::s_SimpleConstVB"};
VertexBuffer TerrainVb::s_ConstWaterVB{"TerrainVb::s_ConstWaterVB"};
IndexBuffer TerrainVb::s_IB;
IndexBuffer TerrainVb::s_WaterIBFull;
IDirect3DVertexDeclaration9* TerrainVb::s_pVD = nullptr;
IDirect3DVertexDeclaration9* TerrainVb::s_pVD1 = nullptr;
IDirect3DVertexDeclaration9* TerrainVb::s_pVDLOD = nullptr;
// The instance the device restorer and cleaner act on: the last to call InitNonSharedResources,
// cleared when it releases.
TerrainVb* TerrainVb::s_current = nullptr;
// Count of InitSharedResources calls not yet matched by a release.
int TerrainVb::s_useCount = 0;

namespace
{

template <class T> bool FillVB(VertexBuffer& vb, const std::vector<T>& data, int count, int stride)
{
    // A managed, write-only buffer of count vertices; the lock covers them all and count * stride
    // bytes are copied, so data must hold at least that many.
    if (!GetEngineLink().CreateVertexBuffer(vb, count, stride, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__,
                                            __LINE__))
        return false;
    void* p = vb.Lock(0, unsigned(count), LockNoOverwrite);
    if (p == nullptr)
        return false;
    std::memcpy(p, data.data(), size_t(count) * size_t(stride));
    vb.Unlock();
    return true;
}

bool FillIB(IndexBuffer& ib, const std::vector<uint16_t>& data)
{
    // One 16-bit index per element of data.
    if (!GetEngineLink().CreateIndexBuffer(ib, unsigned(data.size()), D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__,
                                           __LINE__))
        return false;
    void* p = ib.Lock(0, unsigned(data.size()), LockNoOverwrite);
    if (p == nullptr)
        return false;
    std::memcpy(p, data.data(), data.size() * 2);
    ib.Unlock();
    return true;
}

} // namespace

bool TerrainVb::InitSharedResources(IDirect3DDevice9* device)
{
    // Only the first user builds anything; later calls just count.
    if (s_useCount++ > 0)
        return true;
    // vd pairs stream 0's (x, y, u, v) grid with the 4-byte per-patch records on stream 1; vd1
    // does the same with the 8-byte (x, y) grid; vdLod describes LodVertex, a float3 position and
    // a colour at byte 12.
    const D3DVERTEXELEMENT9 vd[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                    {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                    {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                    D3DDECL_END()};
    const D3DVERTEXELEMENT9 vd1[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                     {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                     D3DDECL_END()};
    const D3DVERTEXELEMENT9 vdLod[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                       {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                       D3DDECL_END()};
    if (device == nullptr || device->CreateVertexDeclaration(vd, &s_pVD) < 0 ||
        device->CreateVertexDeclaration(vd1, &s_pVD1) < 0 || device->CreateVertexDeclaration(vdLod, &s_pVDLOD) < 0)
    {
        DX9Critical(D3DERR_INVALIDCALL, "Terrain failed to create vertex declaration");
        return false;
    }
    std::vector<float> simple;
    const std::vector<float> grid = BuildConstVertices();
    // Keeps only x and y of each grid vertex, matching vd1's 8-byte stride.
    for (size_t i = 0; i < grid.size(); i += 4)
        simple.insert(simple.end(), {grid[i], grid[i + 1]});
    FillVB(s_ConstVB, grid, GridVertices, 16);
    FillVB(s_SimpleConstVB, simple, GridVertices, 8);
    FillVB(s_ConstWaterVB, BuildConstWaterVertices(), 400, 16);
    FillIB(s_IB, BuildStripIndices());
    FillIB(s_WaterIBFull, BuildWaterIndicesFull());
    // The restorer and cleaner remake and drop s_current's default-pool slot buffers around a
    // device reset.
    RenderDevice::RegisterDeviceRestorer(&TerrainVb::CreateVertexBuffers);
    RenderDevice::RegisterDeviceCleaner(&TerrainVb::DestroyVertexBuffers);
    return true;
}

void TerrainVb::ReleaseSharedResources()
{
    // A release without a matching init is ignored; only the last release tears down.
    if (s_useCount == 0 || --s_useCount > 0)
        return;
    RenderDevice::UnregisterDeviceRestorer(&TerrainVb::CreateVertexBuffers);
    RenderDevice::UnregisterDeviceCleaner(&TerrainVb::DestroyVertexBuffers);
    for (VertexBuffer* vb : {&s_ConstVB, &s_SimpleConstVB, &s_ConstWaterVB})
        vb->Free();
    s_IB.Free();
    s_WaterIBFull.Free();
    ReleaseAndNull(s_pVD);
    ReleaseAndNull(s_pVD1);
    ReleaseAndNull(s_pVDLOD);
}

TerrainVb::~TerrainVb()
{
    ReleaseNonSharedResources();
}

void TerrainVb::InitNonSharedResources()
{
    // Without a device interface nothing is created and m_device stays false, so every Upload
    // method returns early.
    if (RenderDevice::GetInterface() == nullptr)
        return;
    m_device = true;
    s_current = this;
    // The water buffer is filled from the current main-memory vertices, so water built before this
    // call is kept.
    const int waterVertices = int(m_waterVertices.size());
    if (GetEngineLink().CreateVertexBuffer(m_waterVB, waterVertices, 4, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED,
                                           __FILE__, __LINE__))
    {
        void* p = m_waterVB.Lock(0, unsigned(waterVertices), LockNoOverwrite);
        if (p != nullptr)
        {
            std::memcpy(p, m_waterVertices.data(), m_waterVertices.size() * 4);
            m_waterVB.Unlock();
        }
    }
    // Slot buffers are made here; the water index buffer is made later by UploadWaterIndices when
    // it finds none.
    CreateVertexBuffers();
}

void TerrainVb::ReleaseNonSharedResources()
{
    if (!m_device)
        return;
    // Device buffers are freed, while m_slots and the main-memory copies stay.
    DeleteLodBuffers();
    for (Slot& slot : m_slots)
        slot.vb.Free();
    m_waterVB.Free();
    m_waterIB.Free();
    if (s_current == this)
        s_current = nullptr;
    m_device = false;
}

void TerrainVb::DestroyVertexBuffers()
{
    // Freeing the slots as well makes AllocPatches rebuild every record once buffers exist again.
    if (s_current == nullptr)
        return;
    for (Slot& slot : s_current->m_slots)
        slot.vb.Free();
    s_current->FreeSlots();
}

bool TerrainVb::CreateVertexBuffers()
{
    if (s_current == nullptr)
        return true;
    // Assignments are cleared so each slot is refilled on its next use. The first failed creation
    // ends the loop and later slots keep no buffer; UploadSlot and GetPatchDeviceVB treat those as
    // absent.
    s_current->FreeSlots();
    for (Slot& slot : s_current->m_slots)
        if (!GetEngineLink().CreateVertexBuffer(slot.vb, GridVertices, 4, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                D3DPOOL_DEFAULT, __FILE__, __LINE__))
            return false;
    return true;
}

void TerrainVb::UploadSlot(int slot)
{
    Slot& s = m_slots[size_t(slot)];
    if (!m_device || s.vb.GetBuffer() == nullptr)
        return;
    // Discard lock: the whole 289-record buffer is replaced.
    void* p = s.vb.Lock(0, GridVertices, LockDiscard);
    if (p == nullptr)
        return;
    std::memcpy(p, s.vertices.data(), GridVertices * 4);
    s.vb.Unlock();
}

VertexBuffer* TerrainVb::GetPatchDeviceVB(int x, int y)
{
    auto found = m_slotOfPatch.find(x + y * m_patchesX);
    if (found == m_slotOfPatch.end())
        return nullptr;
    VertexBuffer& vb = m_slots[size_t(found->second)].vb;
    // A slot whose device buffer is missing counts as none.
    return vb.GetBuffer() != nullptr ? &vb : nullptr;
}

void TerrainVb::UploadWater(int x, int y)
{
    if (!m_device || m_waterVB.GetBuffer() == nullptr)
        return;
    // The whole buffer is locked without overwrite, but only the patch's 25 vertices at
    // CalcWaterPatchIndex * 25 are written.
    auto* p = static_cast<uint32_t*>(m_waterVB.Lock(0, m_waterVB.GetCount(), LockNoOverwrite));
    if (p == nullptr)
        return;
    const size_t first = size_t(CalcWaterPatchIndex(unsigned(x), unsigned(y))) * 25;
    std::memcpy(p + first, &m_waterVertices[first], 25 * 4);
    m_waterVB.Unlock();
}

void TerrainVb::UploadWaterIndices(unsigned first, unsigned count, bool grown)
{
    if (!m_device)
        return;
    // After growth, or before any buffer exists, the device buffer is rebuilt from the copy at its
    // current size; otherwise only the changed range is written.
    if (grown || m_waterIB.GetBuffer() == nullptr)
    {
        // A new buffer of the heap's size, filled from the copy in main memory.
        m_waterIB.Free();
        if (!FillIB(m_waterIB, m_waterHeapCopy))
            return;
        return;
    }
    auto* p = static_cast<uint16_t*>(m_waterIB.Lock(0, m_waterIB.GetCount(), LockNoOverwrite));
    if (p == nullptr)
        return;
    std::memcpy(p + first, &m_waterHeapCopy[first], size_t(count) * 2);
    m_waterIB.Unlock();
}

size_t TerrainVb::CreateLodBuffers(unsigned long count)
{
    DeleteLodBuffers();
    // Each entry starts as a copy of a buffer named "Terrain LOD".
    m_lodVBs.resize(count, VertexBuffer("Terrain LOD"));
    // Device buffers are made only when a device exists; the byte count is returned either way,
    // for 10 buffers 10 * 361 * 16 + 1944 * 2 = 61648.
    if (m_device || RenderDevice::GetInterface() != nullptr)
    {
        for (VertexBuffer& vb : m_lodVBs)
            GetEngineLink().CreateVertexBuffer(vb, LodVertices, 16, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__,
                                               __LINE__);
        FillIB(m_lodIB, BuildLodIndices());
    }
    return LodBufferBytes(count);
}

void TerrainVb::DeleteLodBuffers()
{
    m_lodVBs.clear();
    m_lodIB.Free();
}

void TerrainVb::ActivateLodBuffers(int index) const
{
    // Out-of-range indices do nothing.
    if (!IsValid(index))
        return;
    m_lodVBs[size_t(index)].Activate(0, 0, true, 0);
    m_lodIB.Activate();
}

void TerrainVb::RecreatePatchLod(int index, int x, int y, int size, const ZEK::Terrain& terrain)
{
    if (!IsValid(index))
        return;
    VertexBuffer& vb = m_lodVBs[size_t(index)];
    auto* p = static_cast<LodVertex*>(vb.Lock(0, LodVertices, LockNoOverwrite));
    if (p == nullptr)
        return;
    // The vertices are written straight into the locked buffer.
    RecreatePatchLod(x, y, size, terrain, p);
    vb.Unlock();
}

} // namespace QV
