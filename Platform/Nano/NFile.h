#pragma once

#include "NDate.h"
#include "NString.h"
#include "NanoTypes.h"

#include <cstdint>
#include <vector>

// What a path names.
enum class NFileKind
{
    None, // nothing there
    File,
    Directory,
    Link, // a symbolic link (only reported by GetKind(false))
    Other // device, pipe, socket
};

// Kinds of link NFile::CreateLink makes.
enum class NFileLink
{
    Symbolic,
    Hard
};

// Whether a call that makes a file or copies onto a path also makes the missing folders above it. Callers that
// want the folders made say so by name; by default a missing folder fails the call with kNErrNotFound.
enum class NFileParents
{
    Require,
    Make
};

// A file's status record; every field zero when the file does not exist.
struct NFileStat
{
    uint64_t theSize = 0;
    NTime creationTime = 0.0; // birth time, or the status-change time where the file system keeps none
    NTime accessTime = 0.0;
    NTime modificationTime = 0.0;
    bool exists = false;
    bool isFile = false;
    bool isDirectory = false;
    bool isReadable = false;
    bool isWriteable = false;
};

// A path on the host file system. The object is only a name: nothing is opened, and every query asks the
// file system afresh. An empty path is an invalid file.
class NFile
{
  public:
    NFile() = default;
    NFile(const NString& path);
    NFile(const char* path) : NFile(NString(path)) {}

    // Path and validity.
    bool IsValid() const { return !mPath.empty(); }
    void Clear() { mPath.clear(); }
    NString GetPath() const { return NString(mPath); }
    const std::string& GetPathUTF8() const { return mPath; }
    // Sets the path; trailing slashes are dropped (but "/" stays).
    void SetPath(const NString& path);

    // Order of the paths, byte by byte: -1, 0 or 1.
    int Compare(const NFile& other) const;
    bool operator==(const NFile& other) const { return mPath == other.mPath; }
    bool operator<(const NFile& other) const { return mPath < other.mPath; }

    // Kind. With `followLinks` false a symbolic link answers Link.
    NFileKind GetKind(bool followLinks = true) const;
    bool Exists() const;
    bool IsFile() const { return GetKind() == NFileKind::File; }
    bool IsDirectory() const { return GetKind() == NFileKind::Directory; }
    bool IsLink() const { return GetKind(false) == NFileKind::Link; }

    // Access of this process.
    bool IsReadable() const;
    bool IsWriteable() const;
    bool IsExecutable() const;

    // The owner's write permission bit.
    NStatus SetWriteable(bool writeable);

    // The hidden flag, kept in a user extended attribute. kNErrNotSupported where the file system has none.
    bool IsHidden() const;
    NStatus SetHidden(bool hidden);

    // Names and relatives. The name is the last path component; the extension the text after its last
    // dot (empty without one). A name or extension can be changed in place (the file is renamed).
    NString GetName() const;
    NString GetExtension() const;
    NStatus SetName(const NString& name);
    NStatus SetExtension(const NString& extension);
    NFile GetParent() const;
    // A file inside a folder, named by a relative path of one or more components; an absolute path or any
    // ".." component gives an invalid file, so the result never lies outside the folder.
    NFile GetChild(const NString& name) const;
    // Entries directly inside a folder, sorted by name; empty for anything else.
    std::vector<NFile> GetChildren() const;

    // The real path with every link resolved; an invalid file when the target does not exist.
    NFile GetResolvedFile() const;
    // The text a symbolic link points at; empty for anything else.
    NString GetLinkTarget() const;

    // Size.
    uint64_t GetSize() const;
    NStatus SetSize(uint64_t size);

    // Times. Setting the creation time is not supported by the host: kNErrNotSupported.
    NFileStat GetStat() const;
    NDate GetCreationTime() const;
    NDate GetAccessTime() const;
    NDate GetModificationTime() const;
    NStatus SetCreationTime(const NDate& date);
    NStatus SetAccessTime(const NDate& date);
    NStatus SetModificationTime(const NDate& date);

    // Creation. CreateFile keeps an existing file and makes missing parent folders. CreateNewFile fails with
    // kNErrDuplicate when anything exists there, and with kNErrNotFound, creating nothing, when its folder is
    // missing unless asked to make the parents. CreateDirectory makes missing parents and succeeds when the
    // folder already exists.
    NStatus CreateFile();
    NStatus CreateNewFile(NFileParents parents = NFileParents::Require);
    NStatus CreateDirectory();
    // A link of this file's name pointing at `target`; kNErrDuplicate when the name is taken.
    NStatus CreateLink(const NFile& target, NFileLink kind = NFileLink::Symbolic);

    // Deletes a file, or a folder with everything inside it. Deleting nothing is kNErrNotFound.
    NStatus Delete();
    // Deletes everything inside a folder, keeping the folder.
    NStatus DeleteContents();

    // Copies the file, or the folder with its contents, onto `target`, replacing a target file. The folder
    // that is to hold `target` must exist (else kNErrNotFound and nothing is made) unless asked to make it.
    NStatus CopyTo(const NFile& target, NFileParents parents = NFileParents::Require) const;
    // Moves the file into the folder `folder`, keeping its name; this object follows it.
    NStatus MoveTo(const NFile& folder);
    // Renames the file to `target`, replacing a target file; this object follows it.
    NStatus RenameTo(const NFile& target);

    // Replaces this file with `other` in one step: afterwards this path holds what `other` held and `other`
    // no longer exists.
    NStatus ReplaceWith(const NFile& other);
    // Exchanges the contents of the two paths in one step where the file system allows it.
    NStatus ExchangeWith(const NFile& other);

    // Whole-file contents, read and written in chunks. SetData replaces the contents (creating the file and
    // its parents).
    NData GetData(NStatus* status = nullptr) const;
    NStatus SetData(const NData& data);
    NStatus AppendData(const NData& data);

  private:
    std::string mPath;
};

template <> struct std::hash<NFile>
{
    size_t operator()(const NFile& file) const noexcept
    {
        return std::hash<std::string>()(file.GetPathUTF8());
    }
};
