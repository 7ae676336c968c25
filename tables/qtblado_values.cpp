// The ADO table's value transfer: one column of the current record to one
// record field and back, and the bulk forms over them.
//
// Dates: the record set counts days from 1899-12-30, the library's dates
// are Julian day numbers, 2415019 apart. Conversions of column values go
// through types wide enough for every value of the column (an unsigned
// small integer through 32 bits), so valid data never fails to convert.
#include <string>

#include "tables/qdate.h"
#include "tables/qfldmap.h"
#include "tables/qtblado.h"

namespace {

// Text put into text and date fields when a column's value is VT_EMPTY; numeric fields get zero
// instead, through FillNothing.
constexpr const char* kInconsistent =
    "<INCONSISTENT DATA IN CELL - In order to continue processing, value has been ignored>";
// Added to the record set's day count to give a Julian day and taken off on the way back: day 1
// becomes Julian 2415020, and Julian 2415021 becomes day 2.
constexpr long kJulianOfDayZero = 2415019;
// A long text column is a text of this many characters (Open warns so).
constexpr unsigned long kLongTextWidth = 255;

// Applies a record field's trim mode to the working text; a mode other than the three listed
// leaves the text unchanged.
void Trim(CQmsStringPtr& text, QMS_FIELD_TRIM mode) {
  switch (mode) {
    case QMS_TRIM_LEADING:
      text.TrimLeft();
      break;
    case QMS_TRIM_TRAILING:
      text.TrimRight();
      break;
    case QMS_TRIM_BOTH:
      text.Trim();
      break;
    default:
      break;
  }
}

// A column that holds nothing: zero for numbers, the given text for texts
// and dates.
void FillNothing(CQmsRecord& record, int handle, const char* text) {
  // The empty value is chosen by the record field's type, not the column's; a field type without a
  // case here raises QMS_SEVERE_INVALID_TYPE.
  switch (record.GetFieldTypeByHandle(handle)) {
    case QMS_VARIANT_BOOLEAN:
    case QMS_VARIANT_INT:
    case QMS_VARIANT_LONG:
    case QMS_VARIANT_ULONG:
    case QMS_VARIANT_USHORT:
      record.SetFieldByHandle(handle, 0);
      return;
    case QMS_VARIANT_DOUBLE:
    case QMS_VARIANT_FLOAT:
      record.SetFieldByHandle(handle, 0.0);
      return;
    case QMS_VARIANT_CHAR:
    case QMS_VARIANT_STRING:
    case QMS_VARIANT_DATE:
    case QMS_VARIANT_DATETIME:
      record.SetFieldByHandle(handle, text);
      return;
    default:
      QmsRaise(QMS_SEVERE_INVALID_TYPE);
  }
}

// Column types read by converting the value to a BSTR, currency, decimal, numeric and GUID columns
// among them; a type neither listed here nor taken by Fill1FieldValue's switch fills the field
// with an empty text.
bool IsTextColumn(adodb::DataType type) {
  switch (type) {
    case adodb::kEmptyType:
    case adodb::kCurrency:
    case adodb::kBSTR:
    case adodb::kErrorType:
    case adodb::kDecimal:
    case adodb::kFileTime:
    case adodb::kGuid:
    case adodb::kChar:
    case adodb::kWChar:
    case adodb::kNumeric:
    case adodb::kDBTime:
    case adodb::kVarChar:
    case adodb::kLongVarChar:
    case adodb::kVarWChar:
    case adodb::kLongVarWChar:
      return true;
    default:
      return false;
  }
}

// Only these two types are cut to kLongTextWidth characters, and only after trimming.
bool IsLongTextColumn(adodb::DataType type) {
  return type == adodb::kLongVarChar || type == adodb::kLongVarWChar;
}

// Cuts a UTF-8 text after `width` characters, never inside one.
void CutToWidth(CQmsStringPtr& text, unsigned long width) {
  // Counts characters at their lead bytes, skipping continuation bytes (10xxxxxx), and ends the
  // text at the lead byte of character width+1. Width 2 on 'a', 'é' (two bytes), 'b': 'a' counts
  // 0, the first byte of é counts 1, its second byte is skipped, and at 'b' the count equals 2, so
  // a NUL goes there and "aé" remains. A text of width characters or fewer is left whole.
  const char* p = text;
  if (p == nullptr) return;
  unsigned long characters = 0;
  for (unsigned long i = 0; p[i] != '\0'; i++) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (characters++ == width) {
      text[int(i)] = '\0';
      return;
    }
  }
}

