#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpResponder.h"

#include <utility>
#include <vector>

// Downloads the nicknames of a list of users.
class CNicknamesResponder : public CVodirNetHttpResponder<VodirNetNicknamesDownloaded_t>
{
  public:
    using Pair = std::pair<CVodirNetUserID, NString>;

    CNicknamesResponder();
    ~CNicknamesResponder() override;

    // Always starts; an empty list succeeds at once without a transfer.
    CVodirNetCallback<VodirNetNicknamesDownloaded_t>* GetNicknames(CVodirNetService* service,
                                                                   const std::vector<CVodirNetUserID>& users);
    // The (user, nickname) pairs of the last reply, in reply order.
    std::vector<Pair> GetPairs() const;

    // Reads a reply body for the requested users.
    void Parse(const NData& body, uint32_t status, VodirNetNicknamesDownloaded_t& result);
    void SetRequested(const std::vector<CVodirNetUserID>& users) { mRequested = users; }

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetNicknamesDownloaded_t& result) override;

  private:
    std::vector<Pair> mPairs;
    std::vector<CVodirNetUserID> mRequested;
};
