#pragma once

#include "WebView/JSPropertyHandler.h"

#include "Types/CVodirNetIDBase.h"
#include "Types/VodirNetErr.h"

#include "NListener.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>

// The overlay's one-to-one chats: per open chat a queue of lines the page has not read, filled from the chat
// service's events; sending, opening, leaving and chat errors.
class VodirNetChatHandler : public JSInterface::PropertyHandler, public NListener
{
  public:
    struct ChatMessage
    {
        NString mSender;
        NString mText;
        bool mIsStatus = false;
    };

    VodirNetChatHandler();
    ~VodirNetChatHandler() override;

    void Register(JSInterface::PropertyManager* manager) override;
    void LoadSettings() override;
    void SaveSettings() override;
    NArray GetValue(NString name) override;
    void SetValue(NString name, NArray value) override;
    void DoMessage(NBroadcastMsg code, const void* value) override;

    void NewChat(CVodirNetUserID user, bool openedLocally);
    void OnChatError(CVodirNetUserID user, VodirNetErr error);

  private:
    void Push(const NString& name);

    std::mutex mLock;
    bool mVisible = false;
    CVodirNetUserID mCurrentChat;
    bool mOpenedLocally = false;
    CVodirNetUserID mErrorUser;
    NString mErrorText;
    std::map<uint32_t, std::deque<ChatMessage>> mChats;
    std::shared_ptr<VodirNetChatHandler*> mSelf;
};