// The number a text holds from a position on, as atof reads it; 0 past its
// end.
double NumberFrom(const CQmsStringPtr& text, unsigned long at) {
  // A position at or past the text's length yields 0 without reading; otherwise the variant built
  // from the tail does the conversion.
  if (text.Length() <= at) return 0;
  return static_cast<double>(CQmsVariant(static_cast<const char*>(text) + at));
}

CQmsVariant& ValueOf(const CQmsRecord& record, int handle) {
  // The getter is not const, hence the cast; a handle with no value raises instead of handing back
  // null.
  CQmsVariant* value = const_cast<CQmsRecord&>(record).GetFieldByHandle(handle);
  if (value == nullptr) QmsRaise(QMS_SEVERE_INVALID_ARGUMENT);
  return *value;
}

}  // namespace

// Reads one column of the current record by its index and stores it into the record field with the
// given handle. VT_EMPTY and null are tested before the column type, so they take FillNothing's
// result by field type whatever the column holds; any other value is converted by the column's
// type.
void CQmsAdoTable::Fill1FieldValue(CQmsRecord& record, int column, int handle) {
  Convention(QMS_ADO_SITE("Fill1FieldValue"), [&] {
    adodb::Ref<adodb::Field> field = FieldsOf()->Item(adodb::Variant::I2(int16_t(column)));
    if (!field) QmsRaise(QMS_FATAL_BAD_POINTER);
    adodb::Variant value = field->Value();
    if (value.Type() == adodb::VT_EMPTY) {
      FillNothing(record, handle, kInconsistent);
      return;
    }
    // A null shows either as a VT_NULL variant or as the field's null status; both give zero for
    // numbers and an empty text for texts.
    if (value.Type() == adodb::VT_NULL || field->Status() == adodb::kFieldIsNull) {
      FillNothing(record, handle, "");
      return;
    }
    adodb::DataType type = field->Type();
    switch (type) {
      case adodb::kSmallInt:
      case adodb::kTinyInt:
        record.SetFieldByHandle(handle, int(value.ChangeType(adodb::VT_I2).WholeValue()));
        return;
      case adodb::kUnsignedTinyInt:
      case adodb::kUnsignedSmallInt:
        record.SetFieldByHandle(
            handle, static_cast<unsigned int>(value.ChangeType(adodb::VT_I4).WholeValue()));
        return;
      case adodb::kInteger:
      case adodb::kBigInt:
        record.SetFieldByHandle(handle, long(value.ChangeType(adodb::VT_I4).WholeValue()));
        return;
      case adodb::kUnsignedInt:
      case adodb::kUnsignedBigInt:
        record.SetFieldByHandle(
            handle, static_cast<unsigned long>(value.ChangeType(adodb::VT_UI4).WholeValue()));
        return;
      case adodb::kBoolean:
        record.SetFieldByHandle(handle, QBOOL(value.ChangeType(adodb::VT_BOOL).WholeValue() != 0));
        return;
      case adodb::kSingle:
        record.SetFieldByHandle(handle, float(value.ChangeType(adodb::VT_R4).RealValue()));
        return;
      case adodb::kDouble:
        record.SetFieldByHandle(handle, value.ChangeType(adodb::VT_R8).RealValue());
        return;
      case adodb::kDBDate: {
        long day = long(value.ChangeType(adodb::VT_I4).WholeValue());
        // m_WorkDate is scratch shared by every call; day 0 sets Julian 2415019, and the field
        // receives the date in its _qmsdate form.
        m_WorkDate.Set(day + kJulianOfDayZero);
        record.SetFieldByHandle(handle, static_cast<_qmsdate&>(m_WorkDate));
        return;
      }
      case adodb::kDate:
      case adodb::kDBTimeStamp: {
        adodb::DateParts parts;
        // The OLE date is a double; one whose parts cannot be taken raises an overflow rather than
        // storing a wrong text.
        if (!adodb::OleDateToParts(value.ChangeType(adodb::VT_R8).RealValue(), &parts)) {
          adodb::Raise(adodb::kOverflow, "Variant");
        }
        // Sixteen characters: four-digit year, two-digit month and day, then hh:mm:ss with no
        // separator after the day, so the hour starts at position 8, the minutes at 11 and the
        // seconds at 14, the positions Set1FieldValue reads back.
        m_WorkText = QmsFormat("%04d%02d%02d%02d:%02d:%02d", parts.year, parts.month, parts.day,
                               parts.hour, parts.minute, parts.second)
                         .c_str();
        Trim(m_WorkText, record.GetFieldTrimmingByHandle(handle));
        record.SetFieldByHandle(handle, m_WorkText);
        return;
      }
      default:
        break;
    }
    // Reached only by types the switch did not take.
    if (!IsTextColumn(type)) {
      record.SetFieldByHandle(handle, "");
      return;
    }
    // The text is trimmed before the cut, so kLongTextWidth counts the characters left after
    // trimming.
    m_WorkText = value.ChangeType(adodb::VT_BSTR).TextValue().c_str();
    Trim(m_WorkText, record.GetFieldTrimmingByHandle(handle));
    if (IsLongTextColumn(type)) CutToWidth(m_WorkText, kLongTextWidth);
    record.SetFieldByHandle(handle, m_WorkText);
  });
}

