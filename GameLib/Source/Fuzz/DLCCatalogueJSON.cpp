// The signed JSON catalogue: the signature check over any bytes, then the item reader itself.
#include "DLC/CDLCManager.h"

#include "NFileUtilities.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const NFile file(NString::Format("/tmp/dlc_json_fuzz_%d.data", int(getpid())));
    static CCryptoRSA rsa;
    const NData bytes(size, data);
    NFile(file).SetData(bytes);
    std::shared_ptr<DLCInfoList> list;
    CDLCManager::GetDLCInfoFromJSON(file, list, rsa);
    CDLCManager::ParseJSONFile(bytes, list);
    return 0;
}
