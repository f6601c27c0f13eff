// The flat interface the engine uses to reach the model runtime.
#pragma once

#include "granny_data_type_conversion.h"
#include "granny_file.h"
#include "granny_file_info.h"

typedef granny::file_reader granny_file_reader;
typedef granny::file granny_file;
typedef granny::file_info granny_file_info;
typedef granny::data_type_definition granny_data_type_definition;
typedef granny::member_conversion_callback granny_member_conversion_callback;

extern "C" {

extern granny::data_type_definition* GrannyFileInfoType;

granny_file* GrannyReadEntireFileFromReader(granny_file_reader* reader);
granny_file_info* GrannyGetFileInfo(granny_file* file);
void GrannyFreeFile(granny_file* file);
int GrannyGetTotalObjectSize(const granny_data_type_definition* type);
bool GrannyConvertSingleObject(const granny_data_type_definition* sourceType, const void* source,
                               const granny_data_type_definition* destType, void* dest,
                               granny_member_conversion_callback* callback);
// The tree must stay inside [data, data + bodySize) once rebased.
bool GrannyRebasePointers(const granny_data_type_definition* type, void* data, long long offset, bool rebaseStrings,
                          unsigned long long bodySize);
}
