#include "System/CVodirKeychain.h"

#include "SecItem.h"

#include <memory>
#include <mutex>

namespace
{
// The application-identifier prefix (the signing developer's ID) and the shared group name; together they
// must equal one of the application's keychain access groups.
constexpr const char* kKeychainAppIDPrefix = "VODIRDEV01";
constexpr const char* kKeychainGroupName = "com.vodir.shared";

class CVodirCachedKeychain : public CVodirKeychain
{
  public:
    CVodirCachedKeychain() : mAccessGroup(NString(kKeychainAppIDPrefix) + "." + kKeychainGroupName) {}

    void Save(const NString& service, const NString& account, const NString& password) override
    {
        std::lock_guard lock(mLock);
        SecItemDelete(MakeQuery(service, account, true));
        SecItemQuery item = MakeQuery(service, account, true);
        item.data = password.GetData(NStringEncoding::UTF8);
        if (SecItemAdd(item) != errSecSuccess)
            return;
        mAccount = account;
        mPassword = password;
        mService = service;
    }

    bool Load(const NString& service, NString& account, NString& password) override
    {
        std::lock_guard lock(mLock);
        const bool complete = !mService.IsEmpty() && !mAccount.IsEmpty() && !mPassword.IsEmpty();
        if (complete && mService == service && (account.IsEmpty() || account == mAccount))
        {
            account = mAccount;
            password = mPassword;
            return true;
        }
        SecItemResult result;
        if (SecItemCopyMatching(MakeQuery(service, account, false), &result) != errSecSuccess || !result.account)
            return false;
        account = *result.account;
        password = NString(result.data, NStringEncoding::UTF8);
        mAccount = account;
        mPassword = password;
        mService = service;
        return true;
    }

    bool Remove(const NString& service, const NString& account) override
    {
        std::lock_guard lock(mLock);
        if (SecItemDelete(MakeQuery(service, account, false)) != errSecSuccess)
            return false;
        mService.Clear();
        mAccount.Clear();
        mPassword.Clear();
        return true;
    }

    bool AddCertificate(const NData&) override { return false; }

  private:
    // Without `exactAccount`, an empty account matches every account of the service.
    SecItemQuery MakeQuery(const NString& service, const NString& account, bool exactAccount) const
    {
        SecItemQuery query;
        query.itemClass = kSecClassGenericPassword;
        query.service = service;
        if (exactAccount || !account.IsEmpty())
            query.account = account;
        query.accessGroup = mAccessGroup;
        return query;
    }

    // The online services' thread and the game's threads share the default keychain: the cache and the store
    // change together under the lock.
    std::mutex mLock;
    NString mAccount;
    NString mPassword;
    NString mService;
    NString mAccessGroup;
};
} // namespace

CVodirKeychain* CVodirKeychain::GetDefaultKeychain()
{
    static std::unique_ptr<CVodirKeychain> sKeychain = std::make_unique<CVodirCachedKeychain>();
    return sKeychain.get();
}
