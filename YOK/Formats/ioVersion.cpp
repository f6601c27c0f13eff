/*
 * Reads a version into a Version object as up to four numbers, each followed by one separator
 * character. It then derives display strings and a network number from the first three.
 * LoadVersion loads a fallback text from memory first, then lets a version file override it when
 * one exists. A failure to read that file is only logged.
 */
#include "Formats/ioVersion.h"

#include "FileSystems/fsFacade.h"
#include "blkMemBlock.h"
#include "crDebug.h"
#include "stlString.h"

#include <cstring>
#include <vector>

YOK::Debug::Category DbgCat_Version("Version", 5);

namespace YOK
{

namespace
{

// The value of the run of digits at p (0 for none); p ends after the one separator that follows.
uint32_t Number(const char*& p)
{
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9')
        value = value * 10 + uint32_t(*p++ - '0');
    if (*p != 0)
        ++p;
    return value;
}

} // namespace

const char* Version::Load(RCPtr<IBlock> block)
{
    // One extra zero byte ends the text, which is where Number and the checks below stop.
    std::vector<char> text(size_t(block->GetSize()) + 1, '\0');
    if (const char* err = block->Read(0, text.data(), uint32_t(text.size() - 1)))
        return err;
    const char* p = text.data();
    // A field absent from the text keeps its earlier value, so a file may override only part of
    // the fallback. Recalc runs only once the fourth field is read.
    m_major = Number(p);
    if (*p == 0)
        return nullptr;
    m_minor = Number(p);
    if (*p == 0)
        return nullptr;
    m_build = Number(p);
    if (*p == 0)
        return nullptr;
    m_revision = Number(p);
    Recalc();
    return nullptr;
}

void Version::Recalc()
{
    // Example: major 1, minor 2, build 34 give network 102 and the strings "1.02", "1.02.034" and
    // "Build 34 (1.02)".
    m_network = m_major * 100 + m_minor;
    m_official = stlPrintf("%d.%02d", int(m_major), int(m_minor));
    m_full = stlPrintf("%d.%02d.%03d", int(m_major), int(m_minor), int(m_build));
    m_buildName = stlPrintf("Build %d (%s)", int(m_build), m_official.c_str());
}

RCPtr<IVersion> LoadVersion(const char* path, const char* fallback)
{
    RCPtr<Version> version(new Version());
    if (fallback != nullptr)
        version->Load(CreateStaticMemBlock(fallback, uint32_t(std::strlen(fallback))));
    if (FS::Exists(path))
    {
        RCPtr<IBlock> block;
        const char* err = FS::Open(block, path, FS::OpenRead);
        if (err == nullptr)
            err = version->Load(block);
        if (err != nullptr)
            DbgCat_Version.Print("Failed loading of version file %s\r\n", path);
    }
    return RCPtr<IVersion>(version.Get());
}

} // namespace YOK
