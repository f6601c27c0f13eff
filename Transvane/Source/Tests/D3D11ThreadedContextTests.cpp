// The threaded Direct3D 11 immediate context: its ring and worker, the maps and presents that cannot simply be
// deferred, the state mirror its getters answer from, and whole programs replayed on the worker.
#include "Direct3D/D3D11/TvnD3D11DeviceContextThreaded.h"
#include "Direct3D/D3D1x/TvnD3D1xTexture.h"
#include "MTLTestControls.h"
#include "TvnD3D11ResourceFixture.h"
#include "TvnDXBCBuilder.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace D3D11ThreadedContextTests
{
namespace B = TvnDXBCBuilder;
using Threaded = TvnD3D11DeviceContextThreaded;

std::string ThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

class D3D11Threaded : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // The setting is written before the base Open so that it is already in place when the device
    // and its immediate context are made.
    void Open()
    {
        SetBool("EnableTvnD3D11Threaded", true);
        TvnD3D11ResourceFixture::Fixture::Open();
        // GetImmediateContext adds a reference to the context, and TearDown releases that
        // reference.
        device->GetImmediateContext(&context);
        ASSERT_NE(context, nullptr);
    }
    // A test that reopens the device sets context to nullptr once it has released it, so that this
    // method skips the context.
    void TearDown() override
    {
        if (context != nullptr)
        {
            // ClearState unbinds everything first, so the context's bindings stop holding views
            // and states before the kept objects are released below.
            context->ClearState();
            context->Release();
        }
        for (IUnknown* object : objects)
            object->Release();
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    // The cast goes through the ID3D11DeviceContext4 base, so the pointer is adjusted from that
    // interface to the threaded class.
    Threaded& Ctx() { return *static_cast<Threaded*>(static_cast<ID3D11DeviceContext4*>(context)); }
    // Records the object so that TearDown releases it, then returns it unchanged so creation and
    // keeping fit in one expression.
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // Makes a 16x16 texture with one array slice and one sample. A helper that returns a value
    // cannot use ASSERT in gtest, so a failed creation is only reported and a null pointer is
    // kept.
    ID3D11Texture2D* Texture(UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM, UINT mips = 1,
                             D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0)
    {
        D3D11_TEXTURE2D_DESC desc{16, 16, mips, 1, format, {1, 0}, usage, bind, cpu, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Keep(texture);
    }
    // The view format is fixed to R8G8B8A8_UNORM, so the resource passed in must have that format;
    // mip picks the single mip slice the view covers.
    ID3D11RenderTargetView* RTV(ID3D11Resource* resource, UINT mip = 0)
    {
        D3D11_RENDER_TARGET_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = mip;
        ID3D11RenderTargetView* view = nullptr;
        EXPECT_EQ(device->CreateRenderTargetView(resource, &desc, &view), S_OK);
        return Keep(view);
    }
    ID3D11UnorderedAccessView* UAV(ID3D11Resource* resource, UINT mip = 0)
    {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = mip;
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(device->CreateUnorderedAccessView(resource, &desc, &view), S_OK);
        return Keep(view);
    }
    // The mirrored render targets, their references given back.
    std::vector<ID3D11RenderTargetView*> Targets(ID3D11DepthStencilView** depth = nullptr)
    {
        // Four slots are asked for, and any slot with no bound target comes back null.
        std::vector<ID3D11RenderTargetView*> views(4);
        context->OMGetRenderTargets(4, views.data(), depth);
        // The getters add a reference to each view they return. Those references are dropped at
        // once, so the vector holds plain pointers that are only compared; the real references are
        // held by Keep or the test.
        for (ID3D11RenderTargetView* view : views)
            if (view != nullptr)
                view->Release();
        if (depth != nullptr && *depth != nullptr)
            (*depth)->Release();
        return views;
    }
    std::vector<MTLCommandRecord> Log()
    {
        // Synchronise waits until the worker has replayed everything recorded so far. Without it,
        // the log could miss commands the worker has not yet issued.
        Ctx().Synchronise();
        Settle(Vodir());
        return MTLTestControls::TakeCommandLog(static_cast<CMetalDevice&>(Vodir()).GetMTLDevice());
    }
    // Records a call that runs on the worker.
    void OnWorker(std::function<void()> function) { Ctx().ExecuteFunction(function); }

    ID3D11DeviceContext* context = nullptr;
    std::vector<IUnknown*> objects;
};

// Each case builds a new device so its settings are read at creation, then destroys it before the
// next case.
TEST_F(D3D11Threaded, QueueSizesAndAsynchronousLimits)
{
    struct Case
    {
        int32_t queueSize; // 0: absent
        int32_t maxMap;    // 0: absent
        uint32_t ring;
        uint64_t mapLimit, dataLimit;
    };
    // Rows are traced as follows. The default gives a 0x2000000 ring with limits of a quarter,
    // 0x800000. A request of 0x3000000 rounds the ring up to 0x4000000, but its limits are a
    // quarter of the request, 0xC00000. A request of 0x40000000 is capped at a 0x20000000 ring,
    // with limits of 0x8000000. A negative size gives zero limits. A map limit of 0x7FFFFFFF is
    // held to a quarter of the 0x10000 ring, 0x4000.
    const Case cases[] = {
        {0, 0, 0x2000000, 0x800000, 0x800000},
        {0x3000000, 0, 0x4000000, 0xC00000, 0xC00000},
        {0x40000000, 0, 0x20000000, 0x8000000, 0x8000000},
        // Too small for the tasks: the smallest ring, limits a quarter of it at most.
        {100, 0, 0x10000, 25, 25},
        {-5, 0, 0x10000, 0, 0},
        {0x10000, 0x7FFFFFFF, 0x10000, 0x4000, 0x4000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.queueSize);
        // A zero in the table means the setting is left absent, so the default applies.
        if (c.queueSize != 0)
            SetInt("TvnD3D11ThreadedQueueSize", c.queueSize);
        if (c.maxMap != 0)
            SetInt("TvnD3D11ThreadedMaxAsyncMapSize", c.maxMap);
        Open();
        EXPECT_EQ(Ctx().GetQueue().GetRingSize(), c.ring);
        EXPECT_EQ(Ctx().GetMaxAsyncMapSize(), c.mapLimit);
        EXPECT_EQ(Ctx().GetMaxAsyncDataSize(), c.dataLimit);
        // The context is released and the device must reach a count of zero, so the next Open
        // really makes a new device; the nulls stop TearDown from releasing either one again.
        context->Release();
        context = nullptr;
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
        // Both values are deleted so that no case's settings carry into the next one.
        Brixwin::DeleteBrixRegistryValue(TvnTestEnvironment::kConfigKey, "TvnD3D11ThreadedQueueSize", HKEY_CURRENT_USER);
        Brixwin::DeleteBrixRegistryValue(TvnTestEnvironment::kConfigKey, "TvnD3D11ThreadedMaxAsyncMapSize",
                                         HKEY_CURRENT_USER);
    }
}

TEST_F(D3D11Threaded, TheWorkerStartsOnTheWakingPostAndRunsEveryTaskInOrder)
{
    Open();
    // The topology alternates, so no two successive calls set the same value. After these 255
    // posts the worker has still not started; the 256th post below starts it.
    for (int i = 0; i < 255; ++i)
        context->IASetPrimitiveTopology(i % 2 ? D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST : D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    EXPECT_FALSE(Ctx().GetQueue().IsStarted());
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_LINELIST);
    EXPECT_TRUE(Ctx().GetQueue().IsStarted());

    std::vector<int> order;
    std::string name;
    // The tasks capture order by reference. Only the worker touches it until Synchronise returns,
    // and after that the test thread reads it.
    for (int i = 0; i < 600; ++i)
        OnWorker([&order, i] { order.push_back(i); });
    OnWorker([&name] { name = ThreadName(); });
    Ctx().Synchronise();
    ASSERT_EQ(order.size(), 600u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(order[size_t(i)], i);
    unsigned number = 0;
    // The numeric suffix of the worker's name is parsed so that the next context can be checked
    // against number + 1.
    ASSERT_EQ(std::sscanf(name.c_str(), "TvnD3D11_%u", &number), 1) << name;

    // The next threaded context of the process takes the next number.
    ID3D11Device* other = MakeDevice();
    ASSERT_NE(other, nullptr);
    ID3D11DeviceContext* second = nullptr;
    other->GetImmediateContext(&second);
    std::string secondName;
    static_cast<Threaded*>(static_cast<ID3D11DeviceContext4*>(second))->ExecuteFunction([&] { secondName = ThreadName(); });
    static_cast<Threaded*>(static_cast<ID3D11DeviceContext4*>(second))->Synchronise();
    // This holds only because no other threaded context is made between the two devices.
    EXPECT_EQ(secondName, "TvnD3D11_" + std::to_string(number + 1));
    second->Release();
    // The second device must drop to zero so that its worker does not outlive the test.
    EXPECT_EQ(other->Release(), 0u);
}

TEST_F(D3D11Threaded, AFullRingWaitsAndATaskPastTheEndFollowsAFiller)
{
    // 0x10000 is the smallest ring, so the 3000 tasks below overrun it many times.
    SetInt("TvnD3D11ThreadedQueueSize", 0x10000);
    Open();
    ID3D11Buffer* buffer = Keep(MakeBuffer(512, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ));
    // The worker is held while far more tasks than the ring holds are recorded; another thread lets it go.
    std::atomic<bool> open{false};
    // The task spins until open is set, so the worker cannot drain the ring. The recording thread
    // must then wait for space.
    OnWorker([&open] {
        while (!open.load())
            std::this_thread::yield();
    });
    // Flush posts the blocking task, so the worker picks it up and stops on it before the flood of
    // tasks is recorded.
    context->Flush();
    // Without this second thread, the recording loop would wait forever on a full ring behind the
    // spinning task.
    std::thread opener([&open] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        open.store(true);
    });
    std::vector<int> ran;
    for (int i = 0; i < 3000; ++i)
        OnWorker([&ran, i] { ran.push_back(i); });
    // The thread is joined before Synchronise, so opener has finished before the test ends. The
    // checks then show that no task was lost or reordered across the waits.
    opener.join();
    Ctx().Synchronise();
    ASSERT_EQ(ran.size(), 3000u);
    EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));

    // Fill up to the last 128 bytes, then a 576-byte update: it is placed at offset 0.
    const uint32_t ring = Ctx().GetQueue().GetRingSize();
    // The loop posts empty tasks until exactly 128 bytes remain before the end of the ring. The
    // assert after it shows the positions land on that mark without overshooting.
    while (uint32_t(Ctx().GetQueue().GetWritePosition()) < ring - 128)
        OnWorker([] {});
    ASSERT_EQ(uint32_t(Ctx().GetQueue().GetWritePosition()), ring - 128);
    const auto bytes = Sequence(512, 9);
    // The 576-byte task cannot fit in the 128 bytes left. A filler therefore covers the tail and
    // the task starts at offset 0, which leaves the write position near the start of the ring
    // rather than past its size.
    context->UpdateSubresource(buffer, 0, nullptr, bytes.data(), 0, 0);
    EXPECT_EQ(Ctx().GetQueue().GetWritePosition(), 640);
    Ctx().Synchronise();
    EXPECT_EQ(Stored(buffer), bytes);
}

