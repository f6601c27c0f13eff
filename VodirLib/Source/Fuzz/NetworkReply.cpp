// Network replies: chunked bodies, header blocks and the list of files to update before use.
#include "Network/CClientHTTPThread_curl.h"
#include "Network/CUpdatingFile.h"
#include "Network/CVodirNetworkUtilities.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData input(size, data);

    NData output;
    if (CVodirNetworkUtilities::DecodeChunkedEncoding(input, output) && output.GetSize() > size)
        std::abort(); // decoding never makes a body larger

    CClientHTTPThread_curl::ParseHeaderBytes(input);
    CUpdatingFile::ParseSynchURLs(input);
    return 0;
}
