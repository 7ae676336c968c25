/*
 * Implements the working side of the Dl interface and the AttributeSearch wrapper built on it. A
 * DlContext owns a list of opened Quistrel files and an error record. The Intern functions open,
 * close, search and read fields by forwarding to Quistrel and FieldId. A process-wide pipError
 * takes errors that belong to no context, such as a null argument. AttributeSearch pairs one
 * context with at most one attribute file and checks the file's stamp against a creation time when
 * it opens it. It then positions on a record by number and fills pipAttributeInfoStruct records,
 * keeping the key field ("qrecid" or "recid") out of sight.
 */
#include "boundary/attributes/readmain_internal.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/qfile.h"
#include "base/qstring.h"
#include "boundary/attributes/dllist_internal.h"
#include "boundary/attributes/fieldid_internal.h"
#include "platform/env.h"

namespace {

constexpr const char* kSource = "readmain";
constexpr const char* kListSource = "dllist";
// The error locations (source line numbers) its failures show, one per failure.
constexpr int kLineListEmpty = 196;
constexpr int kLineListNoMemory = 203;
constexpr int kLineListOpen = 215;
constexpr int kLineOutOfDate = 286;
constexpr const char* kOpenFailedText = "Error opening DLD file";
// A name in "File %s Not Found" is cut to 224 characters from 226 on.
constexpr size_t kNotFoundNameCut = 224;
constexpr size_t kNotFoundNameLimit = 226;
// The stamp of an attribute file is compared over at most 35 characters.
constexpr int32_t kStampCompare = int32_t(kGsaStampCompareLength);
// Characters of the name and value of pipAttributeInfoStruct, NUL aside.
constexpr int32_t kInfoNameChars = sizeof(pipAttributeInfoStruct::name) - 1;
constexpr int32_t kInfoValueChars = sizeof(pipAttributeInfoStruct::value) - 1;
// Decimals beyond which a scaled value's text is cut to "0." and zeros.
constexpr uint32_t kScaledDecimalsMax = sizeof(pipAttributeInfoStruct::value) + 20;

}  // namespace

// A function-local static, built on first use and shared by every context and thread; DlCall
// clears its flag when each Dl call begins.
pipError& DlGlobalError() {
  static pipError error;
  return error;
}

// The report goes to the process-wide record rather than a context's, since the null argument may
// be the context itself; the false result lets a caller return it directly.
bool DlNullPassed(int line) {
  DlGlobalError().Record(Q_ERROR_EMPTY, kDlNullText, kSource, line);
  return false;
}

// With nothrow new a failed allocation gives null, which DlInit passes on as is; the name is cut
// to fit the context's buffer.
DlContext* DlInitIntern(const char* name) {
  auto* context = new (std::nothrow) DlContext;
  if (context) StrCopySized(context->name, name, sizeof context->name);
  return context;
}

// Every file still listed in the context is deleted before the context itself, so file and field
// pointers taken from it must not be used afterwards; the result is always 1.
int32_t DlTermIntern(DlContext* context) {
  QDlist::DeleteAll(context->files);
  delete context;
  return 1;
}

// copy holds kDlNameSize characters and a NUL, so a longer name is cut before GsaOpenName builds
// the path from it.
Quistrel* DlFileOpenIntern(DlContext* context, const char* name) {
  char copy[kDlNameSize + 1];
  StrCopySized(copy, name, sizeof copy);
  std::string path = GsaOpenName(copy);
  char detail[kQErrorDetailSize];
  if (FileSize64(path.c_str()) < 0) {
    // For example, a 300-character path is shown as its first 224 characters, while a
    // 225-character path is shown whole.
    std::string shown = path.size() >= kNotFoundNameLimit ? path.substr(0, kNotFoundNameCut) : path;
    StrFormat(detail, sizeof detail, "File %s Not Found", shown.c_str());
    context->error.Record(Q_ERROR_EMPTY, detail, kListSource, kLineListEmpty);
    return nullptr;
  }
  // The Quistrel constructor gets the context's error record, so that a failed open can leave its
  // reason there for the message built below.
  auto* file = new (std::nothrow) Quistrel(path.c_str(), context->error, context);
  if (!file) {
    context->error.Record(Q_ERROR_MEMORY, path.c_str(), kListSource, kLineListNoMemory);
    return nullptr;
  }
  if (!file->IsOpen()) {
    // The open's own reason goes along, so that a damaged file says how.
    if (context->error.HasError())
      StrFormat(detail, sizeof detail, "%s: %s %s", kOpenFailedText, context->error.Message(),
                context->error.Detail());
    else
      StrFormat(detail, sizeof detail, "%s", kOpenFailedText);
    delete file;
    context->error.Record(Q_ERROR_EMPTY, detail, kListSource, kLineListOpen);
    return nullptr;
  }
  // Only a file that opened joins the context's list; from here the context owns it until
  // DlFileCloseIntern or DlTermIntern.
  context->files.AddTail(file);
  return file;
}

