// Checksum file content and server announcements are outside data, and so are pack identifiers that end up
// in a pack's address: none may change what the address template says around the identifier.
#include "RemoteResources/CVodirRemoteResourceChecksum.h"
#include "RemoteResources/CVodirRemoteResourceURLTemplate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData bytes(size, data);
    const NString text = CVodirRemoteResourceChecksum::ParseText(bytes);
    if (size > CVodirRemoteResourceChecksum::kMaxFileSize && text.IsNotEmpty())
        std::abort();
    const NString announced = CVodirRemoteResourceChecksum::NormaliseAnnouncement(text);
    if (announced.GetLower() != announced)
        std::abort();

    const CVodirRemoteResourceURLTemplate urlTemplate("http://127.0.0.1:1/%s%d%n/", ".zip?buildtype=goldmaster");
    const std::string url = urlTemplate.MakeURL(text).GetStdString();
    const std::string prefix = urlTemplate.GetPrefix().GetStdString();
    const std::string suffix = urlTemplate.GetSuffix().GetStdString();
    if (url.size() < prefix.size() + suffix.size() || url.compare(0, prefix.size(), prefix) != 0 ||
        url.compare(url.size() - suffix.size(), suffix.size(), suffix) != 0)
        std::abort();
    for (size_t i = prefix.size(); i < url.size() - suffix.size(); ++i)
    {
        const char c = url[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
        if (!allowed)
            std::abort();
    }
    CVodirRemoteResourceChecksum::ComputeMD5(bytes);
    return 0;
}
