// Buffers: the usage and binding translations, maps, the 16-byte repacking of structured buffers, copies and
// updates, checked against the bytes the Metal stand-in holds.
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Metal/CMetalResourceStorage.h"
#include "TvnD3D11ResourceFixture.h"

namespace D3D11BufferTests
{
class D3D11Buffers : public TvnD3D11ResourceFixture::Fixture
{
};

// Each row feeds one usage, CPU-access, bind and misc quadruple to SetUsage and expects the four
// translated values back; no buffer is created, so only the translation is under test.
TEST_F(D3D11Buffers, UsageStorageFlagsAndBindingTranslate)
{
    // Open runs before any resource is made, because each one below is constructed against Core().
    Open();
    struct Case
    {
        // Inputs in the order SetUsage takes them: usage, CPU-access flags, bind flags, misc
        // flags.
        UINT usage, cpu, bind, misc;
        // Expected outputs, compared in this order with GetK3DBufferUsage,
        // GetK3DBufferStorageFlags, GetK3DResourceBinding and GetK3DMapAccess.
        uint32_t k3dUsage, storage, binding, mapAccess;
    };
    // Patterns in the rows: map access is 1 for read, 2 for write, 3 for both and 0 for none. A
    // dynamic resource without write access gets usage 3 and storage 0 instead of 1 and 0x4.
    // Adding write access to a default resource turns storage 0x1 into 0x5. DRAWINDIRECT_ARGS
    // alone gives binding 0x100, while bind 0x100 with the top misc bit gives binding 0 and
    // storage 0x81.
    const Case cases[] = {
        {D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, 0, 0, 1, 0x4, 0, 2},
        {D3D11_USAGE_DYNAMIC, 0, 0, 0, 3, 0x0, 0, 0},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ, 0, 0, 8, 0x4B, 0, 1},
        {D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, 0, 7, 0x4F, 0, 3},
        {D3D11_USAGE_STAGING, 0, 0, 0, 6, 0x49, 0, 0},
        {D3D11_USAGE_IMMUTABLE, D3D11_CPU_ACCESS_READ, 0, 0, 6, 0x102, 0, 1},
        {D3D11_USAGE_DEFAULT, 0, 0x28, 0, 4, 0x1, 0x9, 0},
        {D3D11_USAGE_DEFAULT, D3D11_CPU_ACCESS_WRITE, 0xFF, 0, 7, 0x5, 0xFF, 2},
        {D3D11_USAGE_DEFAULT, 0, 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 4, 0x1, 0x100, 0},
        {D3D11_USAGE_DEFAULT, 0, 0x100, 0x80000000u, 4, 0x81, 0, 0},
    };
    for (const Case& c : cases)
    {
        // A fresh resource for every row, so no flag set by an earlier case can carry into the
        // next.
        TvnD3D1xResource resource(Core(), D3D11_RESOURCE_DIMENSION_BUFFER, DXGI_FORMAT_UNKNOWN, true);
        // SetUsage does the whole translation; the four getters only read back what it stored.
        resource.SetUsage(c.usage, c.cpu, c.bind, c.misc);
        // The streamed usage and CPU flags identify the failing row in the test output.
        EXPECT_EQ(resource.GetK3DBufferUsage(), c.k3dUsage) << c.usage << " " << c.cpu;
        EXPECT_EQ(resource.GetK3DBufferStorageFlags(), c.storage) << c.usage << " " << c.cpu;
        EXPECT_EQ(resource.GetK3DResourceBinding(), c.binding) << c.bind;
        EXPECT_EQ(resource.GetK3DMapAccess(), c.mapAccess);
    }
}

TEST_F(D3D11Buffers, ClientStorageSettingAddsItsFlagToDynamicResources)
{
    // The setting is written before Open, and the resource is made after it, so the expectations
    // depend on it being in effect at creation.
    SetInt("DynamicResourcesUseClientStorage", 1);
    Open();
    TvnD3D1xResource resource(Core(), D3D11_RESOURCE_DIMENSION_BUFFER, DXGI_FORMAT_UNKNOWN, true);
    resource.SetUsage(D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE, 0, 0);
    // In the table above the same dynamic, write-only resource gave 0x4; with the setting on it
    // gives 0xC, so the setting adds 0x8.
    EXPECT_EQ(resource.GetK3DBufferStorageFlags(), 0xCu);
    resource.SetUsage(D3D11_USAGE_DEFAULT, 0, 0, 0);
    // Switching the same object to default usage brings back plain 0x1, so the extra flag follows
    // the current usage rather than staying on the resource.
    EXPECT_EQ(resource.GetK3DBufferStorageFlags(), 0x1u);
}