// The file is unlinked first so that a later DlTermIntern does not delete it a second time; a file
// with no context is only deleted.
int32_t DlFileCloseIntern(Quistrel* file) {
  if (DlContext* context = file->Context()) context->files.Unlink(file);
  delete file;
  return 1;
}

// The context's own error comes first; only when it holds none is the process-wide record read. A
// null message or detail buffer skips that part, and the result is the error's code.
int32_t DlErrorGetIntern(DlContext* context, char* message, char* detail) {
  if (context->error.HasError()) {
    if (message) StrCopySized(message, context->error.Message(), kQErrorMessageSize);
    if (detail) StrCopySized(detail, context->error.Detail(), kQErrorDetailSize);
    return context->error.Code();
  }
  return DlGlobalError().CopyOut(message, detail, kQErrorMessageSize);
}

// The size passed to StrFormat comes from the version text, not from the caller, so buffer must
// hold that text and its NUL.
int32_t DlGetVersionIntern(char* buffer) {
  if (!buffer) return 0;
  StrFormat(buffer, std::strlen(kDlVersionText) + 1, "%s", kDlVersionText);
  return 1;
}

// The following functions only forward to Quistrel and FieldId; the null checks are made by DlCall
// around them.
int32_t DlFileNumFieldsIntern(Quistrel* file) { return file->FieldCount(); }

int32_t DlFileGetAttributeIntern(Quistrel* file, int32_t attribute, char* buffer, int32_t size) {
  return file->GetAttribute(attribute, buffer, size);
}

int32_t DlFileSearchIntern(Quistrel* file, const char* key, bool next) {
  return file->SearchText(key, next);
}

int32_t DlFileSearchIntIntern(Quistrel* file, int32_t key, bool next) {
  return file->SearchNumber(key, next);
}

FieldId* DlFieldGetNIntern(Quistrel* file, int32_t n) { return file->Field(n); }

FieldId* DlFieldGetIntern(Quistrel* file, const char* name) { return file->FieldByName(name); }

int32_t DlFieldGetAttributeIntern(FieldId* field, int32_t attribute, char* buffer, int32_t size) {
  return field->GetAttribute(attribute, buffer, size);
}

int32_t DlFieldGetStringIntern(FieldId* field, const char* format, char* buffer, int32_t size) {
  return field->GetString(format, buffer, size);
}

int32_t DlFieldGetNumIntern(FieldId* field) { return field->GetNumber(); }

int32_t DlFieldGetValueAttributeIntern(FieldId* field, int32_t index, int32_t which, char* buffer,
                                       int32_t size) {
  return field->GetValueAttribute(index, which, buffer, size);
}

