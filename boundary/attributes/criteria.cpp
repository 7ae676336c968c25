/*
 * Turns one filter text into a field name, an operator and a value, and then tests attribute
 * values against it. The constructor parses once. Any error goes through Fail, which stores the
 * message and marks the operator not valid, so every later Evaluate returns false. Evaluate
 * chooses a text, list, integer or decimal comparison from the field's type and the parsed flags,
 * and Compare does the relational part. ValidateCriteria parses a text and checks its field and
 * type against an AttributeSearch before a filter is used.
 */
#include "boundary/attributes/attributes.h"

#include <charconv>
#include <cstring>
#include <new>

#include "base/qerror.h"
#include "base/qstring.h"
#include "platform/env.h"

namespace {

constexpr const char* kBadToken = "Invalid value. A bad token was found.";
constexpr const char* kBadOperator = "Invalid operator.";
constexpr const char* kOperatorLabel = " Oper: ";
constexpr const char* kNoOperator = "None found.";
// The operator that was found is appended to the message only while the two together stay shorter
// than this length.
constexpr size_t kOperatorShownBelow = 73;
constexpr const char* kAlphaOperator =
    "Invalid value. Alpha values are not valid for this operator.";
constexpr const char* kOneWildCard = "Invalid value. Only one wild card is valid.";
constexpr const char* kWildCardLast =
    "Invalid value. Wild cards are only valid as the last character.";
constexpr const char* kWildCardEquals =
    "Invalid operator. Wild cards are only valid with the equals operator.";
constexpr const char* kWildCardNumber = "Invalid value. Cannot wild card numeric values.";
constexpr const char* kBadField = "Fieldname is invalid.";
constexpr const char* kNameLabel = " Name: ";
constexpr size_t kNameShownBelow = 52;

bool IsNameCharacter(char c) {
  return platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c) || c == '_';
}

