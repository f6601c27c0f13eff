#pragma once

#include "NString.h"

#include <cstdint>
#include <map>
#include <vector>

// An http or https URL split into its parts. Nothing is percent-encoded or decoded: the parts are kept and
// written as they are.
class CVodirURL
{
  public:
    enum Scheme : int32_t
    {
        kSchemeNone = 0,
        kSchemeHTTP = 1,
        kSchemeHTTPS = 2,
    };

    // 0xFFFF: no port.
    static constexpr uint16_t kNoPort = 0xFFFF;

    using QueryMap = std::map<NString, std::vector<NString>>;

    CVodirURL() = default;
    // Decodes the text; a failed decode keeps the parts decoded so far.
    explicit CVodirURL(const NString& text);
    CVodirURL(const CVodirURL&) = default;
    CVodirURL& operator=(const CVodirURL&) = default;

    virtual ~CVodirURL() = default;
    virtual bool Decode(const NString& text);
    // Writes the whole URL into `out`; false without a scheme or a path component.
    virtual bool Encode(NString& out) const;
    virtual bool DecodeScheme(const NString& text);
    virtual bool EncodeScheme(NString& out) const;
    virtual bool DecodeAuthority(const NString& text);
    virtual bool EncodeAuthority(NString& out) const;
    virtual bool DecodeAuthorityUserInfo(const NString& text);
    virtual bool EncodeAuthorityUserInfo(NString& out) const;
    virtual bool DecodeAuthorityHostInfo(const NString& text);
    virtual bool EncodeAuthorityHostInfo(NString& out) const;
    virtual bool DecodePath(const NString& text);
    virtual bool EncodePath(NString& out) const;
    virtual bool DecodeQuery(const NString& text);
    virtual bool EncodeQuery(NString& out) const;
    virtual bool DecodeQueryArgument(const NString& text);

    bool IsValid() const;
    // The encoded URL; empty when it cannot be encoded.
    NString GetAsString() const;

    void SetHostName(const NString& host) { mHost = host; }
    // One more path component, unchanged (it may hold "/").
    void AppendPath(const NString& component) { mPath.push_back(component); }

    int32_t GetScheme() const { return mScheme; }
    const NString& GetUser() const { return mUser; }
    const NString& GetPassword() const { return mPassword; }
    const NString& GetHostName() const { return mHost; }
    uint16_t GetPort() const { return mPort; }
    const std::vector<NString>& GetPath() const { return mPath; }
    const QueryMap& GetQuery() const { return mQuery; }
    const NString& GetFragment() const { return mFragment; }

  private:
    int32_t mScheme = kSchemeNone;
    NString mUser;
    NString mPassword;
    NString mHost;
    uint16_t mPort = kNoPort;
    std::vector<NString> mPath;
    QueryMap mQuery;
    NString mFragment;
};