// For example, -12345 with 2 decimals gives the digits "12345", which are long enough, so a point
// goes before the last two: "123.45", then "-123.45". 5 with 3 decimals is padded to "0005" and
// gives "0.005".
std::string DlScaledText(int64_t value, uint32_t decimals) {
  const bool negative = value < 0;
  // Negating through uint64_t gives the magnitude even of the smallest int64_t, which has no
  // positive int64_t counterpart.
  std::string digits = std::to_string(negative ? -(uint64_t)value : uint64_t(value));
  if (decimals > 0) {
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

// --- AttributeSearch ---

AttributeSearch::AttributeSearch() : context_(DlInitIntern("")) {}

// Close also ends the context, so an object that was closed cannot open a file again.
AttributeSearch::~AttributeSearch() { Close(); }

// Closing goes through DlFileCloseIntern so that the file also leaves its context's list.
void AttributeSearch::CloseFile() {
  if (file_) DlFileCloseIntern(file_);
  file_ = nullptr;
}

// The path is cut to kDlNameSize - 1 characters before GsaAttributePath builds the file's name.
// Any earlier file is closed first, so a failed open leaves file_ null.
bool AttributeSearch::Open(const char* path, const char* creationTime) {
  char name[kDlNameSize];
  StrCopySized(name, path ? path : "", sizeof name);
  std::string attributePath = GsaAttributePath(name);
  CloseFile();
  mismatch_ = 0;
  if (context_) file_ = DlFileOpenIntern(context_, attributePath.c_str());
  if (file_) {
    char stamp[kGsaStampCompareLength + 1];
    char given[kGsaStampCompareLength + 1];
    // Attribute 3 is the file's stamp, read over at most kStampCompare characters. An empty stamp
    // skips the check; otherwise any difference closes the file, sets mismatch_ and records
    // Q_ERROR_OUT_OF_DATE, so Open returns false.
    file_->GetAttribute(3, stamp, kStampCompare);
    StrCopySized(given, creationTime ? creationTime : "", sizeof given);
    if (stamp[0] && std::strcmp(stamp, given) != 0) {
      CloseFile();
      mismatch_ = 1;
      context_->error.Record(Q_ERROR_OUT_OF_DATE, attributePath.c_str(), kSource, kLineOutOfDate);
    }
  }
  // Every open, whether it succeeds or fails, forgets the current and any pending record.
  current_ = 0;
  isPending_ = false;
  return file_ != nullptr;
}

void AttributeSearch::Close() {
  current_ = 0;
  isPending_ = false;
  CloseFile();
  if (context_) DlTermIntern(context_);
  context_ = nullptr;
}

// current_ keeps the search's result, so it stays 0 when there is no context or file, when
// recordNumber is below 1, or when the search finds nothing.
uint32_t AttributeSearch::SetRecord(int32_t recordNumber) {
  isPending_ = false;
  current_ = 0;
  if (context_ && file_ && recordNumber >= 1)
    current_ = uint32_t(file_->SearchNumber(recordNumber, false));
  return current_;
}

// One field fewer than the file holds, because the lookups below hide the key field.
int32_t AttributeSearch::GetAttributeCount() {
  return context_ && file_ ? file_->FieldCount() - 1 : 0;
}

bool AttributeSearch::HasField(const char* name) {
  return context_ && file_ && file_->FieldByName(name) != nullptr;
}

// "qrecid" wins when the file has it; otherwise the name is "recid", whether or not such a field
// exists.
const char* AttributeSearch::KeyFieldName() {
  return file_ && file_->FieldByName("qrecid") ? "qrecid" : "recid";
}

// The field's description (type, width, name, decimals) is filled first. The value follows only
// when there is a current record; the result is -1 without a field and 0 without a record or for a
// type that is neither text nor number.
int32_t AttributeSearch::Fill(FieldId* field, pipAttributeInfoStruct* out) {
  if (!field) return -1;
  out->type = uint32_t(field->GetAttribute(10, nullptr, 0));
  out->width = uint32_t(field->GetAttribute(2, nullptr, 0));
  field->GetAttribute(0, out->name, kInfoNameChars);
  out->decimals = uint32_t(field->GetAttribute(3, nullptr, 0));
  // A pending record number is applied only here, when a value is first needed; SetRecord clears
  // isPending_.
  if (isPending_) SetRecord(pending_);
  if (!current_) return 0;
  if (out->type == kGsaTypeText) return field->GetString("%s", out->value, kInfoValueChars);
  if (out->type != kGsaTypeNumber) return 0;
  int32_t result = field->GetString("%ld", out->value, kInfoValueChars);
  // For example, the text "12345" with 2 decimals in the file becomes "123.45".
  if (result == 1 && out->value[0] && out->decimals >= 1) {
    // The decimals come from the file. Past the value's room plus the
    // digits of any 32-bit number the text is "0." and zeros as far as the
    // value holds, so larger counts print the same without a text that long.
    const uint32_t decimals = std::min<uint32_t>(out->decimals, kScaledDecimalsMax);
    std::string text = DlScaledText(StrToInt(out->value), decimals);
    StrCopySized(out->value, text.c_str(), sizeof out->value);
  }
  return result;
}

// The memset leaves every member that is not filled at zero, including for the -1 returns.
int32_t AttributeSearch::GetAttributeInfoByNumber(uint32_t n, pipAttributeInfoStruct* out) {
  std::memset(out, 0, sizeof *out);
  if (!context_ || !file_) return -1;
  FieldId* field = file_->Field(int32_t(n));
  // Only the key field is skipped: asking for its number gives the field after it instead.
  if (field && platform::AsciiEqualsIgnoreCase(field->Entry().name, KeyFieldName())) {
    std::memset(out, 0, sizeof *out);
    // The check keeps n + 1 from wrapping to 0.
    field = n < UINT32_MAX ? file_->Field(int32_t(n + 1)) : nullptr;
  }
  return Fill(field, out);
}

// The key field's name, in any letter case, gives -1 just as a missing file does.
int32_t AttributeSearch::GetAttributeInfoByName(const char* name, pipAttributeInfoStruct* out) {
  std::memset(out, 0, sizeof *out);
  if (!context_ || !file_ || !name || platform::AsciiEqualsIgnoreCase(name, KeyFieldName()))
    return -1;
  return Fill(file_->FieldByName(name), out);
}

// A null buffer gives 0. Otherwise the buffer is emptied first, and the key field's name is
// blanked and returns 0 so that the field reads as absent.
int32_t AttributeSearch::GetAttributeNameByNumber(uint32_t n, char* buffer, int32_t size) {
  if (!buffer) return 0;
  buffer[0] = '\0';
  FieldId* field = context_ && file_ ? file_->Field(int32_t(n)) : nullptr;
  if (!field) return 0;
  int32_t result = field->GetAttribute(0, buffer, size);
  if (platform::AsciiEqualsIgnoreCase(buffer, KeyFieldName())) {
    buffer[0] = '\0';
    return 0;
  }
  return result;
}
