#pragma once

#include "Core/CVodirNetConfig.h"
#include "Types/CVodirNetIDBase.h"

#include "Network/HTTPTypes.h"

#include "NDate.h"
#include "NString.h"

#include <cstdint>
#include <map>
#include <vector>

// The full address of one request: the module's base URL, the path template with its placeholders filled
// ("{version}", "{game}" and named values, percent-encoded) and the query string in key order.
class CVodirNetURI
{
  public:
    CVodirNetURI(NString pathTemplate, ModuleURL_t module, HTTPMethod method);

    const NString& GetPathTemplate() const { return mPathTemplate; }
    ModuleURL_t GetModule() const { return mModule; }
    HTTPMethod GetMethod() const { return mMethod; }
    // For requests that serve several methods on one path.
    void SetMethod(HTTPMethod method) { mMethod = method; }

    // Replaces the configured game code for "{game}" when not empty.
    void SetGameCode(NString gameCode) { mGameCode = std::move(gameCode); }
    void SetUInt64(const NString& name, uint64_t value);
    void SetString(const NString& name, NString value);

    // An empty key is ignored; an empty value removes the key.
    void AddParam(const NString& key, const NString& value);
    void AddBoolParam(const NString& key, bool value);
    // Id 0 removes the key.
    void AddParam(const NString& key, CVodirNetUserID user);
    // The date as the service's time (milliseconds since 1970).
    void AddParam(const NString& key, const NDate& date);
    // The key repeated once per value; no values removes it.
    void AddParam(const NString& key, const std::vector<NString>& values);
    void RemoveParam(const NString& key);

    NString GetModuleURL() const;
    NString BuildAppendedParams() const;
    NString BuildFullURI() const;

  private:
    NString mPathTemplate;
    ModuleURL_t mModule;
    HTTPMethod mMethod;
    NString mGameCode;
    std::map<NString, NString> mValues;
    std::map<NString, NString> mParams; // values already encoded
};