TEST_F(D3D11Threaded, ReleasingTheContextReturnsOnceEveryTaskRan)
{
    Open();
    std::atomic<int> ran{0};
    // The sleeping first task keeps the 500 counters pending when Release is called, so the check
    // below shows that Release waited for them.
    OnWorker([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    for (int i = 0; i < 500; ++i)
        OnWorker([&ran] { ran.fetch_add(1); });
    context->Release();
    // The pointer is cleared so TearDown does not release the destroyed context; the context is
    // then assigned again below, and TearDown releases that new one.
    context = nullptr;
    EXPECT_EQ(ran.load(), 500);
    EXPECT_EQ(Core().GetThreadedContext(), nullptr);
    // A later request makes a new context.
    device->GetImmediateContext(&context);
    EXPECT_NE(Core().GetThreadedContext(), nullptr);
}

TEST_F(D3D11Threaded, OutputMergerMirrorKeepsAndClears)
{
    Open();
    ID3D11RenderTargetView* a = RTV(Texture(D3D11_BIND_RENDER_TARGET));
    ID3D11RenderTargetView* b = RTV(Texture(D3D11_BIND_RENDER_TARGET));
    ID3D11Texture2D* depthTexture = Texture(D3D11_BIND_DEPTH_STENCIL, DXGI_FORMAT_D24_UNORM_S8_UINT);
    ID3D11DepthStencilView* d = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(depthTexture, nullptr, &d), S_OK);
    Keep(d);
    ID3D11UnorderedAccessView* u = UAV(Texture(D3D11_BIND_UNORDERED_ACCESS));
    ID3D11RenderTargetView* two[2] = {a, b};
    using Views = std::vector<ID3D11RenderTargetView*>;
    struct Case
    {
        const char* what;
        UINT rtvs;
        ID3D11RenderTargetView* const* views;
        UINT uavStart, uavs;
        Views targets;
        bool depthKept;
    };
    // Every case starts from a, b and d bound. With the keep flag and a views array, UAVs from
    // slot 0 clear the targets but keep the depth view. With the keep flag and no array, the same
    // UAVs leave both targets. UAVs from slot 2 do not reach target slots 0 and 1. Cases without
    // the keep flag pass a null depth view, so depth comes back null.
    const Case cases[] = {
        {"keep both", D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, two, 0, D3D11_KEEP_UNORDERED_ACCESS_VIEWS,
         {a, b, nullptr, nullptr}, true},
        {"keep targets, UAVs from 2", D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, two, 2, 1,
         {a, b, nullptr, nullptr}, true},
        {"keep targets, UAVs from 0 with an array", D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, two, 0, 1,
         Views(4, nullptr), true},
        {"keep targets, UAVs from 0 without an array", D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, 0, 1,
         {a, b, nullptr, nullptr}, true},
        {"two UAVs from 0", 2, two, 0, 2, Views(4, nullptr), false},
        {"one target, UAVs from 1", 1, two, 1, 1, {a, nullptr, nullptr, nullptr}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        context->OMSetRenderTargets(2, two, d);
        // Only the first entry is a real view; the second slot is null, so a count of 2 binds u
        // and an empty slot.
        ID3D11UnorderedAccessView* uavs[2] = {u, nullptr};
        context->OMSetRenderTargetsAndUnorderedAccessViews(c.rtvs, c.views, nullptr, c.uavStart, c.uavs, uavs,
                                                           nullptr);
        ID3D11DepthStencilView* depth = nullptr;
        EXPECT_EQ(Targets(&depth), c.targets);
        EXPECT_EQ(depth, c.depthKept ? d : nullptr);
    }
    // The getters agree with what the worker did.
    context->OMSetRenderTargets(2, two, d);
    std::vector<ID3D11RenderTargetView*> replayed(4);
    // Zero UAVs are asked for, so only the render target part of the mirror is read and compared
    // with Targets.
    context->OMGetRenderTargetsAndUnorderedAccessViews(4, replayed.data(), nullptr, 0, 0, nullptr);
    for (ID3D11RenderTargetView* view : replayed)
        if (view != nullptr)
            view->Release();
    EXPECT_EQ(replayed, Targets());
}

TEST_F(D3D11Threaded, ComputeViewsUnbindTheTargetsTheyOverlap)
{
    Open();
    ID3D11Texture2D* texture =
        Texture(D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS, DXGI_FORMAT_R8G8B8A8_UNORM, 2);
    ID3D11RenderTargetView* target = RTV(texture, 0);
    ID3D11UnorderedAccessView* mip0 = UAV(texture, 0);
    ID3D11UnorderedAccessView* mip1 = UAV(texture, 1);
    // The target covers mip 0. A UAV of mip 1 shares no subresource with it, so the target stays;
    // a UAV of mip 0 overlaps it, and the mirror unbinds it.
    context->OMSetRenderTargets(1, &target, nullptr);
    context->CSSetUnorderedAccessViews(0, 1, &mip1, nullptr);
    EXPECT_EQ(Targets()[0], target);
    context->CSSetUnorderedAccessViews(0, 1, &mip0, nullptr);
    EXPECT_EQ(Targets()[0], nullptr);
}

TEST_F(D3D11Threaded, GettersAnswerFromTheMirror)
{
    Open();
    const D3D11_VIEWPORT viewports[2] = {{0, 0, 16, 16, 0, 1}, {1, 2, 3, 4, 0, 1}};
    context->RSSetViewports(2, viewports);
    UINT count = 4;
    D3D11_VIEWPORT got[4];
    // Every slot is filled with 0xFF bytes, so the zeros read back in slots 2 and 3 show the
    // getter wrote past the returned count.
    std::memset(got, 0xFF, sizeof(got));
    context->RSGetViewports(&count, got);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(got[1].TopLeftY, 2.0f);
    EXPECT_EQ(got[2].Width, 0.0f);
    EXPECT_EQ(got[3].MaxDepth, 0.0f);

    D3D11_BLEND_DESC blendDesc{};
    blendDesc.RenderTarget[0].RenderTargetWriteMask = 0xF;
    ID3D11BlendState* blend = nullptr;
    ASSERT_EQ(device->CreateBlendState(&blendDesc, &blend), S_OK);
    Keep(blend);
    // A null blend factor is passed, so the factor read back is all 1.0f.
    context->OMSetBlendState(blend, nullptr, 0x0F);
    float factor[4] = {};
    UINT mask = 0;
    context->OMGetBlendState(nullptr, factor, &mask);
    EXPECT_EQ(std::vector<float>(factor, factor + 4), std::vector<float>(4, 1.0f));
    EXPECT_EQ(mask, 0x0Fu);

    D3D11_QUERY_DESC predicateDesc{D3D11_QUERY_OCCLUSION_PREDICATE, 0};
    ID3D11Predicate* predicate = nullptr;
    ASSERT_EQ(device->CreatePredicate(&predicateDesc, &predicate), S_OK);
    Keep(predicate);
    context->SetPredication(predicate, TRUE);
    ID3D11Predicate* gotPredicate = nullptr;
    BOOL value = FALSE;
    context->GetPredication(&gotPredicate, &value);
    EXPECT_EQ(gotPredicate, predicate);
    EXPECT_EQ(value, TRUE);
    // GetPredication added a reference to the predicate, and it is dropped here.
    gotPredicate->Release();

    // ClearState resets the mirror, the predicate excepted.
    ID3D11RenderTargetView* target = RTV(Texture(D3D11_BIND_RENDER_TARGET));
    context->OMSetRenderTargets(1, &target, nullptr);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->ClearState();
    ID3D11BlendState* gotBlend = blend;
    context->OMGetBlendState(&gotBlend, factor, &mask);
    EXPECT_EQ(gotBlend, nullptr);
    EXPECT_EQ(std::vector<float>(factor, factor + 4), std::vector<float>(4, 1.0f));
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
    count = 4;
    context->RSGetViewports(&count, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Targets(), std::vector<ID3D11RenderTargetView*>(4, nullptr));
    // The out values are preset to nonzero values, so the checks show that the getter overwrote
    // both.
    ID3D11PixelShader* shader = reinterpret_cast<ID3D11PixelShader*>(1);
    UINT instances = 5;
    context->PSGetShader(&shader, nullptr, &instances);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(instances, 0u);
    context->GetPredication(&gotPredicate, &value);
    EXPECT_EQ(gotPredicate, predicate);
    gotPredicate->Release();
    // The predicate is unbound so the context's hold is gone before TearDown releases the kept
    // predicate.
    context->SetPredication(nullptr, FALSE);
}

TEST_F(D3D11Threaded, AMirroredViewOutlivesTheApplicationsRelease)
{
    Open();
    ID3D11Texture2D* texture = Texture(D3D11_BIND_RENDER_TARGET);
    // The view is not kept, so the application's only reference is the one released below.
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    context->OMSetRenderTargets(1, &view, nullptr);
    // The count seen by the application reaches zero while the mirror still holds the view.
    EXPECT_EQ(view->Release(), 0u);
    // A present ends the batch the view was released in; the mirror still holds it.
    ID3D11Texture2D* back = Texture(D3D11_BIND_RENDER_TARGET);
    Ctx().Present(0, 0, nullptr, dynamic_cast<TvnD3D1xTexture2D*>(back));
    Ctx().Present(0, 0, nullptr, dynamic_cast<TvnD3D1xTexture2D*>(back));
    ID3D11RenderTargetView* got = nullptr;
    context->OMGetRenderTargets(1, &got, nullptr);
    ASSERT_EQ(got, view);
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    got->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    got->Release();
    // ClearState drops the mirror's hold, the view's last reference.
    context->ClearState();
}

TEST_F(D3D11Threaded, MapsPickTheCopyInOrTheSynchronousPath)
{
    struct Case
    {
        const char* what;
        bool texture;
        DXGI_FORMAT format;
        D3D11_MAP type;
        bool box;
        int32_t mapLimit; // 0: default
        bool copyIn;
        UINT rowPitch;
    };
    // A 16x16 RGBA8 texture has a row pitch of 64 and 1024 bytes in all. A limit of 1024 takes the
    // synchronous path and 1025 copies in, so copy-in needs a size strictly below the limit. A BC1
    // texture of 4x4 blocks at 8 bytes each has a row pitch of 32 and never copies in. The box
    // 16..48 spans 32 bytes.
    const Case cases[] = {
        {"64 KiB buffer, discard", false, DXGI_FORMAT_UNKNOWN, D3D11_MAP_WRITE_DISCARD, false, 0, true, 65536},
        {"no-overwrite of the whole buffer", false, DXGI_FORMAT_UNKNOWN, D3D11_MAP_WRITE_NO_OVERWRITE, false, 0,
         false, 65536},
        {"no-overwrite of a box", false, DXGI_FORMAT_UNKNOWN, D3D11_MAP_WRITE_NO_OVERWRITE, true, 0, true, 32},
        {"texture exactly at the limit", true, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_MAP_WRITE_DISCARD, false, 1024,
         false, 64},
        {"texture below the limit", true, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_MAP_WRITE_DISCARD, false, 1025, true,
         64},
        {"block-compressed texture", true, DXGI_FORMAT_BC1_UNORM, D3D11_MAP_WRITE_DISCARD, false, 0, false, 32},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.mapLimit != 0)
            SetInt("TvnD3D11ThreadedMaxAsyncMapSize", c.mapLimit);
        Open();
        // No future mapping: writes go through a staging block or the worker.
        SetCap(54, false);
        ID3D11Resource* resource = nullptr;
        if (c.texture)
            resource = Texture(D3D11_BIND_SHADER_RESOURCE, c.format, 1, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
        else
            resource = MakeBuffer(65536, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE);
        ASSERT_NE(resource, nullptr);
        const D3D11_BOX box{16, 0, 0, 48, 1, 1};
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(Ctx().MapRange(resource, 0, c.type, 0, c.box ? &box : nullptr, &mapped), S_OK);
        // Only the synchronous path waits, and so starts the worker.
        EXPECT_EQ(Ctx().GetQueue().IsStarted(), !c.copyIn);
        EXPECT_EQ(mapped.RowPitch, c.rowPitch);
        if (!c.texture)
        {
            EXPECT_EQ(mapped.DepthPitch, 0u);
            // For a box, pData points at byte 16, so 32 bytes reach stored[16] through stored[47];
            // byte 48 stays 0 when only the box was mapped.
            std::memset(mapped.pData, 0x5A, c.box ? 32 : 65536);
        }
        context->Unmap(resource, 0);
        if (!c.texture)
        {
            Ctx().Synchronise();
            const std::vector<uint8_t> stored = Stored(static_cast<ID3D11Buffer*>(resource));
            EXPECT_EQ(stored[16], 0x5A);
            EXPECT_EQ(stored[47], 0x5A);
            EXPECT_EQ(stored[48], c.box ? 0 : 0x5A);
            // Buffers come from MakeBuffer without Keep, so they are released here. Textures were
            // kept and are released with objects below.
            resource->Release();
        }
        context->Release();
        context = nullptr;
        for (IUnknown* object : objects)
            object->Release();
        objects.clear();
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
        DeleteBrixRegistryValue(TvnTestEnvironment::kConfigKey, "TvnD3D11ThreadedMaxAsyncMapSize", HKEY_CURRENT_USER);
    }
}

TEST_F(D3D11Threaded, ACopyInMapOutlastsMoreTasksThanTheRingHolds)
{
    SetInt("TvnD3D11ThreadedQueueSize", 0x10000);
    Open();
    SetCap(54, false);
    ID3D11Buffer* buffer = Keep(MakeBuffer(1024, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With the capability off, a discard map of this small buffer copies in, so the pointer must
    // stay valid while the 3000 tasks cycle the 64 KiB ring many times. The bytes reach the buffer
    // only at Unmap.
    ASSERT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    // A plain int is enough because only the worker writes it, and the test reads it after
    // Synchronise.
    int ran = 0;
    for (int i = 0; i < 3000; ++i)
        OnWorker([&ran] { ++ran; });
    std::memset(mapped.pData, 0x33, 1024);
    context->Unmap(buffer, 0);
    Ctx().Synchronise();
    EXPECT_EQ(ran, 3000);
    EXPECT_EQ(Stored(buffer), std::vector<uint8_t>(1024, 0x33));
}

TEST_F(D3D11Threaded, ReadBacksAnswerStillDrawingUntilTheirDataIsThere)
{
    Open();
    ID3D11Buffer* staging =
        Keep(MakeBuffer(64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0, Sequence(64).data()));
    SetCap(60, false);
    // With the capability off, an asynchronous read is refused outright.
    EXPECT_EQ(Ctx().BeginAsyncRead(staging, 0), DXGI_ERROR_INVALID_CALL);
    SetCap(60, true);
    ASSERT_EQ(Ctx().BeginAsyncRead(staging, 0), S_OK);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // While the read is outstanding, a map that may not wait reports still drawing rather than
    // blocking.
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              DXGI_ERROR_WAS_STILL_DRAWING);
    ASSERT_EQ(Ctx().EndAsyncRead(staging), S_OK);
    // Without a read-back the map waits for the worker and reads the resource.
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    // The map sees the bytes the buffer was created with.
    EXPECT_EQ(static_cast<const uint8_t*>(mapped.pData)[63], 64);
    context->Unmap(staging, 0);
}

TEST_F(D3D11Threaded, PresentsWaitForThePreviousFrameByMode)
{
    // Mode 0 keeps the main run loop turning while it waits (the device's first blit needs it); mode 2 never
    // waits.
    for (int mode : {0, 2})
    {
        SCOPED_TRACE(mode);
        SetInt("TvnD3D11WaitOnPresentMode", mode);
        Open();
        auto* back = dynamic_cast<TvnD3D1xTexture2D*>(Texture(D3D11_BIND_RENDER_TARGET));
        TvnD3D11DeviceContextBase::FrameStatistics statistics;
        // The destruction batch starts at 1, and each present ends one batch, so two presents
        // bring it to 3.
        EXPECT_EQ(Ctx().GetDestructionBatch(), 1u);
        EXPECT_EQ(Ctx().Present(0, 0, nullptr, back), S_OK);
        Ctx().GetFrameStatistics(&statistics);
        // A frame time of -1 means no wait for the previous frame was measured.
        EXPECT_EQ(statistics.gpuFrameTime, -1.0f) << "the first present never waits";
        EXPECT_EQ(Ctx().Present(0, 0, nullptr, back), S_OK);
        Ctx().GetFrameStatistics(&statistics);
        // In mode 0 the second present waits for the first frame and records a time; in mode 2 it
        // stays at -1.
        EXPECT_EQ(statistics.gpuFrameTime == -1.0f, mode == 2);
        EXPECT_EQ(Ctx().GetDestructionBatch(), 3u);
        context->Release();
        context = nullptr;
        for (IUnknown* object : objects)
            object->Release();
        objects.clear();
        EXPECT_EQ(device->Release(), 0u);
        device = nullptr;
    }
}

TEST_F(D3D11Threaded, AProgramReplaysOnTheWorker)
{
    Open();
    const auto vs = B::ConstantProgram(1, 5, "SV_Position", 1);
    const auto ps = B::ConstantProgram(0, 5, "SV_Target", 64);
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertex), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixel), S_OK);
    Keep(vertex);
    Keep(pixel);
    ID3D11RenderTargetView* target = RTV(Texture(D3D11_BIND_RENDER_TARGET));
    const float colour[4] = {0.5f, 0.25f, 0.0f, 1.0f};
    context->ClearRenderTargetView(target, colour);
    context->VSSetShader(vertex, nullptr, 0);
    context->PSSetShader(pixel, nullptr, 0);
    context->OMSetRenderTargets(1, &target, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 16, 16, 0, 1};
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(3, 0);
    size_t draws = 0;
    // Log synchronises first, so the worker has replayed the draw and exactly one draw record
    // carries the 3 vertices.
    for (const MTLCommandRecord& record : Log())
        if (record.kind == MTLCommandKind::Draw)
        {
            ++draws;
            EXPECT_EQ(record.vertexCount, 3u);
        }
    EXPECT_EQ(draws, 1u);
    ID3D11VertexShader* bound = nullptr;
    // The shader is answered from the mirror, with a reference added, and that reference is
    // dropped after the comparison.
    context->VSGetShader(&bound, nullptr, nullptr);
    EXPECT_EQ(bound, vertex);
    bound->Release();

    // Updates and copies, the first form and the second.
    const auto bytes = Sequence(64);
    ID3D11Buffer* from = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ));
    ID3D11Buffer* to = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ));
    context->UpdateSubresource(from, 0, nullptr, bytes.data(), 0, 0);
    context->CopyResource(to, from);
    const D3D11_BOX box{8, 0, 0, 16, 1, 1};
    const std::vector<uint8_t> eight(8, 0xEE);
    static_cast<ID3D11DeviceContext1*>(context)->UpdateSubresource1(to, 0, &box, eight.data(), 0, 0, 0);
    static_cast<ID3D11DeviceContext3*>(context)->Flush1(D3D11_CONTEXT_TYPE_ALL, nullptr);
    Ctx().Synchronise();
    std::vector<uint8_t> expected = bytes;
    // The box covers bytes 8 through 15, so only those bytes of the copy are replaced with 0xEE.
    std::fill(expected.begin() + 8, expected.begin() + 16, 0xEE);
    EXPECT_EQ(Stored(to), expected);
    // One batch has ended by this point, moving the count from its starting 1 to 2.
    EXPECT_EQ(Ctx().GetDestructionBatch(), 2u);
}