// Writes one record field into a column of the current record: the adodb variant is built by the
// field's type, not the column's, and stored with a single SetValue at the end. A date or
// date-time field holding zero returns before SetValue, and a field type without a case raises.
void CQmsAdoTable::Set1FieldValue(const CQmsRecord& record, int column, int handle) {
  Convention(QMS_ADO_SITE("Set1FieldValue"), [&] {
    adodb::Ref<adodb::Field> field = FieldsOf()->Item(adodb::Variant::I2(int16_t(column)));
    if (!field) QmsRaise(QMS_FATAL_BAD_POINTER);
    const CQmsVariant& value = ValueOf(record, handle);
    adodb::Variant out;
    switch (record.GetFieldTypeByHandle(handle)) {
      case QMS_VARIANT_BOOLEAN:
        // A boolean goes out as an unsigned one-byte whole number.
        out = adodb::Variant::Whole(adodb::VT_UI1, static_cast<QBOOL>(value));
        break;
      case QMS_VARIANT_CHAR:
      case QMS_VARIANT_STRING: {
        const char* text = value;
        // A null text is written as an empty text.
        out = adodb::Variant::Text(text != nullptr ? text : "");
        break;
      }
      case QMS_VARIANT_DOUBLE:
        out = adodb::Variant::R8(static_cast<double>(value));
        break;
      case QMS_VARIANT_FLOAT:
        out = adodb::Variant::Real(adodb::VT_R4, static_cast<float>(value));
        break;
      case QMS_VARIANT_INT:
      case QMS_VARIANT_LONG:
      case QMS_VARIANT_USHORT:
        // All three go out as a 32-bit signed integer.
        out = adodb::Variant::I4(int32_t(static_cast<long>(value)));
        break;
      case QMS_VARIANT_ULONG:
        // Values above 2^31 stay positive on their way to an unsigned column.
        out = adodb::Variant::Whole(adodb::VT_UI4, int64_t(static_cast<unsigned long>(value)));
        break;
      case QMS_VARIANT_DATE:
        // No date writes nothing: the column keeps what it holds.
        if (static_cast<long>(value) == 0) return;
        // The date text is parsed by m_WorkDate and its Julian day turned back into the record
        // set's day count, e.g. Julian 2415021 gives day 2.
        m_WorkDate.Set(static_cast<const char*>(value));
        out = adodb::Variant::I4(int32_t(m_WorkDate.GetJulian() - kJulianOfDayZero));
        break;
      case QMS_VARIANT_DATETIME: {
        if (static_cast<long>(value) == 0) return;
        // Copied into m_WorkText so the length tests and offsets below read the same text the date
        // was parsed from.
        m_WorkText = static_cast<const char*>(value);
        m_WorkDate.Set(static_cast<const char*>(m_WorkText));
        long days = m_WorkDate.GetJulian() - kJulianOfDayZero;
        double hours = 0, minutes = 0, seconds = 0;
        // Reads the layout Fill1FieldValue writes: hour at 8, minutes at 11, seconds at 14; a
        // shorter text leaves the missing parts zero. A time part of 13:45:30 gives 13*3600 +
        // 45*60 + 30 = 49530 seconds.
        if (m_WorkText.Length() > 8) hours = NumberFrom(m_WorkText, 8);
        if (m_WorkText.Length() > 11) minutes = NumberFrom(m_WorkText, 11);
        if (m_WorkText.Length() > 14) seconds = NumberFrom(m_WorkText, 14);
        out = adodb::Variant::R8(
            adodb::OleDateFromDays(days, hours * 60 * 60 + minutes * 60 + seconds));
        break;
      }
      default:
        QmsRaise(QMS_SEVERE_INVALID_TYPE);
    }
    field->SetValue(out);
  });
}

