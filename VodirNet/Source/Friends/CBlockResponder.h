#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpResponder.h"

#include <vector>

// Downloads the users a player has blocked.
class CBlocksResponder : public CVodirNetHttpResponder<VodirNetGetBlocks_t>
{
  public:
    CBlocksResponder();
    ~CBlocksResponder() override;

    // Null while busy.
    CVodirNetCallback<VodirNetGetBlocks_t>* GetBlocks(CVodirNetService* service, CVodirNetUserID user);
    // The ids of the last reply, in reply order.
    std::vector<CVodirNetUserID> GetBlockedIDs() const;
    void ClearBlockedIDs();

    void Parse(const NData& body, uint32_t status, VodirNetGetBlocks_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetGetBlocks_t& result) override;

  private:
    std::vector<CVodirNetUserID> mBlocked;
};

// Blocks (PUT) or unblocks (DELETE) one user.
class CBlockResponder : public CVodirNetHttpResponder<VodirNetSetBlock_t>
{
  public:
    CBlockResponder();
    ~CBlockResponder() override;

    // Null while busy.
    CVodirNetCallback<VodirNetSetBlock_t>* SetBlock(CVodirNetService* service, CVodirNetUserID target, bool block);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetSetBlock_t& result) override;
    void OnGenericError(VodirNetSetBlock_t& result) override;

  private:
    bool mBlock = false;
    uint32_t mTarget = 0;
};
