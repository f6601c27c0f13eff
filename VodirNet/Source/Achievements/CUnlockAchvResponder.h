#pragma once

#include "Achievements/VodirNetAchievementTypes.h"
#include "Http/CVodirNetHttpResponder.h"
#include "Types/CVodirNetIDBase.h"

#include <string>
#include <vector>

// Sends unlocks, with or without their dates; the reply lists what the service now holds as unlocked.
class CUnlockAchvResponder : public CVodirNetHttpResponder<VodirNetAchievementsUploaded_t>
{
  public:
    CUnlockAchvResponder();
    ~CUnlockAchvResponder() override;

    // An empty list completes at once with kKNetErr_None; null while busy.
    CVodirNetCallback<VodirNetAchievementsUploaded_t>* Unlock(CVodirNetService* service,
                                                              const std::vector<NString>& ids, CVodirNetUserID user);
    // Null when there is nothing to send or while busy.
    CVodirNetCallback<VodirNetAchievementsUploaded_t>* UnlockDates(CVodirNetService* service,
                                                                   const CVodirNetAchievementDict& achievements,
                                                                   CVodirNetUserID user);

    // "client_time" and then "id" and "unlock_time" per achievement in id order, form-encoded.
    static NData BuildPostData(const CVodirNetAchievementDict& achievements);
    static void AppendParam(std::string& body, const NString& key, const NString& value);
    static void AppendAchievement(std::string& body, const CVodirNetXMLAchievement& achievement);

    // The confirmed achievements of the reply, handed over once.
    CVodirNetAchievementDict TakeReplySet();

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementsUploaded_t& result) override;

  private:
    CVodirNetAchievementDict mReply;
};
