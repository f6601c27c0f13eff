/*
 * Declares the static interface behind the hints. Getters named GetAndReset consume a thread-local
 * value and put it back to its default, plain Get methods only read, and Set methods write.
 * Attachment-related getters return bitmasks with one bit per attachment. No instance is needed,
 * since every method is static.
 */
#pragma once

#include "Core/Vodir3DTypes.h"
#include "Geometry/CVodirVector3.h"

#include <cstdint>

// Only pointers to it are handled here, so a forward declaration suffices.
class Vodir3DResourceView;

// Side information the layers above pass down to the device layer. Thread-local hints are one-shot: set on
// a thread just before the device call they concern and read-and-reset by that call. Process-wide settings
// are set once at start-up.
class Vodir3DHints
{
  public:
    // The underlying type is uint32_t so that the value can be kept in an atomic<uint32_t>.
    enum MetalStorageModeHint : uint32_t
    {
        kMetalStorageModeDefault = 0,
    };

    // Thread-local.
    static void SetAttachmentResultUnused(Vodir3D::Attachment attachment);
    // Bit n is set if attachment n (modulo 32) was flagged on this thread since the last call; the
    // mask is cleared on return.
    static uint32_t GetAndResetAttachmentResultUnused();
    static void SetAttachmentInitialValueUnused(Vodir3D::Attachment attachment);
    static uint32_t GetAttachmentInitialValueUnused();
    static uint32_t GetAndResetAttachmentInitialValueUnused();
    static uint32_t GetAndResetAttachmentResultMultisampleResolved();
    // Null for an attachment outside the array, or for one with no view stored.
    static Vodir3DResourceView* GetMultisampleResolveView(Vodir3D::Attachment attachment);
    static void SetMetalDispatchSizeHint(CVodirVector3<unsigned> size);
    static CVodirVector3<unsigned> GetAndResetMetalDispatchSizeHint();
    static void SetExplicitlyTrackedResourceHint(bool tracked);
    static bool GetAndResetExplicitlyTrackedResourceHint();
    static void SetInitialiseTexture2DToBlack(bool black);
    static bool GetInitialiseTexture2DToBlack();
    static bool GetAndResetForceSRGBHint();
    static bool GetAndResetTransientTextureHint();
    static bool GetAndResetMetalAllowTextureViewsHint();
    static bool GetAndResetMetalForceTextureShaderWriteHint();
    static uint32_t GetAndResetBufferStorageHint();
    static uint32_t GetAndResetTextureStorageHint();
    static MetalStorageModeHint GetAndResetMetalStorageModeHint();

    // Process-wide.
    static void SetPreferredAPI(Vodir3D::API api);
    static Vodir3D::API GetPreferredAPI();
    static void SetAPIBlacklist(uint32_t mask);
    static uint32_t GetAPIBlacklist();
    static void SetAllowOfflineRenderers(bool allow);
    static bool GetAllowOfflineRenderers();
    static void SetThreadedTvnThreadPriority(int priority);
    static int GetThreadedTvnThreadPriority();
    static int GetThreadedTvnThreadAffinity();
    static void SetRobustContexts(bool robust);
    static void SetMetalStorageModeForUnmappableTextures(MetalStorageModeHint mode);
    static MetalStorageModeHint GetMetalStorageModeForUnmappableBuffers();
    static bool GetMetalDisableFastMathForShaderCompilation();
    static int GetMetalThreadedEncodingThreadPriority();
    // Both limits are written through the references; each one is read atomically on its own.
    static void GetMetalDrawIndexedInstancedIndirectLimits(uint32_t& first, uint32_t& second);
    // Written once during start-up; no atomic access.
    static void SetMaximumHostBufferSize(uint32_t size);
    static uint32_t GetMaximumHostBufferSize();
};
