/*
 * Collects one pass's render ops per frame, drops those too small on screen, caches their buffer
 * and shader data, sorts them and draws them with or without hardware instancing. SetRenderMode
 * should come before Clear, because Clear reads the screen-size threshold for the current mode.
 * Push then fills the buckets, and OnFrameStart fills missing data, sorts each bucket, moves
 * instancing runs to the front of its order and, with method 2, gathers instance data into the
 * stream. The Render calls draw last. Records stay in push order; sorting only permutes each
 * bucket's 16-bit order index, and a module-wide critical section guards clearing and the z-pass
 * trim.
 */
#include "reRenderQueue.h"
#include "reRenderConfig.h"
#include "qvScenePush.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "crSync.h"
#include "luaVars.h"
#include "reIndexBuffer.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderVars.h"
#include "reTextureManager.h"
#include "reVertexBuffer.h"

namespace QV
{

namespace
{
// Held by Clear and by the swap of trimmed z-pass records in OnFrameStart; being file-scope, it is
// shared by every queue in the process.
YOK::CCriticalSection s_csRQ{"render queue"};

// Reads a script variable as a float, converting an integer variable; a missing variable or one of
// another type yields def.
float ReadFloat(const char* name, float def)
{
    ZEK::LuaVar* var = ZEK::LuaVar::GetById(name);
    if (auto* f = dynamic_cast<ZEK::LuaFloat*>(var))
        return f->m_Value;
    if (auto* i = dynamic_cast<ZEK::LuaInt*>(var))
        return float(i->m_Value);
    return def;
}

// Reports every texture of the material to the texture manager with the frame's highest priority.
void UseMaterial(const Material* material, float priority)
{
    if (g_pTextureManager != nullptr)
        g_pTextureManager->UseMaterial(material, priority);
}

// The device the shaders draw with; the render device's own wrappers when it is that device.
IDirect3DDevice9* Dev()
{
    return Shader::GetD3DDevice();
}

// Goes through RenderDevice when the shader device is its own interface, otherwise sets the state
// on the device directly; with no device it does nothing.
void SetRS(D3DRENDERSTATETYPE state, unsigned value)
{
    if (RenderDevice::GetInterface() != nullptr && RenderDevice::GetInterface() == Dev())
        RenderDevice::SetRenderState(state, value);
    else if (IDirect3DDevice9* d = Dev())
        d->SetRenderState(state, value);
}

// Only the RenderDevice path receives the instance count; the direct call drops it, so instancing
// there comes only from the stream frequencies RenderBucket sets.
void Draw(D3DPRIMITIVETYPE type, unsigned vertices, unsigned start, unsigned prims, unsigned instances)
{
    if (RenderDevice::GetInterface() != nullptr && RenderDevice::GetInterface() == Dev())
        RenderDevice::DrawIndexedPrimitive(type, 0, 0, vertices, start, prims, instances);
    else if (IDirect3DDevice9* d = Dev())
        d->DrawIndexedPrimitive(type, 0, 0, vertices, start, prims);
}

// Method 0 replicates geometry per draw with per-op instance caps, method 2 streams gathered
// instance data, and any other nonzero value uses stream frequencies with per-pass collected
// constants; the default is 2.
int Method()
{
    return ShaderVars::ReadInt("qv.InstancingMethod", 2);
}

// A negative configured cap becomes 0; any cap below 2 makes SortForInstancing form no runs.
unsigned MaxInstanceCap()
{
    return unsigned(std::max(0, RenderConfig::MaxInstanceCap.load()));
}

// Two records may share one instanced draw only if their buffers, counts, flags, material, shader
// and stencil all match; the op, distance and sort key may differ.
bool EqualForInstancing(const RenderQueue::ROP& a, const RenderQueue::ROP& b)
{
    return a.vertexBuffer == b.vertexBuffer && a.indexBuffer == b.indexBuffer &&
           a.indexVertexBuffer == b.indexVertexBuffer && a.vertices == b.vertices && a.indices == b.indices &&
           a.renderFlags == b.renderFlags && a.material == b.material && a.shader == b.shader &&
           a.stencil == b.stencil;
}

// Maps a shader to draw group 0 or 1 by clamping its priority; a null shader falls into the later
// group 1.
int ShaderPriority(const Shader* s)
{
    return s != nullptr ? std::clamp(s->GetPriority(), 0, 1) : 1;
}
} // namespace

IRenderQueue* CreateRenderQueue(RenderDevice* device, IInstStreamData* stream)
{
    // The queue is heap-allocated and handed to the caller, who owns it.
    return new RenderQueue(device, stream);
}

// The stream may be null; OnFrameStart then skips gathering and RenderBucket skips method-2 runs.
RenderQueue::RenderQueue(RenderDevice* device, IInstStreamData* stream) : m_pDevice(device), m_pStream(stream) {}

void RenderQueue::Clear()
{
    YOK::CCriticalSectionGuard lock(s_csRQ);
    m_Pushed = 0;
    for (auto* b : {&m_Transparent, &m_ZPass})
    {
        b->records.clear();
        b->order.clear();
    }
    // Only contents are emptied; the per-shader bucket vector keeps its size, so shader ids seen
    // in earlier frames keep their slots.
    for (auto& b : m_Buckets)
    {
        b.records.clear();
        b.order.clear();
    }
    // The threshold depends on m_Mode at this moment, so the mode must be set first; z-pass
    // defaults to 0.5, scene and reflection to 0, and other modes always get 0.
    switch (m_Mode)
    {
    case RenderModeScene: m_Threshold = ReadFloat("qv.SceneThreshold", 0.0f); break;
    case RenderModeReflection: m_Threshold = ReadFloat("qv.ReflectionThreshold", 0.0f); break;
    case RenderModeZPass: m_Threshold = ReadFloat("qv.ZPassThreshold", 0.5f); break;
    default: m_Threshold = 0.0f; break;
    }
}

void RenderQueue::Push(IRenderOp* op, bool fill)
{
    // Ops that are null or have no shader for the current mode are dropped silently.
    if (op == nullptr)
        return;
    Shader* s = op->GetShader(m_Mode);
    if (s == nullptr)
        return;
    // Bounding-sphere size over distance, with distances under 1 counted as 1: size 2 at distance
    // 0.5 gives 2, at distance 10 gives 0.2, which the default z-pass threshold of 0.5 rejects.
    const float screen = op->GetBSphereSize() / std::max(op->GetRopCameraDistance(), 1.0f);
    if (screen < m_Threshold)
        return;
    // The z-pass takes only opaque ops; transparent ones and materials with render flag 0x2, the
    // bit RenderBucket turns into alpha testing, are left out.
    if (m_Mode == RenderModeZPass &&
        (op->IsTransparent() || (op->GetMaterial() != nullptr && (op->GetMaterial()->GetRenderFlags() & 0x2) != 0)))
        return;
    // Buckets are indexed by shader id and grown on demand, even when the op lands in the
    // transparent or z-pass bucket.
    if (m_Buckets.size() < size_t(s->GetId()) + 1)
        m_Buckets.resize(size_t(s->GetId()) + 1);
    // Transparency takes precedence over the z-pass mode; every other op goes to its shader's
    // bucket.
    _tagRopBucket* bucket = op->IsTransparent()        ? &m_Transparent
                            : m_Mode == RenderModeZPass ? &m_ZPass
                                                        : &m_Buckets[s->GetId()];
    // Orders index records with 16 bits.
    if (bucket->records.size() >= kMaxBucketRecords)
        return;
    // Without fill only the op and shader are stored; FillRenderData completes the record at frame
    // start, because m_Dirty is set either way.
    ROP r;
    r.op = op;
    r.shader = s;
    if (fill)
        FillRopData(r);
    bucket->records.push_back(r);
    // Counts pushes into every bucket, transparent and z-pass included.
    ++m_Pushed;
    m_Dirty = true;
}

// Snapshots what the draw needs so RenderBucket reads buffers, counts and declarations only from
// the record; the shader is fetched again for the mode current at fill time.
void RenderQueue::FillRopData(ROP& r)
{
    IRenderOp* op = r.op;
    r.shader = op->GetShader(m_Mode);
    r.instShader = op->GetInstShader(m_Mode);
    VertexBuffer* vb = nullptr;
    unsigned first = 0;
    op->GetVertexBufferInfo(vb, first);
    IndexBuffer* ib = nullptr;
    unsigned start = 0;
    op->GetGeometryInfo(r.vertices, ib, start, r.indices, r.type);
    VertexBuffer* ivb = nullptr;
    op->GetIndexVertexBufferInfo(ivb);
    r.vertexBuffer = vb;
    r.indexBuffer = ib;
    r.indexVertexBuffer = ivb;
    r.renderFlags = op->GetRenderFlags();
    r.material = op->GetMaterial();
    if (vb != nullptr)
    {
        // An offset of 0xFFFFFFFF counts as 0; the byte offset adds the first vertex times the
        // stride, e.g. offset 256, first 10 and stride 32 give 576.
        const unsigned off = vb->GetOffset() == 0xFFFFFFFFu ? 0 : vb->GetOffset();
        r.vertexOffset = off + first * vb->GetStride();
        r.d3dVB = vb->GetBuffer();
        r.stride = vb->GetStride();
    }
    r.startIndex = start;
    if (ib != nullptr)
    {
        const unsigned off = ib->GetOffset() == 0xFFFFFFFFu ? 0 : ib->GetOffset();
        // Halving turns the buffer's byte offset into 16-bit index units: 64 bytes add 32 to the
        // start index.
        r.startIndex += off / 2;
        r.d3dIB = ib->GetBuffer();
    }
    r.d3dIndexVB = ivb != nullptr ? ivb->GetBuffer() : nullptr;
    r.decl = op->GetVertexDeclaration(m_Mode, false);
    r.instDecl = op->GetVertexDeclaration(m_Mode, true);
    r.cameraDistance = op->GetRopCameraDistance();
    r.screenSize = op->GetBSphereSize() / std::max(r.cameraDistance, 1.0f);
    unsigned long key = 0;
    op->GetSortKey(key);
    r.sortKey = key;
    // Stencil values count only in scene mode; 0xFF elsewhere makes RenderBucket disable the
    // stencil test.
    r.stencil = m_Mode == RenderModeScene ? uint8_t(op->GetStencil()) : uint8_t(0xFF);
    // A record with neither buffer stays unfilled and is filled again on each later FillRenderData
    // call.
    r.filled = vb != nullptr || ib != nullptr;
}

void RenderQueue::FillRenderData()
{
    // Fills only records pushed without data, then clears m_Dirty so later OnFrameStart branches
    // skip the walk.
    auto fillBucket = [this](_tagRopBucket& b) {
        for (ROP& r : b.records)
            if (!r.filled)
                FillRopData(r);
    };
    fillBucket(m_Transparent);
    fillBucket(m_ZPass);
    for (auto& b : m_Buckets)
        fillBucket(b);
    m_Dirty = false;
}

void RenderQueue::SortBucket(_tagRopBucket& bucket, bool flag)
{
    const size_t n = bucket.records.size();
    // Rebuilds the order as 0..n-1 on each call, discarding any earlier order of the bucket; the
    // records themselves never move.
    bucket.order.resize(n);
    for (size_t i = 0; i < n; ++i)
        bucket.order[i] = uint16_t(i);
    const auto& rec = bucket.records;
    // Opaque order: by sort key, then render flags, then nearest first, so records with equal keys
    // and flags become adjacent for RunLength.
    auto solid = [&rec](uint16_t a, uint16_t b) {
        const ROP& x = rec[a];
        const ROP& y = rec[b];
        if (x.sortKey != y.sortKey)
            return x.sortKey < y.sortKey;
        if (x.renderFlags != y.renderFlags)
            return x.renderFlags < y.renderFlags;
        return x.cameraDistance < y.cameraDistance;
    };
    // Early-transparent ops come first, then farthest first; the stable sort keeps push order
    // among equal distances.
    auto transparent = [&rec](uint16_t a, uint16_t b) {
        const ROP& x = rec[a];
        const ROP& y = rec[b];
        const bool ex = x.op->IsEarlyTransparent(), ey = y.op->IsEarlyTransparent();
        if (ex != ey)
            return ex;
        return x.cameraDistance > y.cameraDistance;
    };
    auto zpass = [&rec](uint16_t a, uint16_t b) { return rec[a].screenSize > rec[b].screenSize; };
    switch (m_Mode)
    {
    // In scene and shadow-map modes flag selects the transparent order; in z-pass mode flag
    // selects the opaque order and false the trim; other modes keep push order.
    case RenderModeScene:
    case RenderModeShadowMap:
        if (flag)
            std::stable_sort(bucket.order.begin(), bucket.order.end(), transparent);
        else
            std::sort(bucket.order.begin(), bucket.order.end(), solid);
        break;
    case RenderModeZPass:
        if (flag)
            std::sort(bucket.order.begin(), bucket.order.end(), solid);
        else
        {
            // Only the first keep positions are ordered: with 100 records and 30 kept, positions
            // 0..29 hold the 30 largest screen sizes in descending order and the rest are
            // unordered; a negative setting keeps none.
            const size_t keep = std::min(n, size_t(std::max(0, ShaderVars::ReadInt("qv.ZPassRenderOps", 30))));
            std::partial_sort(bucket.order.begin(), bucket.order.begin() + ptrdiff_t(keep), bucket.order.end(),
                              zpass);
        }
        break;
    default: break;
    }
}

size_t RenderQueue::RunLength(const _tagRopBucket& bucket, size_t from, size_t end, size_t cap) const
{
    // Counts order entries from `from` that match the first under EqualForInstancing, never fewer
    // than 1 and never more than cap or end - from; with cap 4 and six equal records it returns 4.
    // The caller must ensure from < end.
    const ROP& first = bucket.records[bucket.order[from]];
    size_t e = 1;
    while (e < cap && from + e < end && EqualForInstancing(first, bucket.records[bucket.order[from + e]]))
        ++e;
    return e;
}

void RenderQueue::SortForInstancing(_tagRopBucket& bucket)
{
    // Negative settings read as 0.
    const unsigned maxVerts = unsigned(std::max(0, ShaderVars::ReadInt("qv.MaxRopVertsToInstance", 1024)));
    const size_t minRops = size_t(std::max(0, ShaderVars::ReadInt("qv.MinRopsToInstance", 3)));
    const unsigned capAll = MaxInstanceCap();
    const int method = Method();
    std::vector<uint16_t> inst, plain;
    const size_t n = bucket.order.size();
    for (size_t i = 0; i < n;)
    {
        const ROP& r = bucket.records[bucket.order[i]];
        // A record may join a run only with an instancing shader, at most maxVerts vertices, and a
        // stencil of 0 or one with its top bit set, which includes the disabled value 0xFF.
        const bool candidate = r.instShader != nullptr && r.vertices <= maxVerts && int8_t(r.stencil) <= 0;
        if (!candidate)
        {
            plain.push_back(bucket.order[i++]);
            continue;
        }
        unsigned cap = capAll;
        if (method == 0)
            cap = std::min(cap, r.op->GetMaxInstances());
        // With a cap under 2 every record stands alone; runs shorter than minRops go to the plain
        // list, so with the default 3 a pair is drawn normally and a run of 5 is instanced.
        const size_t e = cap >= 2 ? RunLength(bucket, i, n, cap) : 1;
        auto& target = e >= minRops ? inst : plain;
        target.insert(target.end(), bucket.order.begin() + ptrdiff_t(i), bucket.order.begin() + ptrdiff_t(i + e));
        i += e;
    }
    // Instanced runs move to the front of the order, each group keeping its sorted order;
    // bucket.instanced marks where the plain records begin.
    bucket.instanced = inst.size();
    inst.insert(inst.end(), plain.begin(), plain.end());
    bucket.order.swap(inst);
}

std::vector<RenderQueue::_tagRopBucket*> RenderQueue::DrawOrder()
{
    // Lists non-empty shader buckets with group-0 shaders first, then group 1, each in shader-id
    // order; a bucket's group comes from its first record's shader. The transparent and z-pass
    // buckets are not included.
    std::vector<_tagRopBucket*> order;
    for (int priority = 0; priority <= 1; ++priority)
        for (auto& b : m_Buckets)
            if (!b.records.empty() && ShaderPriority(b.records.front().shader) == priority)
                order.push_back(&b);
    return order;
}

void RenderQueue::Gather(_tagRopBucket& bucket)
{
    // Once the stream reports full, this and every later bucket drop instancing for the frame and
    // draw all their records one by one.
    if (m_pStream->IsFullOnGather())
    {
        bucket.instanced = 0;
        return;
    }
    for (size_t i = 0; i < bucket.instanced; ++i)
    {
        const ROP& r = bucket.records[bucket.order[i]];
        // Each instanced record writes its instance vectors, 16 bytes (four floats) each, at the
        // gather cursor; when the next one does not fit, instanced is cut at i so the remaining
        // records render unbatched.
        const size_t v = size_t(std::max(0, r.instShader->GetInstanceVectors()));
        if (!m_pStream->CheckSizeOnGather(v * 16))
        {
            m_pStream->SetFullOnGather(true);
            bucket.instanced = i;
            return;
        }
        r.op->CollectInstancedParamsInVB(static_cast<D3DXVECTOR4*>(m_pStream->GetBufferOnGather()), int(v));
        m_pStream->AdvanceOnGather(v * 16);
    }
}

void RenderQueue::OnFrameStart()
{
    // 0 disables the z-pass; a negative value keeps all z-pass records without trimming.
    const int zpassOps = ShaderVars::ReadInt("qv.ZPassRenderOps", 30);
    if (!m_ZPass.records.empty() && zpassOps != 0)
    {
        if (m_Dirty)
            FillRenderData();
        // With more records than the limit, the z-pass is cut to those largest on screen; the mode
        // is switched around SortBucket because SortBucket picks its order from m_Mode.
        if (zpassOps > 0 && m_ZPass.records.size() > size_t(zpassOps))
        {
            const RenderMode mode = m_Mode;
            m_Mode = RenderModeZPass;
            SortBucket(m_ZPass, false);
            m_Mode = mode;
            std::vector<ROP> kept;
            kept.reserve(size_t(zpassOps));
            // Copies in descending screen-size order; the swap happens under the lock, and the old
            // order is cleared because it indexes the discarded records.
            for (size_t i = 0; i < size_t(zpassOps); ++i)
                kept.push_back(m_ZPass.records[m_ZPass.order[i]]);
            {
                YOK::CCriticalSectionGuard lock(s_csRQ);
                m_ZPass.records.swap(kept);
                m_ZPass.order.clear();
            }
        }
        const RenderMode mode = m_Mode;
        m_Mode = RenderModeZPass;
        // The kept records are then put into opaque order and split into instancing runs.
        SortBucket(m_ZPass, true);
        m_Mode = mode;
        SortForInstancing(m_ZPass);
    }
    if (m_Pushed != 0)
    {
        if (m_Dirty)
            FillRenderData();
        ShaderPool::OnFrameStart();
        // All buckets are sorted before any of them is split into runs.
        for (auto& b : m_Buckets)
            if (!b.records.empty())
                SortBucket(b, false);
        for (auto& b : m_Buckets)
            if (!b.records.empty())
                SortForInstancing(b);
    }
    if (!m_Transparent.records.empty())
    {
        if (m_Dirty)
            FillRenderData();
        SortBucket(m_Transparent, true);
        SortForInstancing(m_Transparent);
    }
    // Runs only for method 2 with a stream; buckets are visited under the same conditions the
    // Render calls use to draw them.
    if (Method() == 2 && m_pStream != nullptr)
    {
        // Gathered in drawing order, so the render offset meets each run's data.
        if (!m_ZPass.records.empty() && zpassOps != 0)
            Gather(m_ZPass);
        for (_tagRopBucket* b : DrawOrder())
            Gather(*b);
        if (!m_Transparent.records.empty())
            Gather(m_Transparent);
    }
    // Leaves stream 1 unbound at frame start.
    if (IDirect3DDevice9* d = Dev())
        d->SetStreamSource(1, nullptr, 0, 0);
}

// Skips device calls whose binding already matches st; the first call in a bucket binds everything
// because any is false.
void RenderQueue::ApplyFilteredBufferSetup(const ROP& r, BufferState& st, bool instanced)
{
    IDirect3DDevice9* d = Dev();
    if (d == nullptr)
        return;
    if (!st.any || st.vb != r.d3dVB || st.vbOffset != r.vertexOffset)
    {
        d->SetStreamSource(0, r.d3dVB, r.vertexOffset, r.stride);
        st.vb = r.d3dVB;
        st.vbOffset = r.vertexOffset;
    }
    if (!st.any || st.ib != r.d3dIB)
    {
        d->SetIndices(r.d3dIB);
        st.ib = r.d3dIB;
    }
    // Switching to a record with an index vertex buffer unbinds the index buffer and activates
    // that buffer on stream 2, deactivating the previous one first.
    if (st.indexVB != r.indexVertexBuffer)
    {
        if (r.indexVertexBuffer != nullptr)
            d->SetIndices(nullptr);
        if (st.indexVB != nullptr)
            st.indexVB->Deactivate(2);
        if (r.indexVertexBuffer != nullptr)
            r.indexVertexBuffer->Activate(2, 0, false, 0);
        st.indexVB = r.indexVertexBuffer;
    }
    IDirect3DVertexDeclaration9* decl = instanced ? r.instDecl : r.decl;
    if (!st.any || st.decl != decl)
    {
        d->SetVertexDeclaration(decl);
        st.decl = decl;
    }
    st.any = true;
}

void RenderQueue::RenderBucket(_tagRopBucket& bucket)
{
    IDirect3DDevice9* d = Dev();
    // Stencil writes are set per bucket to replace on pass, so any stencil-enabled draw writes its
    // reference value.
    SetRS(D3DRS_STENCILWRITEMASK, 0xFF);
    SetRS(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    SetRS(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    SetRS(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    BufferState st;
    const int method = Method();
    const unsigned capAll = MaxInstanceCap();
    Shader* current = nullptr;
    Material* prevMaterial = nullptr;
    bool havePrev = false;
    float priority = 0.0f;
    float weight = 1.0f;
    const size_t n = bucket.order.size();
    const size_t instEnd = std::min(bucket.instanced, n);

    for (size_t i = 0; i < n;)
    {
        const ROP& r = bucket.records[bucket.order[i]];
        const bool instanced = i < instEnd;
        Shader* shader = instanced ? r.instShader : r.shader;
        if (shader == nullptr)
        {
            ++i;
            continue;
        }
        unsigned cap = capAll;
        if (method == 0)
            cap = std::min(cap, r.op->GetMaxInstances());

        // In scene mode each stretch of one material tracks the highest texture priority among its
        // ops and reports it once when the material changes and once after the loop; a negative
        // weight passes 10 instead of the sphere root.
        if (m_Mode == RenderModeScene)
        {
            if (!havePrev || r.material != prevMaterial)
            {
                if (havePrev && prevMaterial != nullptr && priority > 0.0f)
                    UseMaterial(prevMaterial, priority);
                priority = 0.0f;
                weight = r.material != nullptr ? r.material->GetTexPriorityWeight() : 1.0f;
                prevMaterial = r.material;
                havePrev = true;
            }
            const float root = std::sqrt(std::max(0.0f, r.op->GetBSphereSize()));
            priority = std::max(priority, CalcTexturePriority(r.cameraDistance + root,
                                                                              weight < 0.0f ? 10.0f : root));
        }
        // Shaders are begun and ended only when they change between consecutive records.
        if (shader != current)
        {
            if (current != nullptr)
                current->EndShader();
            current = shader;
            current->BeginShader();
            current->SetupSceneParams();
        }
        if (r.material != nullptr)
            SetRS(D3DRS_ALPHATESTENABLE, (r.material->GetRenderFlags() & 0x2) != 0);

        // Strips give indices - 2 primitives and lists indices / 3: 14 strip indices or 36 list
        // indices both give 12.
        const unsigned prims = r.type == D3DPT_TRIANGLESTRIP ? r.indices - 2 : r.indices / 3;
        if (instanced)
        {
            // Recomputes the run within the instanced prefix, using the same cap rule as
            // SortForInstancing.
            const size_t e = RunLength(bucket, i, instEnd, std::max<size_t>(cap, 1));
            // Method 2 reads the shader's instance vectors per instance at 16 bytes each; the
            // other methods use a 4-byte stride.
            const unsigned stride = method == 2 ? unsigned(shader->GetInstanceVectors()) * 16u : 4u;
            // If the stream cannot supply the run, the whole run is passed over without drawing.
            if (method == 2 && (m_pStream == nullptr || !m_pStream->CheckSizeOnRender(size_t(stride) * e)))
            {
                i += e;
                continue;
            }
            if (method != 0 && d != nullptr)
            {
                // Stream 0 repeats its indexed geometry e times while stream 1 steps once per
                // instance.
                d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | unsigned(e));
                d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
                if (m_pStream != nullptr)
                    m_pStream->Activate(int(stride));
            }
            ApplyFilteredBufferSetup(r, st, true);
            // Method 0 uses no stream frequencies; vertex and primitive counts are multiplied by
            // the run length, so 4 ops of 12 triangles draw 48 in one call.
            const unsigned k = method == 0 ? unsigned(e) : 1u;
            for (int pass = 0; pass < shader->GetPassCount(); ++pass)
            {
                shader->BeginPass(pass);
                // Non-instanced parameters come from the run's first op only.
                r.op->SetupNonInstancedParams(shader, m_Mode, 0);
                // Without method 2, each pass collects every op's instance parameters into the
                // shader; with method 2 they already sit in the stream from Gather.
                if (method != 2)
                {
                    for (size_t j = 0; j < e; ++j)
                        bucket.records[bucket.order[i + j]].op->CollectInstancedParams(shader, m_Mode);
                    shader->SetupInstancedParams();
                }
                r.op->SetupUnpackCoef(shader);
                if (r.op->GetCallback() != nullptr)
                    r.op->GetCallback()->OnParamsSet(shader, r.material);
                shader->CommitChanges();
                // Instanced draws use stencil reference 0 whenever the stencil is enabled.
                if (r.stencil != 0xFF)
                {
                    SetRS(D3DRS_STENCILENABLE, TRUE);
                    SetRS(D3DRS_STENCILREF, 0);
                }
                else
                    SetRS(D3DRS_STENCILENABLE, FALSE);
                Draw(r.type, r.vertices * k, r.startIndex, prims * k, unsigned(e));
                shader->EndPass();
            }
            // The render cursor moves once per run, after all passes, matching Gather's single
            // write for the same run.
            if (method == 2 && m_pStream != nullptr)
                m_pStream->AdvanceOnRender(size_t(stride) * e);
            // Frequencies return to 1 so later plain draws are not repeated.
            if (method != 0 && d != nullptr)
            {
                d->SetStreamSourceFreq(0, 1);
                d->SetStreamSourceFreq(1, 1);
            }
            i += e;
            continue;
        }

        ApplyFilteredBufferSetup(r, st, false);
        for (int pass = 0; pass < shader->GetPassCount(); ++pass)
        {
            shader->BeginPass(pass);
            r.op->SetupShaderParams(shader, m_Mode, pass);
            if (r.op->GetCallback() != nullptr)
                r.op->GetCallback()->OnParamsSet(shader, r.material);
            shader->CommitChanges();
            if (r.stencil != 0xFF)
            {
                SetRS(D3DRS_STENCILENABLE, TRUE);
                // The stored byte is sign-extended: 0x80 becomes -128 and is sent as 0xFFFFFF80.
                SetRS(D3DRS_STENCILREF, unsigned(int(int8_t(r.stencil))));
            }
            else
                SetRS(D3DRS_STENCILENABLE, FALSE);
            Draw(r.type, r.vertices, r.startIndex, prims, 1);
            shader->EndPass();
        }
        ++i;
    }
    // After the loop the last shader is ended and the last material's texture priority is
    // reported.
    if (current != nullptr)
        current->EndShader();
    if (havePrev && prevMaterial != nullptr && priority > 0.0f)
        UseMaterial(prevMaterial, priority);
    if (d != nullptr)
    {
        // Index buffer, streams 0 to 2 and depth bias are reset so the next bucket starts unbound.
        d->SetIndices(nullptr);
        for (unsigned s = 0; s < 3; ++s)
            d->SetStreamSource(s, nullptr, 0, 0);
    }
    SetRS(D3DRS_DEPTHBIAS, 0);
    SetRS(D3DRS_SLOPESCALEDEPTHBIAS, 0);
}

void RenderQueue::RenderZPass()
{
    // Uses the same condition as OnFrameStart's z-pass preparation and gathering.
    if (!m_ZPass.records.empty() && ShaderVars::ReadInt("qv.ZPassRenderOps", 30) != 0)
        RenderBucket(m_ZPass);
}

void RenderQueue::RenderSolid()
{
    // Proceeds if anything was pushed, even only transparent or z-pass ops, in which case
    // DrawOrder is empty.
    if (m_Pushed == 0)
        return;
    for (_tagRopBucket* b : DrawOrder())
    {
        // States are reset before each bucket, because RenderBucket leaves stencil and alpha test
        // as its last record set them; alpha test, where a material enables it, passes alpha of at
        // least 128.
        SetRS(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        SetRS(D3DRS_STENCILENABLE, FALSE);
        SetRS(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        SetRS(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        SetRS(D3DRS_ZWRITEENABLE, TRUE);
        SetRS(D3DRS_ALPHABLENDENABLE, FALSE);
        SetRS(D3DRS_ALPHAREF, 128);
        RenderBucket(*b);
    }
    // Afterwards the defaults are restored, including alpha test off.
    SetRS(D3DRS_STENCILENABLE, FALSE);
    SetRS(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    SetRS(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    SetRS(D3DRS_ZWRITEENABLE, TRUE);
    SetRS(D3DRS_ALPHABLENDENABLE, FALSE);
    SetRS(D3DRS_ALPHATESTENABLE, FALSE);
}

void RenderQueue::RenderTransparent()
{
    if (m_Transparent.records.empty())
        return;
    // Blending is enabled for the transparent bucket and left on afterwards.
    SetRS(D3DRS_ALPHABLENDENABLE, TRUE);
    RenderBucket(m_Transparent);
}

} // namespace QV
