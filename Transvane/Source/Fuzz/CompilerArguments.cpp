// Feeds arbitrary arguments to D3DCompile: source bytes, source name, entry point, target and macros, split
// from the input at zero bytes. A scratch "VodirShaders" folder in the main bundle holds one pre-built file,
// so the key checks and the file look-up both run.

#include <d3dcompiler.h>

#include "Files/CVodirBundle.h"
#include "NBundle.h"
#include "NData.h"
#include "NFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
void PrepareBundle()
{
    static bool sPrepared = false;
    if (sPrepared)
        return;
    sPrepared = true;
    std::string pattern = "/tmp/tvn-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return;
    const NFile bundle = NFile(pattern.c_str()).GetChild("Bundle");
    NBundle::SetMainFolder(bundle);
    NFile folder = CVodirBundle(NFile()).GetResource("VodirShaders", "");
    folder.CreateDirectory();
    NFile(folder.GetChild("main_ps_5_00.dxbc")).SetData(NData(4, "DXBC"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PrepareBundle();
    // Fields: source, name, entry, target, then name/value pairs of macros.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            fields.emplace_back();
        else
            fields.back() += char(data[i]);
    }
    fields.resize(std::max<size_t>(fields.size(), 4));
    std::vector<D3D_SHADER_MACRO> macros;
    for (size_t i = 4; i + 1 < fields.size() && macros.size() < 64; i += 2)
        macros.push_back({fields[i].c_str(), fields[i + 1].empty() ? nullptr : fields[i + 1].c_str()});
    macros.push_back({nullptr, nullptr});

    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    D3DCompile(fields[0].data(), fields[0].size(), fields[1].empty() ? nullptr : fields[1].c_str(), macros.data(),
               nullptr, fields[2].c_str(), fields[3].empty() ? nullptr : fields[3].c_str(), 0, 0, &code, &errors);
    if (code != nullptr)
        code->Release();
    if (errors != nullptr)
        errors->Release();
    return 0;
}
