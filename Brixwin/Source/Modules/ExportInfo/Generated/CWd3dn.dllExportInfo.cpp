#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Modules/ExportInfo/Generated/BrixExportDeclarations.h"

// Generated: one record per exported name. A name whose function lives in a library above the emulation is
// pending: it answers null until that library fills it at its start-up.

const CWPEFakeExportInfo& Getd3d8_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(Direct3DCreate8),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}

const CWPEFakeExportInfo& Getd3d9_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(Direct3DCreate9),    BRIX_EXPORT_PENDING(D3DPERF_BeginEvent),
        BRIX_EXPORT_PENDING(D3DPERF_EndEvent),   BRIX_EXPORT_PENDING(D3DPERF_SetMarker),
        BRIX_EXPORT_PENDING(D3DPERF_SetRegion),  BRIX_EXPORT_PENDING(D3DPERF_QueryRepeatFrame),
        BRIX_EXPORT_PENDING(D3DPERF_SetOptions), BRIX_EXPORT_PENDING(D3DPERF_GetStatus),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}

const CWPEFakeExportInfo& Getd3d10_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(D3D10CreateDevice),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}

const CWPEFakeExportInfo& Getd3d11_dllExportInfo()
{
    static const CWPEFakeExportRecord records[] = {
        BRIX_EXPORT_PENDING(D3D11CreateDevice),
    };
    static const CWPEFakeExportInfo table(records, sizeof(records) / sizeof(records[0]));
    return table;
}
