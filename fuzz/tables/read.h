// A table of the table library opened read-only as gsbbuild opens its
// inputs, and read whole: every field of every record (a few thousand at
// most), as texts. The library reports failures by throwing its code.
#pragma once

#include "tables/qrecord.h"
#include "tables/qtable.h"
#include "tables/qvariant.h"

namespace fuzztables {

inline void ReadWhole(CQmsTable& table) {
  try {
    table.SetReadOnly(1);
    table.Open();
    if (!table.IsOpen()) return;
    CQmsRecord record;
    table.GetFields(record);
    for (int i = 0; i < record.GetCount(); ++i) record.SetFieldTypeByHandle(i, QMS_VARIANT_STRING);
    table.MoveFirst();
    for (int n = 0; n < 3000 && !table.AtEOF(); ++n) {
      table.FillAllFieldValues(record);
      table.MoveBy(1);
    }
    table.Close();
  } catch (long) {
    if (table.IsOpen()) {
      try {
        table.Close();
      } catch (long) {
      }
    }
  }
}

}  // namespace fuzztables
