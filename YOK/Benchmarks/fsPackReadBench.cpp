// Reading a data pack: 1,000 files (1 KiB to 1 MiB, 64 MiB in all) opened by path through the facade, the
// mount and the pack file system over a pack on the host, against POSIX pread() of the same bytes at the same
// places of the same pack file. Both sides make the kernel copy the same pages into the same addresses, so the
// ratio is the file system's own cost (a flat file laid out like the destination would copy page-aligned alike
// and measure the kernel's copy instead). PackReadPaged stores the files as paged LZSS blocks behind the
// decompressing layer.
#include "FileSystems/fsDecompressFS.h"
#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "FileSystems/fsPackFS.h"
#include "FileSystems/fsWinFS.h"
#include "blkLZSS.h"
#include "blkMemBlock.h"
#include "blkPageCompress.h"
#include "fsPool.h"

#include "Files/CBrixDrive.h"
#include "Files/CBrixDriveLocations.h"
#include "VFS/CVodirVFS.h"
#include "VFS/CVodirVFSXMLBuilder.h"

#include <NData.h>
#include <NFile.h>
#include <NFileUtilities.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

using YOK::RCPtr;

constexpr int kFiles = 1000;
constexpr uint32_t kMin = 1024;
constexpr uint32_t kMax = 1024 * 1024;
constexpr uint64_t kTotal = 64ull * 1024 * 1024;
constexpr uint32_t kPage = 0x10000;

[[noreturn]] void Fail(const char* what, const char* err = nullptr)
{
    std::fprintf(stderr, "fsPackReadBench: %s%s%s\n", what, err ? ": " : "", err ? err : "");
    std::abort();
}

