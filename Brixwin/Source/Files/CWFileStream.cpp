/*
 * Wraps C streams for the emulated runtime. Each CWFileStream holds either a stdio FILE opened on
 * the host file or a read-only VFileHandle for packed and zipped files, and every operation
 * dispatches on which one is set. Every stream enters a sorted, mutex-guarded list under its
 * number on construction and leaves it on destruction. Numbers 0 to 2 belong to the standard
 * streams, which are created lazily and never freed; opened files draw increasing numbers from 3.
 */
#include "Files/CWFileStream.h"

#include <NMutex.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace
{
std::atomic<int> sFileNumber{3};

struct OpenStreams
{
    NMutex lock{3000};
    std::vector<CWFileStream*> streams; // ascending numbers
};

OpenStreams& GetOpenStreams()
{
    static OpenStreams sOpenStreams;
    return sOpenStreams;
}
} // namespace

int BrixSetERRNO(int status)
{
    // Zero maps to zero, the statuses -16 and -13 to EACCES and ENOENT, and any other status to
    // EIO; errno is set and the value returned.
    const int value = status == 0 ? 0 : status == -16 ? EACCES : status == -13 ? ENOENT : EIO;
    errno = value;
    return value;
}

CWFileStream::CWFileStream(int number, FILE* stream) : mStream(stream), mNumber(number)
{
    Register();
}

CWFileStream::CWFileStream(int number, VFileHandle&& handle, const VFile& file)
    : mHandle(std::move(handle)), mFile(file), mNumber(number)
{
    Register();
}

CWFileStream::~CWFileStream()
{
    OpenStreams& open = GetOpenStreams();
    StNMutex hold(open.lock);
    // The list is sorted by number, so a binary search finds the slot; it is erased only when that
    // slot holds this object.
    const auto at = std::lower_bound(open.streams.begin(), open.streams.end(), mNumber,
                                     [](const CWFileStream* stream, int number) { return stream->mNumber < number; });
    if (at != open.streams.end() && *at == this)
        open.streams.erase(at);
    if (mStream != nullptr)
        std::fclose(mStream);
}

void CWFileStream::Register()
{
    OpenStreams& open = GetOpenStreams();
    StNMutex hold(open.lock);
    // Kept in number order even when a standard stream is first asked for after a file was opened.
    const auto at = std::upper_bound(open.streams.begin(), open.streams.end(), mNumber,
                                     [](int number, const CWFileStream* stream) { return number < stream->mNumber; });
    open.streams.insert(at, this);
}

int CWFileStream::GetNextFileNumber()
{
    return sFileNumber.fetch_add(1);
}

CWFileStream* CWFileStream::GetCStdIn()
{
    static CWFileStream* sStream = new CWFileStream(0, stdin);
    return sStream;
}

CWFileStream* CWFileStream::GetCStdOut()
{
    static CWFileStream* sStream = new CWFileStream(1, stdout);
    return sStream;
}

CWFileStream* CWFileStream::GetCStdErr()
{
    static CWFileStream* sStream = new CWFileStream(2, stderr);
    return sStream;
}

CWFileStream* CWFileStream::Open(const VFile& file, const NString& mode)
{
    return OpenImpl(file, mode);
}

CWFileStream* CWFileStream::OpenImpl(const VFile& file, const NString& fullMode)
{
    const std::string& text = fullMode.GetStdString();
    // Only the text before the first comma is passed on, so "rb,ccs=UTF-8" opens as "rb".
    const std::string mode = text.substr(0, text.find(','));
    if (file.IsPacked() || file.IsZipped())
    {
        // Packed and zipped files only open for reading; any mode not starting with 'r' fails.
        if (mode.empty() || mode[0] != 'r')
            return nullptr;
        VFileHandle handle;
        if (file.OpenHandle(handle, NFilePermission::Read, false, false) != kNoErr)
            return nullptr;
        return new CWFileStream(GetNextFileNumber(), std::move(handle), file);
    }
    const NFile host = file.GetSystemFile();
    if (!host.IsValid())
        return nullptr;
    FILE* stream = std::fopen(host.GetPathUTF8().c_str(), mode.c_str());
    if (stream == nullptr)
        return nullptr;
    return new CWFileStream(GetNextFileNumber(), stream);
}

int CWFileStream::Close()
{
    // Standard streams stay alive for later use. Every other stream frees itself, so the pointer
    // must not be used after Close.
    if (!IsStandard())
        delete this;
    return 0;
}

int CWFileStream::EndOfFile() const
{
    return mStream != nullptr ? std::feof(mStream) : int(mEndOfFile);
}

int CWFileStream::Error() const
{
    return mStream != nullptr ? std::ferror(mStream) : mError;
}

unsigned long CWFileStream::Read(void* buffer, unsigned long size, unsigned long count)
{
    if (mStream != nullptr)
        return std::fread(buffer, size, count, mStream);
    // An element count whose byte total would overflow unsigned long reads nothing.
    if (size != 0 && count > ~0ul / size)
        return 0;
    uint64_t delivered = 0;
    const int64_t start = mHandle.GetPosition();
    const NStatus status = mHandle.Read(uint64_t(size) * count, buffer, delivered, 0, kNPositionFromMark);
    // The position ends after the whole elements delivered: a partly read element is not consumed.
    if (size != 0)
        mHandle.SetPosition(start + int64_t(delivered - delivered % size), kNPositionFromStart);
    if (status == kNErrExhausted)
        mEndOfFile = true;
    else if (status != kNoErr)
        mError = BrixSetERRNO(status);
    // For example, size 4, count 3 and 10 bytes delivered move the position to start + 8 and
    // return 2. With size 0 the position is not reset and 0 is returned.
    return size != 0 ? (unsigned long)(delivered / size) : 0;
}

unsigned long CWFileStream::Write(const void* data, unsigned long size, unsigned long count)
{
    // Handle-backed streams are opened for reading only, so a write on one reports zero elements.
    return mStream != nullptr ? std::fwrite(data, size, count, mStream) : 0;
}

int CWFileStream::GetCharacter()
{
    if (mStream == nullptr)
        return -1;
    const int c = std::fgetc(mStream);
    // A CR followed by LF is returned as a single LF; a lone CR is returned as itself, with the
    // character after it pushed back.
    if (c != '\r')
        return c;
    const int next = std::fgetc(mStream);
    if (next == '\n')
        return '\n';
    if (next != EOF)
        std::ungetc(next, mStream);
    return '\r';
}

int CWFileStream::UngetCharacter(char c)
{
    return mStream != nullptr ? std::ungetc(int(static_cast<signed char>(c)), mStream) : -1;
}

char* CWFileStream::GetString(char* buffer, int size)
{
    return mStream != nullptr ? std::fgets(buffer, size, mStream) : nullptr;
}

int CWFileStream::PutString(const char* text)
{
    return mStream != nullptr ? std::fputs(text, mStream) : -1;
}
