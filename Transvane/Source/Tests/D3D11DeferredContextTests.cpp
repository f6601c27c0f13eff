// Deferred contexts and their command lists: what is recorded, what a replay on the immediate context does,
// and how lists hold and give back their objects.
#include "Direct3D/D3D11/TvnD3D11CommandList.h"
#include "Direct3D/D3D11/TvnD3D11DeviceContextDeferred.h"
#include "Direct3D/D3D1x/TvnD3D1xTextureBase.h"
#include "TvnD3D11ResourceFixture.h"

#include <memory>
#include <thread>

namespace D3D11DeferredContextTests
{
// Adds an immediate context, one deferred context and a list of kept objects to the shared
// fixture.
class D3D11Deferred : public TvnD3D11ResourceFixture::Fixture
{
  protected:
    // Takes the immediate context, then creates one deferred context; a failed ASSERT ends this
    // helper only.
    void Open()
    {
        TvnD3D11ResourceFixture::Fixture::Open();
        device->GetImmediateContext(&immediate);
        ASSERT_EQ(device->CreateDeferredContext(0, &deferred), S_OK);
    }
    // The immediate context is cleared of whatever replays bound before the contexts and kept
    // objects are released; a test may null `deferred` to skip its release.
    void TearDown() override
    {
        if (immediate != nullptr)
        {
            immediate->ClearState();
            immediate->Release();
        }
        if (deferred != nullptr)
            deferred->Release();
        for (IUnknown* object : objects)
            object->Release();
        TvnD3D11ResourceFixture::Fixture::TearDown();
    }
    template <typename T> T* Keep(T* object)
    {
        objects.push_back(object);
        return object;
    }
    // The list the deferred context is recording into now; after each Finish it is a fresh one.
    TvnD3D11CommandList& Current() { return static_cast<TvnD3D11DeviceContextDeferred*>(deferred)->GetCurrentList(); }
    // FALSE as the first argument means the deferred context starts its next list from the default
    // state.
    ID3D11CommandList* Finish()
    {
        ID3D11CommandList* list = nullptr;
        EXPECT_EQ(deferred->FinishCommandList(FALSE, &list), S_OK);
        return list;
    }
    // Replays on another thread, as a renderer thread would.
    void ExecuteElsewhere(ID3D11CommandList* list)
    {
        // The lambda captures by reference, which works because join waits for the replay to
        // finish before the caller continues.
        std::thread replay([&] { immediate->ExecuteCommandList(list, FALSE); });
        replay.join();
    }
    // One array slice, one sample, no misc flags; usage, binding and CPU access come from the
    // caller.
    ID3D11Texture2D* Texture(UINT width, UINT height, UINT mips, DXGI_FORMAT format, D3D11_USAGE usage, UINT bind,
                             UINT cpu = 0)
    {
        D3D11_TEXTURE2D_DESC desc{width, height, mips, 1, format, {1, 0}, usage, bind, cpu, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return Keep(texture);
    }
    // Runs `check` on the immediate context at this point of the replay.
    void Probe(std::function<void(ID3D11DeviceContext*)> check)
    {
        ID3D11DeviceContext* target = immediate;
        // ExecuteFunction records the callable into the current list, so it runs during replay and
        // sees the immediate context's state at that point; `target` and `check` are copied
        // because the callable outlives this call.
        static_cast<TvnD3D11DeviceContextBase*>(static_cast<ID3D11DeviceContext4*>(deferred))
            ->ExecuteFunction([target, check] { check(target); });
    }
    D3D11_PRIMITIVE_TOPOLOGY Topology()
    {
        // Primed with UNDEFINED, so an untouched value also reads as undefined.
        D3D11_PRIMITIVE_TOPOLOGY topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
        immediate->IAGetPrimitiveTopology(&topology);
        return topology;
    }
    // AddRef then Release returns the count as it stood, leaving it unchanged.
    static ULONG Count(IUnknown* object)
    {
        object->AddRef();
        return object->Release();
    }

    ID3D11DeviceContext* immediate = nullptr;
    ID3D11DeviceContext* deferred = nullptr;
    std::vector<IUnknown*> objects;
};

TEST_F(D3D11Deferred, AnswersAtOnceAndRefusesReadingMaps)
{
    Open();
    EXPECT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
    IUnknown* annotation = nullptr;
    EXPECT_EQ(deferred->QueryInterface(IID_ID3DUserDefinedAnnotation, reinterpret_cast<void**>(&annotation)), S_OK);
    ASSERT_NE(annotation, nullptr);
    annotation->Release();

    // Recording a draw makes the current list's used bytes grow; later calls are measured against
    // this value.
    deferred->Draw(3, 0);
    const uint64_t used = Current().GetUsedBytes();
    EXPECT_GT(used, 0u);
    // A null out pointer is refused and the recording stays as it was.
    EXPECT_EQ(deferred->FinishCommandList(FALSE, nullptr), E_POINTER);
    EXPECT_EQ(Current().GetUsedBytes(), used);

    ID3D11Buffer* buffer = Keep(MakeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Reading or plain-write maps on a deferred context fail with E_FAIL and record nothing.
    for (D3D11_MAP type : {D3D11_MAP_READ, D3D11_MAP_WRITE, D3D11_MAP_READ_WRITE})
        EXPECT_EQ(deferred->Map(buffer, 0, type, 0, &mapped), E_FAIL) << type;
    EXPECT_EQ(Current().GetUsedBytes(), used);

    // Getters report nothing, and say so in their out-parameters.
    ID3D11Buffer* bound = buffer;
    UINT stride = 7, offset = 7;
    deferred->IAGetVertexBuffers(0, 1, &bound, &stride, &offset);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(stride, 0u);
    EXPECT_EQ(offset, 0u);

    // Out-of-range slots record nothing.
    deferred->VSSetConstantBuffers(10, 10, nullptr);
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits; recording nothing shows the range check does not
    // accept the wrapped sum.
    deferred->IASetVertexBuffers(0xFFFFFFFF, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(Current().GetUsedBytes(), used);

    ID3D11CommandList* list = Finish();
    ASSERT_NE(list, nullptr);
    // The finished list holds exactly the recorded bytes, and the deferred context begins a new
    // list at 0.
    EXPECT_EQ(TvnD3D11CommandList::FromInterface(list)->GetUsedBytes(), used);
    EXPECT_EQ(Current().GetUsedBytes(), 0u);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(list->QueryInterface(IID_ID3D11CommandList, nullptr), E_POINTER);
    list->Release();
}

TEST_F(D3D11Deferred, MapsSurviveGrowthAndShareNoOverwriteBytes)
{
    Open();
    ID3D11Buffer* buffer = Keep(MakeBuffer(64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE));
    // The callable holds a copy of this pointer, so use_count shows whether the list still owns
    // the callable.
    auto token = std::make_shared<int>(0);
    int runs = 0;
    // The callable counts its runs; each replay of the list adds one.
    static_cast<TvnD3D11DeviceContextBase*>(static_cast<ID3D11DeviceContext4*>(deferred))
        ->ExecuteFunction([token, &runs] { ++runs; });

    D3D11_MAPPED_SUBRESOURCE first{};
    // A discard map on the deferred context returns the buffer's full 64-byte row pitch.
    ASSERT_EQ(deferred->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &first), S_OK);
    EXPECT_EQ(first.RowPitch, 64u);
    std::memset(first.pData, 0x11, 32);
    deferred->Unmap(buffer, 0);
    // Enough commands to move the stream several times.
    for (int i = 0; i < 3000; ++i)
        deferred->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    EXPECT_GT(Current().GetCapacity(), 4096u);
    // Written late, through the pointer handed out before the stream moved.
    std::memset(static_cast<uint8_t*>(first.pData) + 32, 0x22, 32);

    D3D11_MAPPED_SUBRESOURCE second{};
    // A NO_OVERWRITE map gives a new pointer whose 64 bytes match the first map's, late 0x22
    // writes included, so it starts from the earlier map's bytes.
    ASSERT_EQ(deferred->Map(buffer, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &second), S_OK);
    EXPECT_NE(second.pData, first.pData);
    EXPECT_EQ(std::memcmp(second.pData, first.pData, 64), 0);
    // Only the first 8 bytes change through the second map.
    std::memset(second.pData, 0x33, 8);

    ID3D11CommandList* list = Finish();
    ExecuteElsewhere(list);
    EXPECT_EQ(runs, 1);
    // Bytes 0 to 7 are 0x33 from the second map, 8 to 31 are 0x11, and 32 to 63 are 0x22 from the
    // late write.
    std::vector<uint8_t> expected(64, 0x11);
    std::fill(expected.begin(), expected.begin() + 8, 0x33);
    std::fill(expected.begin() + 32, expected.end(), 0x22);
    EXPECT_EQ(Stored(buffer), expected);
    // A list can be replayed again, and the callable runs a second time.
    ExecuteElsewhere(list);
    EXPECT_EQ(runs, 2);
    // 2 is the test's copy and the list's; after the release only the test's remains, so releasing
    // the list destroyed the callable.
    EXPECT_EQ(token.use_count(), 2);
    list->Release();
    EXPECT_EQ(token.use_count(), 1);
}

TEST_F(D3D11Deferred, TextureMapsAndUpdatesUsePackedRows)
{
    Open();
    // Mip 2 of a 64 x 64 block-compressed texture: 16 x 16 texels, 4 rows of 4 eight-byte blocks.
    ID3D11Texture2D* compressed = Texture(64, 64, 3, DXGI_FORMAT_BC1_UNORM, D3D11_USAGE_DEFAULT,
                                          D3D11_BIND_SHADER_RESOURCE);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mip 2 is 16 x 16 texels, 4 blocks across of 8 bytes each: a 32-byte row pitch, and 4 rows
    // make a 128-byte depth pitch.
    ASSERT_EQ(deferred->Map(compressed, 2, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    EXPECT_EQ(mapped.RowPitch, 32u);
    EXPECT_EQ(mapped.DepthPitch, 128u);

    // A 4 x 4 RGBA update from rows 32 bytes apart is stored as 16-byte rows.
    ID3D11Texture2D* texture = Texture(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, 0);
    ID3D11Texture2D* staging =
        Texture(4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    // Rows sit 32 bytes apart with texels only in the first 16; the 0xEE filler must never reach
    // the texture.
    std::vector<uint8_t> source(4 * 32, 0xEE), packed;
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 16; ++i)
        {
            source[row * 32 + i] = uint8_t(row * 16 + i);
            packed.push_back(uint8_t(row * 16 + i));
        }
    // A null box means the whole subresource, read with a 32-byte row pitch.
    deferred->UpdateSubresource(texture, 0, nullptr, source.data(), 32, 0);
    // Recorded after the update, so the staging readback shows what the update stored.
    deferred->CopyResource(staging, texture);
    // A box past the texture is dropped.
    const D3D11_BOX outside{0, 0, 0, 8, 8, 1};
    const uint64_t used = Current().GetUsedBytes();
    // The box reaches 8 x 8 on a 4 x 4 texture, so the update is dropped and the list size stays
    // the same.
    deferred->UpdateSubresource(texture, 0, &outside, source.data(), 32, 0);
    EXPECT_EQ(Current().GetUsedBytes(), used);

    ID3D11CommandList* list = Finish();
    // The map of the default texture fails on replay: its copy is skipped.
    ExecuteElsewhere(list);
    list->Release();

    // Settle first, so the replayed copy has reached the staging texture before it is mapped.
    Settle(Vodir());
    // The staging texture's core, reached through its resource interface.
    auto& core = *static_cast<TvnD3D1xTextureBase*>(dynamic_cast<TvnD3D1xResource*>(staging));
    D3D11_MAPPED_SUBRESOURCE read{};
    ASSERT_EQ(core.MapBase(0, D3D11_MAP_READ, 0, nullptr, &read), S_OK);
    std::vector<uint8_t> texels;
    for (int row = 0; row < 4; ++row)
    {
        // Rows are read at the map's RowPitch, which may be wider than 16; only the 16 texel bytes
        // of each row are kept.
        const auto* bytes = static_cast<const uint8_t*>(read.pData) + size_t(row) * read.RowPitch;
        texels.insert(texels.end(), bytes, bytes + 16);
    }
    core.UnmapBase(0);
    EXPECT_EQ(texels, packed);
}

TEST_F(D3D11Deferred, BufferUpdatesReplayWhateverTheirDepthPitch)
{
    Open();
    ID3D11Buffer* buffer =
        Keep(MakeBuffer(64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE));
    std::vector<uint8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i + 1);
    const D3D11_BOX box{0, 0, 0, 64, 1, 1};
    // Row and depth pitches of 256 exceed the 64-byte box; the test expects the 64 bytes to land
    // as given anyway.
    deferred->UpdateSubresource(buffer, 0, &box, data.data(), 256, 256);
    ID3D11CommandList* list = Finish();
    ExecuteElsewhere(list);
    list->Release();
    Settle(Vodir());
    EXPECT_EQ(Stored(buffer), data);
}

TEST_F(D3D11Deferred, RenderTargetsReplayWithTheirUnorderedAccessSlot)
{
    Open();
    ID3D11RenderTargetView* rtvs[2] = {};
    for (ID3D11RenderTargetView*& view : rtvs)
        ASSERT_EQ(device->CreateRenderTargetView(
                      Texture(16, 16, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET),
                      nullptr, &view),
                  S_OK);
    ID3D11DepthStencilView* dsv = nullptr;
    ASSERT_EQ(device->CreateDepthStencilView(
                  Texture(16, 16, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL),
                  nullptr, &dsv),
              S_OK);
    Keep(rtvs[0]);
    Keep(rtvs[1]);
    Keep(dsv);
    // The count before binding, compared after binding and again after the list is released.
    const ULONG before = Count(rtvs[0]);

    deferred->OMSetRenderTargets(2, rtvs, dsv);
    // The list retains three objects, the two targets and the depth view, and each retained view
    // gains one reference.
    EXPECT_EQ(Current().GetRetainedCount(), 3u);
    EXPECT_EQ(Count(rtvs[0]), before + 1);
    std::vector<ID3D11RenderTargetView*> seen(4);
    ID3D11DepthStencilView* seenDepth = nullptr;
    // The probe runs right after the recorded binding during replay and reports the immediate
    // context's targets at that point.
    Probe([&](ID3D11DeviceContext* target) {
        target->OMGetRenderTargets(4, seen.data(), &seenDepth);
        for (ID3D11RenderTargetView* view : seen)
            if (view != nullptr)
                view->Release();
        if (seenDepth != nullptr)
            seenDepth->Release();
    });
    ID3D11CommandList* list = Finish();
    ExecuteElsewhere(list);
    // Slots 0 and 1 hold the recorded views, slot 2 is null, and depth is the recorded view.
    EXPECT_EQ(seen[0], rtvs[0]);
    EXPECT_EQ(seen[1], rtvs[1]);
    EXPECT_EQ(seen[2], nullptr);
    EXPECT_EQ(seenDepth, dsv);
    // The list is left behind in the default state.
    ID3D11RenderTargetView* after = rtvs[0];
    // Primed with a view, so the getter must write the null itself.
    immediate->OMGetRenderTargets(1, &after, nullptr);
    EXPECT_EQ(after, nullptr);
    list->Release();
    // Releasing the list gives back its reference on the view.
    EXPECT_EQ(Count(rtvs[0]), before);
}

TEST_F(D3D11Deferred, ListsReplayFromTheDefaultStateAndNest)
{
    Open();
    std::vector<D3D11_PRIMITIVE_TOPOLOGY> seen;
    // Each replayed probe appends the topology it sees.
    auto record = [&](ID3D11DeviceContext* target) {
        D3D11_PRIMITIVE_TOPOLOGY topology{};
        target->IAGetPrimitiveTopology(&topology);
        seen.push_back(topology);
    };
    // The inner list records a probe, a TRIANGLELIST topology, then another probe.
    Probe(record);
    deferred->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Probe(record);
    ID3D11CommandList* inner = Finish();

    // The outer list sets POINTLIST, nests the inner list, then probes once more.
    deferred->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    deferred->ExecuteCommandList(inner, TRUE);
    Probe(record);
    ID3D11CommandList* outer = Finish();

    ExecuteElsewhere(inner);
    immediate->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_LINELIST);
    immediate->ExecuteCommandList(inner, TRUE);
    EXPECT_EQ(Topology(), D3D_PRIMITIVE_TOPOLOGY_UNDEFINED);
    ExecuteElsewhere(outer);
    // Seven entries: two from the inner list on its own, two from its replay on the immediate
    // context after LINELIST was set, then two from its nested run inside the outer list and the
    // outer list's final probe.
    const std::vector<D3D11_PRIMITIVE_TOPOLOGY> expected = {
        D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
        D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
        D3D_PRIMITIVE_TOPOLOGY_UNDEFINED, D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
        D3D_PRIMITIVE_TOPOLOGY_UNDEFINED};
    EXPECT_EQ(seen, expected);
    outer->Release();
    inner->Release();
}

TEST_F(D3D11Deferred, ReleasedListsGiveBackTheirObjectsAndReturnToThePool)
{
    Open();
    ID3D11Buffer* buffer = Keep(MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER));
    const ULONG before = Count(buffer);
    // Each binding makes the list retain the buffer once, so the count rises by 2.
    deferred->PSSetConstantBuffers(0, 1, &buffer);
    deferred->VSSetConstantBuffers(1, 1, &buffer);
    EXPECT_EQ(Count(buffer), before + 2);
    ID3D11CommandList* list = Finish();
    // The core pointer is kept past the release so it can be compared with the next list the pool
    // hands out.
    TvnD3D11CommandList* core = TvnD3D11CommandList::FromInterface(list);
    list->Release();
    // Releasing the list gives back both references.
    EXPECT_EQ(Count(buffer), before);
    // The freed list is the next one handed out, empty.
    deferred->Draw(1, 0);
    ID3D11CommandList* next = Finish();
    // After Finish, the list the context records into next is the freed one, with nothing retained
    // and no bytes used.
    EXPECT_EQ(&Current(), core);
    EXPECT_EQ(core->GetRetainedCount(), 0u);
    EXPECT_EQ(core->GetUsedBytes(), 0u);

    // A list and its context keep the device: the application's last release waits for them.
    deferred->Release();
    // Set to null so TearDown does not release the context again.
    deferred = nullptr;
    next->Release();
}

TEST_F(D3D11Deferred, SingleThreadedDevicesMakeNone)
{
    // The device is made single-threaded and Open is never called, so both context pointers stay
    // null and TearDown skips them.
    device = MakeDevice(D3D11_CREATE_DEVICE_SINGLETHREADED);
    ASSERT_NE(device, nullptr);
    ID3D11DeviceContext* context = nullptr;
    // The call fails with DXGI_ERROR_INVALID_CALL and leaves the out pointer null.
    EXPECT_EQ(device->CreateDeferredContext(0, &context), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(context, nullptr);
}
} // namespace D3D11DeferredContextTests