TEST_F(D3D11Buffers, BufferBindingFollowsTheFirstMatchingBindFlag)
{
    Open();
    struct Case
    {
        UINT bind, misc;
        bool structuredCap;
        uint32_t binding;
    };
    // Constant buffer with shader resource gives 5, and vertex with index gives 1 as vertex alone
    // would, so the first matching flag decides. No flags and render target alone both fall back
    // to 1. A structured shader resource gives 10 only when the cap is set; raw views and plain
    // shader resources stay at 9 even with it.
    const Case cases[] = {
        {0, 0, false, 1},
        {D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE, 0, false, 5},
        {D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER, 0, false, 1},
        {D3D11_BIND_INDEX_BUFFER, 0, false, 2},
        {D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, false, 9},
        {D3D11_BIND_SHADER_RESOURCE, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, true, 10},
        {D3D11_BIND_UNORDERED_ACCESS, D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, true, 9},
        {D3D11_BIND_SHADER_RESOURCE, 0, true, 9},
        {D3D11_BIND_STREAM_OUTPUT, 0, false, 6},
        {D3D11_BIND_RENDER_TARGET, 0, false, 1},
    };
    for (const Case& c : cases)
    {
        // The cap is set before each MakeBuffer, so every buffer is created under its own row's
        // setting.
        SetCap(41, c.structuredCap);
        // A stride of 16 goes with any misc flag, because a structured description with stride 0
        // is refused at creation, as the next test shows.
        ID3D11Buffer* buffer = MakeBuffer(64, D3D11_USAGE_DEFAULT, c.bind, 0, c.misc, c.misc ? 16 : 0);
        ASSERT_NE(buffer, nullptr);
        // The binding is read from the buffer's storage object, the value chosen when the buffer
        // was made.
        EXPECT_EQ(BufferCore(buffer).GetBufferStorage()->GetBufferBinding(), c.binding)
            << c.bind << " " << c.misc;
        // Released in the loop, so each row's buffer is gone before the cap changes for the next
        // one.
        buffer->Release();
    }
}

