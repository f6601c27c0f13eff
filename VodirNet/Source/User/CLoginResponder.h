#pragma once

#include "Http/CVodirNetHttpResponder.h"
#include "Types/VodirNetMessages.h"

#include "NDictionary.h"
#include "NString.h"

// The token request of the account service: password, third_party and refresh grants. Every readable
// success reply also installs the base URLs of all service modules.
class CLoginResponder : public CVodirNetHttpResponder<VodirNetLogin_t>
{
  public:
    static constexpr const char* kDictKeyGrantType = "grant_type";
    static constexpr const char* kDictValPassword = "password";
    static constexpr const char* kDictKeyUsername = "username";
    static constexpr const char* kDictValThirdParty = "third_party";
    static constexpr const char* kDictValRefreshToken = "refresh_token";
    static constexpr const char* kDictKeyScope = "scope";
    static constexpr const char* kDictKeyAccessToken = "access_token";
    static constexpr const char* kDictKeyNickname = "nickname";
    static constexpr const char* kDictKeyUserId = "numeric_id";
    static constexpr const char* kDictKeyRefreshToken = "refresh_token";
    static constexpr const char* kDictKeyCountry = "ip_country";
    static constexpr const char* kDictKeyServerTime = "server_time";
    static constexpr const char* kDictKeySubscribedFileIds = "subscribed_file_ids";
    static constexpr const char* kDictKeyError = "error";
    static constexpr const char* kDictValInvalidGrant = "invalid_grant";
    static constexpr const char* kDictValInvalidScope = "invalid_scope";
    static constexpr const char* kDictKeyAdditionalError = "additional_error";
    static constexpr const char* kDictValUnconfirmedAccount = "unconfirmed_account";
    static constexpr const char* kDictValAlreadySignedIn = "already_signed_in";
    static constexpr const char* kDictValOldClientVersion = "old_client_version";
    static constexpr const char* kDictValPasswordTooShort = "short_password";
    static constexpr const char* kDictValInvalidEmail = "email_invalid";
    static constexpr const char* kDictKeyLocalisedMessages = "localised_message";

    CLoginResponder();
    ~CLoginResponder() override;

    // Null when an argument is empty or a login is under way.
    CVodirNetCallback<VodirNetLogin_t>* Login(CVodirNetService* service, const NString& username,
                                              const NString& password, bool offline,
                                              const VodirNetDelivery_t& delivery);
    CVodirNetCallback<VodirNetLogin_t>* LoginThirdParty(CVodirNetService* service, bool offline,
                                                        const VodirNetDelivery_t& delivery);
    CVodirNetCallback<VodirNetLogin_t>* RefreshToken(CVodirNetService* service, const NString& refreshToken,
                                                     bool offline, const VodirNetDelivery_t& delivery);
    CVodirNetCallback<VodirNetLogin_t>* RunLogin(CVodirNetService* service, bool offline,
                                                 const VodirNetDelivery_t* delivery, NDictionary& fields);

    // Sets all eleven module URLs from the reply's "module_urls"; a missing name empties its URL.
    static void ParseModules(const NDictionary& modules);
    // A success without nickname, user or token becomes an invalid response; failures carry no identity.
    static void Validate(VodirNetLogin_t& result);

  protected:
    void OnSuccess(const MsgHTTPComplete& reply, VodirNetLogin_t& result) override;
    void OnClientError(const MsgHTTPComplete& reply, VodirNetLogin_t& result) override;
};
