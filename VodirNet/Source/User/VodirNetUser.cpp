#include "User/VodirNetUser.h"

#include "User/CVodirNetUser.h"

namespace VodirNetUser
{
bool IsLoggedIn()
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    return user != nullptr && user->IsLoggedIn();
}

bool IsOffline()
{
    const CVodirNetUser* user = CVodirNetService::Get<CVodirNetUser>();
    return user == nullptr || user->IsOffline();
}
} // namespace VodirNetUser
