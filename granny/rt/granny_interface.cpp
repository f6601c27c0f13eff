/*
 * Exports C entry points that forward to the runtime's own functions, dereferencing pointers where
 * the runtime takes references.
 */
#include "granny.h"

#include "granny_log.h"
#include "granny_pointer_rebasing.h"

extern "C" {

// Gives the runtime's file-info type definition its C name.
granny::data_type_definition* GrannyFileInfoType = granny::FileInfoType;

granny_file* GrannyReadEntireFileFromReader(granny_file_reader* reader)
{
    return granny::ReadEntireFileFromReader(reader);
}

granny_file_info* GrannyGetFileInfo(granny_file* file)
{
    // Null is refused before dereferencing, with the file-reading parameter error and a null
    // result.
    if (!file)
    {
        GrannyLogParameterCheck(granny::FileReadingLogMessage);
        return nullptr;
    }
    return granny::GetFileInfo(*file);
}

void GrannyFreeFile(granny_file* file)
{
    granny::FreeFile(file);
}

int GrannyGetTotalObjectSize(const granny_data_type_definition* type)
{
    return granny::GetTotalObjectSize(type);
}

bool GrannyConvertSingleObject(const granny_data_type_definition* sourceType, const void* source,
                               const granny_data_type_definition* destType, void* dest,
                               granny_member_conversion_callback* callback)
{
    return granny::ConvertSingleObject(sourceType, source, destType, dest, callback);
}

// offset and bodySize are passed through unchanged; no check is made here.
bool GrannyRebasePointers(const granny_data_type_definition* type, void* data, long long offset, bool rebaseStrings,
                          unsigned long long bodySize)
{
    return granny::RebasePointers(type, data, offset, rebaseStrings, bodySize);
}
}
