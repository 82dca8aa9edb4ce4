// The content-field exports: the extra columns the host shows for each
// process, and the view the module proposes. The fields themselves are in
// listed_files/field_values.h.
#pragma once

#include <windows.h>

#include "listed_files/field_values.h"

extern "C" {
int WINAPI FsContentGetSupportedField(int fieldIndex, char* fieldName, char* units, int maximumLength);
int WINAPI FsContentGetValue(char* fileName, int fieldIndex, int unitIndex, void* fieldValue,
                             int maximumLength, int flags);
int WINAPI FsContentGetValueW(WCHAR* fileName, int fieldIndex, int unitIndex, void* fieldValue,
                              int maximumLength, int flags);
int WINAPI FsContentGetDefaultSortOrder(int fieldIndex);
BOOL WINAPI FsContentGetDefaultView(char* viewContents, char* viewHeaders, char* viewWidths,
                                    char* viewOptions, int maximumLength);
void WINAPI FsContentPluginUnloading(void);
}
