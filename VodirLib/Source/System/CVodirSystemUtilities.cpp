/*
 * Answers questions about the user's names and the analytics identifier. A value shared across the
 * installation is preferred, and the account database is the fallback.
 */
#include "System/CVodirSystemUtilities.h"

#include "Files/CVodirFolders.h"
#include "System/CVodirKeychain.h"

#include "NFile.h"
#include "NFileUtilities.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

NString CVodirSystemUtilities::GetUserID(KUserID kind)
{
    const NString common = GetCommonUserID(kind);
    return common.IsEmpty() ? GetTargetUserID(kind) : common;
}

NString CVodirSystemUtilities::GetCommonUserID(KUserID kind)
{
    if (kind != kKUserIDAnalytics)
        return NString();
    // A sibling of the support folder, not a child.
    const NFile file = CVodirFolders::GetAppSupport().GetParent().GetChild("VodirAnalyticsUserIdentifier.txt");
    NString identifier = file.Exists() ? NFileUtilities::GetFileText(file) : NString(); // encoding detected
    // Trimmed, so a file holding only whitespace or a trailing newline counts as empty and falls
    // through to the keychain.
    identifier.Trim();
    if (identifier.IsEmpty())
    {
        NString account, secret;
        // An empty account asks for any account of the service; the identifier is the account
        // name, and the password is not used.
        if (CVodirKeychain::GetDefaultKeychain()->Load("VodirAnalyticsIdentifier", account, secret))
            identifier = account;
    }
    return identifier;
}

NString CVodirSystemUtilities::GetTargetUserID(KUserID kind)
{
    // getpwuid may return null, so each branch checks the entry before reading it.
    const struct passwd* entry = getpwuid(getuid());
    switch (kind)
    {
        case kKUserIDFullName:
        {
            if (entry != nullptr && entry->pw_gecos != nullptr && entry->pw_gecos[0] != 0)
            {
                NString full(entry->pw_gecos);
                // The comment field's first part is the full name.
                const NRange comma = full.Find(",");
                // A comment field of "Full Name,Room,Phone" yields "Full Name"; with no comma the
                // whole field is used.
                return comma.location >= 0 ? full.GetLeft(comma.location) : full;
            }
            return entry != nullptr ? NString(entry->pw_name) : NString();
        }
        case kKUserIDShortName:
            if (entry != nullptr)
                return NString(entry->pw_name);
            // Without an account entry the USER environment variable is the last resort; if that
            // is unset too, the result is empty.
            if (const char* user = std::getenv("USER"))
                return NString(user);
            return NString();
        default:
            return NString();
    }
}
