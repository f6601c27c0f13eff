#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "RemoteStorage/VodirNetRemoteStorageTypes.h"

#include <vector>

// Searches one page of items: the game's public items, or one owner's items of one access and category.
class CRemoteStorageQueryResponder : public CVodirNetHttpResponder<QueryRemoteItemsInternal_t>
{
  public:
    CRemoteStorageQueryResponder();
    ~CRemoteStorageQueryResponder() override;

    // Null while the request is busy or waiting out its retry delay.
    CVodirNetCallback<QueryRemoteItemsInternal_t>* QueryItemsByGame(CVodirNetService* service,
                                                                    const NString& gameCode, uint64_t limit,
                                                                    uint64_t offset, int32_t sortBy,
                                                                    int32_t sortOrder);
    CVodirNetCallback<QueryRemoteItemsInternal_t>* QueryItemsByUser(CVodirNetService* service,
                                                                    const NString& gameCode, CVodirNetUserID owner,
                                                                    int32_t access, int32_t category, uint64_t limit,
                                                                    uint64_t offset, int32_t sortBy,
                                                                    int32_t sortOrder);

    static const char* SortByWord(int32_t sortBy);
    // Reads a search reply; the records read before a failure stay in `records`.
    static QueryRemoteItemsInternal_t ReadReply(const NData& body, std::vector<VodirNetRemoteItemDetails>& records);

    std::vector<VodirNetRemoteItemDetails> GetRecords() const;

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, QueryRemoteItemsInternal_t& result) override;

  private:
    CVodirNetCallback<QueryRemoteItemsInternal_t>* Start(CVodirNetService* service, NDictionary& form,
                                                         CVodirNetUserID user);

    std::vector<VodirNetRemoteItemDetails> mRecords; // guarded by mStateLock
};
