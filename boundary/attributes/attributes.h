// The attribute files of boundary files, the face of boundary/attributes/:
// the bodies of the exported Dl* calls (boundary/capi/dlmain.cpp, in the Dl
// frame of boundary/capi/cframe.h), AttributeSearch, through which an open
// boundary file reaches its companion attribute file, and the filter
// criteria on attribute fields. The open file (Quistrel, DlFile), its fields
// (FieldId, DlField) and the Dl context are the family's own: the other
// families hold them as the pointers zonelib.h declares.
//
// Buffers of the Dl calls count characters: a call writes at most size
// characters and a NUL (size + 1 bytes). A null context, file, field or key
// records code 100 "Null value passed." in the process-wide Dl record
// (source "readmain", the entry's line) and gives the call's failure value;
// other errors go to the context's record. DlErrorGet returns code and texts
// of one record: the context's when it holds an error, else the
// process-wide one, which is guarded by a lock (the last writer wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zonelib.h"

// The lines the null reports of the entries name.
enum DlLine : int {
  kDlLineInit = 79,
  kDlLineTerm = 131,
  kDlLineFileOpen = 178,
  kDlLineFileClose = 303,
  kDlLineFileSearch = 353,
  kDlLineFileSearchInt = 393,
  kDlLineFileSearchNext = 418,
  kDlLineFileSearchNextInt = 459,
  kDlLineFieldGetN = 504,
  kDlLineFieldGet = 543,
  kDlLineFileNumFields = 597,
  kDlLineFieldGetString = 652,
  kDlLineFieldGetNum = 693,
  kDlLineFieldGetAttribute = 780,
  kDlLineFileGetAttribute = 831,
  kDlLineFieldGetValueAttribute = 875,
  kDlLineErrorGet = 910,
};

// Bodies of the Dl calls; their arguments are not null where the frame
// checks them.
DlContext* DlInitIntern(const char* name);
int32_t DlTermIntern(DlContext* context);
Quistrel* DlFileOpenIntern(DlContext* context, const char* name);
int32_t DlFileCloseIntern(Quistrel* file);
int32_t DlErrorGetIntern(DlContext* context, char* message, char* detail);
int32_t DlGetVersionIntern(char* buffer);
int32_t DlFileNumFieldsIntern(Quistrel* file);
int32_t DlFileGetAttributeIntern(Quistrel* file, int32_t attribute, char* buffer, int32_t size);
// The first record whose key is key, or with next the one after the
// current record that is; 1 when there is one.
int32_t DlFileSearchIntern(Quistrel* file, const char* key, bool next);
int32_t DlFileSearchIntIntern(Quistrel* file, int32_t key, bool next);
FieldId* DlFieldGetNIntern(Quistrel* file, int32_t n);
FieldId* DlFieldGetIntern(Quistrel* file, const char* name);
int32_t DlFieldGetAttributeIntern(FieldId* field, int32_t attribute, char* buffer, int32_t size);
int32_t DlFieldGetStringIntern(FieldId* field, const char* format, char* buffer, int32_t size);
int32_t DlFieldGetNumIntern(FieldId* field);
int32_t DlFieldGetValueAttributeIntern(FieldId* field, int32_t index, int32_t which, char* buffer,
                                       int32_t size);

// The attribute file of an open boundary file.
class AttributeSearch {
 public:
  AttributeSearch();
  virtual ~AttributeSearch();
  AttributeSearch(const AttributeSearch&) = delete;
  AttributeSearch& operator=(const AttributeSearch&) = delete;

  // Opens the attribute file of the boundary file at path (its last letter
  // b or B made a or A; found ignoring case) and keeps it only when its
  // stamp is empty or equals creationTime; a file made for another boundary
  // file is closed, marked out of date (code 107 in the context's record)
  // and counts as absent. Whether a file is open.
  bool Open(const char* path, const char* creationTime);
  // Clears the current record, closes the file and ends the context.
  void Close();
  // Makes record number the current record: whether it was found.
  uint32_t SetRecord(int32_t recordNumber);
  // The same, looked up only when a value is first read: a search that
  // asks for no attribute costs no lookup in the attribute file.
  void SetRecordLater(int32_t recordNumber) {
    pending_ = recordNumber;
    isPending_ = true;
  }

