/*
 * Tests the render queue and its instance stream against a recording device that logs draws,
 * stream frequencies and instance-stream bindings as text. An in-memory vertex buffer receives
 * whatever the instance stream uploads. A stub op records each parameter callback into a shared
 * list, using the sign of its tag to tell the callbacks apart. The fixture installs the devices,
 * the instance stream and the engine link before each test and removes them in reverse order. Each
 * test loads shaders from generated effect binaries, pushes ops, calls OnFrameStart, renders, and
 * then compares the logged lines and tag sequence with expected values.
 */
#include "FileSystems/fsFacade.h"
#include "TvnFXTestSupport.h"
#include "luaVars.h"
#include "reRenderConfig.h"
#include "reEngineLink.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reVertexBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace reRenderQueueTests
{

namespace fx = TvnFXTestSupport;

// Logs what the queue draws: stream frequencies, the instance stream's binding and each draw.
class QueueDevice : public fx::RecordingDevice
{
  public:
    // Logs the vertex count, start index and primitive count. Base vertex and minimum index are
    // dropped, so a line such as DRAW 16 0 8 compares geometry only.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT vertices, UINT start,
                                                   UINT prims) override
    {
        return Log("DRAW " + std::to_string(vertices) + " " + std::to_string(start) + " " + std::to_string(prims));
    }
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT setting) override
    {
        // The setting is logged in hexadecimal so a test can match frequency flags as text, for
        // example FREQ 0 40000003.
        return Log("FREQ " + std::to_string(stream) + " " + Hex(setting));
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9*, UINT offset, UINT stride) override
    {
        // Only stream 1 with a nonzero stride is logged. Calls for other streams and zero-stride
        // calls are ignored, so INST lines show only real instance-stream bindings with their byte
        // offset and stride.
        if (stream != 1 || stride == 0)
            return S_OK;
        return Log("INST " + std::to_string(offset) + " " + std::to_string(stride));
    }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return S_OK; }
};

// A vertex buffer in memory: what the instance stream uploads lands in `bytes`.
class MemVB : public IDirect3DVertexBuffer9
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The count is tracked but never frees anything, because the buffer is a member of StreamLink
    // and lives as long as the fixture.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return E_NOTIMPL; }
    DWORD STDMETHODCALLTYPE SetPriority(DWORD) override { return 0; }
    DWORD STDMETHODCALLTYPE GetPriority() override { return 0; }
    void STDMETHODCALLTYPE PreLoad() override {}
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    // Offset and size are ignored and the start of bytes is always handed out, so every upload
    // lands from byte 0. The third test relies on this when it reads the gathered vectors from
    // link.vb.bytes.
    HRESULT STDMETHODCALLTYPE Lock(UINT, UINT, void** data, DWORD) override
    {
        *data = bytes.data();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unlock() override { return S_OK; }
    // Only usage and the byte size are reported; every other field is zeroed.
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override
    {
        *desc = D3DVERTEXBUFFER_DESC{};
        desc->Usage = usage;
        desc->Size = UINT(bytes.size());
        return S_OK;
    }
    std::vector<uint8_t> bytes;
    DWORD usage = 0;
    ULONG refs = 1;
};

// Creates the instance stream's buffer in memory.
class StreamLink : public QV::EngineLink
{
  public:
    // Sizes bytes to count times stride, zero-filled, and points the engine's buffer at the single
    // member vb. A second call reuses and resizes that same memory.
    bool CreateVertexBuffer(QV::VertexBuffer& buffer, int count, int stride, unsigned usage, D3DPOOL, const char*,
                            int) override
    {
        vb.bytes.assign(size_t(count) * size_t(stride), 0);
        vb.usage = usage;
        buffer.Set(&vb, 0, unsigned(count), unsigned(stride));
        return true;
    }
    MemVB vb;
};

// Builds an effect binary with two integer scalar parameters, ShaderPriority and
// InstancesSupported, and one technique named Main that has a single pass P. Load feeds a shader's
// priority and instance count through it.
std::vector<uint8_t> Effect(int priority, int instances)
{
    fx::Body b;
    std::vector<fx::Param> params;
    params.push_back({b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "ShaderPriority", 0, 1, 1),
                      b.Words({uint32_t(priority)})});
    params.push_back({b.Typedef(D3DXPT_INT, D3DXPC_SCALAR, "InstancesSupported", 0, 1, 1),
                      b.Words({uint32_t(instances)})});
    fx::Technique t{b.String("Main"), {}};
    t.passes.push_back({b.String("P"), {}});
    return fx::Finish(b, params, {t});
}

