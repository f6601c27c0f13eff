/*
 * Builds the shared base of file handles, turning FILE_FLAG_NO_BUFFERING into the VFS's
 * uncached-I/O flag.
 */
#include "Files/CHFile.h"

CHFile::CHFile(std::shared_ptr<VFile> file, const NString& name, DWORD openFlags)
    : CHObject(kHandleTypeFile, name), mFile(std::move(file)),
      mFileFlags((openFlags & FILE_FLAG_NO_BUFFERING) != 0 ? kNFileFlagNoCache : kNFileFlagsDefault)
{
}

CHFile::~CHFile() = default;