// Column i fills field i, so the record's fields must stand in column order from column 0.
void CQmsAdoTable::FillAllFieldValues(CQmsRecord& record) {
  Convention(QMS_ADO_SITE("FillAllFieldValues"), [&] {
    for (int i = 0; i < record.GetCount(); i++) Fill1FieldValue(record, i, i);
  });
}

// The second record continues the column numbering: with three fields in first, second's field 0
// comes from column 3.
void CQmsAdoTable::FillAllFieldValues(CQmsRecord& first, CQmsRecord& second) {
  Convention(QMS_ADO_SITE("FillAllFieldValues"), [&] {
    int n = first.GetCount();
    for (int i = 0; i < n; i++) Fill1FieldValue(first, i, i);
    for (int i = 0; i < second.GetCount(); i++) Fill1FieldValue(second, n + i, i);
  });
}

// Column i receives field i, each through its own Set1FieldValue.
void CQmsAdoTable::SetAllFieldValues(const CQmsRecord& record) {
  Convention(QMS_ADO_SITE("SetAllFieldValues"), [&] {
    for (int i = 0; i < record.GetCount(); i++) Set1FieldValue(record, i, i);
  });
}

// Same numbering as the two-record fill: second's fields go to the columns after first's.
void CQmsAdoTable::SetAllFieldValues(const CQmsRecord& first, const CQmsRecord& second) {
  Convention(QMS_ADO_SITE("SetAllFieldValues"), [&] {
    int n = first.GetCount();
    for (int i = 0; i < n; i++) Set1FieldValue(first, i, i);
    for (int i = 0; i < second.GetCount(); i++) Set1FieldValue(second, n + i, i);
  });
}

// Pairs record fields with the table's columns by name against m_FieldLayout, building a new map
// on every call, then fills through FillMappedRecord.
void CQmsAdoTable::FillFieldValues(CQmsRecord& record) {
  Convention(QMS_ADO_SITE("FillFieldValues"), [&] {
    CQmsFieldMap map;
    map.UseRecords(record, m_FieldLayout);
    map.MapByNames();
    FillMappedRecord(map, record);
  });
}

// Same pairing by name as FillFieldValues, then writing through SetMappedRecord.
void CQmsAdoTable::SetFieldValues(const CQmsRecord& record) {
  Convention(QMS_ADO_SITE("SetFieldValues"), [&] {
    CQmsFieldMap map;
    map.UseRecords(record, m_FieldLayout);
    map.MapByNames();
    SetMappedRecord(map, record);
  });
}

void CQmsAdoTable::FillMappedRecord(CQmsFieldMap& map, CQmsRecord& record) {
  Convention(QMS_ADO_SITE("FillMappedRecord"), [&] {
    // Each pair gives a record field handle (inner) and a column number (outer).
    QmsForEachMapping(map, [&](int inner, int outer) { Fill1FieldValue(record, outer, inner); });
  });
}

void CQmsAdoTable::SetMappedRecord(const CQmsFieldMap& map, const CQmsRecord& record) {
  Convention(QMS_ADO_SITE("SetMappedRecord"), [&] {
    QmsForEachMapping(map, [&](int inner, int outer) { Set1FieldValue(record, outer, inner); });
  });
}
