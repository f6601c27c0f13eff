/*
 * Holds one warmer object's record, meaning its class, name, creation time, trust, dependency
 * links and tagged state blobs, along with the native handle its client creates for it. The id is
 * derived from class, dependencies and state ids on first use and cached; SetState clears it
 * unless the object was preloaded by id. Shader dependencies are stored as links, either to a
 * warmer object id or to the shader's raw address, and GetShaderDependency decodes both kinds.
 */
#include "Warmer/Vodir3DWarmerObject.h"

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DShader.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerClient.h"
#include "Warmer/Vodir3DWarmerDB.h"

#include <chrono>
#include <cstring>

Vodir3DWarmerObject::Vodir3DWarmerObject(Vodir3DWarmerClient* client, const NString& className, bool replacement)
    : mClient(client), mReplacement(replacement), mCapture(true), mClass(className)
{
}

Vodir3DWarmerObject::Vodir3DWarmerObject(Vodir3DWarmerClient* client, const NDigest128& id)
    : mClient(client), mPreloaded(true), mID(id)
{
}

// Copies the record fields only; client, native handle and flags are not taken from other.
Vodir3DWarmerObject::Vodir3DWarmerObject(const Vodir3DWarmerObject* other)
    : mID(other->mID), mClass(other->mClass), mName(other->mName), mCreateTime(other->mCreateTime),
      mTrust(other->mTrust), mDependencies(other->mDependencies), mStates(other->mStates)
{
}

Vodir3DWarmerObject::~Vodir3DWarmerObject()
{
    // Only a native made through CreateNative is destroyed; SetNative marks a handle as not owned.
    if (mOwnsNative && mNative != nullptr && mClient != nullptr)
        mClient->NativeDestroy(*this);
}

NDigest128 Vodir3DWarmerObject::GetID()
{
    UpdateID();
    return mID;
}

void Vodir3DWarmerObject::UpdateID()
{
    // A zero id means not yet computed; GetStates supplies each state's id.
    if (mID.IsZero())
        mID = Vodir3DWarmerDB::GetObjectID(mClass, mDependencies, GetStates());
}

void Vodir3DWarmerObject::SetNative(void* native)
{
    mNative = native;
    mOwnsNative = false;
}

Vodir3DWarmer* Vodir3DWarmerObject::GetWarmer() const
{
    return mClient != nullptr ? mClient->GetWarmer() : nullptr;
}

void* Vodir3DWarmerObject::CreateNative()
{
    const auto start = std::chrono::steady_clock::now();
    // Only objects not preloaded from the database are counted as created on demand.
    if (!mPreloaded)
    {
        Vodir3DWarmer* warmer = GetWarmer();
        Vodir3DDevice* device = warmer != nullptr ? warmer->GetDevice() : nullptr;
        if (device != nullptr && device->GetProfiler() != nullptr)
            device->GetProfiler()->AddCreatedOnDemand();
    }
    if (mClient != nullptr)
        mClient->NativeCreate(*this);
    // Ownership follows whether NativeCreate produced a handle; on failure no time is recorded.
    mOwnsNative = mNative != nullptr;
    if (mNative == nullptr)
        return nullptr;
    // The time in seconds covers the profiler step above and NativeCreate.
    mCreateTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return mNative;
}

void Vodir3DWarmerObject::UpdateCapture()
{
    // Capture stays on only for an object not preloaded whose dependencies are all warmer links;
    // one link holding a native shader address turns it off.
    mCapture = !mPreloaded;
    for (const K3DWarmerLink& link : mDependencies)
    {
        if (!K3DWarmerIsWarmerLinkTag(link.tag))
            mCapture = false;
    }
}

void Vodir3DWarmerObject::SetDependencies(const K3DWarmerLinkList& links)
{
    mDependencies = links;
    UpdateCapture();
}

void Vodir3DWarmerObject::SetShaderDependencies(const std::vector<Vodir3DShader*>& shaders)
{
    Vodir3DWarmer* warmer = GetWarmer();
    K3DWarmerLinkList links;
    for (Vodir3DShader* shader : shaders)
    {
        const int32_t stage = shader != nullptr ? int32_t(shader->GetShaderType()) : -1;
        // Stages outside 0 to 5, and null shaders given -1, are skipped; the stage indexes
        // kK3DWarmerWarmerLinkTags and kK3DWarmerNativeLinkTags.
        if (stage < 0 || stage > 5)
            continue;
        K3DWarmerLink link;
        const NDigest128 id = shader->GetID();
        // A shader the warmer knows by its id is linked by that id; otherwise its address is
        // stored.
        if (!id.IsZero() && warmer != nullptr && warmer->GetObject(id) != nullptr)
        {
            link.tag = kK3DWarmerWarmerLinkTags[stage];
            link.id = id;
        }
        else
        {
            // The shader's address, little-endian, in the first 8 bytes.
            link.tag = kK3DWarmerNativeLinkTags[stage];
            uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(shader));
            for (int i = 0; i < 8; ++i)
                link.id.bytes[i] = uint8_t(address >> (8 * i));
        }
        links.push_back(link);
    }
    SetDependencies(links);
}

Vodir3DShader* Vodir3DWarmerObject::GetShaderDependency(int32_t stage) const
{
    if (stage < 0 || stage > 5)
        return nullptr;
    // The first link whose tag matches the stage, of either kind, decides the result.
    for (const K3DWarmerLink& link : mDependencies)
    {
        if (link.tag == kK3DWarmerNativeLinkTags[stage])
        {
            uint64_t address = 0;
            for (int i = 0; i < 8; ++i)
                address |= uint64_t(link.id.bytes[i]) << (8 * i);
            // Rebuilds the address from the same eight little-endian bytes SetShaderDependency
            // wrote.
            return reinterpret_cast<Vodir3DShader*>(uintptr_t(address));
        }
        if (link.tag == kK3DWarmerWarmerLinkTags[stage])
        {
            Vodir3DWarmer* warmer = GetWarmer();
            return warmer != nullptr ? static_cast<Vodir3DShader*>(warmer->GetObject(link.id)) : nullptr;
        }
    }
    return nullptr;
}

K3DWarmerLinkList Vodir3DWarmerObject::GetStates() const
{
    K3DWarmerLinkList links;
    links.reserve(mStates.size());
    for (const auto& [tag, blob] : mStates)
        links.push_back(K3DWarmerLink{tag, Vodir3DWarmerDB::GetStateID(blob)});
    return links;
}

NData Vodir3DWarmerObject::GetState(uint32_t tag) const
{
    for (const auto& [stateTag, blob] : mStates)
    {
        if (stateTag == tag)
            return blob;
    }
    return {};
}

const uint8_t* Vodir3DWarmerObject::GetStatePtr(uint32_t tag) const
{
    for (const auto& [stateTag, blob] : mStates)
    {
        if (stateTag == tag)
            return blob.GetData();
    }
    return nullptr;
}

void Vodir3DWarmerObject::SetState(uint32_t tag, const NData& blob)
{
    // A state change changes the derived id, so it is cleared to be recomputed; a preloaded object
    // keeps the id it was loaded under.
    if (!mPreloaded)
        mID.Clear();
    // An existing tag is overwritten in place; a new one is appended, so insertion order is kept.
    for (auto& [stateTag, stateBlob] : mStates)
    {
        if (stateTag == tag)
        {
            stateBlob = blob;
            return;
        }
    }
    mStates.emplace_back(tag, blob);
}
