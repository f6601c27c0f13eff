/*
 * Tests the Direct3D 9 vertex and index buffers on top of the fixture's device core. The cases
 * cover the tables that turn usage and lock flags into device buffer descriptions, locking and
 * read-back within and past the buffer's range, and the engine hint that skips a zero-fill. They
 * also check descriptions and private data, that a bound buffer is unbound when released, and that
 * buffer methods wait while another thread owns a multithreaded device. The Buffers fixture builds
 * each buffer through the class's own Create function from a description filled in by hand.
 */
#include "Direct3D/Legacy/D3D9/TvnDirect3DIndexBuffer9.h"
#include "Direct3D/Legacy/D3D9/TvnDirect3DVertexBuffer9.h"
#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "Direct3D/Legacy/Shared/TvnDirect3DBufferDesc.h"
#include "TvnDeviceFixture.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace buffer_tests
{
class Buffers : public TvnDeviceFixture::Fixture
{
  protected:
    // Makes a default-pool vertex buffer whose described Size equals the length asked for.
    TvnDirect3DVertexBuffer9* Vertex(UINT length, DWORD usage)
    {
        D3DVERTEXBUFFER_DESC desc{};
        desc.Format = D3DFMT_VERTEXDATA;
        desc.Type = D3DRTYPE_VERTEXBUFFER;
        desc.Usage = usage;
        desc.Pool = D3DPOOL_DEFAULT;
        desc.Size = length;
        return TvnDirect3DVertexBuffer9::Create(*core, d3dDevice, length, desc);
    }
    TvnDirect3DIndexBuffer9* Index(UINT length, DWORD usage, D3DFORMAT format)
    {
        // Pool is left zero-initialised, which is D3DPOOL_DEFAULT, so index buffers match the
        // vertex helper's pool.
        D3DINDEXBUFFER_DESC desc{};
        desc.Format = format;
        desc.Type = D3DRTYPE_INDEXBUFFER;
        desc.Usage = usage;
        desc.Size = length;
        return TvnDirect3DIndexBuffer9::Create(*core, d3dDevice, length, desc);
    }
};

// A failed lock gives an empty vector, so comparing it with the expected bytes fails the test
// instead of reading through a null pointer.
std::vector<uint8_t> ReadBack(IDirect3DVertexBuffer9& buffer, UINT size)
{
    void* data = nullptr;
    if (buffer.Lock(0, size, &data, D3DLOCK_READONLY) != D3D_OK)
        return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    buffer.Unlock();
    return bytes;
}
} // namespace buffer_tests

using namespace buffer_tests;

TEST(BufferDescription, FollowsUsageAndObjectUsage)
{
    struct Case
    {
        bool index;
        uint32_t usage, objectUsage;
        uint32_t cpuAccess, binding, deviceUsage, misc, sixth;
    };
    // In each row, the index flag, Direct3D usage and object usage are the inputs. The five
    // numbers after them are the expected mapAccess, binding, usage, storageFlags and
    // bufferBinding of the description.
    const Case cases[] = {
        {false, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 1, 3, 16, 1, 6, 1},
        {false, D3DUSAGE_DYNAMIC, 1, 3, 16, 3, 6, 1},
        {false, D3DUSAGE_WRITEONLY, 0, 2, 16, 7, 4, 1},
        {false, 0, 1, 3, 16, 9, 6, 1},
        {true, D3DUSAGE_WRITEONLY, 0, 2, 32, 4, 4, 2},
        {true, 0, 1, 3, 32, 6, 6, 2},
    };
    for (const Case& c : cases)
    {
        // The size 100 is only passed through, so every row also checks that it comes back
        // unchanged.
        const Vodir3DBufferDesc desc = TvnMakeBufferDesc(c.index, 100, c.usage, c.objectUsage);
        EXPECT_EQ(desc.type, Vodir3D::ResourceType::Buffer);
        EXPECT_EQ(desc.mapAccess, c.cpuAccess);
        EXPECT_EQ(desc.binding, c.binding);
        EXPECT_EQ(desc.usage, c.deviceUsage);
        EXPECT_EQ(desc.storageFlags, c.misc);
        EXPECT_EQ(desc.bufferBinding, c.sixth);
        EXPECT_EQ(desc.size, 100u);
    }

    struct MapCase
    {
        uint32_t lock, objectUsage, map;
    };
    // In each row, lock flags and object usage map to one expected value. For example,
    // D3DLOCK_DISCARD gives 1|4 with object usage 0 but only 1 with object usage 1.
    const MapCase maps[] = {
        {0, 1, 0},
        {D3DLOCK_DISCARD, 0, 1 | 4},
        {D3DLOCK_DISCARD, 1, 1},
        {D3DLOCK_NOOVERWRITE, 0, 2 | 4},
        {D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK, 1, 8},
        {D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_DONOTWAIT, 1, 0x20},
    };
    for (const MapCase& m : maps)
        EXPECT_EQ(TvnLockFlagsToBufferMap(m.lock, m.objectUsage), m.map) << std::hex << m.lock;
}

