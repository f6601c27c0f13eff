#pragma once

#include "VFS/VFile.h"
#include "VFS/VFileHandle.h"

#include <NString.h>

#include <cstdio>

// The object behind every FILE* of the emulated C runtime: a host C stream, or a read-only VFS handle for
// files inside packs or stored compressed. Stream numbers start at 3 and are never reused.
class CWFileStream
{
  public:
    static CWFileStream* GetCStdIn();
    static CWFileStream* GetCStdOut();
    static CWFileStream* GetCStdErr();

    // Null when the file cannot be opened in that mode; a failed open consumes no number.
    static CWFileStream* Open(const VFile& file, const NString& mode);

    // Deletes the stream; the standard streams stay. Always 0.
    int Close();

    int EndOfFile() const;
    int Error() const;
    unsigned long Read(void* buffer, unsigned long size, unsigned long count);
    unsigned long Write(const void* data, unsigned long size, unsigned long count);
    // The next character, CR LF read as LF.
    int GetCharacter();
    int UngetCharacter(char c);
    char* GetString(char* buffer, int size);
    int PutString(const char* text);

    int GetNumber() const { return mNumber; }

    CWFileStream(const CWFileStream&) = delete;
    CWFileStream& operator=(const CWFileStream&) = delete;

  private:
    CWFileStream(int number, FILE* stream);
    CWFileStream(int number, VFileHandle&& handle, const VFile& file);
    ~CWFileStream();

    static CWFileStream* OpenImpl(const VFile& file, const NString& mode);
    static int GetNextFileNumber();
    void Register();
    bool IsStandard() const { return mNumber < 3; }

    FILE* mStream = nullptr;
    VFileHandle mHandle;
    VFile mFile;
    int mError = 0;
    bool mEndOfFile = false;
    int mNumber;
};

// Stores the errno value of a VFS status (0, EACCES, ENOENT or EIO) and returns it.
int BrixSetERRNO(int status);
