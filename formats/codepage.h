// The code page of an input's texts, as its files declare it, and the
// record of it beside a boundary file: a ".cpg" file, as a shapefile keeps
// one, holding the code page's name.
//
// Names are written as other readers of shapefiles take them from a .cpg:
// "UTF-8", a Windows or OEM code page by its number ("1252", "437"), an
// ISO 8859 part ("ISO-8859-1"), "MACINTOSH", or, for a name not known here,
// the .cpg's own text. What an input declares:
//   SHP, DBF  its .cpg (the stem's, in any letter case), else the code page
//             mark of its .dbf (byte 29, as dBASE and its successors number
//             them); none when neither names one
//   TAB       the code page of the charset the map-table library hands
//             its texts out in (the map-table reader sets it to the
//             table's own), when the definition names a charset for the
//             table's texts (TableCharset of formats/inputfiles.h) other
//             than "Neutral"
//   others    none (interchange text, BNA, text tables, Access tables)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// The code page a .cpg's text names, in the form above: "UTF8", "65001"
// give "UTF-8"; a number with or without "CP", "ANSI", "OEM", "WINDOWS",
// "IBM" or "MS" before it the number ("windows-1252" gives "1252"), or the
// C library's name for the numbers it knows no code page by ("CP50220"
// gives "ISO-2022-JP", "1200" "UTF-16LE"); an ISO
// 8859 part ("iso8859-1", "88591") "ISO-8859-<part>"; the names of the C
// library's character sets that readers of shapefiles take ("LATIN1" to
// "LATIN5", "L1" to "L5", "MS-ANSI", "MS-EE", "MS-CYRL", "MS-GREEK",
// "MS-TURK", "MS-HEBR", "MS-ARAB", "WINBALTRIM", "MAC", "MACINTOSH") their
// code page. Letter case, blanks and punctuation do not count. Any other
// text comes back as it is, blanks around it dropped; empty for none.
std::string CpgCodePage(std::string_view text);

// The code page number of a dBASE code page mark; 0 when it names none.
int DbfMarkCodePage(uint8_t mark);

// The code page of a workbook's 8-bit texts, in the form above, from the
// number its code page record holds (formats/biff.h): 32769, the earliest
// versions' number, is "1252"; 10000 and 32768 "MACINTOSH"; empty for 1200,
// which holds no 8-bit texts; any other number as it is. A workbook without
// the record is the caller's to decide.
std::string WorkbookCodePage(int number);

// The code page of a map-table library charset ("WindowsLatin1" gives
// "1252", "ISO8859_1" "ISO-8859-1", "CodePage437" "437", "MacRoman"
// "MACINTOSH"); empty for one without ("Neutral", the Lotus sets, packed
// EUC).
std::string CharsetCodePage(std::string_view charset);

// The map-table library charset whose code page is this one (CharsetCodePage
// the other way: "1250" gives "WindowsLatin2", "ISO-8859-1" "ISO8859_1");
// empty for a code page the library has no charset for ("UTF-8").
std::string CodePageCharset(std::string_view codePage);

// What the files of a shapefile or a dBASE table say of their code page,
// and where they say it: the one reading of them that gsbbuild, gsbtool
// import and lio load take (a .cpg's name without the blanks around it and
// a byte order mark before it). A declaration that cannot be taken is refused
// by each in the same words (refusal), which end with the way out:
//   - a .cpg that is there but cannot be opened or read;
//   - a .cpg that holds nothing but blanks;
//   - a .cpg that holds no code page's name: a byte that is no printable
//     ASCII (an escape sequence, a control character, a letter beyond
//     ASCII), or more than kCpgNameMost characters;
//   - a .cpg whose name neither the forms above nor the C library's
//     converters know;
//   - a .cpg naming a code page that does not keep texts as bytes
//     (KeptAsBytes): UTF-16, UTF-32, UTF-7, and the ISO 2022 family
//     (ISO-2022-JP, -JP-2, -JP-3, -KR, -CN, -CN-EXT, and the Windows
//     numbers of each, "CP50220"), in the words of UTF-16 for all;
//   - a .dbf whose code page mark names no code page known here.
// ReadDbaseTexts refuses besides a table holding a text that is not text of
// the code page declared (DbaseTextsRefusal).
struct DbaseCodePageSource {
  std::string file;      // the .cpg, or the .dbf whose mark says it; empty: neither says
  bool fromCpg = false;  // file is the .cpg
  std::string cpgText;   // the .cpg's text as it stands (its first kCpgMost bytes)
  uint8_t mark = 0;      // the .dbf's code page mark; 0 for none
  std::string codePage;  // in the form above; empty when none is declared or it is refused
  std::string refusal;   // the words of a refusal, without a line end; empty when taken
};

