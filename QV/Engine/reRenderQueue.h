/*
 * Declares the render-queue interface handed out by CreateRenderQueue and its implementation,
 * which keeps per-shader buckets of cached records plus one transparent and one z-pass bucket.
 * Each bucket pairs its records with a 16-bit order vector that sorting permutes and a count of
 * leading order entries drawn as instanced runs.
 */
#pragma once

// The render queue: the render ops of one pass of one frame in buckets per shader, sorted and grouped into
// instanced runs, drawn as z-pass, solid and transparent ops.

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qvForward.h"
#include "reRenderObj.h"

namespace QV
{

class IInstStreamData;
class ShaderStateManager;

// The implementation expects, per frame, SetRenderMode before Clear, Push for each op,
// OnFrameStart, then the Render calls.
class IRenderQueue
{
  public:
    virtual ~IRenderQueue() = default;
    virtual void SetRenderMode(RenderMode mode) = 0;
    virtual RenderMode GetRenderMode() const = 0;
    virtual void Clear() = 0;
    virtual void Push(IRenderOp* op, bool fill) = 0;
    virtual void RenderSolid() = 0;
    virtual void RenderZPass() = 0;
    virtual void RenderTransparent() = 0;
    virtual size_t GetNumObjects() = 0;
    virtual void SetShaderStateManager(ShaderStateManager* manager) = 0;
    virtual void OnFrameStart() = 0;
};

IRenderQueue* CreateRenderQueue(RenderDevice* device, IInstStreamData* stream);

// The order index is 16 bits wide.
constexpr size_t kMaxBucketRecords = 65536;

class RenderQueue : public IRenderQueue
{
  public:
    // Per-record snapshot of an op's draw data, filled by FillRopData from the op and its buffers.
    struct ROP
    {
        VertexBuffer* vertexBuffer = nullptr;
        IndexBuffer* indexBuffer = nullptr;
        VertexBuffer* indexVertexBuffer = nullptr;
        unsigned vertices = 0;
        unsigned indices = 0;
        unsigned renderFlags = 0;
        Shader* shader = nullptr;
        Material* material = nullptr;
        // Byte offset into d3dVB: the buffer's own offset plus the first vertex times the stride.
        unsigned vertexOffset = 0;
        IDirect3DVertexBuffer9* d3dVB = nullptr;
        // In 16-bit index units, including the index buffer's own offset.
        unsigned startIndex = 0;
        IDirect3DIndexBuffer9* d3dIB = nullptr;
        IDirect3DVertexBuffer9* d3dIndexVB = nullptr;
        unsigned stride = 0;
        IDirect3DVertexDeclaration9* decl = nullptr;
        IDirect3DVertexDeclaration9* instDecl = nullptr;
        IRenderOp* op = nullptr;
        Shader* instShader = nullptr;
        float cameraDistance = 0.0f;
        // Bounding-sphere size over camera distance, with distances below 1 counted as 1.
        float screenSize = 0.0f;
        D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
        uint64_t sortKey = 0;
        // 0xFF keeps the stencil test off; only scene mode stores the op's value.
        uint8_t stencil = 0xFF;
        // Set when the record has a vertex or index buffer.
        bool filled = false;
    };

    // records keep push order; order holds indices into records in draw order, and its first
    // `instanced` entries form instanced runs.
    struct _tagRopBucket
    {
        std::vector<ROP> records;
        std::vector<uint16_t> order;
        size_t instanced = 0;
    };

    RenderQueue(RenderDevice* device, IInstStreamData* stream);

    void SetRenderMode(RenderMode mode) override { m_Mode = mode; }
    RenderMode GetRenderMode() const override { return m_Mode; }
    void Clear() override;
    void Push(IRenderOp* op, bool fill) override;
    void RenderSolid() override;
    void RenderZPass() override;
    void RenderTransparent() override;
    // Counts pushes since Clear across all buckets.
    size_t GetNumObjects() override { return m_Pushed; }
    void SetShaderStateManager(ShaderStateManager* manager) override { m_pStateManager = manager; }
    void OnFrameStart() override;

    // For inspection.
    const std::vector<_tagRopBucket>& GetBuckets() const { return m_Buckets; }
    const _tagRopBucket& GetTransparentBucket() const { return m_Transparent; }
    const _tagRopBucket& GetZPassBucket() const { return m_ZPass; }

  private:
    // Last bindings made within one RenderBucket call; any false forces the first record to bind
    // everything.
    struct BufferState
    {
        IDirect3DVertexBuffer9* vb = nullptr;
        unsigned vbOffset = 0xFFFFFFFFu;
        IDirect3DIndexBuffer9* ib = nullptr;
        VertexBuffer* indexVB = nullptr;
        IDirect3DVertexDeclaration9* decl = nullptr;
        bool any = false;
    };

    void FillRenderData();
    void FillRopData(ROP& r);
    void SortBucket(_tagRopBucket& bucket, bool flag);
    void SortForInstancing(_tagRopBucket& bucket);
    void Gather(_tagRopBucket& bucket);
    void RenderBucket(_tagRopBucket& bucket);
    void ApplyFilteredBufferSetup(const ROP& r, BufferState& state, bool instanced);
    size_t RunLength(const _tagRopBucket& bucket, size_t from, size_t end, size_t cap) const;
    std::vector<_tagRopBucket*> DrawOrder();

    RenderDevice* m_pDevice;
    std::vector<_tagRopBucket> m_Buckets;
    _tagRopBucket m_Transparent;
    _tagRopBucket m_ZPass;
    size_t m_Pushed = 0;
    // A mode of -1 matches no case, so a Clear before SetRenderMode gives threshold 0.
    RenderMode m_Mode = RenderMode(-1);
    ShaderStateManager* m_pStateManager = nullptr;
    // Set by Push and cleared by FillRenderData.
    bool m_Dirty = false;
    float m_Threshold = 0.0f;
    IInstStreamData* m_pStream;
};

} // namespace QV
