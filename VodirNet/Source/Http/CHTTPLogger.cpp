/*
 * Formats log text into the HTTP client's debug text, doing nothing without a client, and writes
 * values of credential keys as ****. The censored keys are four fixed names plus one delivery key,
 * set at run time and shared by all loggers under a mutex. SetLogFile points the client at a file
 * named after the logger inside the core's log folder, creating the folders first.
 */
#include "Http/CHTTPLogger.h"

#include "Core/CVodirNetCore.h"

#include "Files/CFileUtilities.h"
#include "Network/CClientHTTP.h"

#include <cstdio>
#include <mutex>
#include <string>

bool CHTTPLogger::sDefaultMute = false;

namespace
{
std::mutex sDeliveryKeyLock;
NString sDeliveryKey;
} // namespace

void CHTTPLogger::WriteLine(const char* format, ...)
{
    if (mMute || mClient == nullptr)
        return;
    va_list args;
    va_start(args, format);
    WriteVAList(format, args);
    va_end(args);
    // The newline is added here, so WriteVAList alone ends no line.
    mClient->AppendDebugInfo("\n");
}

void CHTTPLogger::WriteVAList(const char* format, va_list args)
{
    if (mClient == nullptr)
        return;
    va_list measure;
    va_copy(measure, args);
    // A null buffer makes vsnprintf return only the needed length; it works on a copy because args
    // can be walked only once.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0)
        return;
    // One extra byte holds the terminator vsnprintf writes; the resize then drops it.
    std::string text(size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(length));
    mClient->AppendDebugInfo(NString(text));
}

void CHTTPLogger::WriteDumpLine(const NString& key, const NString& value)
{
    WriteLine("\t\"%s\" : \"%s\"", key.GetUTF8(), value.GetUTF8());
}

void CHTTPLogger::WriteCensoredDictionary(const NDictionary& fields)
{
    if (mMute || mClient == nullptr)
        return;
    WriteLine("{");
    for (const NString& key : fields.GetKeys())
    {
        const NString value = fields.GetValueString(key);
        // Empty values are skipped, but a censored key that has a value still appears, as ****.
        if (value.IsEmpty())
            continue;
        WriteDumpLine(key, MustCensor(key) ? NString("****") : value);
    }
    WriteLine("}");
}

void CHTTPLogger::WriteCensoredNStringList(const NString& key, const std::vector<NString>& values)
{
    if (mMute || mClient == nullptr)
        return;
    const bool censor = MustCensor(key);
    WriteLine("{");
    for (const NString& value : values)
        if (value.IsNotEmpty())
            WriteDumpLine(key, censor ? NString("****") : value);
    WriteLine("}");
}

bool CHTTPLogger::MustCensor(const NString& key)
{
    if (key == "password" || key == "token" || key == "access_token" || key == "refresh_token")
        return true;
    std::lock_guard hold(sDeliveryKeyLock);
    // An empty delivery key matches nothing.
    return sDeliveryKey.IsNotEmpty() && key == sDeliveryKey;
}

void CHTTPLogger::SetDeliveryCredentialKey(const NString& key)
{
    std::lock_guard hold(sDeliveryKeyLock);
    sDeliveryKey = key;
}

void CHTTPLogger::SetLogFile()
{
    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    if (core == nullptr || mClient == nullptr || mName.IsEmpty())
        return;
    const NFile& folder = core->GetLogFolder();
    if (!folder.IsValid() || !folder.Exists())
        return;
    const NFile file = folder.GetChild(mName);
    if (!file.IsValid())
        return;
    NFile parent = file.GetParent();
    CFileUtilities::CreateFullPath(parent);
    mClient->SetDebugFile(file, false);
}
