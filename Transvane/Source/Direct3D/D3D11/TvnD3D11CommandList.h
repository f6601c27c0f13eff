#pragma once

#include <d3d11.h>

#include "Direct3D/D3D11/TvnD3D11ArgumentStream.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceChild.h"
#include "NMutex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

class TvnD3D11CommandListPool;
class TvnD3D11Device;
class TvnD3D11DeviceContextBase;

// A recorded command stream: commands start on 16-byte boundaries with a header (size, replay routine),
// the objects they name are retained by the list, and objects with their own lifetime are embedded and
// moved when the buffer grows. On its last release the list is emptied and goes back to its pool.
class TvnD3D11CommandList final : public ID3D11CommandList, public TvnD3D1xDeviceChild
{
  public:
    class CCommandConsumer;
    using ReplayFunction = void (*)(TvnD3D11DeviceContextBase& target, CCommandConsumer& consumer);

    struct CommandHeader
    {
        uint32_t size;
        uint32_t reserved;
        ReplayFunction replay;
    };
    static_assert(sizeof(CommandHeader) == TvnD3D11ArgumentWriter::kHeaderSize);

    struct CCommandAllocator
    {
        uint64_t bytes;
    };

    // (source, destination): move-constructs into the destination and destroys the source; with a null
    // destination only destroys the source.
    using Relocator = std::function<void(void* source, void* destination)>;
    struct ComplexElement
    {
        uint64_t offset;
        uint64_t size;
        Relocator relocator;
    };

    // Writes one command's arguments; a producer without a start only measures them.
    class CCommandProducer : public TvnD3D11ArgumentWriter
    {
      public:
        CCommandProducer() = default;
        CCommandProducer(uint8_t* start, TvnD3D11CommandList* list) : TvnD3D11ArgumentWriter(start), mList(list) {}

        // An object pointer, retained by the list.
        template <typename T> void WriteObject(T* object)
        {
            Write(object);
            if (mList != nullptr)
                mList->RetainReference(object);
        }
        template <typename T> void WriteObjects(T* const* objects, uint64_t count)
        {
            WriteArray(objects, count);
            if (mList != nullptr && objects != nullptr)
                for (uint64_t i = 0; i < count; ++i)
                    mList->RetainReference(objects[i]);
        }
        template <typename T, typename... Args> T* ConstructComplexType(Args&&... args)
        {
            T* at = Place<T>();
            return at != nullptr ? new (at) T(std::forward<Args>(args)...) : nullptr;
        }

      private:
        TvnD3D11CommandList* mList = nullptr;
    };

    // Reads one command's arguments in the order they were written.
    class CCommandConsumer : public TvnD3D11ArgumentReader<const uint8_t>
    {
      public:
        using TvnD3D11ArgumentReader::TvnD3D11ArgumentReader;
    };

    TvnD3D11CommandList(TvnD3D11Device& device, TvnD3D11CommandListPool& pool);
    ~TvnD3D11CommandList() override;

    // IUnknown and ID3D11DeviceChild
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override;
    UINT STDMETHODCALLTYPE GetContextFlags() override { return 0; }

    void OnInitialAddRef() override {}
    void OnFinalRelease() override;

    static TvnD3D11CommandList* FromInterface(ID3D11CommandList* list);

    // Room for one command of the given size (rounded up to 16) with its header written and a zero replay
    // entry; a measuring producer when the command cannot be recorded (too large, out of memory).
    CCommandProducer AllocateCommand(const CCommandAllocator& allocator);
    // Sets the replay entry last, once the arguments are written.
    static void Complete(const CCommandProducer& producer, ReplayFunction replay);
    void RetainReference(IUnknown* object);
    void RegisterComplexElement(const uint8_t* element, uint64_t size, Relocator relocator);
    // A stable block for a mapped subresource, owned until Reset; null when it cannot be had.
    uint8_t* AllocateMapBlock(uint64_t size);
    void RegisterMapCommand(const uint8_t* header, const uint8_t* block);
    // The newest mapped block of the command matching the predicate, or null.
    const uint8_t* FindMapBlock(const std::function<bool(const uint8_t* header)>& matches) const;

    void Execute(TvnD3D11DeviceContextBase& target) const;
    void Reset();

    uint64_t GetUsedBytes() const { return mUsed; }
    uint64_t GetCapacity() const { return mCapacity; }
    size_t GetRetainedCount() const { return mReferences.size(); }

  private:
    friend class TvnD3D11CommandListPool;

    struct MapRecord
    {
        uint64_t headerOffset;
        const uint8_t* block;
    };
    struct BlockDeleter
    {
        void operator()(uint8_t* block) const { ::operator delete[](block, std::align_val_t(16)); }
    };

    bool Grow(uint64_t request);

    TvnD3D11Device& mD3D11Device;
    TvnD3D11CommandListPool* mPool;
    uint8_t* mBuffer = nullptr;
    uint64_t mCapacity = 0;
    uint64_t mUsed = 0;
    std::vector<IUnknown*> mReferences;
    std::vector<ComplexElement> mComplexElements;
    std::vector<MapRecord> mMapRecords;
    std::vector<std::unique_ptr<uint8_t, BlockDeleter>> mMapBlocks;
};

// The device's free command lists, handed out last-freed first. A list outside the pool holds a reference
// on the device, so lists and deferred contexts may outlive the application's last device reference.
class TvnD3D11CommandListPool
{
  public:
    explicit TvnD3D11CommandListPool(TvnD3D11Device& device);
    ~TvnD3D11CommandListPool();
    TvnD3D11CommandListPool(const TvnD3D11CommandListPool&) = delete;
    TvnD3D11CommandListPool& operator=(const TvnD3D11CommandListPool&) = delete;

    // A list with one reference for the caller.
    TvnD3D11CommandList* Allocate();
    // Takes back a list that has been reset.
    void ListFreed(TvnD3D11CommandList* list);
    size_t GetFreeCount();

  private:
    TvnD3D11Device& mDevice;
    std::vector<TvnD3D11CommandList*> mFree;
    NMutex mMutex;
};