uint32_t Next(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// Sizes from 1 KiB to 1 MiB, mostly small, scaled so that they add up to exactly 64 MiB.
std::vector<uint32_t> FileSizes()
{
    std::vector<double> raw(kFiles);
    uint32_t x = 12345;
    for (double& r : raw)
    {
        const double u = (Next(x) % 10000) / 10000.0;
        r = kMin * std::pow(1024.0, u * u * u);
    }
    std::vector<uint32_t> sizes(kFiles);
    double scale = 1.0;
    for (int round = 0; round < 50; round++)
    {
        uint64_t sum = 0;
        for (int i = 0; i < kFiles; i++)
        {
            sizes[i] = static_cast<uint32_t>(std::clamp(raw[i] * scale, double(kMin), double(kMax)));
            sum += sizes[i];
        }
        scale *= double(kTotal) / double(sum);
    }
    uint64_t sum = 0;
    for (uint32_t s : sizes)
        sum += s;
    // Spread what rounding left over the files that have room.
    for (int i = 0; sum != kTotal; i = (i + 1) % kFiles)
    {
        if (sum < kTotal && sizes[i] < kMax)
        {
            const uint32_t add = static_cast<uint32_t>(std::min<uint64_t>(kTotal - sum, kMax - sizes[i]));
            sizes[i] += add;
            sum += add;
        }
        else if (sum > kTotal && sizes[i] > kMin)
        {
            const uint32_t cut = static_cast<uint32_t>(std::min<uint64_t>(sum - kTotal, sizes[i] - kMin));
            sizes[i] -= cut;
            sum -= cut;
        }
    }
    return sizes;
}

// Game-like contents that compress: words, runs and some noise.
std::vector<unsigned char> Contents(uint64_t size)
{
    static const char* words[] = {"the ",   "city ",      "builds ", "roads ",  "and ",   "farms, ",
                                  "while ", "merchants ", "trade ",  "grain. ", "Walls ", "rise\n"};
    std::vector<unsigned char> b;
    b.reserve(size);
    uint32_t x = 7;
    while (b.size() < size)
    {
        const uint32_t r = Next(x);
        switch (r % 4)
        {
            case 0:
            case 1:
                for (const char* w = words[(r >> 8) % 12]; *w && b.size() < size; ++w)
                    b.push_back(static_cast<unsigned char>(*w));
                break;
            case 2:
                for (uint32_t i = 0; i < (r >> 8) % 48 && b.size() < size; i++)
                    b.push_back(static_cast<unsigned char>(r >> 24));
                break;
            default:
                for (int i = 0; i < 8 && b.size() < size; i++)
                    b.push_back(static_cast<unsigned char>(Next(x)));
                break;
        }
    }
    return b;
}

std::string FileName(int i)
{
    char name[32];
    std::snprintf(name, sizeof(name), "art/file%04d.bin", i);
    return name;
}

// A scratch folder under /tmp with the emulation's C:\Vodir\Temp on it and the two packs, and
// the facade with the packs mounted at "stored" and "paged".
class Fixture
{
  public:
    Fixture()
    {
        std::string pattern = "/tmp/yokbench-XXXXXX";
        if (!mkdtemp(pattern.data()))
            Fail("mkdtemp");
        m_root = NFile(pattern.c_str());
        NFileUtilities::SetHomeDirectory(m_root.GetChild("Home"));
        for (const char* folder : {"Temp", "Home"})
            if (NFile(m_root.GetChild(folder)).CreateDirectory() != kNoErr)
                Fail("scratch folder");
        const std::string config = "<vfs version=\"1.0\"><file src=\"C:\\Vodir\\Temp\" dst=\"${Root}/Temp\"/></vfs>";
        if (NFile(m_root.GetChild("vfs-config.xml")).SetData(NData(config.size(), config.data())) != kNoErr)
            Fail("vfs config");
        m_builder.SetValue("${Root}", m_root.GetPath());
        m_builder.SetValue("${BrixTemp}", "C:\\Vodir\\Temp");
        if (m_builder.Load(m_root.GetChild("vfs-config.xml")) != kNoErr)
            Fail("vfs config load");
        m_vfs = CVodirVFS::Create(m_builder);
        if (!m_vfs)
            Fail("vfs");
        CBrixDriveLocations::InitLocationsFromVFS(m_builder.GetBuiltValues(), *m_vfs);
        CBrixDrive::ChangeDirectory("C:\\Vodir\\Temp\\");

        sizes = FileSizes();
        data = Contents(kTotal);
        offsets.resize(kFiles);
        uint64_t at = 0;
        for (int i = 0; i < kFiles; i++)
        {
            offsets[i] = at;
            at += sizes[i];
        }
        WriteHost("stored.pack", BuildPack(false));
        WriteHost("paged.pack", BuildPack(true));
        packPath = m_root.GetChild("Temp").GetPath().GetStdString() + "/stored.pack";
        // The paths are made once: the timed loops measure the file system, not the formatting of names.
        for (const char* mount : {"stored", "paged"})
            for (int i = 0; i < kFiles; i++)
                paths[mount].push_back(std::string(mount) + "/" + FileName(i));

        RCPtr<YOK::IFileSystem> host;
        if (const char* err = YOK::CreateWinFS(host))
            Fail("host file system", err);
        RCPtr<YOK::IDispatchFS> mounts = YOK::CreateDispatchFS();
        mounts->RegisterFS(host, "");
        mounts->RegisterFS(LoadPack(*host, "stored.pack", false), "stored");
        mounts->RegisterFS(LoadPack(*host, "paged.pack", true), "paged");
        YOK::FS::Init(mounts);
    }

    ~Fixture()
    {
        YOK::FS::Done();
        CBrixDrive::ChangeDirectory("C:\\");
        CVodirVFS::Terminate(m_vfs);
        NFileUtilities::SetHomeDirectory(NFile());
        NFile(m_root).Delete();
    }

    std::vector<uint32_t> sizes;
    std::vector<uint64_t> offsets;
    std::vector<unsigned char> data; // every file's bytes, one after the other
    std::vector<uint64_t> packOffsets; // where each file's bytes lie in the stored pack
    std::string packPath;
    std::map<std::string, std::vector<std::string>> paths; // each mount's file paths, in file order

  private:
    std::vector<unsigned char> BuildPack(bool paged)
    {
        RCPtr<YOK::IBlock> host = YOK::CreateDynamicMemBlock(1 << 20);
        RCPtr<YOK::IPool> pool;
        if (const char* err = YOK::CreatePool(pool, host, 64))
            Fail("create pool", err);
        RCPtr<YOK::IFileSystem> fs = YOK::GetPackFS(pool);
        if (const char* err = fs->CreatePath("art"))
            Fail("create folder", err);
        for (int i = 0; i < kFiles; i++)
        {
            RCPtr<YOK::IBlock> file;
            if (const char* err = fs->Open(file, FileName(i).c_str(), 0x0F))
                Fail("create file", err);
            if (paged)
            {
                RCPtr<YOK::IBlock> packed;
                if (const char* err = YOK::CreateLZSSBlock(packed, file, kPage, YOK::LZSS::DefaultParam))
                    Fail("paged block", err);
                file = packed;
            }
            const char* err = file->SetSize(sizes[i]);
            if (!err)
                err = file->Write(0, data.data() + offsets[i], sizes[i]);
            if (!err)
                err = file->Flush();
            if (err)
                Fail("write file", err);
            if (!paged)
            {
                // A file written in one go lies in one span: its bytes sit contiguously in the host.
                const auto* at = static_cast<const unsigned char*>(file->GetMemoryAddress());
                const auto* base = static_cast<const unsigned char*>(host->GetMemoryAddress());
                if (at == nullptr || base == nullptr)
                    Fail("stored file is not contiguous", FileName(i).c_str());
                packOffsets.push_back(uint64_t(at - base));
            }
        }
        if (const char* err = fs->Flush())
            Fail("flush pack", err);
        fs.Reset();
        pool.Reset();
        const auto* bytes = static_cast<const unsigned char*>(host->GetMemoryAddress());
        return std::vector<unsigned char>(bytes, bytes + host->GetSize());
    }

    void WriteHost(const char* name, const std::vector<unsigned char>& bytes)
    {
        const std::string path = m_root.GetChild("Temp").GetPath().GetStdString() + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
            Fail("write host file", name);
    }

    static RCPtr<YOK::IFileSystem> LoadPack(YOK::IFileSystem& host, const char* name, bool paged)
    {
        RCPtr<YOK::IBlock> block;
        if (const char* err = host.Open(block, name, YOK::FS::OpenRead | YOK::FS::OpenShareRead))
            Fail("open pack", err);
        RCPtr<YOK::IPool> pool;
        if (const char* err = YOK::LoadPool(pool, block))
            Fail("load pack", err);
        RCPtr<YOK::IFileSystem> fs = YOK::GetPackFS(pool);
        if (!paged)
            return fs;
        RCPtr<YOK::IBlockDecompressFS> decompress = YOK::CreateDecompressFS(fs);
        YOK::RegPageCompressLoaders(decompress);
        return decompress;
    }

    NFile m_root;
    CVodirVFSXMLBuilder m_builder;
    CVodirVFS* m_vfs = nullptr;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

// Every file of a mount read whole into out, through the facade.
void ReadPack(const Fixture& f, const char* mount, std::vector<unsigned char>& out)
{
    const std::vector<std::string>& paths = f.paths.at(mount);
    for (int i = 0; i < kFiles; i++)
    {
        const std::string& path = paths[size_t(i)];
        RCPtr<YOK::IBlock> file;
        if (const char* err = YOK::FS::Open(file, path.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead))
            Fail("open", err);
        const uint32_t size = file->GetSize();
        if (size != f.sizes[i])
            Fail("size differs", path.c_str());
        if (const char* err = file->Read(0, out.data() + f.offsets[i], size))
            Fail("read", err);
    }
}

// The same bytes read from the stored pack by POSIX calls, one pread() per file at its place in the pack.
void ReadRaw(const Fixture& f, std::vector<unsigned char>& out)
{
    const int fd = open(f.packPath.c_str(), O_RDONLY);
    if (fd < 0)
        Fail("open pack file");
    for (int i = 0; i < kFiles; i++)
    {
        size_t done = 0;
        while (done < f.sizes[i])
        {
            const ssize_t n = pread(fd, out.data() + f.offsets[i] + done, f.sizes[i] - done,
                                    off_t(f.packOffsets[i] + done));
            if (n <= 0)
                Fail("read pack file");
            done += static_cast<size_t>(n);
        }
    }
    close(fd);
}

// Both sides once, before any timing: the bytes must be the file contents.
void Check(const char* mount)
{
    Fixture& f = Shared();
    std::vector<unsigned char> ours(kTotal, 1), peer(kTotal, 2);
    ReadPack(f, mount, ours);
    ReadRaw(f, peer);
    if (ours != f.data || peer != f.data)
        Fail("the two sides read different bytes", mount);
}

void RunPack(benchmark::State& state, const char* mount)
{
    Check(mount);
    const Fixture& f = Shared();
    std::vector<unsigned char> out(kTotal, 0);
    for (auto _ : state)
    {
        ReadPack(f, mount, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}

void PackRead_Ours(benchmark::State& state)
{
    RunPack(state, "stored");
}
BENCHMARK(PackRead_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void PackRead_Peer(benchmark::State& state)
{
    Check("stored");
    const Fixture& f = Shared();
    std::vector<unsigned char> out(kTotal, 0);
    for (auto _ : state)
    {
        ReadRaw(f, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotal));
}
BENCHMARK(PackRead_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();

void PackReadPaged_Ours(benchmark::State& state)
{
    RunPack(state, "paged");
}
BENCHMARK(PackReadPaged_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
