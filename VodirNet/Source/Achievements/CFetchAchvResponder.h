#pragma once

#include "Achievements/VodirNetAchievementTypes.h"
#include "Http/CVodirNetHttpResponder.h"
#include "Types/CVodirNetIDBase.h"

#include <atomic>

// Downloads the player's unlocked achievements; a 503 is tried again after the reply's Retry-After.
class CFetchAchvResponder : public CVodirNetHttpResponder<VodirNetAchievementsDownloaded_t>
{
  public:
    CFetchAchvResponder();
    ~CFetchAchvResponder() override;

    // Null while busy or for user id 0.
    CVodirNetCallback<VodirNetAchievementsDownloaded_t>* Fetch(CVodirNetService* service, CVodirNetUserID user);
    // The retry step of every service update.
    void Update(CVodirNetService* service);

    // Set on login and logout, read by the service thread's update.
    void SetOffline(bool offline) { mOffline.store(offline, std::memory_order_relaxed); }
    bool IsOffline() const { return mOffline.load(std::memory_order_relaxed); }
    uint32_t GetUserID() const;
    // The achievements of the last reply, handed over once.
    CVodirNetAchievementDict TakeReplySet();

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementsDownloaded_t& result) override;

  private:
    CVodirNetAchievementDict mReply;
    uint32_t mUserID = 0;
    std::atomic<bool> mOffline{true};
};
