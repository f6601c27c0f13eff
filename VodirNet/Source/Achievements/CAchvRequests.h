#pragma once

#include "Achievements/VodirNetAchievementTypes.h"
#include "Http/CVodirNetHttpResponder.h"

// The definitions as the service publishes them.
class CFetchAchvDetailsResponder : public CVodirNetHttpResponder<VodirNetAchievementDetailsDownloaded_t>
{
  public:
    CFetchAchvDetailsResponder();
    ~CFetchAchvDetailsResponder() override;

    const CVodirNetAchievementDetailsDict& GetDefinitions() const { return mDefinitions; }
    // The reply read as the definitions document, with its count on success.
    static void ReadDefinitions(const NData& body, CVodirNetAchievementDetailsDict& definitions,
                                VodirNetAchievementDetailsDownloaded_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementDetailsDownloaded_t& result) override;

  private:
    CVodirNetAchievementDetailsDict mDefinitions;
};

// Resets every unlock of the player.
class CResetAllAchvResponder : public CVodirNetHttpResponder<VodirNetAchievementsResetAll_t>
{
  public:
    CResetAllAchvResponder();
    ~CResetAllAchvResponder() override;

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementsResetAll_t& result) override;
};

// Resets one unlock; only its result is handled here.
class CResetAchvResponder : public CVodirNetHttpResponder<VodirNetAchievementReset_t>
{
  public:
    CResetAchvResponder();
    ~CResetAchvResponder() override;

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetAchievementReset_t& result) override;
};
