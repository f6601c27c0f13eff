#pragma once

#include "Service/CVodirNetCallback.h"
#include "Types/VodirNetMessages.h"
#include "User/CVodirNetUserProfile.h"

#include "NListener.h"
#include "NString.h"

// The public face of the login state. Without the user service (the online client not initialised) the
// requests answer kKNetErr_Unknown and leave the ref alone, and the queries answer neutral values. A request
// that starts nothing answers kKNetErr_Busy and sets the ref's callback to null; a null ref gets the empty
// handler.
namespace VodirNetUser
{
VodirNetErr Login(CVodirNetCallbackRef<VodirNetLogin_t>* ref, NString username, NString password, bool offline,
                  const VodirNetDelivery_t& delivery);
VodirNetErr LoginThirdParty(CVodirNetCallbackRef<VodirNetLogin_t>* ref, bool offline,
                            const VodirNetDelivery_t& delivery);
VodirNetErr RefreshToken(CVodirNetCallbackRef<VodirNetLogin_t>* ref, const VodirNetDelivery_t& delivery);
VodirNetErr AttemptToReconnect(CVodirNetCallbackRef<VodirNetCallSucceeded_t>* ref);
VodirNetErr Logout(CVodirNetCallbackRef<VodirNetLogout_t>* ref, bool unused);
VodirNetErr Revoke(CVodirNetCallbackRef<VodirNetTokenRevoked_t>* ref, const NString& token);

bool IsLoggedIn();
// No access token and no refresh token; false without the user service.
bool IsOffline();
CVodirNetUserID GetID();
NString GetToken();
CVodirNetUserProfile GetProfile();

// Events 0x4B4E0000, 0x4B4E0002, 0x4B4E0003 and 0x4B4E0004.
void AddListener(NListener* listener);
void RemoveListener(NListener* listener);
} // namespace VodirNetUser
