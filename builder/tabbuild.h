// TabBuilder: a map table (.tab) of the map-table library. The boundary
// engine reads the geometry itself; the builder reads the table's field
// records and its rows (TAB-separated row texts) through the library's
// interface to make the temporary attribute table.
//
// Contracts on the border cases:
//   - Every row becomes the attribute record of the object with its row
//     number (QRECID = row number, as the engine numbers the objects), an
//     empty row giving empty values.
//   - A row text is split at every TAB, quotes honoured and removed (a
//     doubled quote gives one); missing values are empty.
//   - Number fields stay number fields: a Decimal (2) keeps its width and
//     decimals, an Integer (3) and a Smallint (4) become N 11 and N 6, a
//     Float (8) an N 24,15 field, wide enough for the longest shortest
//     form of a double ("-2.2250738585072014e-308"), so that no value is cut
//     into another number. An empty value stays empty; a number longer
//     than its field fails the attribute step (kTabNumberTooLongFormat).
//   - Fields of type 1, 37 and 38 become text fields of their width (20
//     when it is 0), a Date (5) one of at least 8, the width of its
//     yyyymmdd text (a native Date is 4 bytes wide); every other field a
//     text 20 characters wide.
//   - A row holding a byte of 128 or above fails the attribute step with
//     the refusal lines (also written to the log).
//   - An earth table's datum is said as gsbtool says it (formats/prj.h):
//     a warning, into the log too, where the engine's move of its objects
//     onto WGS 84 is more than nothing; a refusal (an input that cannot be
//     opened) for a prime meridian the library would not apply. A table
//     whose map file is on a datum the library does not know does not open,
//     said with the library's words after its code.
//   - The library is initialised once per builder and shut down once for a
//     successful initialisation; every table the builder opens is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builder/objbuild.h"
#include "layerio.h"

// Field types of the map-table library's field records.
inline constexpr uint8_t kTabTypeChar = 1;
inline constexpr uint8_t kTabTypeDecimal = 2;
inline constexpr uint8_t kTabTypeInteger = 3;
inline constexpr uint8_t kTabTypeSmallint = 4;
inline constexpr uint8_t kTabTypeDate = 5;
inline constexpr uint8_t kTabTypeFloat = 8;

inline constexpr int kTabDefaultWidth = 20;
inline constexpr int kTabIntegerWidth = 11;
inline constexpr int kTabSmallintWidth = 6;
inline constexpr int kTabFloatWidth = 24;
inline constexpr int kTabFloatDecimals = 15;
// A number longer than its field's width (field, row, value, width).
inline constexpr const char* kTabNumberTooLongFormat =
    "Error: Field %s of row %ld holds the number %s, longer than its width %d.\n";

// The entries of the map-table library the builder calls; the library's own
// by default, replaced by tests.
struct TabEntries {
  uint16_t (*initialize)(uint32_t interfaceNumber);
  uint16_t (*shutdown)();
  PXTableHandle (*openTable)(const char* path, uint32_t mode);
  uint16_t (*getRowCount)(PXTableHandle table, uint32_t* rows);
  uint16_t (*getFieldCount)(PXTableHandle table, uint32_t* fields);
  uint16_t (*getFieldInfo)(PXTableHandle table, PXFieldInfo* fields);
  uint16_t (*fetchRow)(PXTableHandle table, uint32_t row, char* rowText, PXObject* object);
  int32_t (*getLastError)();
  uint16_t (*closeTable)(PXTableHandle table);
  uint16_t (*getTableCoordSys)(PXTableHandle table, PXCoordSys* coordSys);
};
TabEntries& TabBuilderEntries();
TabEntries LayerioTabEntries();

class TabBuilder : public ObjectBuilder {
 public:
  TabBuilder();
  ~TabBuilder() override;

  bool Open(uint32_t import, const BuildPaths& paths) override;
  bool AttributeTable() override;

 private:
  bool ReadRows(const std::string& path, TempAttributeTable& target);
  // Opens the table (mode read); 0 when it does not open.
  PXTableHandle OpenTable(const char* path);
  void CloseTable(PXTableHandle& table);

  const TabEntries entries_;
  bool initialised_ = false;
  uint32_t rows_ = 0;
  std::vector<PXFieldInfo> fields_;
};
