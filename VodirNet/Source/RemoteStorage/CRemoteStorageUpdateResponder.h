#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "RemoteStorage/VodirNetRemoteStorageTypes.h"

#include "NFile.h"

// Changes the details, and optionally the data, of one shared item.
class CRemoteStorageUpdateResponder : public CVodirNetHttpResponder<UpdateRemoteItemInternal_t>
{
  public:
    CRemoteStorageUpdateResponder();
    ~CRemoteStorageUpdateResponder() override;

    // Null when the request is busy or still waiting out its retry delay. `file` goes with the update only
    // when it is an existing regular file.
    CVodirNetCallback<UpdateRemoteItemInternal_t>* UpdateItem(CVodirNetService* service,
                                                              const VodirNetRemoteItemDetails& record,
                                                              const NFile& file);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, UpdateRemoteItemInternal_t& result) override;
    void OnClientError(const MsgHTTPComplete& reply, UpdateRemoteItemInternal_t& result) override;
    void OnGenericError(UpdateRemoteItemInternal_t& result) override;
};
