#pragma once

// The user facade's session queries; false and true without the user service.
namespace VodirNetUser
{
bool IsLoggedIn();
// No access token and no refresh token.
bool IsOffline();
} // namespace VodirNetUser
