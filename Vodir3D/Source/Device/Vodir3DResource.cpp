/*
 * Implements how a resource registers with its device, the write-once async read-back record, the
 * growth size of instance rings, and the constructors of storages and views. A resource inserts
 * itself into its device when constructed. It removes itself on destruction only while the
 * device's weak handle has not expired.
 */
#include "Device/Vodir3DResource.h"

#include "Device/Vodir3DDevice.h"

#include <cmath>
#include <exception>

Vodir3DResource::Vodir3DResource(Vodir3DDevice& device, Vodir3D::ResourceType type)
    : mDevice(device), mWeakDevice(device.GetWeakHandle()), mType(type)
{
    mDevice.InsertResource(*this);
}

Vodir3DResource::~Vodir3DResource()
{
    // Once the device is destroyed, the mDevice reference dangles, so the weak handle must be
    // checked before using it.
    if (mWeakDevice.expired())
        return;
    try
    {
        mDevice.RemoveResource(*this);
    }
    catch (...)
    {
        // A destructor must not throw, so any exception from removal ends the program.
        std::terminate();
    }
}

void Vodir3DResource::SetName(const NString& name)
{
    mName = name;
    UpdateName();
}

void Vodir3DAsyncReadData::SetAsyncReadData(std::vector<MapInfo>& maps, std::unique_ptr<uint8_t[]>& bytes)
{
    // Later calls return early and leave the caller's vector and buffer unmoved.
    if (mReady.load())
        return; // written once
    mMaps = std::move(maps);
    mBytes = std::move(bytes);
    mReady.store(true, std::memory_order_seq_cst);
}

bool Vodir3DAsyncReadData::GetAsyncReadData(unsigned subresource, MapInfo& out) const
{
    if (!mReady.load() || subresource >= mMaps.size())
        return false;
    out = mMaps[subresource];
    return true;
}

Vodir3DResourceStorage::Vodir3DResourceStorage(Vodir3DDevice& device, const Vodir3DResourceStorageDesc& desc)
    : Vodir3DResource(device, desc.type), mStorageDesc(desc)
{
}

uint16_t Vodir3DResourceInstance::GetNewInstanceCount() const
{
    unsigned current = GetInstanceCount();
    if (current == 0)
        current = 1;
    // Example: 4 instances at factor 1.5 give ceil(6.0) = 6. With 0 instances the count is taken
    // as 1, giving ceil(1.5) = 2.
    const float grown = std::ceil(mGrowthFactor * float(current));
    const uint64_t target = grown >= 65535.0f ? 65535 : grown <= 0.0f ? 0 : uint64_t(grown);
    // The result is also capped by mMaxInstanceCount, so with its default of 0 it is 0.
    return uint16_t(std::min<uint64_t>(mMaxInstanceCount, std::min<uint64_t>(target, 65535)));
}

Vodir3DResourceView::Vodir3DResourceView(Vodir3DResourceStorage& storage, const Vodir3DResourceViewDesc& desc)
    : Vodir3DResource(storage.GetDevice(), desc.type), mFormat(desc.format), mDesc(desc), mStorage(storage)
{
}
