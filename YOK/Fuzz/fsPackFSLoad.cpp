/*
 * Feeds arbitrary bytes through pool loading into the pack file system, so the sanitizers can
 * check that listing, reading, changing and flushing stay within the memory host.
 */
#include "FileSystems/fsPackFS.h"
#include "blkMemBlock.h"
#include "fsPool.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Loads arbitrary bytes as a pack: lists the root and one folder level, reads files, then changes the tree
// (create, rename, delete) and flushes it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x20000)
        return 0;
    YOK::RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    if (host->SetSize(uint32_t(size)) != nullptr || host->Write(0, data, uint32_t(size)) != nullptr)
        __builtin_trap();
    YOK::RCPtr<YOK::IPool> pool;
    // Bytes that are not a pool end the run before the file system is used.
    if (YOK::LoadPool(pool, host) != nullptr)
        return 0;
    YOK::RCPtr<YOK::IFileSystem> fs = YOK::GetPackFS(pool);
    pool.Reset();

    std::vector<std::string> paths;
    YOK::RCPtr<YOK::FS::IEnum> root;
    if (fs->FindFirst(root, "") == nullptr)
        for (int i = 0; root->IsValid() && i < 16; ++i, root->Next())
            paths.push_back(root->GetFilepath());
    std::vector<unsigned char> buffer;
    for (const std::string& path : paths)
    {
        YOK::RCPtr<YOK::FS::IEnum> e;
        if (fs->FindFirst(e, path.c_str()) == nullptr)
            for (int i = 0; e->IsValid() && i < 16; ++i, e->Next())
                e->GetFilename();
        YOK::RCPtr<YOK::IBlock> file;
        if (fs->Open(file, path.c_str(), 0x13) == nullptr)
        {
            // Reads at most 64 KiB, then grows the file to 10 bytes past what was read.
            const uint32_t n = file->GetSize() < 0x10000u ? file->GetSize() : 0x10000u;
            buffer.resize(n);
            file->Read(0, buffer.data(), n);
            file->SetSize(n + 10);
        }
    }
    fs->CreatePath("fuzz/dir");
    YOK::RCPtr<YOK::IBlock> file;
    if (fs->Open(file, "fuzz/dir/new", 0x0F) == nullptr)
        file->SetSize(500);
    file.Reset();
    if (!paths.empty())
    {
        fs->Rename(paths[0].c_str(), "fuzz/moved");
        fs->Delete("fuzz/moved");
    }
    fs->Flush();
    fs.Reset();
    YOK::RCPtr<YOK::IPool> again;
    // The host is loaded once more after the file system is released; the result is not checked,
    // so only a crash or a sanitizer report fails here.
    YOK::LoadPool(again, host);
    return 0;
}
