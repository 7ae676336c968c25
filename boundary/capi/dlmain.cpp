// The Dl interface of Zonelib: each exported function is the Dl frame
// (cframe.h) around the body that does the work.
#include "boundary/attributes/attributes.h"
#include "boundary/capi/cframe.h"
#include "zonelib.h"

// Each Dl call's failure value is null for a pointer result and 0 for most int results; any
// exception or null required argument gives that value.
ZONELIB_API DlContext* DlInit(const char* name) {
  return DlCall<DlContext*>(nullptr, kDlLineInit, {name}, [&] { return DlInitIntern(name); });
}

ZONELIB_API int32_t DlTerm(DlContext* context) {
  return DlCall(0, kDlLineTerm, {context}, [&] { return DlTermIntern(context); });
}

ZONELIB_API DlFile* DlFileOpen(DlContext* context, const char* name) {
  return DlCall<DlFile*>(nullptr, kDlLineFileOpen, {context, name},
                         [&] { return DlFileOpenIntern(context, name); });
}

ZONELIB_API int32_t DlFileClose(DlFile* file) {
  return DlCall(0, kDlLineFileClose, {file}, [&] { return DlFileCloseIntern(file); });
}

// Here the failure is -1, which a file with no fields cannot be confused with.
ZONELIB_API int32_t DlFileNumFields(DlFile* file) {
  return DlCall(-1, kDlLineFileNumFields, {file}, [&] { return DlFileNumFieldsIntern(file); });
}

ZONELIB_API int32_t DlFileGetAttribute(DlFile* file, int32_t attribute, char* buffer,
                                       int32_t size) {
  // buffer is not among the required pointers: attributes such as the type are read with a null
  // buffer and a size of 0.
  return DlCall(0, kDlLineFileGetAttribute, {file},
                [&] { return DlFileGetAttributeIntern(file, attribute, buffer, size); });
}

ZONELIB_API int32_t DlFileSearch(DlFile* file, const char* key) {
  return DlCall(0, kDlLineFileSearch, {file, key},
                [&] { return DlFileSearchIntern(file, key, false); });
}

// A key of 0 puts a null among the required pointers, so searching for 0 is refused with "Null
// value passed." just like a null file.
ZONELIB_API int32_t DlFileSearchInt(DlFile* file, int32_t key) {
  return DlCall(0, kDlLineFileSearchInt, {file, key ? file : nullptr},
                [&] { return DlFileSearchIntIntern(file, key, false); });
}

ZONELIB_API int32_t DlFileSearchNext(DlFile* file, const char* key) {
  return DlCall(0, kDlLineFileSearchNext, {file, key},
                [&] { return DlFileSearchIntern(file, key, true); });
}

ZONELIB_API int32_t DlFileSearchNextInt(DlFile* file, int32_t key) {
  return DlCall(0, kDlLineFileSearchNextInt, {file, key ? file : nullptr},
                [&] { return DlFileSearchIntIntern(file, key, true); });
}

ZONELIB_API DlField* DlFieldGetN(DlFile* file, int32_t n) {
  return DlCall<DlField*>(nullptr, kDlLineFieldGetN, {file},
                          [&] { return DlFieldGetNIntern(file, n); });
}

ZONELIB_API DlField* DlFieldGet(DlFile* file, const char* name) {
  return DlCall<DlField*>(nullptr, kDlLineFieldGet, {file, name},
                          [&] { return DlFieldGetIntern(file, name); });
}

ZONELIB_API int32_t DlFieldGetAttribute(DlField* field, int32_t attribute, char* buffer,
                                        int32_t size) {
  return DlCall(0, kDlLineFieldGetAttribute, {field},
                [&] { return DlFieldGetAttributeIntern(field, attribute, buffer, size); });
}

ZONELIB_API int32_t DlFieldGetString(DlField* field, const char* format, char* buffer,
                                     int32_t size) {
  // format and buffer are left for GetString to judge rather than refused here.
  return DlCall(0, kDlLineFieldGetString, {field},
                [&] { return DlFieldGetStringIntern(field, format, buffer, size); });
}

// The failure value 0 matches the result GetNumber gives when there is no current record.
ZONELIB_API int32_t DlFieldGetNum(DlField* field) {
  return DlCall(0, kDlLineFieldGetNum, {field}, [&] { return DlFieldGetNumIntern(field); });
}

ZONELIB_API int32_t DlFieldGetValueAttribute(DlField* field, int32_t index, int32_t which,
                                             char* buffer, int32_t size) {
  return DlCall(0, kDlLineFieldGetValueAttribute, {field},
                [&] { return DlFieldGetValueAttributeIntern(field, index, which, buffer, size); });
}

// Guarded rather than DlCall: reading the error does not clear the process-wide flag, and a null
// context gives 0 without reading the process-wide record.
ZONELIB_API int32_t DlErrorGet(DlContext* context, char* message, char* detail) {
  return Guarded(int32_t{0},
                 [&] { return context ? DlErrorGetIntern(context, message, detail) : 0; });
}

// Also outside DlCall, so asking for the version leaves the process-wide record as it is; a null
// buffer gives 0.
ZONELIB_API int32_t DlGetVersion(char* buffer) {
  return Guarded(int32_t{0}, [&] { return DlGetVersionIntern(buffer); });
}
