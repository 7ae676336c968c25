// What the two worksheet drivers, Lotus (kind 2) and Excel (kind 4), share:
// a table is a rectangular range of one sheet's cells, and the source's
// parameter words and the codes of a range are the same for both.
#pragma once

#include <cstdint>

namespace layerio {

// The parameter words a worksheet source fills from its range, and the
// 16-bit word that says the range's first row holds the column titles.
inline constexpr int kWordFirstColumn = 3;
inline constexpr int kWordFirstRow = 4;
inline constexpr int kTitlesHalf = 28;

// A range of this many columns, or more, is refused.
inline constexpr int kMaxRangeColumns = 250;

enum WorksheetErrorCode : int16_t {
  kErrSheetFile = 523,      // cannot be read, or damaged; with the file's name
  kErrRangeNotFound = 528,  // the range text names nothing
  kErrRangeRefused = 529,   // too wide; in a Lotus file also empty
  kErrRangeColumns = 530,   // the range's columns differ from the table's
};

}  // namespace layerio
