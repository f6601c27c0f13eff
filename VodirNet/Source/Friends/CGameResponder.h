#pragma once

#include "Friends/VodirNetFriendsMessages.h"
#include "Http/CVodirNetHttpResponder.h"

class NXMLNode;

// Downloads the localised names of the service's games.
class CGameResponder : public CVodirNetHttpResponder<GameNamesDownloaded_t>
{
  public:
    CGameResponder();
    ~CGameResponder() override;

    // Null while busy.
    CVodirNetCallback<GameNamesDownloaded_t>* DownloadGameNames(CVodirNetService* service);

    void Parse(const NData& body, GameNamesDownloaded_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, GameNamesDownloaded_t& result) override;

  private:
    static void ParseLocalisedString(const NXMLNode& string, std::map<ISOLanguage, NString>& names);
};

// Downloads the accounts on other platforms that users linked to theirs.
class CLinkedAccountsResponder : public CVodirNetHttpResponder<LinkedAccounts_t>
{
  public:
    CLinkedAccountsResponder();
    ~CLinkedAccountsResponder() override;

    void Parse(const NData& body, LinkedAccounts_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, LinkedAccounts_t& result) override;
};
