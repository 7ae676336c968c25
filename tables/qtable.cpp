/*
 * Gives CQmsTable its shared bodies. The index, filter and auto-open defaults log a warning
 * through ReportNotImplemented and answer a neutral value. GetFieldName goes through a static
 * record, and GetPathParts splits a path. QmsFormat builds printf-style report texts through
 * TextPrintfV.
 */
#include "tables/qtable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "formats/textformat.h"
#include "platform/env.h"

namespace {

constexpr const char* kNotImplemented = "This function is not implemented";

// Keeps at most kPathPartLimit bytes: a 300-byte part becomes its first 255.
std::string Cut(const char* text, size_t length) {
  return std::string(text, length < size_t(CQmsTable::kPathPartLimit)
                               ? length
                               : size_t(CQmsTable::kPathPartLimit));
}

}  // namespace

std::string QmsFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The argument list is consumed once here and closed only after the text is built.
  std::string text = formats::TextPrintfV(format, args);
  va_end(args);
  return text;
}

CQmsTable::~CQmsTable() = default;

void CQmsTable::ReportNotImplemented(const char* method) const {
  QmsReport(QMS_WARN_UNIMPLEMENTED, QMS_OBJECT_SITE(this, method, kNotImplemented, 0));
}

const char* CQmsTable::GetFieldName(int index) const {
  return QmsGuarded(QMS_OBJECT_SITE(this, "GetFieldName", "", 0), [&] {
    // One record for every table, so the answer lives until the next call.
    static CQmsRecord shared;
    GetFields(shared);
    return shared.GetFieldName(index);
  });
}

QBOOL CQmsTable::GetAutoOpenIndex() {
  ReportNotImplemented("GetAutoOpenIndex");
  return 0;
}

// Unlike its neighbours, this default reports nothing.
void CQmsTable::SetAutoOpenIndex(QBOOL) {}

void CQmsTable::SetWhereClause(const char*) { ReportNotImplemented("SetWhereClause"); }

long CQmsTable::AllocIndexInfo(_QMS_TABLE_INDEXES**) {
  ReportNotImplemented("AllocIndexInfo");
  return -1;
}

void CQmsTable::FreeIndexInfo(_QMS_TABLE_INDEXES*) { ReportNotImplemented("FreeIndexInfo"); }

long CQmsTable::GetIndexCount() {
  ReportNotImplemented("GetIndexCount");
  return -1;
}

void CQmsTable::CreateIndex(const char*, const char*, QBOOL) {
  ReportNotImplemented("CreateIndex");
}

void CQmsTable::DeleteIndex(const char*) { ReportNotImplemented("DeleteIndex"); }

void CQmsTable::SetIndex(const char*) { ReportNotImplemented("SetIndex"); }

void CQmsTable::GetPathParts(const char* path, CQmsStringPtr& folder, CQmsStringPtr& name,
                             CQmsStringPtr& extension) {
  // All three outputs are reset first, so a null or empty path leaves three empty texts.
  folder = "";
  name = "";
  extension = "";
  if (path == nullptr || path[0] == 0) return;
  const size_t length = std::strlen(path);
  const platform::PathParts parts = platform::SplitPath(path);
  const size_t nameAt = parts.name, dotAt = parts.dot;
  // For "data\sales.dbf", nameAt is 5 and the folder becomes "data/"; the dot at 10 then gives
  // name "sales" and extension ".dbf".
  if (nameAt > 0) folder = platform::NormalizeSeparators(Cut(path, nameAt)).c_str();
  if (dotAt != std::string::npos) {
    name = Cut(path + nameAt, dotAt - nameAt).c_str();
    extension = Cut(path + dotAt, length - dotAt).c_str();
  } else {
    name = Cut(path + nameAt, length - nameAt).c_str();
  }
}
