#pragma once

#include "WebView/JSPropertyHandler.h"

#include "RemoteStorage/VodirNetRemoteItemDetails.h"

#include "NFile.h"
#include "NListener.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The overlay's browser of shared items: a paged, sorted list, one item's details, subscribing, voting and
// editing. Item data stays in the storage service's cache and becomes page entries on each read.
class VodirNetSharedItemsHandler : public JSInterface::PropertyHandler, public NListener
{
  public:
    VodirNetSharedItemsHandler();
    ~VodirNetSharedItemsHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;
    virtual void OpenSingleItemDetails(unsigned long long itemId);
    void DoMessage(NBroadcastMsg, const void*) override {}

    static void MakeItemFromDetails(NArray& entry, const VodirNetRemoteItemDetails& details);
    static NArray MakeEmptyItem();
    // (up + 50) / (up + down + 100), or 0 without up votes.
    static float Rating(uint32_t up, uint32_t down);
    // 1 and -1 stay; anything else is no vote.
    static int32_t VoteFromPage(int64_t value);
    // The item's preview image under the data root: only a relative path that stays inside it.
    static NString PreviewPath(const NFile& dataRoot, const NString& preview);

  private:
    void Push(const NString& name);
    void MarkStale(bool succeeded);

    bool mListCurrent = false;
    std::vector<uint64_t> mItemIds;
    uint64_t mOffset = 0;
    uint64_t mTotal = 0;
    uint64_t mSingleItem = 0;
    std::recursive_mutex mLock;
    std::shared_ptr<VodirNetSharedItemsHandler*> mSelf;
};
