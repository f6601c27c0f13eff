#include "TvnD3DXHandle.h"

#include "TvnD3DXEffect.h"
#include "TvnD3DXParameter.h"

#include <cstring>
#include <mutex>
#include <set>

namespace
{

std::mutex& RegistryMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

std::set<const void*>& Registry()
{
    static std::set<const void*> sLive;
    return sLive;
}

} // namespace

TvnD3DXHANDLE::TvnD3DXHANDLE(TvnD3DXEffect* effect, uint32_t entry) : mEffect(effect), mEntry(entry)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(this);
}

TvnD3DXHANDLE::~TvnD3DXHANDLE()
{
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().erase(this);
    }
    mMarker = 0;
}

TvnD3DXHANDLE* TvnD3DXHANDLE::FromLive(const void* address)
{
    if (address == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (Registry().count(address) == 0)
        return nullptr;
    auto* handle = static_cast<TvnD3DXHANDLE*>(const_cast<void*>(address));
    return handle->mMarker == kMarker ? handle : nullptr;
}

TvnD3DXANNOTATION* TvnD3DXHANDLE::GetAnnotation(UINT index) const
{
    return index < mAnnotations.size() ? mAnnotations[index].get() : nullptr;
}

TvnD3DXANNOTATION* TvnD3DXHANDLE::GetAnnotationByName(const char* name) const
{
    if (name == nullptr)
        return nullptr;
    for (const auto& annotation : mAnnotations)
    {
        const char* own = annotation->GetName();
        if (own != nullptr && std::strcmp(own, name) == 0)
            return annotation.get();
    }
    return nullptr;
}

bool TvnD3DXHANDLE::CreateAnnotations(uint32_t offset, uint32_t count)
{
    if (!mEffect->Binary().Has(offset, uint64_t(count) * 8) || !mEffect->ChargeObjects(count))
        return false;
    mAnnotations.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        mAnnotations.push_back(std::make_unique<TvnD3DXANNOTATION>(mEffect, offset + 8 * i));
    return true;
}

bool TvnD3DXHANDLE::ParseAnnotations()
{
    for (auto& annotation : mAnnotations)
        if (!annotation->ParseEntry())
            return false;
    return true;
}
