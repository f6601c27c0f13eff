/*
 * Keeps the table of texture descriptors, indexed by id, with a map from lowercase names to ids,
 * and resolves each name to an existing file, trying the known extensions in turn. A texture gets
 * its pixels in one of three ways: D3DX builds it from the file bytes on the first GetTexturePtr;
 * StartAsyncRead reads the file into a buffer and CheckAsyncReads builds the texture once the read
 * ends; or the DDS reader fills a texture the caller supplies (LoadTexture, LoadAsync). Sizes are
 * clamped to the limits SetDevice reads from the device, and no texture is created until the
 * module's device pointer is set. Two DDS readers share one header manager, and a global flag
 * decides which one every call uses.
 */
#include "reTextureLowLevel.h"

#include "reDX9Error.h"
#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "reRenderVars.h"
#include "txAsyncDDSReader.h"
#include "txDDSHeaderManager.h"
#include "txNormalMap.h"

#include "FileSystems/fsFacade.h"

#include <d3dx9tex.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <thread>

namespace QV
{

// Set elsewhere; the destructor clears it only when it still points at the instance being
// destroyed.
CTextureLowLevel* g_pLowLvl = nullptr;
// Read by GetDDSReader on every call, so op ids are also queried on whichever reader the flag
// selects at the time of the query.
bool g_bUseAsyncDdsReader = true;

// Errors are returned as these pointers, and a null result means success in every function that
// returns one.
const char* const ErrNoTextureHeader = "No texture header";
const char* const ErrCreateTextureFailed = "CreateTexture failed";
const char* const ErrTextureSizeDiffers = "Texture size differs";
const char* const ErrTextureFormatDiffers = "Texture format differs";
const char* const ErrTextureInUse = "Texture in use";
const char* const ErrLoadTextureFailed = "LoadTexture failed";

YOK::CCriticalSection& TextureLowLevelCS()
{
    // A function-local static, so the lock is built on first use whatever the order of static
    // initialisation.
    static YOK::CCriticalSection cs("texture_ll");
    return cs;
}

namespace
{
IDirect3DDevice9* s_textureDevice = nullptr;

YOK::CCriticalSection& LowLevelCS()
{
    return TextureLowLevelCS();
}

// Null becomes empty; the character goes through unsigned char because std::tolower is undefined
// for negative values. Names are keyed in lowercase, so every lookup ignores case.
std::string LowerOrEmpty(const char* text)
{
    std::string lower(text != nullptr ? text : "");
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The text after the last dot, empty when there is none.
const char* Extension(const char* name)
{
    // "maps/a.b.dds" gives "dds"; a name without a dot gives "", which none of the extension
    // comparisons match.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : "";
}

bool IsStreamable(const YOK::StrID& realName)
{
    const char* ext = Extension(realName);
    return realName.c_str()[0] != 0 && (strcasecmp(ext, "dds") == 0 || strcasecmp(ext, "xtex") == 0);
}

// Reads the whole file into data. An open that reports no error but yields no block counts as file
// not found; an empty file succeeds with empty data and no read. error may be null.
bool ReadTextureFile(const char* path, std::vector<unsigned char>& data, const char** error)
{
    YOK::RCPtr<YOK::IBlock> block;
    const char* failure = YOK::FS::Open(block, path, YOK::FS::OpenRead | YOK::FS::OpenShareRead);
    if (failure == nullptr && !block)
        failure = YOK::ErrFileNotFound;
    if (failure == nullptr)
    {
        data.resize(block->GetSize());
        if (!data.empty())
            failure = block->Read(0, data.data(), uint32_t(data.size()));
    }
    if (error != nullptr)
        *error = failure;
    return failure == nullptr;
}

// The order matters: FindRealName returns the first known match, so a request for "rock.png" when
// only "rock.dds" and "rock.tga" are known resolves to "rock.dds".
const char* const kExtensions[] = {"dds", "tga", "xtex", "ptc", "jpg", "bmp", "png", "mct"};
} // namespace

// Estimates level 0 only: DXT1 takes half a byte per texel and DXT2 to DXT5 one byte, so 1024x1024
// DXT1 gives 524288 bytes. Every other format, the slot formats among them, reports 0.
uint32_t TextureDesc::GetTextureSizeInBytes() const
{
    const uint64_t texels = uint64_t(width) * height;
    switch (format)
    {
    case D3DFMT_R8G8B8:
        return uint32_t(texels * 3);
    case D3DFMT_A8R8G8B8:
        return uint32_t(texels * 4);
    case D3DFMT_A4R4G4B4:
        return uint32_t(texels * 2);
    case D3DFMT_DXT1:
        return uint32_t(texels / 2);
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return uint32_t(texels);
    default:
        return 0;
    }
}

// The readers are built with m_headers.get(), so m_headers has to be declared ahead of them in the
// class for it to be set by then.
CTextureLowLevel::CTextureLowLevel(const char* prefix)
    : m_headers(std::make_unique<CDDSHeaderManager>(prefix)),
      m_syncReader(std::make_unique<CAsyncDDSReader>(m_headers.get(), prefix, false)),
      m_asyncReader(std::make_unique<CAsyncDDSReader>(m_headers.get(), prefix, true))
{
    m_names.reserve(193);
    m_realNames.reserve(193);
}

// The readers go first because they hold the header manager's pointer, and the buffers of pending
// reads are freed only once no reader can still write into them. Each descriptor releases both of
// its texture references.
CTextureLowLevel::~CTextureLowLevel()
{
    s_textureDevice = nullptr;
    m_syncReader.reset();
    m_asyncReader.reset();
    m_headers.reset();
    for (auto& [id, buffer] : m_readBuffers)
        delete[] buffer->data;
    for (QV::TextureDesc& desc : m_table)
    {
        if (desc.texture != nullptr)
            desc.texture->Release();
        if (desc.customTexture != nullptr)
            desc.customTexture->Release();
        delete[] desc.fileData.data;
    }
    if (g_pLowLvl == this)
        g_pLowLvl = nullptr;
}

// The limits change only when the device reports nonzero caps; otherwise the earlier ones stay. A
// null device still clears the module's device pointer.
void CTextureLowLevel::SetDevice(IDirect3DDevice9* device)
{
    s_textureDevice = device;
    D3DCAPS9 caps{};
    if (device != nullptr && device->GetDeviceCaps(&caps) >= 0 && caps.MaxTextureWidth != 0 &&
        caps.MaxTextureHeight != 0)
    {
        m_maxWidth = caps.MaxTextureWidth;
        m_maxHeight = caps.MaxTextureHeight;
    }
}

CAsyncDDSReader* CTextureLowLevel::GetDDSReader() const
{
    return g_bUseAsyncDdsReader ? m_asyncReader.get() : m_syncReader.get();
}

// The name is stored as given, so it has to be lowercase already to match the lowercased lookups.
void CTextureLowLevel::AddKnownFile(const char* lowerName)
{
    YOK::CCriticalSectionGuard guard(LowLevelCS());
    m_known.insert(YOK::StrID(lowerName));
}

YOK::StrID CTextureLowLevel::FindRealName(const char* name)
{
    return FindRealName(YOK::StrID(LowerOrEmpty(name).c_str()));
}

// Tries, in order, the name itself among the known files, then the same stem with each extension
// from kExtensions, then the file system, remembering a hit there. For "tex/wall.tga" with only
// "tex/wall.dds" known, the stem is "tex/wall." and the result is "tex/wall.dds". Misses are not
// remembered, so each one asks the file system again; an empty StrID means nothing was found.
YOK::StrID CTextureLowLevel::FindRealName(YOK::StrID lowerName)
{
    YOK::CCriticalSectionGuard guard(LowLevelCS());
    if (m_known.count(lowerName) != 0)
        return lowerName;
    const char* text = lowerName.c_str();
    if (const char* dot = std::strrchr(text, '.'))
    {
        const std::string stem(text, size_t(dot - text) + 1);
        for (const char* ext : kExtensions)
        {
            const YOK::StrID candidate((stem + ext).c_str());
            if (m_known.count(candidate) != 0)
                return candidate;
        }
    }
    if (text[0] != 0 && YOK::FS::Exists(text))
    {
        m_known.insert(lowerName);
        return lowerName;
    }
    return YOK::StrID();
}

// Only looks up; it never adds an id. A null name gives ~0u.
uint32_t CTextureLowLevel::CheckForId(const char* name)
{
    if (name == nullptr)
        return ~0u;
    auto found = m_names.find(YOK::StrID(LowerOrEmpty(name).c_str()));
    return found != m_names.end() ? found->second : ~0u;
}

// An existing name keeps its id. A request with ModeStream turns a streamable texture over to
// streaming and releases its loaded textures, and nothing turns that flag off again. An async
// texture with neither a texture nor a read gets a new read here.
uint32_t CTextureLowLevel::GetTextureId(const char* name, TextureManager::Mode mode)
{
    const YOK::StrID lower(LowerOrEmpty(name).c_str());
    auto found = m_names.find(lower);
    if (found != m_names.end())
    {
        const uint32_t k = found->second;
        QV::TextureDesc& desc = m_table[k];
        if (mode == TextureManager::ModeStream && !desc.streamed && IsStreamable(desc.realName))
        {
            QV_LOG(DbgCat_QV, "LowLevel::warring: texture %s switched to DTM\n", name);
            desc.streamed = true;
            if (desc.texture != nullptr)
                desc.texture->Release();
            if (desc.customTexture != nullptr)
                desc.customTexture->Release();
            desc.texture = nullptr;
            desc.customTexture = nullptr;
        }
        if (desc.async && desc.texture == nullptr && desc.readOp == ~0ull)
            StartAsyncRead(k);
        return k;
    }
    // The new id is the table size. m_realNames maps each resolved name to the latest id, so every
    // unresolved name shares the empty key and the last one wins.
    const uint32_t k = uint32_t(m_table.size());
    m_names[lower] = k;
    QV::TextureDesc desc;
    desc.name = lower;
    desc.realName = FindRealName(lower);
    desc.async = mode == TextureManager::ModeAsync || mode == TextureManager::ModeAsyncOnRequest;
    desc.streamed = mode == TextureManager::ModeStream && IsStreamable(desc.realName);
    // ModeAsync on a name that cannot be resolved falls back to the plain path rather than start a
    // read that has no file. ModeAsyncOnRequest stays async but starts nothing here.
    if (mode == TextureManager::ModeAsync && desc.realName.c_str()[0] == 0)
        desc.async = false;
    m_table.push_back(desc);
    m_realNames[desc.realName] = k;
    if (mode == TextureManager::ModeAsync && m_table[k].async)
        StartAsyncRead(k);
    return k;
}

// Fills in the properties lazily for plain textures only; an error is logged, and the descriptor
// is still returned.
QV::TextureDesc& CTextureLowLevel::TextureDesc(uint32_t id)
{
    QV::TextureDesc& desc = m_table[id];
    if (!desc.propertiesKnown && !desc.async && !desc.custom)
        if (const char* error = GetTexProperties(id))
            QV_ERROR(DbgCat_QV, "%s\n", error);
    return m_table[id];
}

// Scales the other edge to keep the aspect ratio, width first: with limits of 4096, 8192x2048
// becomes 4096x1024. The integer division rounds down.
void CTextureLowLevel::ClampToDevice(uint32_t& width, uint32_t& height) const
{
    if (width > m_maxWidth)
    {
        height = uint32_t(uint64_t(height) * m_maxWidth / width);
        width = m_maxWidth;
    }
    if (height > m_maxHeight)
    {
        width = uint32_t(uint64_t(width) * m_maxHeight / height);
        height = m_maxHeight;
    }
}

// A cached header is used as it is and skips the clamp. Otherwise a .dds file gets its header and
// any other format except xtex is read whole for D3DX. An xtex without a cached header, or a
// failed header or D3DX query, is still marked known, so it is not asked again. A failed file read
// returns before marking, so the next call tries again.
const char* CTextureLowLevel::GetTexProperties(uint32_t id)
{
    QV::TextureDesc& desc = m_table[id];
    if (desc.realName.c_str()[0] == 0 || desc.async)
        return nullptr;
    DDSHeader* header = nullptr;
    if (m_headers->FindHeader(desc.realName, &header))
    {
        desc.width = header->width;
        desc.height = header->height;
        desc.format = D3DFORMAT(header->format);
        desc.levels = INT_MAX;
        desc.propertiesKnown = true;
        return nullptr;
    }
    const char* ext = Extension(desc.realName);
    if (strcasecmp(ext, "dds") == 0)
    {
        if (m_headers->GetDDSHeader(desc.realName, &header))
        {
            desc.width = header->width;
            desc.height = header->height;
            desc.format = D3DFORMAT(header->format);
            desc.levels = INT_MAX;
        }
        else
            QV_ERROR(DbgCat_QV, "Can't get image info for texture %s (file name: %s)\n", desc.name.c_str(),
                     desc.realName.c_str());
    }
    else if (strcasecmp(ext, "xtex") != 0)
    {
        std::vector<unsigned char> data;
        const char* error = nullptr;
        if (!ReadTextureFile(desc.realName, data, &error))
            return error;
        D3DXIMAGE_INFO info{};
        if (D3DXGetImageInfoFromFileInMemory(data.data(), UINT(data.size()), &info) >= 0)
        {
            desc.width = info.Width;
            desc.height = info.Height;
            desc.format = info.Format;
            desc.levels = INT_MAX;
        }
        else
            QV_ERROR(DbgCat_QV, "Can't get image info for texture %s (file name: %s)\n", desc.name.c_str(),
                     desc.realName.c_str());
    }
    ClampToDevice(desc.width, desc.height);
    desc.propertiesKnown = true;
    return nullptr;
}

// Custom textures return their pointer even when it is null, and async ones stay null until
// CheckAsyncRead builds them. A failed plain load leaves the pointer null, so the next call reads
// the file again.
IDirect3DBaseTexture9* CTextureLowLevel::GetTexturePtr(uint32_t id)
{
    QV::TextureDesc& desc = m_table[id];
    if (desc.texture != nullptr || desc.custom)
        return desc.texture;
    if (desc.async || desc.realName.c_str()[0] == 0)
        return nullptr;
    desc.texture = LoadTextureLowLevel(desc, nullptr);
    return desc.texture;
}

// Any part of the file that was read is still used after a logged read error. A ".cube" anywhere
// in the name selects a cube texture.
IDirect3DBaseTexture9* CTextureLowLevel::LoadTextureLowLevel(const QV::TextureDesc& desc,
                                                            D3DSURFACE_DESC* surfaceDesc)
{
    if (surfaceDesc != nullptr)
        *surfaceDesc = D3DSURFACE_DESC{};
    std::vector<unsigned char> data;
    const char* error = nullptr;
    if (!ReadTextureFile(desc.realName, data, &error))
    {
        QV_ERROR(DbgCat_QV, "%s: %s\n", desc.realName.c_str(), error);
        if (data.empty())
            return nullptr;
    }
    if (s_textureDevice == nullptr || data.empty())
        return nullptr;
    const char* name = desc.realName.c_str();
    if (std::strstr(name, ".cube") != nullptr)
    {
        IDirect3DCubeTexture9* cube = nullptr;
        if (Transvane_D3DXCreateCubeTextureFromFileInMemory_9(s_textureDevice, data.data(), UINT(data.size()),
                                                              &cube) < 0 ||
            cube == nullptr)
            return nullptr;
        if (surfaceDesc != nullptr)
            cube->GetLevelDesc(0, surfaceDesc);
        return cube;
    }
    D3DXIMAGE_INFO info{};
    if (D3DXGetImageInfoFromFileInMemory(data.data(), UINT(data.size()), &info) < 0)
    {
        QV_LOG(DbgCat_QV, "LTLL: there are errors for '%s'\n", name);
        return nullptr;
    }
    uint32_t width = info.Width;
    uint32_t height = info.Height;
    bool clamped = true;
    // Height wins and only one branch runs: with limits of 4096, 1024x8192 becomes 512x4096. When
    // neither edge is too large, D3DX_DEFAULT keeps the file's own size.
    if (info.Height > m_maxHeight)
    {
        width = uint32_t(uint64_t(info.Width) * m_maxHeight / info.Height);
        height = m_maxHeight;
    }
    else if (info.Width > m_maxWidth)
    {
        width = m_maxWidth;
        height = uint32_t(uint64_t(info.Height) * m_maxWidth / info.Width);
    }
    else
        clamped = false;

    IDirect3DTexture9* texture = nullptr;
    HRESULT hr;
    // ".norm.tga" files take their own conversion, which is given the device limits instead of the
    // computed size.
    if (std::strstr(name, ".norm.tga") != nullptr)
        hr = CreateDXT5NMTextureFromTGA(data.data(), data.size(), m_maxWidth, m_maxHeight, &texture);
    else
        hr = Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
            s_textureDevice, data.data(), UINT(data.size()), clamped ? width : D3DX_DEFAULT,
            clamped ? height : D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
            D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr, nullptr, &texture);
    if (hr < 0 || texture == nullptr)
    {
        QV_LOG(DbgCat_QV, "LTLL: there are errors for '%s'\n", name);
        return nullptr;
    }
    if (surfaceDesc != nullptr)
        texture->GetLevelDesc(0, surfaceDesc);
    return texture;
}

// Drops any earlier file bytes first. When the start fails, readOp stays ~0ull, nothing is
// recorded and the buffer is freed with the unique_ptr; on success, the buffer is kept under the
// id and the id is queued for CheckAsyncReads.
void CTextureLowLevel::StartAsyncRead(uint32_t id)
{
    QV::TextureDesc& desc = m_table[id];
    delete[] desc.fileData.data;
    desc.fileData = {};
    auto buffer = std::make_unique<YOK::IAsyncReader::Buffer>();
    const unsigned long op = GetDDSReader()->GetReader()->ReadAsync(desc.realName, buffer.get(), 0);
    desc.readOp = op == ~0ul ? ~0ull : uint64_t(op);
    if (desc.readOp != ~0ull)
    {
        if (auto old = m_readBuffers.find(id); old != m_readBuffers.end())
            delete[] old->second->data;
        m_readBuffers[id] = std::move(buffer);
        m_pendingReads.push_back(id);
    }
}

// Does nothing while the read is pending. When the read ends, it takes the buffer, builds the
// texture only if the read is done, then frees the bytes and clears readOp. With no read
// outstanding and still no texture, it starts another, so a failed read is retried on the next
// check.
void CTextureLowLevel::CheckAsyncRead(uint32_t id)
{
    QV::TextureDesc& desc = m_table[id];
    if (!desc.async)
        return;
    if (desc.readOp != ~0ull)
    {
        const auto status = GetDDSReader()->GetReader()->GetOpStatus((unsigned long)desc.readOp);
        if (status == YOK::IAsyncReader::OpPending)
            return;
        if (auto buffer = m_readBuffers.find(id); buffer != m_readBuffers.end())
        {
            desc.fileData = *buffer->second;
            m_readBuffers.erase(buffer);
        }
        if (status == YOK::IAsyncReader::OpDone && s_textureDevice != nullptr &&
            desc.fileData.data != nullptr)
        {
            D3DXIMAGE_INFO info{};
            // D3DX takes a 32-bit size, so a larger size field is capped.
            const UINT size = UINT(std::min<uint64_t>(desc.fileData.size, 0xFFFFFFFFu));
            if (D3DXGetImageInfoFromFileInMemory(desc.fileData.data, size, &info) >= 0)
            {
                uint32_t width = info.Width;
                uint32_t height = info.Height;
                // The same clamp order as LoadTextureLowLevel, but the size is always passed
                // explicitly, and the descriptor takes the level-0 size D3DX actually produced.
                if (height > m_maxHeight)
                {
                    width = uint32_t(uint64_t(width) * m_maxHeight / height);
                    height = m_maxHeight;
                }
                else if (width > m_maxWidth)
                {
                    height = uint32_t(uint64_t(height) * m_maxWidth / width);
                    width = m_maxWidth;
                }
                IDirect3DTexture9* texture = nullptr;
                if (Transvane_D3DXCreateTextureFromFileInMemoryEx_9(
                        s_textureDevice, desc.fileData.data, size, width, height, D3DX_DEFAULT, 0,
                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, nullptr,
                        nullptr, &texture) >= 0 &&
                    texture != nullptr)
                {
                    D3DSURFACE_DESC level0{};
                    texture->GetLevelDesc(0, &level0);
                    desc.width = level0.Width;
                    desc.height = level0.Height;
                    desc.format = level0.Format;
                    desc.levels = INT_MAX;
                    desc.propertiesKnown = true;
                    desc.texture = texture;
                }
            }
        }
        // The file bytes are freed whether or not a texture was built.
        delete[] desc.fileData.data;
        desc.fileData = {};
        desc.readOp = ~0ull;
        return;
    }
    if (desc.texture == nullptr)
        StartAsyncRead(id);
}

// Removes an entry by moving the last one into its place, so the order is not kept and i stays put
// after a removal. Ids stay queued until they have a texture, so failed reads are retried on every
// call.
void CTextureLowLevel::CheckAsyncReads()
{
    for (size_t i = 0; i < m_pendingReads.size();)
    {
        const uint32_t id = uint32_t(m_pendingReads[i]);
        CheckAsyncRead(id);
        if (m_table[id].texture != nullptr)
        {
            m_pendingReads[i] = m_pendingReads.back();
            m_pendingReads.pop_back();
        }
        else
            ++i;
    }
}

// Out-of-range ids are ignored. The descriptor stays, so a plain texture is loaded again on its
// next GetTexturePtr, and a custom one gets a new texture from its next VerifyCustomLoad.
void CTextureLowLevel::UncacheTexture(uint32_t id)
{
    if (id >= m_table.size())
        return;
    QV::TextureDesc& desc = m_table[id];
    if (desc.texture != nullptr)
        desc.texture->Release();
    if (desc.customTexture != nullptr)
        desc.customTexture->Release();
    desc.texture = nullptr;
    desc.customTexture = nullptr;
}

void CTextureLowLevel::Free()
{
    for (uint32_t id = 0; id < m_table.size(); ++id)
        UncacheTexture(id);
}

// Builds a square edge x edge texture with a full mip chain (levels 0), in the managed pool or as
// a dynamic default-pool texture depending on g_dtmUseManagedPool. On failure it reports the error
// and returns null.
IDirect3DTexture9* CTextureLowLevel::CreateTexture(unsigned long edge, D3DFORMAT format)
{
    if (Vars::EvictManagedAtCreate)
        RenderDevice::EvictManagedResources();
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (s_textureDevice != nullptr)
        hr = g_dtmUseManagedPool ? s_textureDevice->CreateTexture(UINT(edge), UINT(edge), 0, 0, format,
                                                                  D3DPOOL_MANAGED, &texture, nullptr)
                                 : s_textureDevice->CreateTexture(UINT(edge), UINT(edge), 0, D3DUSAGE_DYNAMIC,
                                                                  format, D3DPOOL_DEFAULT, &texture, nullptr);
    if (hr < 0 || texture == nullptr)
    {
        DX9Error(hr, "Creation of texture (%d x %d) for low level texture manager failed!", int(edge), int(edge));
        RenderDevice::ReportResourceFailure();
        return nullptr;
    }
    return texture;
}

// An out-of-range id returns ~0ul, the same value as a failed start.
unsigned long CTextureLowLevel::LoadAsync(uint32_t id, IDirect3DTexture9* texture)
{
    if (id >= m_table.size())
        return ~0ul;
    YOK::CCriticalSectionGuard guard(LowLevelCS());
    return GetDDSReader()->LoadTexture(m_table[id].realName, texture, false);
}

YOK::IAsyncReader::ReadOpStatus CTextureLowLevel::GetOpStatus(unsigned long op)
{
    return GetDDSReader()->GetOpStatus(op);
}

void CTextureLowLevel::CancelRead(unsigned long op)
{
    GetDDSReader()->CancelOp(op);
}

// Lists the loaded textures in two passes, non-.ptc first and then .ptc. The suffix test is
// case-sensitive, and TextureDesc may fill in properties as it goes.
void TexLLDump()
{
    if (g_pLowLvl == nullptr)
        return;
    for (bool ptc : {false, true})
    {
        QV_LOG(DbgCat_QV, ptc ? "-----------.ptc textures is LLTM:\n" : "-----------Non-.ptc textures is LLTM:\n");
        for (uint32_t id = 0; id < g_pLowLvl->GetCount(); ++id)
        {
            const QV::TextureDesc& desc = g_pLowLvl->TextureDesc(id);
            if (desc.texture == nullptr)
                continue;
            const size_t length = std::strlen(desc.realName);
            const bool isPtc = length >= 3 && std::strcmp(desc.realName.c_str() + length - 3, "ptc") == 0;
            if (isPtc == ptc)
                QV_LOG(DbgCat_QV, "%dK - %s\n", int(desc.GetTextureSizeInBytes() / 1024), desc.realName.c_str());
        }
    }
}

} // namespace QV
