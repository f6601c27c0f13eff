#pragma once

#include "NDictionary.h"
#include "NString.h"

#include <cstdarg>
#include <vector>

class CClientHTTP;

// The debug log of one request, written into its HTTP client's debug text (and so its log file). Values of
// credential keys are written as "****".
class CHTTPLogger
{
  public:
    static bool sDefaultMute;

    CHTTPLogger() = default;
    CHTTPLogger(CClientHTTP* client, const NString& name) : mClient(client), mName(name) {}

    void SetClient(CClientHTTP* client) { mClient = client; }
    void SetName(const NString& name) { mName = name; }
    const NString& GetName() const { return mName; }
    void SetMute(bool mute) { mMute = mute; }
    bool IsMute() const { return mMute; }

    void WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void WriteVAList(const char* format, va_list args);
    void WriteCensoredDictionary(const NDictionary& fields);
    void WriteCensoredNStringList(const NString& key, const std::vector<NString>& values);

    // "password", "token", "access_token", "refresh_token" and the delivery credential's key; exact match.
    static bool MustCensor(const NString& key);
    // The form field the login sends the caller's delivery credential under.
    static void SetDeliveryCredentialKey(const NString& key);

    // Points the client's debug text at "<log folder>/<name>", keeping what the file holds.
    void SetLogFile();

  private:
    void WriteDumpLine(const NString& key, const NString& value);

    CClientHTTP* mClient = nullptr;
    bool mMute = sDefaultMute;
    NString mName;
};
