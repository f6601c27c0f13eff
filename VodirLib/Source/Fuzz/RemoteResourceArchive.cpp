// Reads arbitrary bytes as a pack archive and extracts every entry whose name is accepted into a scratch
// folder; an accepted name must never resolve outside that folder.
#include "RemoteResources/CVodirRemoteResourceArchive.h"

#include "NFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
// Made once per process with mkdtemp; the process aborts if the folder cannot be made.
const std::string& Scratch()
{
    static const std::string sFolder = []
    {
        std::string pattern = "/tmp/vodirlib-fuzz-archive-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }();
    return sFolder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const NFile folder{NString(Scratch())};
    NFile archiveFile = folder.GetChild("input.zip");
    NFile target = folder.GetChild("target");
    // An input that cannot be written is skipped.
    if (archiveFile.SetData(NData(size, data)) != kNoErr)
        return 0;

    CVodirRemoteResourceArchive archive;
    if (archive.Open(archiveFile))
    {
        char* resolvedRoot = nullptr;
        archive.VisitEntries(
            [&](const CVodirRemoteResourceArchive::Entry& entry)
            {
                if (!CVodirRemoteResourceArchive::IsSafeEntryName(entry.name))
                    return kNoErr;
                NFile destination;
                if (CVodirRemoteResourceArchive::ResolveDestination(target, entry.name, destination) != kNoErr)
                    return kNoErr;
                // The root is resolved once, at the first accepted entry, and freed after the
                // visit.
                if (resolvedRoot == nullptr)
                    resolvedRoot = ::realpath(target.GetPathUTF8().c_str(), nullptr);
                const std::string root = resolvedRoot != nullptr ? resolvedRoot : "";
                // The destination must lie under root plus a slash: with root /tmp/r/target,
                // /tmp/r/target/a passes and /tmp/r/targetB/a aborts; an unresolved root aborts
                // too.
                if (root.empty() || destination.GetPathUTF8().compare(0, root.size() + 1, root + "/") != 0)
                    std::abort();
                // Entries over 1 MiB are checked but not extracted.
                if (entry.size <= 1 << 20)
                {
                    // Any earlier file at the destination is deleted before extraction.
                    NFile(destination).Delete();
                    archive.ExtractCurrent(entry, destination);
                }
                return kNoErr;
            });
        std::free(resolvedRoot);
    }
    // Both are removed so the next input starts with an empty folder.
    target.Delete();
    archiveFile.Delete();
    return 0;
}
