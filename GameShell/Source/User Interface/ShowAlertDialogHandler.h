#pragma once

#include "WebView/JSPropertyHandler.h"

#include "Alerts/CVodirAlert.h"

#include <deque>
#include <memory>

// One alert waiting for the page's dialog.
struct AlertDialogInfo
{
    std::unique_ptr<CVodirAlert> alert;
    NString defaultLabel;
    NString cancelLabel;
    NString customLabel;
    bool preventCloseDefault = false;
    bool preventCloseCancel = false;
    bool preventCloseCustom = false;
    NString responseProperty;
    NString closeProperty;
};

// The page's alert dialog: the front alert of a queue exposed as properties, the answer handed to the alert's
// callback, and custom alert pages the page has imported.
class ShowAlertDialogHandler : public JSInterface::PropertyHandler
{
  public:
    ShowAlertDialogHandler() = default;
    ~ShowAlertDialogHandler() override = default;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override { mImportHTML = NString(); }
    void SaveSettings() override {}
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;

    void ShowAlertDialog(AlertDialogInfo&& info);
    void UpdateAlertDialog();
    size_t GetQueueSize() const { return mDialogQueue.size(); }

  private:
    void Push(const NString& name);
    CVodirAlert* Front() const;
    void CloseFront(const NArray& value);
    NString GetClass();

    std::deque<AlertDialogInfo> mDialogQueue;
    bool mCloseRequested = false;
    bool mPageHasRead = false;
    NString mImportHTML;
    bool mImportDone = false;
    bool mUpdatePending = false;
    std::vector<NString> mImportedCustomAlerts;
    size_t mMaxTextFields = 0;
    NString mLastAlertClassUUID;
};