  // Fields without the key field; 0 without a file.
  int32_t GetAttributeCount();
  bool HasField(const char* name);
  // "qrecid" when the file has such a field, else "recid".
  const char* KeyFieldName();
  // The record of field n (the key field skipped when it stands at n) or of
  // the named field, with the current record's value. -1 without a file or
  // field; 0 without a value; 1 with one.
  int32_t GetAttributeInfoByNumber(uint32_t n, pipAttributeInfoStruct* out);
  int32_t GetAttributeInfoByName(const char* name, pipAttributeInfoStruct* out);
  int32_t GetAttributeNameByNumber(uint32_t n, char* buffer, int32_t size);

  bool IsOpen() const { return file_ != nullptr; }
  bool OutOfDate() const { return mismatch_ != 0; }
  DlContext* Context() const { return context_; }

 private:
  int32_t Fill(FieldId* field, pipAttributeInfoStruct* out);
  void CloseFile();

  DlContext* context_ = nullptr;
  Quistrel* file_ = nullptr;
  uint32_t current_ = 0;
  uint32_t mismatch_ = 0;
  int32_t pending_ = 0;
  bool isPending_ = false;
};

// Filter criteria: one condition on one attribute field, written as text and
// parsed once, such as
//   POP > 10,000            a number (commas outside quotes dropped)
//   NAME = 'Ash*'           a text, with one trailing wild card
//   CODE IN ('A', 'B C')    a list, compared ignoring case
//   RATE <= 1.5             a decimal
// The field name is the leading run of letters, digits and '_'; operators
// are = <> > < >= <= and IN (any case). Quoted values take =, <> and IN.
//
// Parsing never throws: a text that fails leaves the criterion not valid
// with one message in its error text (the last written). A criterion whose
// number is -9999 (or -9999.0) never matches a number. Numbers are read the
// same whatever the host's locale. A decimal criterion compares the
// attribute's decimal value, so X = 1.5 does not match 1.
class Criteria {
 public:
  enum Operator : uint32_t {
    kEqual = 0,
    kNotEqual = 1,
    kGreater = 2,
    kLess = 3,
    kGreaterEqual = 4,
    kLessEqual = 5,
    kIn = 6,
    kNotValid = 7,
  };
  static constexpr int32_t kNoInteger = -9999;
  static constexpr size_t kErrorTextSize = 80;

  explicit Criteria(const char* text);
  virtual ~Criteria() = default;

  bool IsValid() const { return operator_ != kNotValid; }
  const char* GetFieldName() const { return field_.c_str(); }
  const char* GetErrorText() const { return error_; }
  // 'N' for a number criterion, 'C' for a text.
  char GetValueType() const { return integer_ == kNoInteger ? 'C' : 'N'; }

  // Whether an attribute value (its text, its field's type 'C' or 'N')
  // passes. A number field's empty text is no value: nothing passes.
  bool Evaluate(const char* value, char type) const;
  // Whether the number x passes.
  bool EvaluateNumber(double x) const;

  uint32_t GetOperator() const { return operator_; }
  const std::string& GetValueText() const { return value_; }
  int32_t GetIntegerValue() const { return integer_; }
  double GetDoubleValue() const { return double_; }
  bool HasWildCard() const { return wildCard_; }

 private:
  void Parse(const char* text);
  bool Fail(const char* text);
  bool TextEquals(const char* value) const;
  bool InList(const char* value) const;

  char error_[kErrorTextSize + 1] = {};
  std::string field_;
  std::string value_;
  std::vector<std::string> items_;  // the items of an IN list, as written
  int32_t integer_ = kNoInteger;
  double double_ = -9999.0;
  bool wildCard_ = false;
  bool decimal_ = false;
  uint32_t operator_ = kNotValid;
};

// Parses text and checks it against the attribute file: the field must
// exist and its type must match the criterion's. False with the reason in
// error (at most size - 1 characters; 80 suffice): a boundary file without
// an attribute file (search not open; kNoAttributeFileText, or
// kOtherAttributeFileText for one made for another boundary file) has no
// field at all, and is said so rather than the field unknown. A null search
// counts as one without a file.
bool ValidateCriteria(const char* text, AttributeSearch* search, char* error, size_t size);
inline bool ValidateCriteria(const char* text, AttributeSearch& search, char* error, size_t size) {
  return ValidateCriteria(text, &search, error, size);
}
inline constexpr const char* kNoAttributeFileText =
    "No attribute file was found. Cannot filter without attributes.";
inline constexpr const char* kOtherAttributeFileText =
    "The attribute file is another boundary file's. Cannot filter without attributes.";

// The leading integer and the decimal value of a text, as the criteria read
// them (blanks, a sign, digits; 0 when there are none).
int32_t CriteriaLeadingInteger(const char* text);
double CriteriaDecimal(const char* text);
