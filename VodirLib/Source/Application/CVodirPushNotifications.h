#pragma once

#include "NData.h"
#include "NListener.h"
#include "NString.h"

#include <atomic>
#include <memory>

class CClientHTTP;

// Requests of the push service: each one a POST, fire and forget, by a sender that owns its HTTP client and
// goes away once the transfer has ended.
class CVodirPushNotifications
{
  public:
    // Starts the request of `path` below the base address, with `body` (null: none); always true.
    static bool SendToServer(const NString& path, const NData* body);

    // The push service's address, ending in "service/v1/"; by default the bundle's "VodirPushServiceURL".
    // Nothing is sent while it is empty.
    static void SetBaseAddress(const NString& address);
    static NString GetBaseAddress();

    // Senders not yet deleted.
    static size_t GetLiveSenderCount();

    class Sender : public NListener
    {
      public:
        Sender(const NString& path, const NData* body);
        ~Sender() override;

        // On completion, or on the status cancelled or unexpected disconnect, the sender deletes itself on
        // the main run loop, once, however many final messages arrive.
        void DoMessage(NBroadcastMsg message, const void* param) override;

      private:
        void Finish();

        std::shared_ptr<CClientHTTP> mClient;
        std::atomic<bool> mFinishing{false};
    };
};

class CVodirAppStore
{
  public:
    // Asks the platform for the store's review prompt, then submits "Vodir.AppStore.ReviewRequested".
    static void RequestReview();
};
