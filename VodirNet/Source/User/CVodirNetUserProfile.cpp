/*
 * Resolves a profile's avatar through CVodirNetUser's cache layout.
 */
#include "User/CVodirNetUserProfile.h"

#include "User/CVodirNetUser.h"

NFile CVodirNetUserProfile::GetAvatarFile() const
{
    return CVodirNetUser::GetAvatarFile(mUserID);
}
