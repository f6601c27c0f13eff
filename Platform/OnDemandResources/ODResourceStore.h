#pragma once

#include "NFile.h"
#include "NString.h"

#include <cstdint>
#include <functional>
#include <optional>

// Error codes the platform reports for on-demand resources.
inline constexpr int64_t kODErrorUserCancelled = 3072;
inline constexpr int64_t kODErrorLowSpace = 4992;
inline constexpr int64_t kODErrorMaximumSizeExceeded = 4993;
inline constexpr int64_t kODErrorInvalidTag = 4994;

struct ODError
{
    int64_t code = 0;
    NString description; // the localised description
};

// Where a tag's content is.
enum class ODTagState
{
    OnDevice, // held by the device: accessible at once
    InStore,  // published but not on the device: beginning access downloads it
    Failing,  // beginning access fails with the tag's error
};

// The headless stand-in for the platform's store of on-demand resources. A local folder holds one
// sub-folder per tag with that tag's assets as plain files; the test surface declares each tag's state.
// Tags that were never declared are unknown to the platform. Any thread may call.
class ODResourceStore
{
  public:
    static void SetFolder(const NFile& folder);
    static NFile GetFolder();

    static void SetTag(const NString& tag, ODTagState state, const ODError& error = ODError());
    static std::optional<ODTagState> GetTagState(const NString& tag);
    static ODError GetTagError(const NString& tag);

    // While held, downloads stop at half way until released or cancelled.
    static void SetHoldDownloads(bool hold);
    static bool IsHoldingDownloads();
    // Waits until a held download has started, at most `seconds`; false on time-out.
    static bool WaitForHeldDownload(double seconds);

    // Forgets every tag and the folder; releases held downloads.
    static void Reset();

  private:
    friend class ODResourceRequest;
    friend class ODProgress;
    // Blocks a download while downloads are held; false when `cancelled` answered true meanwhile.
    static bool WaitWhileHeld(const std::function<bool()>& cancelled);
    static void WakeWaiters();
};
