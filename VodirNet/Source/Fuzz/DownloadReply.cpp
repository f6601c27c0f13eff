// Download replies from outside: the first byte says whether the download was details only, the next line is
// the content type and the rest the body. Data parts land in temporary files, which are removed again.
#include "RemoteStorage/CRemoteStorageDownloadResponder.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool metadataOnly = (data[0] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t line = text.find('\n');
    const std::string contentType = line == std::string::npos ? text : text.substr(0, line);
    const std::string body = line == std::string::npos ? std::string() : text.substr(line + 1);

    std::vector<DownloadedItemResult> results;
    const DownloadRemoteItemInternal_t result = CRemoteStorageDownloadResponder::ReadReply(
        NString(contentType), NData(body.size(), body.data()), metadataOnly, results);
    if (result.mError == kKNetErr_None && result.mItemCount != results.size())
        __builtin_trap();
    if (result.mError != kKNetErr_None && result.mItemCount != 0)
        __builtin_trap();
    uint64_t stored = 0;
    for (const DownloadedItemResult& item : results)
    {
        if (!item.file.IsValid())
            continue;
        if (metadataOnly)
            __builtin_trap();
        stored += item.file.GetSize();
        NFile(item.file).Delete();
    }
    if (stored > body.size())
        __builtin_trap();
    return 0;
}