TEST_F(D3D11Buffers, CreationRefusesBadDescriptions)
{
    Open();
    ID3D11Buffer* buffer = nullptr;
    // A ByteWidth of 0 is refused.
    D3D11_BUFFER_DESC empty{0, D3D11_USAGE_DEFAULT, 0, 0, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&empty, nullptr, &buffer), E_INVALIDARG);
    // An immutable buffer given no initial data is refused.
    D3D11_BUFFER_DESC immutable{16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    EXPECT_EQ(device->CreateBuffer(&immutable, nullptr, &buffer), E_INVALIDARG);
    // Structured with StructureByteStride 0 is refused.
    D3D11_BUFFER_DESC structured{
        16, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 0};
    EXPECT_EQ(device->CreateBuffer(&structured, nullptr, &buffer), E_INVALIDARG);
    EXPECT_EQ(device->CreateBuffer(nullptr, nullptr, &buffer), E_INVALIDARG);
    // None of the failing calls wrote through the out pointer, so it is still null.
    EXPECT_EQ(buffer, nullptr);
    D3D11_BUFFER_DESC good{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    // With a null out pointer a valid description returns S_FALSE and creates nothing, the
    // Direct3D 11 way of checking a description.
    EXPECT_EQ(device->CreateBuffer(&good, nullptr, nullptr), S_FALSE);
    ASSERT_EQ(device->CreateBuffer(&good, nullptr, &buffer), S_OK);
    void* out = nullptr;
    // Asking for ID3D11Resource returns the very same pointer, so both interfaces share one
    // reference count.
    ASSERT_EQ(buffer->QueryInterface(IID_ID3D11Resource, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(buffer));
    // Gives back the reference the successful query added.
    static_cast<IUnknown*>(out)->Release();
    // A count of 0 here proves the buffer held only its creation reference once the query's was
    // returned.
    EXPECT_EQ(buffer->Release(), 0u);
}

TEST_F(D3D11Buffers, MapsReadAndWriteTheStoredBytes)
{
    Open();
    // Sequence(64) supplies the initial contents, and every check compares against it byte for
    // byte.
    const std::vector<uint8_t> data = Sequence(64);
    // Staging with both read and write access, so one map can show the stored bytes and carry a
    // change back.
    ID3D11Buffer* buffer = MakeBuffer(64, D3D11_USAGE_STAGING, 0,
                                      D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE, 0, 0, data.data());
    ASSERT_NE(buffer, nullptr);
    TvnD3D1xBuffer& core = BufferCore(buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(core.MapBase(0, D3D11_MAP_READ_WRITE, 0, nullptr, &mapped), S_OK);
    // For a buffer the row pitch is its whole 64-byte width and the depth pitch is 0.
    EXPECT_EQ(mapped.RowPitch, 64u);
    EXPECT_EQ(mapped.DepthPitch, 0u);
    EXPECT_EQ(std::memcmp(mapped.pData, data.data(), 64), 0);
    // The byte is written through the mapped pointer, and Stored is read only after UnmapBase.
    static_cast<uint8_t*>(mapped.pData)[5] = 0xEE;
    core.UnmapBase(0);
    std::vector<uint8_t> expected = data;
    expected[5] = 0xEE;
    EXPECT_EQ(Stored(buffer), expected);

    // A map the device refuses still reports the pitches.
    D3D11_BOX outside{100, 0, 0, 104, 1, 1};
    // Cleared first, so the pitch checked below can only have come from the failing call.
    mapped = {};
    // The box starts at byte 100 of a 64-byte buffer, so the map fails with this HRESULT and
    // leaves pData null.
    EXPECT_EQ(core.MapBase(0, D3D11_MAP_READ, 0, &outside, &mapped), HRESULT(0x887A000A));
    EXPECT_EQ(mapped.pData, nullptr);
    EXPECT_EQ(mapped.RowPitch, 64u);
    // A buffer has only subresource 0; index 1 is an invalid argument.
    EXPECT_EQ(core.MapBase(1, D3D11_MAP_READ, 0, nullptr, &mapped), E_INVALIDARG);
    buffer->Release();
}

TEST_F(D3D11Buffers, StructuredBuffersAreRepackedTo16ByteElements)
{
    // With AlignStructuredBuffers on, a 12-byte stride is widened to 16 when the buffer is made.
    SetInt("AlignStructuredBuffers", 1);
    Open();
    // 120 bytes of 12-byte elements: 10 elements.
    const std::vector<uint8_t> data = Sequence(120);
    ID3D11Buffer* buffer =
        MakeBuffer(120, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 12, data.data());
    ASSERT_NE(buffer, nullptr);
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    // The description reports the widened layout: 10 elements of 16 bytes make 160.
    EXPECT_EQ(desc.ByteWidth, 160u);
    EXPECT_EQ(desc.StructureByteStride, 16u);

    const std::vector<uint8_t> stored = Stored(buffer);
    ASSERT_EQ(stored.size(), 160u);
    // Element i sits at i * 16 in storage and at i * 12 in the source; the four padding bytes
    // after each element are not checked.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::memcmp(stored.data() + i * 16, data.data() + i * 12, 12), 0) << i;

    TvnD3D1xBuffer& core = BufferCore(buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A map presents the packed 12-byte layout, so the caller sees its own 120 bytes and never the
    // 160 stored.
    ASSERT_EQ(core.MapBase(0, D3D11_MAP_READ, 0, nullptr, &mapped), S_OK);
    EXPECT_EQ(std::memcmp(mapped.pData, data.data(), 120), 0);
    core.UnmapBase(0);

    // Rewriting one element through a read-write map keeps every other element.
    ASSERT_EQ(core.MapBase(0, D3D11_MAP_READ_WRITE, 0, nullptr, &mapped), S_OK);
    // Element 3 is packed bytes 36 to 47, which land at stored bytes 48 to 59.
    std::memset(static_cast<uint8_t*>(mapped.pData) + 3 * 12, 0xAB, 12);
    core.UnmapBase(0);
    std::vector<uint8_t> expected = data;
    std::memset(expected.data() + 3 * 12, 0xAB, 12);
    const std::vector<uint8_t> after = Stored(buffer);
    // Every element is compared, so the untouched neighbours show that unmapping wrote back the
    // old values along with the new ones.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::memcmp(after.data() + i * 16, expected.data() + i * 12, 12), 0) << i;

    // A discard map starts from nothing; what the caller writes lands at 16-byte steps.
    ASSERT_EQ(core.MapBase(0, D3D11_MAP_WRITE_DISCARD, 0, nullptr, &mapped), S_OK);
    // A discard map brings no old contents, so all 120 packed bytes are written, which keeps
    // `expected` valid for the check.
    std::memcpy(mapped.pData, data.data(), 120);
    std::memset(static_cast<uint8_t*>(mapped.pData) + 3 * 12, 0xAB, 12);
    core.UnmapBase(0);
    const std::vector<uint8_t> discarded = Stored(buffer);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::memcmp(discarded.data() + i * 16, expected.data() + i * 12, 12), 0) << i;

    // Updates address the packed layout: bytes 10-25 span elements 0, 1 and 2.
    const std::vector<uint8_t> patch(16, 0x5A);
    // In packed terms bytes 10 to 25 are 2 bytes of element 0, all 12 of element 1 and 2 of
    // element 2; in storage they land at 10 to 11, 16 to 27 and 32 to 33.
    D3D11_BOX box{10, 0, 0, 26, 1, 1};
    // Row and depth pitches are 0; a buffer update uses only the box.
    core.UpdateSubresource(0, &box, patch.data(), 0, 0, 0);
    // `expected` stays in packed layout, so the same per-element loop checks the update.
    std::memset(expected.data() + 10, 0x5A, 16);
    const std::vector<uint8_t> updated = Stored(buffer);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::memcmp(updated.data() + i * 16, expected.data() + i * 12, 12), 0) << i;
    buffer->Release();

    // Padding that would take the buffer past 4 GiB is refused, not wrapped.
    D3D11_BUFFER_DESC huge{0xFFFFFFF0u,
                           D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE,
                           0,
                           D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                           12};
    ID3D11Buffer* none = nullptr;
    // 0xFFFFFFF0 bytes are 357,913,940 elements of 12; widened to 16 that is 5,726,623,040 bytes,
    // beyond a 32-bit width, so creation fails.
    EXPECT_EQ(device->CreateBuffer(&huge, nullptr, &none), E_INVALIDARG);
    // The failed creation left the out pointer untouched.
    EXPECT_EQ(none, nullptr);

    // Neither buffer may be repacked: stride 16 already fits, and stride 0 goes with no structured
    // flag at all.
    for (UINT stride : {16u, 0u})
    {
        ID3D11Buffer* plain =
            MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0,
                       stride != 0 ? UINT(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) : 0u, stride);
        ASSERT_NE(plain, nullptr);
        plain->GetDesc(&desc);
        EXPECT_EQ(desc.ByteWidth, 64u);
        // The width stays at 64 and IsRepacked is false in both cases.
        EXPECT_FALSE(BufferCore(plain).IsRepacked());
        plain->Release();
    }
}

TEST_F(D3D11Buffers, CopiesAndUpdatesOutsideTheBufferWriteNothing)
{
    Open();
    const std::vector<uint8_t> zeros(64, 0);
    const std::vector<uint8_t> source = Sequence(64);
    // Readable by the CPU, so that the test can look at the bytes.
    ID3D11Buffer* from = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ,
                                    0, 0, source.data());
    // The destination starts as all zeros, so any byte a refused call writes shows up in Stored.
    ID3D11Buffer* to = MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0,
                                  0, zeros.data());
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    TvnD3D1xBuffer& core = BufferCore(to);

    struct Case
    {
        const char* name;
        D3D11_BOX box;
        UINT dstX;
    };
    // Box fields run left, top, front, right, bottom, back. The rows are right 80 past 64; left
    // equal to right; front 1 not below back 1; and a 32-byte copy at offset 40 ending at 72.
    const Case refused[] = {
        {"box past the end", {32, 0, 0, 80, 1, 1}, 0},
        {"empty box", {8, 0, 0, 8, 1, 1}, 0},
        {"front >= back", {0, 0, 1, 16, 1, 1}, 0},
        {"destination past the end", {0, 0, 0, 32, 1, 1}, 40},
    };
    for (const Case& c : refused)
    {
        // Each refused copy must leave the destination all zeros.
        core.CopySubresourceRegion(0, c.dstX, 0, 0, &BufferCore(from), 0, &c.box, 0);
        EXPECT_EQ(Stored(to), zeros) << c.name;
        // An update has no destination offset, so only the rows with offset 0 are also tried as
        // updates, where the box alone decides.
        if (c.dstX == 0)
        {
            core.UpdateSubresource(0, &c.box, source.data(), 0, 0, 0);
            EXPECT_EQ(Stored(to), zeros) << c.name;
        }
    }
    // A null box copies all 64 source bytes; at offset 8 they would end at byte 72, so nothing is
    // written.
    core.CopySubresourceRegion(0, 8, 0, 0, &BufferCore(from), 0, nullptr, 0);
    EXPECT_EQ(Stored(to), zeros) << "whole source at offset 8";
    // A buffer has no subresource 1, so nothing is written.
    core.CopySubresourceRegion(1, 0, 0, 0, &BufferCore(from), 0, nullptr, 0);
    EXPECT_EQ(Stored(to), zeros) << "subresource 1";

    // An accepted copy: source bytes 4 to 11 land at 20 to 27 and every other byte stays zero.
    D3D11_BOX box{4, 0, 0, 12, 1, 1};
    core.CopySubresourceRegion(0, 20, 0, 0, &BufferCore(from), 0, &box, 0);
    std::vector<uint8_t> expected = zeros;
    std::memcpy(expected.data() + 20, source.data() + 4, 8);
    EXPECT_EQ(Stored(to), expected);

    // CopyResource takes the whole source, so the destination ends up equal to it.
    core.CopyResource(&BufferCore(from));
    EXPECT_EQ(Stored(to), source);
    from->Release();
    to->Release();
}
TEST_F(D3D11Buffers, RepackedMapOfABusyBufferAnswersStillDrawing)
{
    SetInt("AlignStructuredBuffers", 1);
    Open();
    const std::vector<uint8_t> data = Sequence(120);
    // Staging: held in device memory, which the GPU may be busy with.
    ID3D11Buffer* buffer =
        MakeBuffer(120, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE,
                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 12, data.data());
    ASSERT_NE(buffer, nullptr);
    TvnD3D1xBuffer& core = BufferCore(buffer);
    // The concrete storage type is needed to register a GPU access on the queue.
    auto& storage = dynamic_cast<CMetalResourceStorage&>(*core.GetBufferStorage());
    // The command queue of the Metal device behind Vodir(), where the pending write is recorded.
    CMetalCommandQueue& queue = *static_cast<CMetalDevice&>(Vodir()).GetCommandQueue();

    // The GPU still writes the buffer: a map that may not wait gets no pointer and no shadow.
    MTLTestControls::PauseGPU();
    // Records a GPU write to this storage and commits the open command buffer, which gives the
    // buffer pending work.
    queue.AddBufferAccess(storage, Vodir3D::kAccessWrite, 0);
    queue.FinalizeDeviceAccesses();
    queue.CommitOpenCommandBuffer(false, false, true);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // DO_NOT_WAIT makes the map return at once with the still-drawing HRESULT instead of blocking.
    EXPECT_EQ(core.MapBase(0, D3D11_MAP_READ_WRITE, D3D11_MAP_FLAG_DO_NOT_WAIT, nullptr, &mapped),
              HRESULT(0x887A000A));
    EXPECT_EQ(mapped.pData, nullptr);
    // UnmapBase follows the failed map; the check below shows it left the contents alone.
    core.UnmapBase(0);
    MTLTestControls::ResumeGPU();
    // The GPU is resumed and drained before Stored is read, so the bytes are settled.
    MTLTestControls::WaitUntilGPUIdle();

    const std::vector<uint8_t> stored = Stored(buffer);
    // The original 120 bytes are still at their 16-byte steps: the refused map wrote nothing back.
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::memcmp(stored.data() + i * 16, data.data() + i * 12, 12), 0) << i;
    buffer->Release();
}
} // namespace D3D11BufferTests
