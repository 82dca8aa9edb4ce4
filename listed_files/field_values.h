// The content fields: the extra columns the host shows for each process (PID,
// CPU, memory, description, user, command line...), answered from the figures
// of the last listing. The exports hand these to the host; the saved listing
// writes them as texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Field types and the answers of a value request, as the host's interface numbers them.
constexpr int FieldNoMoreFields = 0;
constexpr int FieldNumeric32 = 1;
constexpr int FieldNumeric64 = 2;
constexpr int FieldNumericFloating = 3;
constexpr int FieldString = 8;
constexpr int FieldDateTime = 10;
constexpr int FieldStringW = 11;
constexpr int FieldNoSuchField = -1;
constexpr int FieldFileError = -2;
constexpr int FieldEmpty = -3;

constexpr int SortAscending = 1;
constexpr int SortDescending = -1;

// One field as the host is told of it: its name, its units ("a|b|c", or
// empty), its type and the order a sort by it starts with.
struct FieldDescription {
  const char* name;
  const char* units;
  int type;
  int sortOrder;
};

// The field of that index; null past the last one.
const FieldDescription* ContentFieldDescription(int fieldIndex);

// One field of a listed file ("\name.0000ABCD", ANSI or Unicode) written into
// value as the host's interface lays it out: the field's type, or
// FieldNoSuchField, FieldFileError (the last listing does not show the name)
// or FieldEmpty.
int ContentFieldValue(const char* remoteName, int fieldIndex, int unitIndex, void* value, int maximumLength);
int ContentFieldValue(const WCHAR* remoteName, int fieldIndex, int unitIndex, void* value, int maximumLength);

// The executable path that the last listing keeps for the process of a
// listed file ("\name.0000ABCD"), fetched at its first request as the Path
// column's is, and the creation time it lists the process with; false when
// the last listing does not hold that name.
bool ListedExecutablePath(std::string_view remoteName, std::wstring& path, LONGLONG& createdAt);
bool ListedExecutablePath(std::wstring_view remoteName, std::wstring& path, LONGLONG& createdAt);

// The fields as texts, for a table written out of the module (the saved
// listing): how many there are, each one's name, and one field of a listed
// file (a remote name of the Unicode listing) as text, through the same look-up
// as the exports: numbers plain, sizes in bytes, times in ISO 8601 (UTC),
// floating values as their number; empty where the field has no value.
int ContentFieldCount();
const char* ContentFieldName(int fieldIndex);
std::wstring ContentFieldText(const WCHAR* remoteName, int fieldIndex);
