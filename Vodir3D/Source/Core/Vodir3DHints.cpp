/*
 * Backs Vodir3DHints with two kinds of storage: a thread_local struct holding the calling thread's
 * one-shot hints, and namespace-scope atomics holding process-wide settings. Setters write into
 * that storage and getters read it. The GetAndReset getters go through TakeHint, so a hint set
 * before a device call is consumed by the first reader on the same thread and does not carry into
 * a later call. Attachment hints are bitmasks built by AttachmentBit, one bit per attachment.
 * Process-wide values use atomic loads and stores, except the host buffer size limit, which is a
 * plain variable.
 */
#include "Core/Vodir3DHints.h"

#include <atomic>

namespace
{
// One per thread, initialised when the thread first touches it.
struct Vodir3DThreadHints
{
    // Bitmasks with bit n set for attachment n (taken modulo 32); zero means no attachment is
    // flagged.
    uint32_t attachmentResultUnused = 0;
    uint32_t attachmentInitialValueUnused = 0;
    uint32_t attachmentResultResolved = 0;
    // Indexed by attachment number and all null by default; GetMultisampleResolveView range-checks
    // the index before reading.
    Vodir3DResourceView* resolveView[Vodir3D::kAttachmentCount] = {};
    CVodirVector3<unsigned> metalDispatchSizeHint;
    bool transientTextureHint = false;
    bool forceSRGB = false;
    uint32_t bufferStorageHint = 0;
    uint32_t textureStorageHint = 0;
    Vodir3DHints::MetalStorageModeHint metalStorageModeHint = Vodir3DHints::kMetalStorageModeDefault;
    bool metalAllowTextureViews = false;
    bool metalForceTextureShaderWrite = false;
    bool explicitlyTrackedResourceHint = false;
    bool initialiseTexture2DToBlack = false;
};

// thread_local gives each thread its own copy, so a hint set on one thread is never seen by a
// device call made on another.
thread_local Vodir3DThreadHints tHints;

// Returns the current value and leaves the member as T(): 0 or false for the scalar hints, and the
// default enum value. A second read with no new set in between therefore gets the default.
template <typename T> T TakeHint(T& member)
{
    T value = member;
    member = T();
    return value;
}

// The modulo keeps the shift below 32, beyond which shifting 1u is undefined; attachment 3 gives
// 0x8.
uint32_t AttachmentBit(Vodir3D::Attachment attachment)
{
    return 1u << (uint32_t(attachment) % 32);
}

std::atomic<uint32_t> sPreferredAPI{0};
std::atomic<uint32_t> sAPIBlackList{0};
std::atomic<bool> sAllowOfflineRenderers{false};
std::atomic<int32_t> sThreadedTvnThreadPriority{0};
std::atomic<int32_t> sThreadedTvnThreadAffinity{-1};
std::atomic<bool> sUsingRobustContexts{false};
std::atomic<uint32_t> sMetalStorageModeForUnmappableTextures{0};
std::atomic<uint32_t> sMetalStorageModeForUnmappableBuffers{0};
std::atomic<bool> sMetalDisableFastMath{false};
std::atomic<int32_t> sMetalThreadedEncodingThreadPriority{0};
// Two separate atomics, which the getter loads one after the other, so the pair is not read as a
// single snapshot.
std::atomic<uint32_t> sDrawIndexedInstancedIndirectLimits[2] = {0, 0};
uint32_t sMaximumHostBufferSize = 0xFFFFFFFF;
} // namespace

void Vodir3DHints::SetAttachmentResultUnused(Vodir3D::Attachment attachment)
{
    // ORs the bit in, so several attachments can be flagged before one GetAndReset returns them
    // all.
    tHints.attachmentResultUnused |= AttachmentBit(attachment);
}

uint32_t Vodir3DHints::GetAndResetAttachmentResultUnused()
{
    return TakeHint(tHints.attachmentResultUnused);
}

void Vodir3DHints::SetAttachmentInitialValueUnused(Vodir3D::Attachment attachment)
{
    tHints.attachmentInitialValueUnused |= AttachmentBit(attachment);
}

// Peeks without clearing, so the flags survive until GetAndResetAttachmentInitialValueUnused
// consumes them.
uint32_t Vodir3DHints::GetAttachmentInitialValueUnused()
{
    return tHints.attachmentInitialValueUnused;
}

uint32_t Vodir3DHints::GetAndResetAttachmentInitialValueUnused()
{
    return TakeHint(tHints.attachmentInitialValueUnused);
}

uint32_t Vodir3DHints::GetAndResetAttachmentResultMultisampleResolved()
{
    return TakeHint(tHints.attachmentResultResolved);
}

Vodir3DResourceView* Vodir3DHints::GetMultisampleResolveView(Vodir3D::Attachment attachment)
{
    const uint32_t index = uint32_t(attachment);
    // An index at or beyond kAttachmentCount returns null instead of reading past the array.
    return index < Vodir3D::kAttachmentCount ? tHints.resolveView[index] : nullptr;
}

