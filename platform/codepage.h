// The character set of the user's locale, and texts converted between two
// named code pages, through the C library's converters (iconv). Nothing here
// sets a locale: the locale is read from the environment, through
// Env::GetEnv, and asked of the C library by name (newlocale), so that the
// process's own locale stays "C".
//
// Names are those the C library's converters take ("UTF-8", "CP1252",
// "ISO-8859-1", "CP437"; `iconv -l` lists them), compared as it compares
// them (letter case and most punctuation aside).
//
// A conversion goes character by character where it must: a byte sequence
// that is no character of the source code page, and a character that the
// target has no form for, are told apart, found at their place in the text,
// and either fail the conversion there or become a substitute character, as
// the caller asks. Nothing is read outside the text given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The character set of the user's locale: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty names the locale, and the C library says
// its character set ("UTF-8", "ISO-8859-1"). A locale the host does not
// have is taken at its word: the part of its name after '.' (up to an
// '@'), "utf8" read as "UTF-8". Empty when the set is ASCII: "C", "POSIX",
// no locale set, a locale that names no set and that the host does not
// have, or one whose set is ASCII itself.
std::string LocaleCodeset();

// What stopped a conversion.
enum class ConvertStop {
  kDone,            // the whole text was converted
  kNotInSource,     // bytes that are no character of the source code page
  kNoFormInTarget,  // a character the target code page has no form for
};

// A conversion from one code page into another, opened once and used for
// any number of texts (one thread at a time).
class CodePageConverter {
 public:
  CodePageConverter();
  ~CodePageConverter();
  CodePageConverter(const CodePageConverter&) = delete;
  CodePageConverter& operator=(const CodePageConverter&) = delete;

  // False (nothing open) when the C library converts from `from` or into
  // `to` not.
  bool Open(std::string_view from, std::string_view to);
  bool IsOpen() const;

  // The text in the target code page, into *out. With a substitute (not 0),
  // every character the target has no form for, and every byte that begins
  // no character of the source, becomes the substitute (in the target's
  // form; itself a character every target has, such as '?'), and the
  // result is kDone. Without one the conversion stops at the first such
  // place: its offset in text goes to *at (when not null) and *out holds
  // what came before it. kNotInSource also when nothing is open.
  ConvertStop Convert(std::string_view text, std::string* out, char32_t substitute = 0,
                      size_t* at = nullptr);

 private:
  struct State;
  State* s_;
};

}  // namespace platform
