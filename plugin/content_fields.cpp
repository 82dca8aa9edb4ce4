// The content-field exports and the proposed view. Each value is the
// field's own look-up (listed_files/field_values.cpp); this file only hands
// it to the host.
#include "plugin/content_fields.h"

#include <cstring>

#include "backend/process_layer/process_figures.h"
#include "host_interface/host_interface.h"

namespace {

// The proposed columns; the items are separated by the two characters "\n".
// Every column is left-aligned: a right-aligned figure runs into the
// left-aligned text after it, and the host fits the columns to its panel as
// if the panel had no scroll bar, so the strip under the bar would hide the
// last digits of a right-aligned last column. The last one is a text.
constexpr char ViewContents[] =
    "[=<fs>.PID]\\n[=<fs>.Status]\\n[=<fs>.CPU]\\n[=<fs>.Working set.Mbytes]\\n[=<fs>.Private bytes.Mbytes]\\n"
    "[=<fs>.Description]";
constexpr char ViewHeaders[] = "PID\\nStatus\\nCPU\\nMemory (MB)\\nPrivate (MB)\\nDescription";
// Name and extension first. At the host's default font the name holds 20
// characters beside its icon, the extension the PID's eight hex digits,
// Status "Not responding", each figure's header its sort arrow, and
// Description a program's usual one beside the scroll bar, in a panel of
// about 800 pixels.
constexpr char ViewWidths[] = "182,66,46,104,46,96,92,148";
constexpr char ViewOptions[] = "-1|0";

// Copies as much of a text as fits in capacity characters with its NUL;
// false when it had to be cut. Nothing is written for a capacity below 1.
bool CopyCut(char* target, int capacity, const char* text, size_t length) {
  if (target == nullptr || capacity <= 0) return false;
  size_t kept = length < static_cast<size_t>(capacity - 1) ? length : static_cast<size_t>(capacity - 1);
  std::memcpy(target, text, kept);
  target[kept] = 0;
  return kept == length;
}

}  // namespace

extern "C" int WINAPI FsContentGetSupportedField(int fieldIndex, char* fieldName, char* units,
                                                 int maximumLength) {
  try {
    const FieldDescription* field = ContentFieldDescription(fieldIndex);
    if (field == nullptr) return FieldNoMoreFields;
    CopyCut(fieldName, maximumLength, field->name, std::strlen(field->name));
    CopyCut(units, maximumLength, field->units, std::strlen(field->units));
    return field->type;
  } catch (...) {
    return FieldNoMoreFields;
  }
}

extern "C" int WINAPI FsContentGetValue(char* fileName, int fieldIndex, int unitIndex, void* fieldValue,
                                        int maximumLength, int /*flags*/) {
  try {
    return ContentFieldValue(fileName, fieldIndex, unitIndex, fieldValue, maximumLength);
  } catch (...) {
    return FieldEmpty;
  }
}

extern "C" int WINAPI FsContentGetValueW(WCHAR* fileName, int fieldIndex, int unitIndex, void* fieldValue,
                                         int maximumLength, int /*flags*/) {
  try {
    return ContentFieldValue(fileName, fieldIndex, unitIndex, fieldValue, maximumLength);
  } catch (...) {
    return FieldEmpty;
  }
}

extern "C" int WINAPI FsContentGetDefaultSortOrder(int fieldIndex) {
  const FieldDescription* field = ContentFieldDescription(fieldIndex);
  return field != nullptr ? field->sortOrder : SortAscending;
}

extern "C" BOOL WINAPI FsContentGetDefaultView(char* viewContents, char* viewHeaders, char* viewWidths,
                                               char* viewOptions, int maximumLength) {
  try {
    if (viewContents == nullptr || viewHeaders == nullptr || viewWidths == nullptr || viewOptions == nullptr ||
        maximumLength <= 0) {
      return FALSE;
    }
    // Each text is cut to fit; a view that had to be cut is not proposed.
    bool whole = CopyCut(viewContents, maximumLength, ViewContents, sizeof(ViewContents) - 1);
    whole = CopyCut(viewHeaders, maximumLength, ViewHeaders, sizeof(ViewHeaders) - 1) && whole;
    whole = CopyCut(viewWidths, maximumLength, ViewWidths, sizeof(ViewWidths) - 1) && whole;
    whole = CopyCut(viewOptions, maximumLength, ViewOptions, sizeof(ViewOptions) - 1) && whole;
    return whole ? FsTrue : FALSE;
  } catch (...) {
    return FALSE;
  }
}

extern "C" void WINAPI FsContentPluginUnloading(void) {
  try {
    figures::ForgetEverything();
  } catch (...) {
  }
}