// A function-local static, so every Op reports the same vertex buffer object.
QV::VertexBuffer& SharedVB()
{
    static QV::VertexBuffer vb;
    return vb;
}

// One draw of four vertices and six indices; the tag marks its draws and its instance data.
class Op : public QV::IRenderOp
{
  public:
    Op(int tag, std::vector<int>* drawn) : tag(tag), drawn(drawn) {}
    // The shader-params callback records the tag as positive and the non-instanced callback
    // records it as negative, so the drawn list shows which callback ran for which op, and in what
    // order.
    void SetupShaderParams(QV::Shader*, QV::RenderMode, int) override { drawn->push_back(tag); }
    void SetupNonInstancedParams(QV::Shader*, QV::RenderMode, unsigned) override { drawn->push_back(-tag); }
    // Instance vector i of this op is (tag, i, 0, 0), so the gathered data shows which op wrote
    // each vector. For example, x == 2 marks a vector from a tag-2 op.
    void CollectInstancedParamsInVB(D3DXVECTOR4* out, int vectors) override
    {
        for (int i = 0; i < vectors; ++i)
            out[i] = D3DXVECTOR4(float(tag), float(i), 0.0f, 0.0f);
    }
    // Four vertices and six indices as a triangle list make two triangles, hence DRAW 4 0 2 for a
    // single draw.
    void GetGeometryInfo(unsigned& vertices, QV::IndexBuffer*& ib, unsigned& start, unsigned& indices,
                         D3DPRIMITIVETYPE& type) override
    {
        vertices = 4;
        ib = nullptr;
        start = 0;
        indices = 6;
        type = D3DPT_TRIANGLELIST;
    }
    void GetVertexBufferInfo(QV::VertexBuffer*& buffer, unsigned& first) override
    {
        buffer = &SharedVB();
        first = 0;
    }
    IDirect3DVertexDeclaration9* GetVertexDeclaration(QV::RenderMode, bool) override { return nullptr; }
    void GetSortKey(unsigned long& key) override { key = sortKey; }
    unsigned GetMaxInstances() override { return maxInstances; }
    bool IsTransparent() const override { return transparent; }

    int tag;
    std::vector<int>* drawn;
    unsigned long sortKey = 1;
    unsigned maxInstances = 1;
    bool transparent = false;
};