TEST_F(Buffers, LockedBytesReachTheDeviceBuffer)
{
    TvnDirect3DVertexBuffer9* buffer = Vertex(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSize(), 64u);
    EXPECT_EQ(ReadBack(*buffer, 64), std::vector<uint8_t>(64, 0)); // created zero-filled

    void* data = nullptr;
    // Offset 0 with size 0 locks the whole 64-byte buffer.
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    std::memcpy(data, bytes.data(), bytes.size());
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(ReadBack(*buffer, 64), bytes);

    // A part of the buffer, and ranges that leave it.
    ASSERT_EQ(buffer->Lock(60, 4, &data, D3DLOCK_READONLY), D3D_OK);
    // Each byte was written as its index plus one, so byte 63 (offset 60 + 3) holds 64.
    EXPECT_EQ(static_cast<uint8_t*>(data)[3], 64);
    buffer->Unlock();
    // 60 + 8 = 68 runs past the 64-byte end. Offset 65 is past the end even with size 0. A null
    // output pointer is refused whatever the range.
    EXPECT_EQ(buffer->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(65, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(0, 0, nullptr, 0), D3DERR_INVALIDCALL);
    buffer->Release();
}

TEST_F(Buffers, EngineHintEightSkipsOneZeroFill)
{
    // Hints are cleared first and last, so state from other tests cannot turn the skip on or leave
    // it on.
    TvnSystem::SetEngineHints(0, false);
    TvnSystem::SetEngineHints(TvnSystem::kHintSkipBufferClear | 2, true);
    TvnDirect3DVertexBuffer9* buffer = Vertex(16, 0);
    ASSERT_NE(buffer, nullptr);
    // Creating one vertex buffer turns off both the skip hint and hint 2, so the skip covers a
    // single buffer only.
    EXPECT_FALSE(TvnSystem::IsEngineHintOn(TvnSystem::kHintSkipBufferClear));
    EXPECT_FALSE(TvnSystem::IsEngineHintOn(2)); // vertex buffers also consume hint 2
    buffer->Release();
    TvnSystem::SetEngineHints(0, false);
}

TEST_F(Buffers, IndexFormatsDescriptionsAndPrivateData)
{
    TvnDirect3DIndexBuffer9* wide = Index(48, 0, D3DFMT_INDEX32);
    TvnDirect3DIndexBuffer9* narrow = Index(48, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(wide->GetIndexFormat(), Vodir3D::Index::UInt32);
    EXPECT_EQ(narrow->GetIndexFormat(), Vodir3D::Index::UInt16);
    EXPECT_EQ(wide->GetType(), D3DRTYPE_INDEXBUFFER);

    // The description reports 0x208, so the top bit of the usage passed in is not kept in it.
    TvnDirect3DVertexBuffer9* vertex = Vertex(32, 0x208 | 0x80000000u);
    ASSERT_NE(vertex, nullptr);
    D3DVERTEXBUFFER_DESC desc{};
    ASSERT_EQ(vertex->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Usage, 0x208u);
    EXPECT_EQ(desc.Size, 32u);
    EXPECT_EQ(vertex->GetDesc(nullptr), D3DERR_INVALIDCALL);

    // Size starts at 99 so the test can see that the vertex query leaves it alone. The same query
    // on the index buffer returns D3DERR_INVALIDCALL instead.
    DWORD size = 99;
    EXPECT_EQ(vertex->GetPrivateData(IID_IUnknown, nullptr, &size), D3D_OK);
    EXPECT_EQ(size, 99u);
    EXPECT_EQ(wide->GetPrivateData(IID_IUnknown, nullptr, &size), D3DERR_INVALIDCALL);

    IDirect3DResource9* resource = nullptr;
    ASSERT_EQ(vertex->QueryInterface(IID_IDirect3DResource9, reinterpret_cast<void**>(&resource)), S_OK);
    EXPECT_EQ(resource->GetType(), D3DRTYPE_VERTEXBUFFER);
    resource->Release();

    // Application buffers hold a device reference; a bound buffer leaves its slot when it goes.
    const uint64_t before = core->GetCountWordForTesting();
    core->SetVertexBufferForStream(2, vertex, 16, 0);
    core->SetDeviceIndexBuffer(wide);
    vertex->Release();
    wide->Release();
    EXPECT_EQ(core->GetVertexBufferFromStream(2), nullptr);
    EXPECT_EQ(core->GetDeviceIndexBuffer(), nullptr);
    EXPECT_EQ(core->GetCountWordForTesting(), before - 2);
    narrow->Release();
}

TEST_F(Buffers, MethodsWaitWhileAnotherThreadOwnsAMultithreadedDevice)
{
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.BackBufferWidth = 16;
    parameters.BackBufferHeight = 16;
    IDirect3DDevice9* shared = nullptr;
    ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                     &parameters, &shared),
              D3D_OK);
    // From gets the device core behind the front-end interface, so its thread-ownership calls can
    // be made directly.
    TvnDirect3DDevice& owner = *TvnTestEnvironment::FrontEndDevice::From(shared);
    ASSERT_TRUE(owner.IsMultithreaded());
    D3DVERTEXBUFFER_DESC vertexDesc{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, 0, D3DPOOL_DEFAULT, 64, 0};
    TvnDirect3DVertexBuffer9* vertex = TvnDirect3DVertexBuffer9::Create(owner, shared, 64, vertexDesc);
    D3DINDEXBUFFER_DESC indexDesc{D3DFMT_INDEX16, D3DRTYPE_INDEXBUFFER, 0, D3DPOOL_DEFAULT, 64};
    TvnDirect3DIndexBuffer9* index = TvnDirect3DIndexBuffer9::Create(owner, shared, 64, indexDesc);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(index, nullptr);

    // Each Lock is undone by the Unlock case after it.
    void* data = nullptr;
    // GetDevice adds a reference to the device, which is dropped at once so the device's count
    // stays balanced across cases.
    auto deviceOf = [](auto* buffer)
    {
        IDirect3DDevice9* device = nullptr;
        if (buffer->GetDevice(&device) == D3D_OK && device != nullptr)
            device->Release();
    };
    const int value = 7;
    // Each name is printed with a failing expectation to show which call did not wait.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"vertex Lock", [&] { vertex->Lock(0, 0, &data, 0); }},
        {"vertex Unlock", [&] { vertex->Unlock(); }},
        {"vertex GetDevice", [&] { deviceOf(vertex); }},
        {"vertex SetPrivateData", [&] { vertex->SetPrivateData(IID_IUnknown, &value, sizeof value, 0); }},
        {"vertex PreLoad", [&] { vertex->PreLoad(); }},
        {"index Lock", [&] { index->Lock(0, 0, &data, 0); }},
        {"index Unlock", [&] { index->Unlock(); }},
        {"index GetDevice", [&] { deviceOf(index); }},
        {"index SetPrivateData", [&] { index->SetPrivateData(IID_IUnknown, &value, sizeof value, 0); }},
        {"index PreLoad", [&] { index->PreLoad(); }},
        {"index GetType", [&] { index->GetType(); }},
    };
    for (const auto& [name, call] : calls)
    {
        // This thread owns the device; the call on the other thread must wait until the ownership goes. The
        // bounded wait only gives a call that does not wait the time to finish first.
        owner.AcquireThreadOwnership();
        // A new mutex, condition and set of flags for each call, so one case's result cannot carry
        // into the next.
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false, finished = false, finishedAfterRelease = false;
        std::thread other(
            [&]
            {
                call();
                std::lock_guard<std::mutex> lock(mutex);
                finished = true;
                // The call thread records whether the main thread had already given up ownership
                // by the time the call returned.
                finishedAfterRelease = released;
                changed.notify_all();
            });
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; });
            // released is set under the mutex before ownership is released. A call that finished
            // during the 50 ms wait, without waiting, therefore records false.
            released = true;
        }
        owner.ReleaseThreadOwnership();
        other.join();
        EXPECT_TRUE(finishedAfterRelease) << name;
    }
    vertex->Release();
    index->Release();
    // This releases the last reference, so the expected count of 0 shows the device is destroyed.
    EXPECT_EQ(shared->Release(), 0u);
}
