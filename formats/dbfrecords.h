// The records of a dBASE table read whole, for the checks programs make of
// a table before its reader takes it: the records it marks deleted
// (dbfdeleted.h) and the texts of its character fields against the code
// page it declares (codepage.h).
//
// The fields are laid out as the boundary engine's dBASE reader lays them
// out, so that a check sees the bytes that reader takes: as many
// descriptors as the header length holds ((length - 1) / 32 - 1), each
// field as wide as byte 16 of its descriptor says, the first after the
// deletion flag. The records are those the header counts, as far as the
// file holds them whole; nothing is read outside the file, and a file
// whose header or descriptors are cut short has no records to walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct DbfFieldSpan {
  std::string name;  // as stored, up to its first NUL
  char type = 0;
  size_t at = 0;     // in the record, the deletion flag at 0
  size_t width = 0;  // what lies beyond the record's length is not the field's
};

struct DbfLayout {
  uint32_t recordCount = 0;  // as the header counts them
  size_t recordLength = 0;
  std::vector<DbfFieldSpan> fields;
};

// Calls each with every record the table at dbf holds whole (its number from
// 1, and its recordLength bytes), in order, until each returns false. The
// layout goes to *layout before the first call (its fields only when
// withFields). False when the file cannot be opened or its header (with
// withFields, its descriptors) cannot be read whole; nothing is called then.
bool WalkDbfRecords(const std::string& dbf, bool withFields, DbfLayout* layout,
                    const std::function<bool(uint64_t number, const char* record)>& each);

// A value of a character field ('C'), without the blanks and NULs that pad
// it on the right.
struct DbfText {
  uint64_t record = 0;  // from 1
  const DbfFieldSpan* field = nullptr;
  std::string_view bytes;
};

// Calls each with every value of a character field of the table at dbf that
// holds a byte beyond ASCII (the others read alike in every code page a
// .dbf may be in), in record order and then field order, until each returns
// false. False as WalkDbfRecords.
bool EachDbfTextBeyondAscii(const std::string& dbf,
                            const std::function<bool(const DbfText& text)>& each);

}  // namespace formats