// Maps, updates and presents on the recording thread while the worker replays; clean under the thread sanitiser.
TEST_F(D3D11Threaded, FramesRecordWhileTheWorkerReplays)
{
    Open();
    auto* back = dynamic_cast<TvnD3D1xTexture2D*>(Texture(D3D11_BIND_RENDER_TARGET));
    ID3D11Buffer* dynamic = Keep(MakeBuffer(256, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    ID3D11Buffer* updated = Keep(MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ));
    ID3D11Buffer* copy = Keep(MakeBuffer(256, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ));
    for (int frame = 1; frame <= 40; ++frame)
    {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        ASSERT_EQ(context->Map(dynamic, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
        // Each frame discards and writes its own number, updates one buffer with frame + 100, then
        // copies the dynamic buffer. After 40 frames, updated holds 140 and copy holds 40, so each
        // copy read the contents of its own frame's discard.
        std::memset(mapped.pData, frame, 256);
        context->Unmap(dynamic, 0);
        const std::vector<uint8_t> bytes(256, uint8_t(frame + 100));
        context->UpdateSubresource(updated, 0, nullptr, bytes.data(), 0, 0);
        context->CopyResource(copy, dynamic);
        // The temporary arrays live until the end of the full expression, so the pointers passed
        // stay valid for the call.
        context->IASetVertexBuffers(0, 1, &dynamic, std::array<UINT, 1>{16}.data(), std::array<UINT, 1>{0}.data());
        ASSERT_EQ(Ctx().Present(1, 0, nullptr, back), S_OK);
    }
    Ctx().Synchronise();
    EXPECT_EQ(Stored(updated), std::vector<uint8_t>(256, 140));
    EXPECT_EQ(Stored(copy), std::vector<uint8_t>(256, 40));
    // The dynamic buffer is unbound so the context no longer holds it when TearDown releases the
    // kept buffers.
    context->IASetVertexBuffers(0, 1, std::array<ID3D11Buffer*, 1>{nullptr}.data(), nullptr, nullptr);
}
} // namespace D3D11ThreadedContextTests
