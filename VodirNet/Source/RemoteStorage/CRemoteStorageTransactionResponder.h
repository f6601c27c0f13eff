#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "RemoteStorage/VodirNetRemoteStorageTypes.h"

#include "NFile.h"

#include <vector>

// Creates and updates several items in one upload, each change with its own data file. One object per
// transaction: add the changes, perform it once, wait for its callback.
class CRemoteStorageTransactionResponder : public CVodirNetHttpResponder<TransactionResponseInternal_t>
{
  public:
    struct TransactionChange
    {
        uint32_t changeId = 0;
        int32_t kind = 0; // 0 create, 1 update
        VodirNetRemoteItemDetails details;
        NString filePath; // empty when no data goes with the change
    };

    CRemoteStorageTransactionResponder();
    ~CRemoteStorageTransactionResponder() override;

    // Change ids are 1, 2, 3, ... in call order.
    uint32_t AddCreateRequest(EVodirNetRemoteItemAccess access, EVodirNetRemoteStorageCategory category,
                              const NFile& file, const NString& filename);
    uint32_t AddUpdateRequest(const VodirNetRemoteItemDetails& record, const NFile& file);
    // Null when the request is busy or waiting out its retry delay.
    CVodirNetCallback<TransactionResponseInternal_t>* PerformTransaction(CVodirNetService* service,
                                                                         CVodirNetUserID owner,
                                                                         const NString& gameCode);

    const std::vector<TransactionChange>& GetChanges() const { return mChanges; }

    // Reads a reply body against the ids sent; false when it does not describe exactly those items.
    static bool ReadReply(const NData& body, const std::vector<uint32_t>& sentIds,
                          std::map<uint32_t, VodirNetRemoteItemDetails>& items);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, TransactionResponseInternal_t& result) override;
    void OnClientError(const MsgHTTPComplete& reply, TransactionResponseInternal_t& result) override;
    void OnGenericError(TransactionResponseInternal_t& result) override;

  private:
    static NString ExistingFile(const NFile& file);

    std::vector<TransactionChange> mChanges;
    std::vector<uint32_t> mSentIds;
    uint32_t mNextChangeId = 1;
};
