/*
 * GrannyAnim wraps a Granny runtime file holding one animation and keeps pointers to its file
 * info, its first animation and its first model. Load reads and owns a file through a block
 * reader. LoadInplace rebases a record already in memory and owns nothing. Both then pick the
 * first animation and store its duration in milliseconds.
 */
#include "qvGrannyAnim.h"

#include <cmath>

#include "crDebug.h"
#include "crTimeScope.h"
#include "qvGrannyCallbacks.h"
#include "qvMesh.h"

YOK::Debug::Category DbgCat_GrAnim("GrAnim", 0xFFFFFFF);

namespace QV
{

namespace
{
YOK::time_scope_hook_t s_timeLoadInplace("GrannyAnim :: LoadInplace");
}

GrannyAnim::~GrannyAnim()
{
    // Only Load sets m_pFile; in-place records are not freed here.
    if (m_pFile != nullptr)
        GrannyFreeFile(m_pFile);
}

bool GrannyAnim::CheckForMesh(IMesh* mesh) { return mesh != nullptr && mesh->GetMeshClass() == IMesh::ClassGranny; }

const char* GrannyAnim::GetKeyString() const
{
    return m_pFileInfo != nullptr && m_pFileInfo->FromFileName != nullptr ? m_pFileInfo->FromFileName : "";
}

bool GrannyAnim::TakeFirstAnimation(const char* name)
{
    granny::file_info& info = *m_pFileInfo;
    if (info.AnimationsCount <= 0 || info.Animations == nullptr || info.Animations[0] == nullptr)
        return false;
    // More than one animation is logged, and only the first is used.
    if (info.AnimationsCount > 1 && DbgCat_GrAnim.IsEnabled())
        DbgCat_GrAnim.Print("GrannyAnim::Load: Multiple or zero animations found in %s\n", name != nullptr ? name : "");
    m_pAnimation = info.Animations[0];
    m_pModel = info.ModelsCount >= 1 && info.Models != nullptr ? info.Models[0] : nullptr;
    // A duration outside the millisecond range is refused.
    const double ms = double(m_pAnimation->Duration) * 1000.0;
    if (!std::isfinite(ms) || ms < 0.0 || ms > 2147483647.0)
        return false;
    // Truncated to whole milliseconds in m_Value, so a Duration of 1.25 stores 1250.
    m_Value = uint32_t(int32_t(ms));
    return true;
}

bool GrannyAnim::Load(YOK::RCPtr<YOK::IBlock>& block, const char* name)
{
    if (!block)
        return false;
    granny_file_reader reader{};
    Granny_SetupFileReader(block, reader);
    m_pFile = GrannyReadEntireFileFromReader(&reader);
    m_pFileInfo = m_pFile != nullptr ? GrannyGetFileInfo(m_pFile) : nullptr;
    bool ok = m_pFileInfo != nullptr && TakeFirstAnimation(name);
    // A failed load frees the file and clears every pointer, so no member refers into freed
    // memory.
    if (!ok && m_pFile != nullptr)
    {
        GrannyFreeFile(m_pFile);
        m_pFile = nullptr;
        m_pFileInfo = nullptr;
        m_pAnimation = nullptr;
        m_pModel = nullptr;
    }
    // The reader is closed on success and failure alike, once the file has been read from it.
    reader.CloseFileReaderCallback(&reader);
    return ok;
}

bool GrannyAnim::LoadInplace(void* record, unsigned long long size, const char* name)
{
    YOK::time_scope_t scope(s_timeLoadInplace);
    // The record must be at least as large as the file info that the pointers start from.
    if (record == nullptr || size < sizeof(granny::file_info))
        return false;
    // The record's own address is the base added to each stored offset; this path never sets
    // m_pFile.
    if (!GrannyRebasePointers(GrannyFileInfoType, record, (long long)(reinterpret_cast<uintptr_t>(record)), true, size))
        return false;
    m_pFileInfo = static_cast<granny::file_info*>(record);
    if (!TakeFirstAnimation(name))
    {
        m_pAnimation = nullptr;
        m_pModel = nullptr;
        return false;
    }
    return true;
}

} // namespace QV