std::string Trimmed(std::string text) {
  size_t first = 0, last = text.size();
  while (first < last && platform::AsciiIsSpace(text[first])) ++first;
  while (last > first && platform::AsciiIsSpace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string Upper(std::string text) {
  for (char& c : text) c = platform::AsciiUpper(c);
  return text;
}

template <class T>
bool Compare(uint32_t op, T a, T b) {
  switch (op) {
    case Criteria::kEqual:
      return a == b;
    case Criteria::kNotEqual:
      return a != b;
    case Criteria::kGreater:
      return a > b;
    case Criteria::kLess:
      return a < b;
    case Criteria::kGreaterEqual:
      return a >= b;
    case Criteria::kLessEqual:
      return a <= b;
    default:
      return false;
  }
}

}  // namespace

int32_t CriteriaLeadingInteger(const char* text) { return StrToInt(text); }

// std::from_chars ignores the locale and rejects a leading '+', so blanks and a '+' are skipped
// first: " +1.5x" gives 1.5, and "x" gives 0.
double CriteriaDecimal(const char* text) {
  if (!text) return 0;
  while (platform::AsciiIsSpace(*text)) ++text;
  if (*text == '+') ++text;
  double value = 0;
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
  return ec == std::errc() && end != text ? value : 0;
}

Criteria::Criteria(const char* text) {
  try {
    Parse(text);
  } catch (const std::bad_alloc&) {
    char message[kErrorTextSize + 1];
    StrFormat(message, sizeof message, "Could not allocate %u byte(s).",
              unsigned(text ? std::strlen(text) + 1 : 0));
    Fail(message);
  }
}

bool Criteria::Fail(const char* text) {
  StrCopySized(error_, text, sizeof error_);
  operator_ = kNotValid;
  return false;
}

void Criteria::Parse(const char* text) {
  // A null or empty text leaves the criterion not valid, with an empty error text.
  if (!text || !*text) return;
  const std::string copy = Trimmed(text);
  const size_t n = copy.size();
  if (n == 0 || !platform::AsciiIsAlpha(copy[0])) return (void)Fail(kBadToken);
  const char last = copy[n - 1];
  // The text must end in a letter, a digit, ')' or an apostrophe, so "X = 5." fails.
  if (!platform::AsciiIsAlpha(last) && !platform::AsciiIsDigit(last) && last != ')' && last != '\'')
    return (void)Fail(kBadToken);

  size_t p = 0;
  while (p < n && IsNameCharacter(copy[p])) ++p;
  field_ = copy.substr(0, p);

  // The operator: = < > and the pair IN, in the order met.
  while (p < n && (copy[p] == ' ' || copy[p] == '\t')) ++p;
  std::string op;
  // Operator characters are gathered in any order; IN must be two adjacent letters, in any case.
  while (p < n) {
    const char c = copy[p];
    if (c == '=' || c == '<' || c == '>') {
      op += c;
      ++p;
    } else if ((c == 'i' || c == 'I') && p + 1 < n && (copy[p + 1] == 'n' || copy[p + 1] == 'N')) {
      op.append(copy, p, 2);
      p += 2;
    } else {
      break;
    }
  }
  // Three or more operator characters, such as ">==" or "=IN", count as no operator at all.
  const std::string effective = op.size() >= 3 ? std::string() : op;
  if (effective == "=")
    operator_ = kEqual;
  else if (effective == "<>")
    operator_ = kNotEqual;
  else if (effective == ">")
    operator_ = kGreater;
  else if (effective == "<")
    operator_ = kLess;
  else if (effective == ">=")
    operator_ = kGreaterEqual;
  else if (effective == "<=")
    operator_ = kLessEqual;
  else if (platform::AsciiEqualsIgnoreCase(effective, "IN"))
    operator_ = kIn;
  if (operator_ == kNotValid) {
    std::string message = kBadOperator;
    if (message.size() + op.size() < kOperatorShownBelow)
      message += kOperatorLabel + (op.empty() ? std::string(kNoOperator) : op);
    return (void)Fail(message.c_str());
  }

  // The value.
  std::string value;
  int apostrophes = 0;
  bool point = false;
  // Letters, digits, '*', blanks, '.' and '-' are kept. Commas are kept only inside quotes or in
  // an IN list, so "10,000" becomes 10000. '(' is accepted only with IN and ')' always, and both
  // are dropped.
  for (; p < n; ++p) {
    const char c = copy[p];
    if (platform::AsciiIsAlpha(c) || platform::AsciiIsDigit(c) || c == '*' || c == ' ' ||
        c == '.' || c == '-') {
      point = point || c == '.';
      value += c;
    } else if (c == ',') {
      if (operator_ == kIn || apostrophes > 0) value += c;
    } else if (c == '\'') {
      value += c;
      ++apostrophes;
    } else if ((c == '(' && operator_ == kIn) || c == ')') {
      // dropped
    } else {
      return (void)Fail(kBadToken);
    }
  }
  if (apostrophes % 2 != 0) return (void)Fail(kBadToken);
  const bool quoted = apostrophes > 0;
  // A point inside quotes is text, not a decimal.
  decimal_ = point && !quoted;
  value = Trimmed(value);

  // The surrounding apostrophes are stripped: 'Ash*' becomes Ash*.
  if (quoted && operator_ != kIn && value.size() >= 2)
    value = Trimmed(value.substr(1, value.size() - 2));
  if (operator_ == kIn) {
    // The items: texts between pairs of apostrophes, or between commas.
    if (quoted) {
      // Each pair of apostrophes gives one item: ('A', 'B C') yields A and B C.
      for (size_t at = value.find('\''); at != std::string::npos;) {
        size_t end = value.find('\'', at + 1);
        items_.push_back(Trimmed(value.substr(at + 1, end - at - 1)));
        at = value.find('\'', end + 1);
      }
    } else {
      // Unquoted items split at commas: (1,2,3) gives 1, 2 and 3, and a value with no comma is one
      // item.
      for (size_t at = 0;;) {
        size_t comma = value.find(',', at);
        items_.push_back(Trimmed(value.substr(at, comma - at)));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
    if (!decimal_) {
      std::string list;
      // Non-decimal lists become "|A||B C|" in capitals, so InList can match a whole item by
      // searching for "|X|".
      for (const std::string& item : items_) list += "|" + item + "|";
      value = Upper(list);
    }
  }
  value_ = value;

  // A quoted value keeps integer_ at kNoInteger, so GetValueType reports 'C', and only =, <> and
  // IN are allowed with it.
  if (quoted) {
    if (operator_ != kEqual && operator_ != kNotEqual && operator_ != kIn)
      return (void)Fail(kAlphaOperator);
  } else {
    const char* digits = value_.c_str();
    // Skipping the list's leading '|' lets the first item supply the integer: IN (7,9) gives 7,
    // and the criterion counts as a number.
    if (operator_ == kIn && !decimal_ && !value_.empty()) ++digits;
    integer_ = CriteriaLeadingInteger(digits);
    double_ = decimal_ ? CriteriaDecimal(value_.c_str()) : double(integer_);
  }

  // The checks run in this order: only with =, only at the end, only once, then only for text.
  // 'A*B*' fails on the second wild card once the trailing one is removed.
  if (value_.find('*') != std::string::npos) {
    if (operator_ != kEqual) return (void)Fail(kWildCardEquals);
    if (value_.back() != '*') return (void)Fail(kWildCardLast);
    value_.pop_back();
    if (value_.find('*') != std::string::npos) return (void)Fail(kOneWildCard);
    wildCard_ = true;
    if (!quoted) return (void)Fail(kWildCardNumber);
  }
}

bool Criteria::TextEquals(const char* value) const {
  std::string_view text(value);
  // A wild card matches by prefix, ignoring case: the value Ash passes ashton but not as.
  if (wildCard_) {
    return text.size() >= value_.size() &&
           platform::AsciiEqualsIgnoreCase(text.substr(0, value_.size()), value_);
  }
  return platform::AsciiEqualsIgnoreCase(text, value_);
}

bool Criteria::InList(const char* value) const {
  // Upper-casing the value and wrapping it in bars matches whole items only: b c finds |B C|, but
  // B alone does not.
  return value_.find("|" + Upper(value) + "|") != std::string::npos;
}

bool Criteria::EvaluateNumber(double x) const {
  // The -9999.0 sentinel, whether left unset or parsed, matches nothing; IN compares each item's
  // decimal value with x.
  if (!IsValid() || double_ == -9999.0) return false;
  if (operator_ == kIn) {
    for (const std::string& item : items_)
      if (CriteriaDecimal(item.c_str()) == x) return true;
    return false;
  }
  return Compare(operator_, x, double_);
}

bool Criteria::Evaluate(const char* value, char type) const {
  if (!IsValid() || !value) return false;
  if (type == 'C') {
    switch (operator_) {
      case kEqual:
        return TextEquals(value);
      case kNotEqual:
        return !TextEquals(value);
      case kIn:
        return InList(value);
      default:
        return false;
    }
  }
  if (type != 'N') return false;
  // A number field without a value: no comparison holds, != included.
  const char* first = value;
  while (platform::AsciiIsSpace(*first)) ++first;
  if (*first == '\0') return false;
  // A '.' in either the criterion or the value forces a decimal comparison: X = 1.5 against "1"
  // compares 1.0 with 1.5 and fails.
  if (decimal_ || std::strchr(value, '.')) return EvaluateNumber(CriteriaDecimal(value));
  // Integer IN lists match the value's text, so "7" passes IN (7,9) through "|7|".
  if (operator_ == kIn) return InList(value);
  if (integer_ == kNoInteger) return false;
  return Compare(operator_, CriteriaLeadingInteger(value), integer_);
}

// The checks run in order: parse, attribute file open, field present, type match. The first
// failure's message is copied into error.
bool ValidateCriteria(const char* text, AttributeSearch* file, char* error, size_t size) {
  Criteria criteria(text);
  if (!criteria.IsValid()) {
    StrCopySized(error, criteria.GetErrorText(), size);
    return false;
  }
  if (!file || !file->IsOpen()) {
    StrCopySized(error, file && file->OutOfDate() ? kOtherAttributeFileText : kNoAttributeFileText,
                 size);
    return false;
  }
  AttributeSearch& search = *file;
  const char* name = criteria.GetFieldName();
  if (!search.HasField(name)) {
    std::string message = kBadField;
    if (std::strlen(name) < kNameShownBelow) message += kNameLabel + std::string(name);
    StrCopySized(error, message.c_str(), size);
    return false;
  }
  pipAttributeInfoStruct info;
  search.GetAttributeInfoByName(name, &info);
  // A quoted criterion is 'C' and an unquoted one is 'N', so NAME = 'Ash' fails on a field typed
  // 'N'.
  if (char(info.type) != criteria.GetValueType()) {
    StrFormat(error, size, "Keyword type ('%c') does not match value type ('%c').", char(info.type),
              criteria.GetValueType());
    return false;
  }
  if (size > 0) error[0] = '\0';
  return true;
}
