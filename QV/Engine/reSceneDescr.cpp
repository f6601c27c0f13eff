/*
 * Implements the instance stream and the frame and scene descriptors. Instanced draws gather their
 * bytes into one static CPU buffer that every stream shares. At frame start, each stream copies
 * what it gathered into its device vertex buffer. Drawing then reads that copy from offset 0 while
 * gathering starts again. A frame owns one stream and three scene descriptors, for scene,
 * reflection and shadow. Each descriptor's queues are created on that same stream.
 */
#include "reSceneDescr.h"
#include "reRenderConfig.h"

#include <algorithm>
#include <cstring>

#include "crDebug.h"
#include "reEngineLink.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reShaderEnv.h"
#include "reShaderVars.h"

namespace QV
{

// This is the shared gather buffer and its high-water mark. The mark is never reset, so Done logs
// the peak over all streams.
uint8_t* InstStreamData::s_pInstDataBuffer = nullptr;
size_t InstStreamData::s_dwMaxBytes = 0;

void IInstStreamData::Init()
{
    // A repeated Init keeps the existing buffer.
    if (InstStreamData::s_pInstDataBuffer == nullptr)
        InstStreamData::s_pInstDataBuffer = new uint8_t[kInstStreamBytes];
}

void IInstStreamData::Done()
{
    delete[] InstStreamData::s_pInstDataBuffer;
    InstStreamData::s_pInstDataBuffer = nullptr;
    QV_LOG(DbgCat_Debug, "Maximum used instance data buffer bytes: %d (of %d)\n",
           int(InstStreamData::s_dwMaxBytes), int(kInstStreamBytes));
}

InstStreamData::InstStreamData() : DeviceLostRestorer(RestorePass2) {}

InstStreamData::~InstStreamData()
{
    // m_Method stays 0 until RestoreDevResources reads it. At 0, no buffer was requested.
    if (m_Method != 0)
        m_VB.Free();
}

void InstStreamData::ClearDevResources()
{
    if (m_Method != 0)
        m_VB.Free();
}

bool InstStreamData::RestoreDevResources(unsigned)
{
    // Method 1 builds a fixed buffer of 4-byte entries. Method 2, the default, builds a dynamic
    // byte stream of kInstStreamBytes. Any other value creates nothing.
    m_Method = ShaderVars::ReadInt("qv.InstancingMethod", 2);
    if (m_Method == 1)
    {
        // The count is at least 1. A cap of 0 or less still gives a one-entry buffer.
        const int cap = std::max(1, RenderConfig::MaxInstanceCap.load());
        if (GetEngineLink().CreateVertexBuffer(m_VB, cap, 4, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, __FILE__,
                                               __LINE__))
        {
            if (auto* p = static_cast<uint8_t*>(m_VB.Lock(0, unsigned(cap), LockDiscard)))
            {
                for (int i = 0; i < cap; ++i)
                {
                    const uint16_t v = uint16_t(i);
                    // Entry i holds i as a 16-bit value in its first two bytes. For example, i = 3
                    // writes 3 at bytes 12 and 13. The last two bytes are left unwritten.
                    std::memcpy(p + size_t(i) * 4, &v, 2);
                }
            }
            // Unlock runs even when Lock returned null.
            m_VB.Unlock();
        }
    }
    else if (m_Method == 2)
    {
        // Both offsets restart at 0, which drops anything gathered before the buffer was
        // recreated.
        m_Capacity = kInstStreamBytes;
        m_RenderOffset = 0;
        m_GatherOffset = 0;
        GetEngineLink().CreateVertexBuffer(m_VB, int(m_Capacity), 1, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                           D3DPOOL_DEFAULT, __FILE__, __LINE__);
    }
    // This returns true even when buffer creation failed.
    return true;
}

void InstStreamData::OnFrameStart()
{
    // With nothing gathered, m_Uploaded keeps the previous upload's size.
    if (m_GatherOffset == 0 || s_pInstDataBuffer == nullptr)
        return;
    // m_Uploaded is the bound that CheckSizeOnRender checks against. Drawing consumes the upload
    // from its start.
    m_Uploaded = m_GatherOffset;
    m_RenderOffset = 0;
    if (void* p = m_VB.Lock(0, unsigned(m_Uploaded), LockDiscard))
        std::memcpy(p, s_pInstDataBuffer, m_Uploaded);
    m_VB.Unlock();
    // This clears the full flag and rewinds gathering for the next frame.
    ResetOnGather();
}

void InstStreamData::Activate(int stride)
{
    // The buffer is bound to stream 1 at the render offset. Each draw therefore reads the data
    // after what AdvanceOnRender has already passed.
    m_VB.Activate(1, unsigned(m_RenderOffset), true, unsigned(stride));
}

void* InstStreamData::GetBufferOnGather()
{
    return s_pInstDataBuffer != nullptr ? s_pInstDataBuffer + m_GatherOffset : nullptr;
}

bool InstStreamData::CheckSizeOnGather(size_t n)
{
    // The offset test comes first so the subtraction cannot wrap. For example, at capacity 786432
    // and offset 786400, n up to 32 fits. Under method 1, m_Capacity stays 0, so only n = 0 fits.
    return s_pInstDataBuffer != nullptr && m_GatherOffset <= m_Capacity && n <= m_Capacity - m_GatherOffset;
}

bool InstStreamData::CheckSizeOnRender(size_t n)
{
    return m_RenderOffset <= m_Uploaded && n <= m_Uploaded - m_RenderOffset;
}

void InstStreamData::AdvanceOnGather(size_t n)
{
    m_GatherOffset += n;
    // This tracks the largest gather offset any stream has reached.
    s_dwMaxBytes = std::max(s_dwMaxBytes, m_GatherOffset);
}

IInstStreamData* CreateInstStreamData()
{
    auto* stream = new InstStreamData();
    // Restoring at once creates the buffer before the first frame.
    stream->RestoreDevResources(2);
    return stream;
}

// ---- descriptors

TSceneDescr::TSceneDescr() : shaderEnv(new ShaderEnv()) {}

TSceneDescr::~TSceneDescr()
{
    delete zpassQueue;
    delete queue;
    delete shaderEnv;
}

void TSceneDescr::Clear()
{
    // Queues and shaderEnv are kept, and only their contents are cleared. Every flag is reset,
    // including active.
    visPatches.clear();
    if (queue != nullptr)
        queue->Clear();
    if (zpassQueue != nullptr)
        zpassQueue->Clear();
    isReflection = isShadow = active = visibilityDone = building = built = rendering = rendered = waterInView =
        reflectionOn = false;
}

void TFrameDescr::Init(RenderDevice* device)
{
    // Freeing first lets Init be called again without leaking the previous descriptors.
    Free();
    stream = CreateInstStreamData();
    // The z-pass queue needs both qv.EnableZPass (default 1) and qv.ZPass (default 0) to be
    // nonzero.
    const bool zpass =
        ShaderVars::ReadInt("qv.EnableZPass", 1) != 0 && ShaderVars::ReadInt("qv.ZPass", 0) != 0;
    TSceneDescr** slots[3] = {&scene, &reflection, &shadow};
    for (TSceneDescr** slot : slots)
    {
        auto* d = new TSceneDescr();
        // Every queue of the frame shares its one stream, so all instance data lies in the shared
        // buffer.
        d->queue = CreateRenderQueue(device, stream);
        if (zpass)
        {
            d->zpassQueue = CreateRenderQueue(device, stream);
            d->zpassQueue->SetRenderMode(RenderModeZPass);
        }
        *slot = d;
    }
    reflection->isReflection = true;
    shadow->isShadow = true;
    // Only the shadow descriptor's main queue switches to shadow-map mode. Its z-pass queue, if
    // any, stays in z-pass mode.
    shadow->queue->SetRenderMode(RenderModeShadowMap);
}

void TFrameDescr::Clear()
{
    for (TSceneDescr* d : {scene, reflection, shadow})
        if (d != nullptr)
            d->Clear();
}

void TFrameDescr::OnFrameStart()
{
    // The queues of reflection, shadow and scene are notified first, and the stream uploads last.
    for (TSceneDescr* d : {reflection, shadow, scene})
    {
        if (d == nullptr)
            continue;
        if (d->zpassQueue != nullptr)
            d->zpassQueue->OnFrameStart();
        if (d->queue != nullptr)
            d->queue->OnFrameStart();
    }
    if (stream != nullptr)
        stream->OnFrameStart();
}

void TFrameDescr::Free()
{
    // Each pointer is nulled after deletion. This makes Free repeatable, so the destructor's call
    // after an explicit Free does nothing.
    delete stream;
    stream = nullptr;
    delete shadow;
    shadow = nullptr;
    delete reflection;
    reflection = nullptr;
    delete scene;
    scene = nullptr;
}

} // namespace QV