// The most of a .cpg that is read, and the longest name it may hold.
inline constexpr size_t kCpgMost = 256;
inline constexpr size_t kCpgNameMost = 64;

// The .cpg of the stem (in any letter case) when there is one, else the
// code page mark of the stem's .dbf (a mark of 0, a missing .dbf or a header
// cut short say nothing). A refusal speaks of the texts of the input the
// files are part of: a shapefile, or a dBASE table of its own (table).
DbaseCodePageSource ReadDbaseCodePage(std::string_view stem, bool table = false);

// The words of the refusal of a dBASE table whose declaration
// ReadDbaseCodePage took (source): the first value of a character field
// of dbf, in record order, that is not text of the code page declared
// (UTF-8 "A\xC3B", 1252 "A\x81B"), named by its field and record, shown
// as it reads up to its first byte that is no character and escaped from
// there; the texts are in another code page than the declaration says, or
// damaged, and they would be stored or converted as other characters. The
// way out ends them. Empty when every value is text of it, when nothing
// declares a code page, and when dbf cannot be read (its reader says why).
std::string DbaseTextsRefusal(const std::string& dbf, const DbaseCodePageSource& source,
                              bool table = false);

// ReadDbaseCodePage, then, when it takes the declaration, DbaseTextsRefusal
// of the stem's .dbf: the one verdict on a shapefile's or dBASE table's
// texts that gsbbuild, gsbtool import and lio load give, before they read
// it.
DbaseCodePageSource ReadDbaseTexts(std::string_view stem, bool table = false);

// What names the code page, for messages: "<cpg> ("<its text>")" (its
// blanks around it dropped, shown as formats/shown.h shows it), or "the
// code page mark 0x57 of <dbf>"; empty when nothing declares one.
std::string CodePageSourceName(const DbaseCodePageSource& source);

// What the input declares (above); empty when it declares nothing.
// libraryCharset is the charset the map-table library hands texts out in.
std::string DeclaredCodePage(std::string_view input, std::string_view libraryCharset);

// Whether texts of the code page can be kept as bytes, as a dBASE file
// keeps its texts (padded with blanks) and a boundary file its names (cut
// at 127 bytes, compared byte by byte): it writes the printable ASCII
// characters as themselves, one byte each, and no byte of it changes what
// the bytes after it stand for. Not so UTF-16, UTF-32 and UTF-7, nor the
// ISO 2022 family, whose escape sequences and shifts (ESC $ B, SO) make
// the ASCII bytes after them halves of other characters, so that a text cut
// at a byte, or a byte taken alone, is another text. False too for a code
// page the C library's converters do not know.
bool KeptAsBytes(std::string_view codePage);

// Why a code page is not KeptAsBytes, after "which" (texts: "a dBASE file's
// texts"): "<texts> cannot be in (it does not write ASCII as one byte a
// character)".
std::string NotKeptAsBytesText(std::string_view texts);

// The name the C library's converters take for a code page of this form
// ("1252" gives "CP1252").
std::string ConverterName(std::string_view codePage);

// The record of a boundary file's code page: the boundary file's name with
// ".cpg" added ("nc.gsb.cpg"), so that it never stands at the name of the
// .cpg of a shapefile the boundary file was made from ("nc.shp" into
// "nc.gsb").
std::string CodePageRecordOf(std::string_view boundary);

// The code page a .cpg file names (CpgCodePage of its text, its first 256
// bytes); empty when there is none or it cannot be read.
std::string ReadCpg(std::string_view path);

// Writes a new .cpg file holding the name (without a line end); false
// (errno set) when it cannot be written whole.
bool WriteCpg(std::string_view path, std::string_view codePage);

}  // namespace formats
