// The runtime's single reporting routine: typed, tagged with an origin, handed to a host callback or file.
#pragma once

#include "granny_types.h"

namespace granny
{

enum log_message_type
{
    IgnoredLogMessage = 0,
    WarningLogMessage = 2,
    ErrorLogMessage = 3,
};

// The area of the runtime a message comes from.
enum log_message_origin
{
    DataTypeDefinitionLogMessage = 0,
    CLibraryLogMessage = 6,
    FileWriterLogMessage = 24,
    FileReadingLogMessage = 25,
    CompressionLogMessage = 27,
    StringLogMessage = 28,
    SkeletonLogMessage = 33,
    ModelInstanceLogMessage = 34,
    BSplineLogMessage = 37,
    PointerHashLogMessage = 38,
    DataTypeLogMessage = 41,
    AnimationBindingLogMessage = 43,
    RetargetingLogMessage = 44,
    StackAllocatorLogMessage = 45,
    FixedAllocatorLogMessage = 46,
    MirrorLogMessage = 47,
    LocalPoseLogMessage = 49,
    WorldPoseLogMessage = 50,
    ControlledAnimationLogMessage = 51,
    ControlLogMessage = 52,
    MeshBindingLogMessage = 53,
    MemoryLogMessage = 56,
    FileOperationLogMessage = 68,
    OnePastLastMessageOrigin = 72,
};

typedef void log_function(log_message_type type, int32 origin, const char* sourceFile, int32 sourceLine,
                          const char* message, void* userData);

struct log_callback
{
    log_function* Function;
    void* UserData;
};

extern log_callback LogCallback;

void SetLogCallback(const log_callback& callback);
void GetLogCallback(log_callback* callback);
// Names a file every message is appended to; null or "" stops it.
void SetLogFileName(const char* fileName);
void SetLogMuted(int32 origin, bool muted);

void _Log(log_message_type type, int32 origin, const char* sourceFile, int32 sourceLine, const char* format, ...);

// Logs the standard failed-precondition error for an area.
void LogParameterCheckFailed(int32 origin, const char* sourceFile, int32 sourceLine);

} // namespace granny

#define GrannyLog(type, origin, ...) ::granny::_Log(type, origin, __FILE__, __LINE__, __VA_ARGS__)
#define GrannyLogParameterCheck(origin) ::granny::LogParameterCheckFailed(origin, __FILE__, __LINE__)
// Checks a precondition; on failure logs it and returns the given neutral value.
#define GrannyCheck(condition, origin, ...)                                                                      \
    do                                                                                                           \
    {                                                                                                            \
        if (!(condition))                                                                                        \
        {                                                                                                        \
            GrannyLogParameterCheck(origin);                                                                     \
            return __VA_ARGS__;                                                                                  \
        }                                                                                                        \
    } while (0)
