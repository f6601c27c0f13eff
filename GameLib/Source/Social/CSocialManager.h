/*
 * Declares the social manager together with its login messages, their payloads, the user type and
 * the service interface. Login success is broadcast with a SocialLoginOkData_t payload and both
 * logout messages with SocialLogoutData_t. The manager's private listener turns those messages
 * into changes of the single default user. Settings given to the manager before a login are copied
 * into the login's service on each login change.
 */
#pragma once

#include "Social/IURLLauncher.h"

#include "NBroadcaster.h"
#include "NListener.h"
#include "NMutex.h"
#include "NString.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// DoMessage casts this message's payload to SocialLoginOkData_t, and the two logout messages'
// payloads to SocialLogoutData_t.
inline constexpr NBroadcastMsg kMsgSocialLoginOk = NMakeBroadcastMsg("So02");
inline constexpr NBroadcastMsg kMsgSocialLogout = NMakeBroadcastMsg("So03");
inline constexpr NBroadcastMsg kMsgSocialLogoutOther = NMakeBroadcastMsg("So04");

// The social service of a login: it takes the manager's settings.
class CSocialService
{
  public:
    virtual ~CSocialService() = default;
    // The manager calls this on each login change, but only when its own name is non-empty.
    virtual void SetServiceName(const NString& name) = 0;
    virtual void SetServiceValue(uint64_t value) = 0;
};

enum CSULoginState : int32_t
{
    kCSULoggedOut = 0,
    kCSULoggedIn = 2,
};

struct SocialLoginOkData_t
{
    // Compared with the manager's adopted id: 0 passes only while no id has been adopted.
    uint32_t loginID = 0;
    // Applied to the user only when both userID and userName are non-empty.
    NString userID;
    NString userName;
    CSocialService* service = nullptr;
    // Copied into the manager unchanged; the shown code never reads them.
    void* loginValue1 = nullptr;
    std::array<uint8_t, 16> loginBlock{};
    void* loginValue2 = nullptr;
};

struct SocialLogoutData_t
{
    uint32_t loginID = 0;
    CSocialService* service = nullptr;
    void* loginValue1 = nullptr;
    std::array<uint8_t, 16> loginBlock{};
    void* loginValue2 = nullptr;
};

// A player known to the social service.
class CSocialUser
{
  public:
    CSocialUser();
    virtual ~CSocialUser() = default;

    void SetNameAndID(const NString& name, const NString& id);
    // Returns a copy, not a reference to the member.
    NString GetCSUserName() const { return mName; }
    NString GetCSUserID() const { return mID; }
    void SetCSULoginState(CSULoginState state) { mLoginState = state; }
    CSULoginState GetCSULoginState() const { return mLoginState; }

  private:
    NString mName;
    NString mID;
    // The user stays logged out until a login message for the adopted id arrives.
    CSULoginState mLoginState = kCSULoggedOut;
};

class CSocialManager;

// Turns login broadcasts into changes to the manager's default user; it uses friend access to
// AcceptLogin and BeginLoginChange.
class CSocialInternalListener : public NListener
{
  public:
    explicit CSocialInternalListener(CSocialManager* manager);
    ~CSocialInternalListener() override;

    void DoMessage(NBroadcastMsg message, const void* param) override;

  private:
    void OnLogin(const SocialLoginOkData_t* data);
    void OnLogout(const SocialLogoutData_t* data);

    // Not owned: the manager owns this listener through mListener.
    CSocialManager* mManager;
};

// The framework's link to a social platform service: its users (at least one default user) and a URL
// launcher that can route links to the service.
class CSocialManager : public IURLLauncher, public NBroadcaster
{
  public:
    static CSocialManager* GetSocialManager();

    CSocialManager();
    ~CSocialManager() override;

    // Returns the first user, creating it when the list is empty.
    CSocialUser* AddDefaultUser();
    // -14 (not supported) without a delegate.
    int LaunchURL(const NString& url) override;

    // Only stored and returned; nothing in the manager broadcasts through it.
    void SetApplicationBroadcaster(NBroadcaster* broadcaster) { mAppBroadcaster = broadcaster; }
    NBroadcaster* GetApplicationBroadcaster() const { return mAppBroadcaster; }
    void SetDelegateLauncher(IURLLauncher* launcher) { mDelegate = launcher; }
    void SetServiceName(const NString& name) { mServiceName = name; }
    void SetServiceValue(uint64_t value) { mServiceValue = value; }
    uint32_t GetLoginID() const { return mLoginID; }
    CSocialService* GetService() const { return mService; }

  private:
    friend class CSocialInternalListener;

    // Whether a message of that login is taken; taking it adopts its login id.
    bool AcceptLogin(uint32_t loginID);
    // Records the service and the opaque login values, hands the service the manager's settings
    // and returns the default user.
    CSocialUser* BeginLoginChange(CSocialService* service, void* value1, const std::array<uint8_t, 16>& block,
                                  void* value2);

    // Taken by AddDefaultUser while it reads or grows mUsers.
    NMutex mUsersLock;
    // Owned raw pointers, deleted newest first by the destructor.
    std::vector<CSocialUser*> mUsers;
    NBroadcaster* mAppBroadcaster = nullptr;
    CSocialService* mService = nullptr;
    void* mLoginValue1 = nullptr;
    std::array<uint8_t, 16> mLoginBlock{};
    void* mLoginValue2 = nullptr;
    IURLLauncher* mDelegate = nullptr;
    NString mServiceName;
    uint64_t mServiceValue = 0;
    // 0 until the first accepted login message with a non-zero id.
    uint32_t mLoginID = 0;
    std::unique_ptr<CSocialInternalListener> mListener;
};