void Vodir3DHints::SetMetalDispatchSizeHint(CVodirVector3<unsigned> size)
{
    tHints.metalDispatchSizeHint = size;
}

CVodirVector3<unsigned> Vodir3DHints::GetAndResetMetalDispatchSizeHint()
{
    return TakeHint(tHints.metalDispatchSizeHint);
}

void Vodir3DHints::SetExplicitlyTrackedResourceHint(bool tracked)
{
    tHints.explicitlyTrackedResourceHint = tracked;
}

bool Vodir3DHints::GetAndResetExplicitlyTrackedResourceHint()
{
    return TakeHint(tHints.explicitlyTrackedResourceHint);
}

void Vodir3DHints::SetInitialiseTexture2DToBlack(bool black)
{
    tHints.initialiseTexture2DToBlack = black;
}

// Not reset on read: unlike the one-shot hints, this stays in force on the thread until it is set
// to false.
bool Vodir3DHints::GetInitialiseTexture2DToBlack()
{
    return tHints.initialiseTexture2DToBlack;
}

bool Vodir3DHints::GetAndResetForceSRGBHint()
{
    return TakeHint(tHints.forceSRGB);
}

bool Vodir3DHints::GetAndResetTransientTextureHint()
{
    return TakeHint(tHints.transientTextureHint);
}

bool Vodir3DHints::GetAndResetMetalAllowTextureViewsHint()
{
    return TakeHint(tHints.metalAllowTextureViews);
}

bool Vodir3DHints::GetAndResetMetalForceTextureShaderWriteHint()
{
    return TakeHint(tHints.metalForceTextureShaderWrite);
}

uint32_t Vodir3DHints::GetAndResetBufferStorageHint()
{
    return TakeHint(tHints.bufferStorageHint);
}

uint32_t Vodir3DHints::GetAndResetTextureStorageHint()
{
    return TakeHint(tHints.textureStorageHint);
}

Vodir3DHints::MetalStorageModeHint Vodir3DHints::GetAndResetMetalStorageModeHint()
{
    return TakeHint(tHints.metalStorageModeHint);
}

void Vodir3DHints::SetPreferredAPI(Vodir3D::API api)
{
    // The enum is stored as its integer value and cast back on load; it reads as 0 before any set.
    sPreferredAPI.store(uint32_t(api));
}

Vodir3D::API Vodir3DHints::GetPreferredAPI()
{
    return Vodir3D::API(sPreferredAPI.load());
}

void Vodir3DHints::SetAPIBlacklist(uint32_t mask)
{
    sAPIBlackList.store(mask);
}

uint32_t Vodir3DHints::GetAPIBlacklist()
{
    return sAPIBlackList.load();
}

void Vodir3DHints::SetAllowOfflineRenderers(bool allow)
{
    sAllowOfflineRenderers.store(allow);
}

bool Vodir3DHints::GetAllowOfflineRenderers()
{
    return sAllowOfflineRenderers.load();
}

void Vodir3DHints::SetThreadedTvnThreadPriority(int priority)
{
    sThreadedTvnThreadPriority.store(priority);
}

int Vodir3DHints::GetThreadedTvnThreadPriority()
{
    return sThreadedTvnThreadPriority.load();
}

int Vodir3DHints::GetThreadedTvnThreadAffinity()
{
    return sThreadedTvnThreadAffinity.load();
}

void Vodir3DHints::SetRobustContexts(bool robust)
{
    sUsingRobustContexts.store(robust);
}

void Vodir3DHints::SetMetalStorageModeForUnmappableTextures(MetalStorageModeHint mode)
{
    sMetalStorageModeForUnmappableTextures.store(mode);
}

Vodir3DHints::MetalStorageModeHint Vodir3DHints::GetMetalStorageModeForUnmappableBuffers()
{
    return MetalStorageModeHint(sMetalStorageModeForUnmappableBuffers.load());
}

bool Vodir3DHints::GetMetalDisableFastMathForShaderCompilation()
{
    return sMetalDisableFastMath.load();
}

int Vodir3DHints::GetMetalThreadedEncodingThreadPriority()
{
    return sMetalThreadedEncodingThreadPriority.load();
}

void Vodir3DHints::GetMetalDrawIndexedInstancedIndirectLimits(uint32_t& first, uint32_t& second)
{
    first = sDrawIndexedInstancedIndirectLimits[0].load();
    second = sDrawIndexedInstancedIndirectLimits[1].load();
}

void Vodir3DHints::SetMaximumHostBufferSize(uint32_t size)
{
    sMaximumHostBufferSize = size;
}

uint32_t Vodir3DHints::GetMaximumHostBufferSize()
{
    return sMaximumHostBufferSize;
}
