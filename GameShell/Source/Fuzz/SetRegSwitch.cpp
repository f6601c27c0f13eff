// Registry switches from the command line: any argument must parse without reading outside it.
#include "Game/CVodirCmdLineArgsChecker.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NString arg(std::string(reinterpret_cast<const char*>(data), size));
    const CVodirCmdLineArgsChecker::Request request =
        CVodirCmdLineArgsChecker::Parse(arg, "Software\\Game", "App");
    std::vector<uint8_t> bytes;
    if (request.valid && request.type == "data")
        CVodirCmdLineArgsChecker::DecodeHexData(request.value, bytes);
    return 0;
}
