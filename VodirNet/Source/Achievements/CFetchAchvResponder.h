#pragma once

#include "Achievements/VodirNetAchievementTypes.h"
#include "Http/CVodirNetHttpResponder.h"
#include "Types/CVodirNetIDBase.h"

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

    void SetOffline(bool offline) { mOffline = offline; }
    bool IsOffline() const { return mOffline; }
    uint32_t GetUserID() const;
    // The achievements of the last reply, handed over once.
    CVodirNetAchievementDict TakeReplySet();

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementsDownloaded_t& result) override;

  private:
    CVodirNetAchievementDict mReply;
    uint32_t mUserID = 0;
    bool mOffline = true;
};
