/*
 * Helpers that give tests a pack's bytes or an engine file's contents as strings. MakePack writes
 * the files through a pack filesystem over a memory block and then copies the block out;
 * ReadEngineFile opens a path through the engine's file facade. Failures are reported as gtest
 * expectations, so a test goes on after one.
 */
#pragma once

// Small packs built in memory, and engine files read back as text.

#include "FileSystems/fsFacade.h"
#include "FileSystems/fsPackFS.h"
#include "blkMemBlock.h"
#include "fsPool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zekPackFixture
{

using YOK::RCPtr;

// The bytes of a pack holding the given files.
inline std::string MakePack(const std::map<std::string, std::string>& files)
{
    // The host block outlives the inner scope, so its bytes can still be read after the pool and
    // filesystem are gone.
    RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(256);
    {
        // Scoped so the pool and filesystem are released once the files are flushed, before the
        // host is read.
        RCPtr<YOK::IPool> pool;
        EXPECT_EQ(YOK::CreatePool(pool, host, 8), nullptr);
        RCPtr<YOK::IFileSystem> fs = YOK::GetPackFS(pool);
        for (const auto& [path, text] : files)
        {
            // A file's parent folders are created before it is opened; a path with no slash goes
            // to the top level.
            const size_t slash = path.find_last_of('/');
            if (slash != std::string::npos)
            {
                EXPECT_EQ(fs->CreatePath(path.substr(0, slash).c_str()), nullptr);
            }
            RCPtr<YOK::IBlock> file;
            EXPECT_EQ(fs->Open(file, path.c_str(), 0x0F), nullptr) << path;
            EXPECT_EQ(file->SetSize(uint32_t(text.size())), nullptr);
            EXPECT_EQ(file->Write(0, text.data(), uint32_t(text.size())), nullptr);
        }
        EXPECT_EQ(fs->Flush(), nullptr);
    }
    // The copy covers the whole host block, at the size it has after the flush.
    std::string bytes(host->GetSize(), '\0');
    EXPECT_EQ(host->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
    return bytes;
}

inline std::string ReadEngineFile(const char* path)
{
    RCPtr<YOK::IBlock> file;
    // An open that fails gives the text "<missing>" rather than failing the test.
    if (YOK::FS::Open(file, path, 0x11) != nullptr)
        return "<missing>";
    std::string text(file->GetSize(), '\0');
    EXPECT_EQ(file->Read(0, text.data(), uint32_t(text.size())), nullptr);
    return text;
}

} // namespace zekPackFixture
