#pragma once

#include "NString.h"

// The server address of a pack, with one place where the pack identifier goes. The text around that place is
// kept as it is (a '%' in it is an ordinary character); the identifier is percent-encoded when it is put in.
class CVodirRemoteResourceURLTemplate
{
  public:
    CVodirRemoteResourceURLTemplate() = default;
    CVodirRemoteResourceURLTemplate(const NString& prefix, const NString& suffix) : mPrefix(prefix), mSuffix(suffix)
    {
    }

    bool IsEmpty() const { return mPrefix.IsEmpty() && mSuffix.IsEmpty(); }
    // Whether the address of a pack parses as an http or https URL.
    bool IsValid() const;

    // The pack's address; empty when the template is not valid.
    NString MakeURL(const NString& identifier) const;
    // For logs: the template with "%s" where the identifier goes.
    NString GetDescription() const { return mPrefix + "%s" + mSuffix; }

    const NString& GetPrefix() const { return mPrefix; }
    const NString& GetSuffix() const { return mSuffix; }

    // Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
    static NString PercentEncode(const NString& text);

  private:
    NString mPrefix;
    NString mSuffix;
};