class Queue : public ::testing::Test
{
  protected:
    // The devices and the engine link are set before any shader is loaded or any queue is made;
    // TearDown undoes them in reverse order.
    void SetUp() override
    {
        renderDevice = std::make_unique<QV::RenderDevice>(); // this thread draws
        QV::Shader::SetDevice(nullptr, &device);
        QV::VertexBuffer::SetDevice(&device);
        QV::IInstStreamData::Init();
        QV::SetEngineLink(&link);
    }
    void TearDown() override
    {
        QV::SetEngineLink(nullptr);
        QV::IInstStreamData::Done();
        QV::VertexBuffer::SetDevice(nullptr);
        QV::Shader::SetDevice(nullptr, nullptr);
        renderDevice.reset();
    }
    // Buckets are indexed by the plain shader's id, so the id chosen here decides the bucket. A
    // failed LoadBinary marks the test failed but still returns the shader.
    YOK::RCPtr<QV::Shader> Load(int id, int priority, int instances, bool instanced)
    {
        const std::vector<uint8_t> effect = Effect(priority, instances);
        QV::TShaderDef def;
        if (instanced)
            def.geometry = 0x03000000u; // MAX_INST: four instance vectors
        YOK::RCPtr<QV::Shader> s = new QV::Shader();
        EXPECT_TRUE(s->LoadBinary("shaders/q.fx", effect.data(), unsigned(effect.size()), id, def));
        return s;
    }
    // rfind with position 0 matches only at the start, so this is a starts-with filter. For
    // example, Lines("FREQ 0") keeps only stream 0's frequency calls.
    std::vector<std::string> Lines(const char* prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : device.calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    QueueDevice device;
    StreamLink link;
    std::unique_ptr<QV::RenderDevice> renderDevice;
    std::vector<int> drawn;
};

TEST_F(Queue, MethodZeroCutsRunsAtTheOpsMaximum)
{
    // Method 0 draws a run by repeating the geometry in the op's buffers, so no stream frequencies
    // are expected.
    ZEK::LuaInt method("qv.InstancingMethod", 0);
    // The engine's limited instance cap for this test (its default, 1, would not instance).
    struct Cap
    {
        // exchange returns the previous cap and the destructor restores it, even when an assertion
        // leaves the test early.
        int saved = QV::RenderConfig::MaxInstanceCap.exchange(16);
        ~Cap() { QV::RenderConfig::MaxInstanceCap = saved; }
    } cap;
    YOK::RCPtr<QV::Shader> plain = Load(1, 0, 1, false);
    // The instanced shader allows 32 instances, above both the cap of 16 and the op's maximum of
    // 4, so the op's maximum of 4 is what cuts the runs.
    YOK::RCPtr<QV::Shader> inst = Load(2, 0, 32, true);
    std::vector<std::unique_ptr<Op>> ops;
    std::unique_ptr<QV::IRenderQueue> q(QV::CreateRenderQueue(nullptr, nullptr));
    q->SetRenderMode(QV::RenderModeScene);
    q->Clear();
    for (int i = 0; i < 10; ++i)
    {
        ops.push_back(std::make_unique<Op>(i + 1, &drawn));
        ops.back()->maxInstances = 4;
        ops.back()->SetRopShader(QV::RenderModeScene, plain.Get(), inst.Get());
        q->Push(ops.back().get(), false);
    }
    q->OnFrameStart();
    // Index 1 is the bucket of the plain shader, which has id 1.
    const auto& bucket = static_cast<QV::RenderQueue&>(*q).GetBuckets()[1];
    // Ten ops cut at four give two full runs, 8 instanced; the remaining two are drawn singly.
    EXPECT_EQ(bucket.instanced, 8u);
    // Calls logged during setup are cleared so that only RenderSolid's calls are compared.
    device.calls.clear();
    q->RenderSolid();
    // Two runs of four (geometry repeated four times in the op's buffers), then two plain draws.
    EXPECT_EQ(Lines("DRAW"), (std::vector<std::string>{"DRAW 16 0 8", "DRAW 16 0 8", "DRAW 4 0 2", "DRAW 4 0 2"}));
    EXPECT_TRUE(Lines("FREQ").empty());
    // Each run reports one non-instanced setup, from its first op (tags 1 and 5), and the two
    // leftover ops get ordinary shader setup (tags 9 and 10).
    EXPECT_EQ(drawn, (std::vector<int>{-1, -5, 9, 10}));
}

TEST_F(Queue, SolidByPriorityTransparentBackToFrontParticlesLast)
{
    // The late shader has the lower id, so it sits in the lower bucket index. Drawing b before a
    // shows that priority, not bucket index, orders solid draws.
    YOK::RCPtr<QV::Shader> late = Load(1, 1, 1, false);  // priority 1 at the lower index
    YOK::RCPtr<QV::Shader> early = Load(2, 0, 1, false);
    std::unique_ptr<QV::IRenderQueue> q(QV::CreateRenderQueue(nullptr, nullptr));
    q->SetRenderMode(QV::RenderModeScene);
    q->Clear();
    Op a(1, &drawn), b(2, &drawn), near(5, &drawn), far(10, &drawn), particle(20, &drawn);
    a.SetRopShader(QV::RenderModeScene, late.Get(), nullptr);
    b.SetRopShader(QV::RenderModeScene, early.Get(), nullptr);
    const float distances[] = {5.0f, 10.0f, 20.0f};
    Op* transparent[] = {&near, &far, &particle};
    for (int i = 0; i < 3; ++i)
    {
        transparent[i]->transparent = true;
        transparent[i]->SetRopShader(QV::RenderModeScene, early.Get(), nullptr);
        transparent[i]->SetRopCameraDistance(distances[i]);
    }
    // The particle is the farthest op, so back-to-front order alone would draw it first. Clearing
    // early-transparent moves it after the other transparent ops.
    particle.SetEarlyTransparent(false);
    // Ops are pushed out of order, so the result cannot come from push order.
    for (Op* op : {&particle, &near, &a, &far, &b})
        q->Push(op, false);
    q->OnFrameStart();
    q->RenderSolid();
    q->RenderTransparent();
    // Solid draws come by priority (2, then 1), transparent draws from far to near (10, then 5),
    // and the particle comes last (20).
    EXPECT_EQ(drawn, (std::vector<int>{2, 1, 10, 5, 20}));
}

// Built on another thread, drawn here: with priorities interleaving bucket indices, each instanced run must
// find its own data at the stream's render offset.
TEST_F(Queue, FrameBuiltElsewhereDrawsEachRunsOwnInstanceData)
{
    ZEK::LuaInt method("qv.InstancingMethod", 2);
    // The engine's limited instance cap for this test (its default, 1, would not instance).
    struct Cap
    {
        int saved = QV::RenderConfig::MaxInstanceCap.exchange(1024);
        ~Cap() { QV::RenderConfig::MaxInstanceCap = saved; }
    } cap;
    YOK::RCPtr<QV::Shader> lateInst = Load(1, 1, 32, true);
    YOK::RCPtr<QV::Shader> earlyInst = Load(2, 0, 32, true);
    YOK::RCPtr<QV::Shader> late = Load(3, 1, 1, false);
    YOK::RCPtr<QV::Shader> early = Load(4, 0, 1, false);
    // A plain shader uses no instance vectors, while the instanced geometry setting gives four.
    ASSERT_EQ(early->GetInstanceVectors(), 0);
    ASSERT_EQ(earlyInst->GetInstanceVectors(), 4);
    // Buckets go by the plain shader's id: the priority-1 bucket (3) precedes the priority-0 one (4).
    std::vector<std::unique_ptr<Op>> ops;
    for (int i = 0; i < 6; ++i)
    {
        ops.push_back(std::make_unique<Op>(i < 3 ? 1 : 2, &drawn));
        if (i < 3)
            ops.back()->SetRopShader(QV::RenderModeScene, late.Get(), lateInst.Get());
        else
            ops.back()->SetRopShader(QV::RenderModeScene, early.Get(), earlyInst.Get());
    }

    QV::TFrameDescr frame;
    frame.Init(nullptr);
    ASSERT_EQ(frame.scene->zpassQueue, nullptr);
    // The frame is filled on another thread and joined before anything is rendered here.
    std::thread builder([&] {
        frame.Clear();
        frame.scene->queue->SetRenderMode(QV::RenderModeScene);
        for (auto& op : ops)
        {
            op->SetRopCameraDistance(3.0f);
            frame.scene->queue->Push(op.get(), false);
        }
    });
    builder.join();
    // The camera distance set on the builder thread is read back as 3 after AdvanceFrame.
    QV::IRenderOp::AdvanceFrame();
    EXPECT_EQ(ops[0]->GetRopCameraDistance(), 3.0f);

    frame.OnFrameStart();
    auto* stream = static_cast<QV::InstStreamData*>(frame.stream);
    // 6 ops × 4 vectors × 16 bytes per D3DXVECTOR4 = 384 bytes.
    ASSERT_EQ(stream->GetUploaded(), 6u * 4 * 16);
    const auto* gathered = reinterpret_cast<const D3DXVECTOR4*>(link.vb.bytes.data());
    EXPECT_EQ(gathered[0].x, 2.0f); // the priority-0 run is drawn, so gathered, first
    // Vector 12, which is 3 ops × 4 vectors in, starts the second run, made of the tag-1 ops.
    EXPECT_EQ(gathered[12].x, 1.0f);

    device.calls.clear();
    frame.scene->queue->RenderSolid();
    // Each run binds the instance stream at its own offset: 0, then 12 vectors × 16 = 192 bytes.
    // The stride of 64 is 4 vectors × 16 bytes.
    EXPECT_EQ(Lines("INST"), (std::vector<std::string>{"INST 0 64", "INST 192 64"}));
    // 40000003 is D3DSTREAMSOURCE_INDEXEDDATA with a count of 3 instances. Stream 0 is set back to
    // 1 after each run.
    EXPECT_EQ(Lines("FREQ 0"), (std::vector<std::string>{"FREQ 0 40000003", "FREQ 0 00000001", "FREQ 0 40000003",
                                                          "FREQ 0 00000001"}));
    // Each run of three reports only its first op's non-instanced setup, priority 0 first.
    EXPECT_EQ(drawn, (std::vector<int>{-2, -1}));
    QV::IRenderOp::AdvanceFrame();
}

TEST_F(Queue, ZPassKeepsTheLargestAndBucketsStopAtTheOrderWidth)
{
    YOK::RCPtr<QV::Shader> shader = Load(1, 0, 1, false);
    std::vector<std::unique_ptr<Op>> ops;
    std::unique_ptr<QV::IRenderQueue> z(QV::CreateRenderQueue(nullptr, nullptr));
    z->SetRenderMode(QV::RenderModeZPass);
    z->Clear();
    for (int i = 0; i < 31; ++i)
    {
        ops.push_back(std::make_unique<Op>(i + 1, &drawn));
        ops.back()->SetRopShader(QV::RenderModeZPass, shader.Get(), nullptr);
        // Op 8 (i == 7) gets size 1; every other op gets 100 + i.
        ops.back()->SetBSphereSize(float(i == 7 ? 1 : 100 + i)); // op 8 has the smallest screen size
        // Keys fall as tags rise: tag 1 has key 31 and tag 31 has key 1.
        ops.back()->sortKey = static_cast<unsigned long>(31 - i);
        z->Push(ops.back().get(), false);
    }
    z->OnFrameStart();
    z->RenderZPass();
    // One fewer than the 31 pushed ops is drawn, and the count below shows the dropped one is op
    // 8, the smallest.
    ASSERT_EQ(drawn.size(), 30u);
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 8), 0);
    // Ascending sort keys put tag 31, whose key is 1, first and tag 1, whose key is 31, last.
    EXPECT_EQ(drawn.front(), 31); // then drawn by sort key
    EXPECT_EQ(drawn.back(), 1);

    std::unique_ptr<QV::IRenderQueue> q(QV::CreateRenderQueue(nullptr, nullptr));
    q->SetRenderMode(QV::RenderModeScene);
    q->Clear();
    ops[0]->SetRopShader(QV::RenderModeScene, shader.Get(), nullptr);
    // Pushes one record more than the bucket limit; the extra push is dropped rather than stored.
    for (size_t i = 0; i <= QV::kMaxBucketRecords; ++i)
        q->Push(ops[0].get(), false);
    EXPECT_EQ(q->GetNumObjects(), QV::kMaxBucketRecords);
}

