/*
 * Declares the debug categories the render core logs to and three macros that print on a category
 * at plain, error or critical level. Each macro first checks that the category is enabled. It then
 * hands __FILE__ and __LINE__ to YOK::Debug::SetFileLine and prints only when that call returns
 * false. As a result, the message arguments are not evaluated at all for a disabled category.
 */
#pragma once

// Log categories of the render core.

#include "crDebug.h"

extern YOK::Debug::Category DbgCat_Core; // the render core's containers
extern YOK::Debug::Category DbgCat_DX9;  // Direct3D failures
extern YOK::Debug::Category DbgCat_QV;   // the render device

namespace QV
{
extern YOK::Debug::Category DbgCat_CreateRT; // render-target creation
}

// Logs on a category when it is enabled, with the source position for critical lines.
#define QV_LOG(cat, ...)                                                                                              \
    do                                                                                                                \
    {                                                                                                                 \
        if ((cat).IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))                                        \
            (cat).Print(__VA_ARGS__);                                                                                 \
    } while (0)
// The do/while(0) wrapper makes each macro a single statement, so it can follow an unbraced if and
// take a trailing semicolon without splitting an else.
#define QV_ERROR(cat, ...)                                                                                            \
    do                                                                                                                \
    {                                                                                                                 \
        if ((cat).IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))                                        \
            (cat).Error(__VA_ARGS__);                                                                                 \
    } while (0)
// Same pattern at critical level; the cat argument appears twice in the expansion, so it is
// evaluated twice and should be a plain object, not an expression with side effects.
#define QV_CRITICAL(cat, ...)                                                                                         \
    do                                                                                                                \
    {                                                                                                                 \
        if ((cat).IsEnabled() && !YOK::Debug::SetFileLine(__FILE__, __LINE__))                                        \
            (cat).Critical(__VA_ARGS__);                                                                              \
    } while (0)
