// Opens arbitrary bytes as a warmer store file and runs the store's readers over whatever it holds; a file the
// store refuses must keep its bytes.
#include "NDataCompressor.h"
#include "NFile.h"
#include "NLog.h"
#include "Warmer/Vodir3DWarmerDB.h"
#include "Warmer/Vodir3DWarmerObject.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
NFile FuzzFolder()
{
    static NFile folder = [] {
        std::string pattern = "/tmp/vodir3d-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        NLog::SetHandler([](const NString&) {});
        return NFile(pattern.c_str());
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NData bytes(size, data);
    Vodir3DWarmerDB::DecodeTags(NString(std::string(reinterpret_cast<const char*>(data), size)));
    Vodir3DWarmerDB::DecodeLinks(bytes);
    NDataCompressor::Decompress(bytes);

    NFile folder = FuzzFolder();
    folder.DeleteContents();
    NFile file = folder.GetChild("K3DWarmer.db");
    if (file.SetData(bytes) != kNoErr)
        return 0;

    Vodir3DWarmerDB::GetVersion(file);
    Vodir3DWarmerDB::GetBuild(file);

    Vodir3DWarmerDB db;
    if (db.Open(file, size % 2 == 0) != kNoErr)
    {
        // A store that cannot be used is left as it was (a damaged one is moved aside and replaced, not refused).
        if (file.GetData() != bytes)
            __builtin_trap();
        return 0;
    }
    db.GetUntrustedObjects();
    db.GetLoadOrder();
    const auto objects = db.GetObjects({"mtl.rp", "mtl.cp", "d3d9.vs", "d3d9.ps"}, {"build:release", "os:ios"});
    const auto all = db.GetObjects({"mtl.rp", "mtl.cp", "d3d9.vs", "d3d9.ps"}, {});
    for (const auto& [id, className] : all)
    {
        Vodir3DWarmerObject object(nullptr, id);
        db.LoadObject(object);
        db.GetObjectTags(id);
    }
    if (!all.empty())
    {
        NStatus status = db.BeginTransaction();
        K3DWarmerIDMap renames;
        status |= db.ReplaceObject(all.begin()->first, NDigest128(), renames);
        status |= db.DeleteObject(all.begin()->first, kK3DWarmerReasonUntrusted);
        status |= kNErrCancelled; // roll back: keep the file for the next readers
        db.EndTransaction(status);
    }
    db.Close();
    return 0;
}