TEST_F(Queue, StreamHoldsExactlyItsCapacity)
{
    ZEK::LuaInt method("qv.InstancingMethod", 2);
    std::unique_ptr<QV::IInstStreamData> s(QV::CreateInstStreamData());
    // Gathering exactly the capacity fits; one byte more does not.
    EXPECT_TRUE(s->CheckSizeOnGather(QV::kInstStreamBytes));
    EXPECT_FALSE(s->CheckSizeOnGather(QV::kInstStreamBytes + 1));
    s->OnFrameStart(); // nothing gathered: nothing uploaded
    // With nothing uploaded, even one byte cannot be rendered from the stream.
    EXPECT_FALSE(s->CheckSizeOnRender(1));
    s->AdvanceOnGather(QV::kInstStreamBytes);
    EXPECT_FALSE(s->CheckSizeOnGather(1));
    s->OnFrameStart();
    // After a full gather, OnFrameStart makes the whole capacity readable at render time, and not
    // a byte more.
    EXPECT_TRUE(s->CheckSizeOnRender(QV::kInstStreamBytes));
    EXPECT_FALSE(s->CheckSizeOnRender(QV::kInstStreamBytes + 1));
    EXPECT_TRUE(s->CheckSizeOnGather(QV::kInstStreamBytes)); // gathering starts over
    EXPECT_EQ(QV::InstStreamData::s_dwMaxBytes, QV::kInstStreamBytes);
}

} // namespace reRenderQueueTests
