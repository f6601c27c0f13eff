/*
 * Carries out the background DDS loads. LoadTextureLevels builds a request and either plans the
 * level reads from a cached head or first reads the head itself; the request is stored under a new
 * id. GetOpStatus, polled by the caller, turns a finished head read into level reads. When the
 * level reads finish, it unlocks each level, copies staged levels into the target and erases the
 * request. Staging textures stay in m_staging for reuse and are flagged inUse while a request owns
 * one. m_cs guards the request map, and ReleaseRequest cancels pending reads, unlocks levels and
 * frees the staging slot.
 */
#include "txAsyncDDSReader.h"

#include "reLogCategories.h"
#include "reRenderDevice.h"
#include "txDDSHeaderManager.h"

#include "FileSystems/fsFacade.h"

#include <algorithm>
#include <cstring>

namespace QV
{

bool g_dtmUseManagedPool = false;

namespace
{
// One planned read: a span of the file copied into one destination level.
struct TLevelRead
{
    uint32_t level;  // destination level
    uint64_t offset; // in the file
    uint64_t size;
};

// A format counts as block-compressed when LevelSize gives a nonzero size for a single 4x4 block.
bool IsBlockFormat(uint32_t format)
{
    return DDS::LevelSize(format, 4, 4) != 0;
}
} // namespace

// async picks a threaded reader or a synchronous one behind the same interface. A null prefix
// becomes empty so that it can be prepended to file names when the file size is looked up.
CAsyncDDSReader::CAsyncDDSReader(CDDSHeaderManager* headers, const char* prefix, bool async)
    : m_reader(async ? YOK::CreateYokAsyncReader(prefix, 1) : YOK::CreateYokSyncReader(prefix)),
      m_headers(headers), m_prefix(prefix != nullptr ? prefix : "")
{
    m_requests.reserve(193);
}

CAsyncDDSReader::~CAsyncDDSReader()
{
    // The reader goes first: once it is gone no thread writes into a head buffer or a locked level.
    m_reader.reset();
    // Only staging textures are released here; request targets belong to the caller.
    for (ReadTex& staging : m_staging)
        if (staging.texture != nullptr)
            staging.texture->Release();
    m_requests.clear();
}

// Direct requests read into the target itself. Others read into their staging texture, or get null
// when none was assigned.
IDirect3DTexture9* CAsyncDDSReader::Destination(const ReadRq& rq) const
{
    if (rq.direct)
        return rq.target;
    return rq.stagingIndex < m_staging.size() ? m_staging[rq.stagingIndex].texture : nullptr;
}

uint32_t CAsyncDDSReader::FindTexture(uint32_t width, uint32_t height, D3DFORMAT format)
{
    // Counts staging textures of this width and format that are busy or have another height; the
    // count caps how many are created.
    int sameWidth = 0;
    for (uint32_t i = 0; i < m_staging.size(); ++i)
    {
        const ReadTex& staging = m_staging[i];
        if (staging.width != width || staging.format != format)
            continue;
        if (!staging.inUse && staging.height == height)
            return i;
        ++sameWidth;
    }
    // Limits how many staging textures are created per width and format. For example, width 512
    // with two such textures already present gives ~0u instead of a third, and width 2048 gives
    // ~0u with just one.
    if ((width < 1024 && sameWidth >= 2) || (width >= 1024 && sameWidth >= 1))
        return ~0u;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    // Every level down to 1x1, stated: a device may stop a block format's default chain at one block.
    UINT levels = 1;
    // Counts levels down to 1 along the longer side: 256x64 gives 9 (256, 128, and so on down to
    // 1).
    while ((std::max(width, height) >> levels) != 0)
        ++levels;
    IDirect3DTexture9* texture = nullptr;
    // The staging texture lives in system memory so that it can be locked for the reads and
    // afterwards copied into the target.
    if (device == nullptr ||
        device->CreateTexture(width, height, levels, 0, format, D3DPOOL_SYSTEMMEM, &texture, nullptr) < 0 ||
        texture == nullptr)
        return ~0u;
    ReadTex staging;
    staging.texture = texture;
    staging.format = format;
    staging.width = width;
    staging.height = height;
    m_staging.push_back(staging);
    return uint32_t(m_staging.size() - 1);
}

// Plans and issues the level reads once the head is known. false makes the caller drop the
// request. true with no reads issued makes the request fail, either at registration or at the next
// poll.
bool CAsyncDDSReader::LoadLevels(ReadRq& rq, DDSHeader& header)
{
    // Starts from empty lists so that only this plan's reads and locks are tracked.
    rq.readOps.clear();
    rq.readStatus.clear();
    rq.lockedLevels.clear();
    D3DSURFACE_DESC desc0{};
    // Only a block-compressed file whose format matches the target's top level is loaded.
    if (rq.target == nullptr || rq.target->GetLevelDesc(0, &desc0) < 0 || header.format != uint32_t(desc0.Format) ||
        !IsBlockFormat(header.format))
        return false;

    // The head's pitchOrLinearSize is taken as the byte size of the top level. When it is 0, the
    // size is computed only for power-of-two images without the pitch flag, or for any ASTC image.
    // The result is written back into the cached head.
    uint64_t size = header.pitchOrLinearSize;
    if (size == 0)
    {
        const bool pow2 = header.width != 0 && header.height != 0 && (header.width & (header.width - 1)) == 0 &&
                          (header.height & (header.height - 1)) == 0;
        const bool astc = DDS::ASTCBlockEdge(header.format) != 0;
        if ((pow2 && !(header.flags & DDS::FlagPitch)) || (!pow2 && astc))
            size = DDS::LevelSize(header.format, header.width, header.height);
        header.pitchOrLinearSize = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
    }
    // Without the mip-count flag, the file is treated as holding a single level.
    if (!(header.flags & DDS::FlagMipCount))
        header.mipCount = 1;
    if (size == 0 || header.mipCount == 0)
        return false;

    // top is the widest file level that is read: the target's width, capped by maxWidth unless
    // maxWidth is -1. bottom is the narrowest level kept, at least 1.
    const uint32_t top = (rq.maxWidth != -1 && uint32_t(rq.maxWidth) < desc0.Width) ? uint32_t(rq.maxWidth)
                                                                                       : desc0.Width;
    const uint32_t bottom = uint32_t(std::max(rq.minWidth, 1));
    const uint32_t levelCount = rq.target->GetLevelCount();

    // Staged loads take a free staging texture of the target's top-level size and mark it busy
    // before any read is issued.
    if (!rq.direct)
    {
        rq.stagingIndex = FindTexture(desc0.Width, desc0.Height, desc0.Format);
        if (rq.stagingIndex == ~0u)
            return true; // no operations: the request fails at registration
        m_staging[rq.stagingIndex].inUse = true;
    }
    // A file narrower than minWidth gets no reads, so the request ends up failing.
    if (header.width < bottom)
        return true;

    // Plan every read first: each file level must match its destination level, fit the locked level and lie
    // inside the file, or nothing is touched.
    const uint64_t fileSize = YOK::FS::GetSize((m_prefix + rq.fileName).c_str());
    std::vector<TLevelRead> plan;
    uint64_t offset = DDS::HeadSize;
    uint32_t w = header.width;
    uint32_t h = header.height;
    // i walks file levels and j walks target levels. File levels wider than top only advance the
    // offset. For example, a 1024-wide file going into a 256-wide target reads file levels 2
    // onward into target levels 0 onward.
    for (uint32_t i = 0, j = 0; j < levelCount && i < header.mipCount; ++i)
    {
        if (w <= top)
        {
            D3DSURFACE_DESC desc{};
            // A target level of other dimensions ends the plan before any level is locked.
            if (rq.target->GetLevelDesc(j, &desc) < 0 || desc.Width != w || desc.Height != h)
                return false;
            const uint64_t capacity = DDS::LevelSize(header.format, w, h);
            // The file's level size must not exceed what the level holds, and the read must not
            // run past the end of the file.
            if (size > capacity || offset + size > fileSize)
                return false;
            plan.push_back({j, offset, size});
            ++j;
        }
        offset += size;
        // Width halves and may reach 0, which ends the loop because bottom is at least 1. Height
        // stays at least 1, so 8x2 goes to 4x1, then 2x1, then 1x1.
        w /= 2;
        h = std::max(1u, h / 2);
        size = DDS::LevelSize(header.format, std::max(w, 1u), h);
        if (w < bottom)
            break;
    }

    IDirect3DTexture9* destination = Destination(rq);
    for (const TLevelRead& read : plan)
    {
        D3DLOCKED_RECT locked{};
        // Level 0 is locked with D3DLOCK_DISCARD. A level that fails to lock is skipped and gets
        // no read.
        if (destination->LockRect(read.level, &locked, nullptr, read.level == 0 ? D3DLOCK_DISCARD : 0) < 0 ||
            locked.pBits == nullptr)
            continue;
        D3DSURFACE_DESC desc{};
        destination->GetLevelDesc(read.level, &desc);
        // The bytes the lock spans are the pitch times the number of 4x4 block rows. For example,
        // a 16-high level with pitch 64 gives 4 rows, or 256 bytes.
        const uint64_t lockedBytes = uint64_t(std::max(locked.Pitch, 0)) * std::max(1u, (desc.Height + 3) / 4);
        if (read.size > lockedBytes)
        {
            destination->UnlockRect(read.level);
            // A read that would overrun its locked level releases the whole request: reads already
            // issued are cancelled and their levels unlocked.
            ReleaseRequest(rq, true);
            return false;
        }
        // The level is recorded before its read is issued, so it gets unlocked even if the issue
        // fails.
        rq.lockedLevels.push_back(read.level);
        const unsigned long op = m_reader->ReadAsync(rq.fileName.c_str(), (unsigned long)read.offset,
                                                     (unsigned long)read.size, locked.pBits, 0);
        // An op of 0 is still tracked; its outcome is left to the reader's status when the request
        // is polled.
        if (op == 0)
            QV_ERROR(DbgCat_Debug, "async read failed\n");
        rq.readOps.push_back(op);
        rq.readStatus.push_back(YOK::IAsyncReader::OpPending);
    }
    return true;
}

// Cancels reads still marked pending when asked, unlocks levels, frees the staging slot and drops
// the head buffer. Every list is emptied, so calling it twice on one request does nothing more.
void CAsyncDDSReader::ReleaseRequest(ReadRq& rq, bool cancel)
{
    if (cancel)
        for (size_t k = 0; k < rq.readOps.size(); ++k)
            if (rq.readStatus[k] == YOK::IAsyncReader::OpPending)
                m_reader->CancelOp(rq.readOps[k]);
    // While the head buffer is set, no level has been locked yet.
    if (!rq.headBuffer)
    {
        IDirect3DTexture9* destination = Destination(rq);
        if (destination != nullptr)
            for (uint32_t level : rq.lockedLevels)
                destination->UnlockRect(level);
    }
    rq.lockedLevels.clear();
    rq.readOps.clear();
    rq.readStatus.clear();
    if (!rq.direct && rq.stagingIndex < m_staging.size())
        m_staging[rq.stagingIndex].inUse = false;
    rq.stagingIndex = ~0u;
    rq.headBuffer.reset();
}

// Returns the new request's id, or ~0ul when the load could not start.
unsigned long CAsyncDDSReader::LoadTextureLevels(const char* fileName, IDirect3DTexture9* target, int maxWidth,
                                                 int minWidth, bool direct)
{
    if (fileName == nullptr || target == nullptr)
        return ~0ul;
    auto rq = std::make_unique<ReadRq>();
    rq->target = target;
    rq->fileName = fileName;
    rq->maxWidth = maxWidth;
    // A minWidth below 2, including the default -1, becomes 1.
    rq->minWidth = minWidth < 2 ? 1 : minWidth;
    rq->direct = direct;

    // The header cache is asked with disk reads turned off, so an uncached head is read
    // asynchronously below instead of here. The previous setting is restored afterwards.
    const bool allowed = CDDSHeaderManager::IsDiskReadEnabled();
    CDDSHeaderManager::SetDiskReadEnable(false);
    DDSHeader* header = nullptr;
    const bool known = m_headers->GetDDSHeader(fileName, &header);
    CDDSHeaderManager::SetDiskReadEnable(allowed);

    if (known)
    {
        if (!LoadLevels(*rq, *header))
        {
            ReleaseRequest(*rq, true);
            return ~0ul;
        }
    }
    else
    {
        // The head is not cached, so it is read first; GetOpStatus plans the level reads once it
        // arrives.
        rq->headBuffer = std::make_unique<unsigned char[]>(DDS::HeadSize);
        rq->readOps.push_back(m_reader->ReadAsync(fileName, 0, DDS::HeadSize, rq->headBuffer.get(), 0));
        rq->readStatus.push_back(YOK::IAsyncReader::OpPending);
    }
    // No read was issued, for example because no staging texture could be had.
    if (rq->readOps.empty())
    {
        ReleaseRequest(*rq, false);
        return ~0ul;
    }
    // Only the map insert runs under m_cs; the planning above runs without it.
    YOK::CCriticalSectionGuard guard(m_cs);
    const unsigned long id = m_nextId;
    // Ids wrap to 0 before reaching ~0ul, which is kept as the failure value.
    m_nextId = m_nextId + 1 == ~0ul ? 0 : m_nextId + 1;
    m_requests[id] = std::move(rq);
    return id;
}

// Folds the statuses of the level reads into one. The result is pending while any read is pending
// and none has failed or is unknown. A failure cancels the rest.
YOK::IAsyncReader::ReadOpStatus CAsyncDDSReader::CheckLevels(ReadRq& rq)
{
    using S = YOK::IAsyncReader;
    if (rq.readOps.empty())
        return S::OpFailed;
    bool pending = false;
    bool failed = false;
    bool unknown = false;
    for (size_t k = 0; k < rq.readOps.size(); ++k)
    {
        if (rq.readStatus[k] == S::OpPending)
            rq.readStatus[k] = m_reader->GetOpStatus(rq.readOps[k]);
        pending |= rq.readStatus[k] == S::OpPending;
        failed |= rq.readStatus[k] == S::OpFailed;
        // OpNone means the reader does not know that op. It makes the result OpNone and skips the
        // staging copy.
        unknown |= rq.readStatus[k] == S::OpNone;
    }
    if (pending && !failed && !unknown)
        return S::OpPending;
    if (failed)
    {
        ReleaseRequest(rq, true);
        return S::OpFailed;
    }
    // Each level is unlocked before it is copied. Staged levels are then copied into the target's
    // matching level one at a time.
    IDirect3DTexture9* destination = Destination(rq);
    bool copy = !unknown && !rq.direct;
    for (uint32_t level : rq.lockedLevels)
    {
        destination->UnlockRect(level);
        if (!copy)
            continue;
        IDirect3DSurface9* source = nullptr;
        IDirect3DSurface9* target = nullptr;
        if (rq.target->GetSurfaceLevel(level, &target) < 0 || target == nullptr)
        {
            copy = false; // the remaining levels are only unlocked
            continue;
        }
        if (destination->GetSurfaceLevel(level, &source) >= 0 && source != nullptr)
        {
            // Passing direct as false means the copy goes through the device unless
            // g_dtmUseManagedPool is set.
            UpdateSurface(source, target, false);
            source->Release();
        }
        target->Release();
    }
    rq.lockedLevels.clear();
    // The request's work ends here; GetOpStatus erases it.
    ReleaseRequest(rq, false);
    return unknown ? S::OpNone : S::OpDone;
}

// Polls a request under m_cs. An unknown id gives OpNone, and a request whose level reads have
// finished is erased, so its id gives OpNone afterwards.
YOK::IAsyncReader::ReadOpStatus CAsyncDDSReader::GetOpStatus(unsigned long id)
{
    using S = YOK::IAsyncReader;
    YOK::CCriticalSectionGuard guard(m_cs);
    auto found = m_requests.find(id);
    if (found == m_requests.end())
        return S::OpNone;
    ReadRq& rq = *found->second;
    if (rq.headBuffer)
    {
        // In the head phase, the head read is the only op.
        const S::ReadOpStatus status = m_reader->GetOpStatus(rq.readOps.front());
        if (status == S::OpPending)
            return S::OpPending;
        if (status == S::OpDone)
        {
            DDSHeader* header = nullptr;
            // The head goes into the header cache, and the same request moves on to its level
            // reads.
            m_headers->SetDDSHeader(rq.fileName.c_str(), rq.headBuffer.get(), &header);
            rq.headBuffer.reset();
            rq.readOps.clear();
            rq.readStatus.clear();
            if (header != nullptr && LoadLevels(rq, *header))
                return S::OpPending;
            ReleaseRequest(rq, true);
            return S::OpFailed; // stays, and reports failure again on the next poll
        }
        // A head read that failed or is unknown ends the request with that status.
        rq.headBuffer.reset();
        m_requests.erase(found);
        return status;
    }
    const S::ReadOpStatus result = CheckLevels(rq);
    if (result != S::OpPending)
        m_requests.erase(found);
    return result;
}

// Cancels outstanding reads, unlocks levels and erases the request. An unknown id does nothing.
void CAsyncDDSReader::CancelOp(unsigned long id)
{
    YOK::CCriticalSectionGuard guard(m_cs);
    auto found = m_requests.find(id);
    if (found == m_requests.end())
        return;
    ReadRq& rq = *found->second;
    if (rq.headBuffer)
    {
        for (unsigned long op : rq.readOps)
            m_reader->CancelOp(op);
        rq.readOps.clear();
        rq.readStatus.clear();
    }
    ReleaseRequest(rq, true);
    m_requests.erase(found);
}

void UpdateSurface(IDirect3DSurface9* source, IDirect3DSurface9* destination, bool direct)
{
    if (source == nullptr || destination == nullptr)
        return;
    if (g_dtmUseManagedPool || direct)
    {
        D3DSURFACE_DESC sourceDesc{};
        D3DSURFACE_DESC destinationDesc{};
        source->GetDesc(&sourceDesc);
        destination->GetDesc(&destinationDesc);
        D3DLOCKED_RECT from{};
        D3DLOCKED_RECT to{};
        if (source->LockRect(&from, nullptr, D3DLOCK_READONLY) < 0)
            return;
        if (destination->LockRect(&to, nullptr, 0) < 0)
        {
            source->UnlockRect();
            return;
        }
        // Rows of 4x4 blocks, bounded by both surfaces.
        const uint32_t rows = std::min(std::max(1u, sourceDesc.Height / 4), std::max(1u, destinationDesc.Height / 4));
        // Each row copies the smaller of the two pitches, so neither surface is overrun. For
        // example, pitches of 256 and 128 copy 128 bytes per row.
        const size_t rowBytes = size_t(std::min(std::max(from.Pitch, 0), std::max(to.Pitch, 0)));
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(row) * to.Pitch,
                        static_cast<const uint8_t*>(from.pBits) + size_t(row) * from.Pitch, rowBytes);
        destination->UnlockRect();
        source->UnlockRect();
        return;
    }
    // The device path copies the whole surface. Nothing happens when there is no device.
    if (IDirect3DDevice9* device = RenderDevice::GetInterface())
        device->UpdateSurface(source, nullptr, destination, nullptr);
}

} // namespace QV
