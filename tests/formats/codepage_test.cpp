/*
 * Checks how the formats code page layer turns a .cpg's text into one canonical code page name,
 * and which code pages a byte-padded dBASE text can be in. It also checks how dBASE marks,
 * map-table charsets and workbook code pages map to names and back. Later cases build real files
 * in a fresh TempDir and check what DeclaredCodePage, ReadDbaseCodePage and ReadDbaseTexts report:
 * the code page, the file that said it, and the refusal message. In those messages "@" stands for
 * the folder and is replaced by its path before comparing. The last case writes a .cpg with
 * WriteCpg and reads it back with ReadCpg.
 */
#include "formats/codepage.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/raw_dbf.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;

// Each case pairs a .cpg's raw text with the name CpgCodePage must return. Blanks and line ends
// around the name are dropped, and prefixes such as CP, ANSI, OEM and windows- fall away, so
// "cp01251" gives 1251. ISO spellings become ISO-8859-n, and a blank or whitespace-only text gives
// the empty name.
TEST(CodePageTest, ACpgIsReadAsReadersOfShapefilesReadIt) {
  const struct {
    const char* text;
    const char* codePage;
  } cases[] = {
      {"UTF-8", "UTF-8"},
      {"utf8\n", "UTF-8"},
      {"65001", "UTF-8"},
      {"CP65001", "UTF-8"},
      {"1252", "1252"},
      {" ANSI 1252\r\n", "1252"},
      {"windows-1252", "1252"},
      {"OEM 437", "437"},
      {"cp01251", "1251"},
      {"ISO-8859-1", "ISO-8859-1"},
      {"iso8859_2", "ISO-8859-2"},
      {"88591", "ISO-8859-1"},
      {"ISO 8859-15", "ISO-8859-15"},
      {"latin1", "ISO-8859-1"},
      {"L5", "ISO-8859-9"},
      {"MS-ANSI", "1252"},
      {"WINBALTRIM", "1257"},
      {"mac", "MACINTOSH"},
      // Numbers the converters know by name only.
      {"CP50220", "ISO-2022-JP"},
      {"50222", "ISO-2022-JP"},
      {"windows-50225", "ISO-2022-KR"},
      {"cp1200", "UTF-16LE"},
      {"65000", "UTF-7"},
      // What is not known here is kept as written, for the converters.
      {" KOI8-R\n", "KOI8-R"},
      {"CPX12", "CPX12"},
      {"123456", "123456"},
      {"", ""},
      {" \n", ""},
  };
  // The input text goes into the failure message, so a failing row can be told apart from the
  // table's other cases.
  for (const auto& c : cases) EXPECT_EQ(formats::CpgCodePage(c.text), c.codePage) << c.text;
}

// A dBASE file's texts and a boundary file's names are bytes, padded and
// cut at a length: a code page whose ASCII is not one byte a character, or
// whose escape sequences and shifts give the bytes after them other
// meanings (the ISO 2022 family, by any of its names), cannot be theirs.
// Single- and double-byte code pages can, those whose converters hold a
// character back to join it with the next (1255, 1258, BIG5-HKSCS) too.
TEST(CodePageTest, WhichCodePagesKeepTextsAsBytes) {
  // The accepted names are given in the canonical form CpgCodePage returns, not as a .cpg might
  // spell them.
  for (const char* kept : {"UTF-8", "1252", "437", "850", "1255", "1258", "ISO-8859-15", "KOI8-R",
                           "MACINTOSH", "936", "949", "950", "EUC-JP", "BIG5-HKSCS", "GB18030"})
    EXPECT_TRUE(formats::KeptAsBytes(kept)) << kept;
  // csISO2022JP and ISO2022KR are passed as written, not through CpgCodePage, so their refusal
  // does not depend on the name first being normalized.
  for (const char* notKept :
       {"UTF-16", "UTF-16LE", "UTF-32BE", "UTF-7", "ISO-2022-JP", "ISO-2022-JP-2", "ISO-2022-JP-3",
        "ISO-2022-KR", "ISO-2022-CN", "ISO-2022-CN-EXT", "csISO2022JP", "ISO2022KR", "EBCDIC"})
    EXPECT_FALSE(formats::KeptAsBytes(notKept)) << notKept;
  // Chains the two calls: whatever name CpgCodePage gives for CP50221 must still be refused.
  EXPECT_FALSE(formats::KeptAsBytes(formats::CpgCodePage("CP50221")));
}

// Covers the other routes to a code page name: a dBASE mark byte, a map table's charset name, the
// reverse from a code page to its charset, the converter's name, the .cpg path beside an output,
// and a workbook's code page record.
TEST(CodePageTest, CodePagesByTheirOtherNames) {
  EXPECT_EQ(formats::DbfMarkCodePage(0x57), 1252);
  EXPECT_EQ(formats::DbfMarkCodePage(0x01), 437);
  EXPECT_EQ(formats::DbfMarkCodePage(0xC9), 1251);
  // Both 0 and 0xFF give 0, the result for a mark that names no code page.
  EXPECT_EQ(formats::DbfMarkCodePage(0x00), 0);
  EXPECT_EQ(formats::DbfMarkCodePage(0xFF), 0);
  EXPECT_EQ(formats::CharsetCodePage("WindowsLatin1"), "1252");
  // The lower-case windowslatin2 is still found, so the charset match ignores letter case.
  EXPECT_EQ(formats::CharsetCodePage("windowslatin2"), "1250");
  EXPECT_EQ(formats::CharsetCodePage("ISO8859_7"), "ISO-8859-7");
  EXPECT_EQ(formats::CharsetCodePage("CodePage437"), "437");
  // Neutral and LMBCS have no code page and give the empty name.
  EXPECT_EQ(formats::CharsetCodePage("Neutral"), "");
  EXPECT_EQ(formats::CharsetCodePage("LMBCS"), "");
  // And back, for every charset that has a code page.
  for (const char* charset : {"WindowsLatin1", "WindowsLatin2", "WindowsJapanese", "ISO8859_7",
                              "CodePage437", "MacRoman"})
    EXPECT_EQ(formats::CodePageCharset(formats::CharsetCodePage(charset)), charset);
  // UTF-8 and ISO-8859-15 have no charset name, so the reverse mapping gives the empty string.
  EXPECT_EQ(formats::CodePageCharset("UTF-8"), "");
  EXPECT_EQ(formats::CodePageCharset("ISO-8859-15"), "");
  // A bare number gains the CP prefix, while named code pages pass through unchanged, as UTF-8 and
  // KOI8-R show.
  EXPECT_EQ(formats::ConverterName("1252"), "CP1252");
  EXPECT_EQ(formats::ConverterName("UTF-8"), "UTF-8");
  EXPECT_EQ(formats::ConverterName("KOI8-R"), "KOI8-R");
  // The record is the output's own path with .cpg appended, keeping the .gsb extension.
  EXPECT_EQ(formats::CodePageRecordOf("out/nc.gsb"), "out/nc.gsb.cpg");
  // A workbook's code page record.
  EXPECT_EQ(formats::WorkbookCodePage(1251), "1251");
  // 32768 and 10000 both give MACINTOSH, so two record values map to one name.
  EXPECT_EQ(formats::WorkbookCodePage(32769), "1252");
  EXPECT_EQ(formats::WorkbookCodePage(32768), "MACINTOSH");
  EXPECT_EQ(formats::WorkbookCodePage(10000), "MACINTOSH");
  // 1200 gives no name here, while CpgCodePage maps cp1200 to UTF-16LE, which KeptAsBytes refuses.
  EXPECT_EQ(formats::WorkbookCodePage(1200), "");
}

// A dBASE header whose code page mark is `mark`.
std::string DbfHeader(unsigned char mark) {
  // Only byte 0, the version byte set to 3, and byte 29, the code page mark, are set; the other
  // header bytes stay zero.
  std::string header(32, '\0');
  header[0] = 3;
  // char(mark) keeps the byte as given: a mark above 0x7F, such as 0xFF, becomes a negative char
  // but is still the same byte in the string.
  header[29] = char(mark);
  return header;
}

// Builds a minimal map-table .TAB text with one Char field. The header text goes on its own line
// after the version, so an empty string leaves that line blank. The type text is the definition's
// Type line, which may carry its own Charset.
std::string Definition(const std::string& header, const std::string& type) {
  return "!table\n!version 300\n" + header + "\nDefinition Table\n  " + type +
         "\n  Fields 1\n    NAME Char (8) ;\n";
}

// Each case prepares files in a fresh folder, then asks DeclaredCodePage which code page the named
// input declares, passing WindowsLatin1 as the second argument.
TEST(CodePageTest, WhatEachInputDeclares) {
  const struct {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    const char* input;
    const char* codePage;
  } cases[] = {
      {"the .cpg",
       [](const TempDir& d) {
         // A .cpg and a mark for 1252 are both present; the .cpg's ISO-8859-1 wins.
         d.Write("w.cpg", "ISO-8859-1");
         d.Write("w.dbf", DbfHeader(0x57));
       },
       "w.shp", "ISO-8859-1"},
      {"the .cpg in capitals", [](const TempDir& d) { d.Write("W.CPG", "UTF-8"); }, "w.shp",
       "UTF-8"},
      {"the mark without a .cpg", [](const TempDir& d) { d.Write("w.dbf", DbfHeader(0x57)); },
       "w.shp", "1252"},
      {"no mark", [](const TempDir& d) { d.Write("w.dbf", DbfHeader(0)); }, "w.shp", ""},
      {"a header cut short", [](const TempDir& d) { d.Write("w.dbf", "\x03"); }, "w.shp", ""},
      {"no table", [](const TempDir&) {}, "w.shp", ""},
      {"a dBASE table", [](const TempDir& d) { d.Write("t.dbf", DbfHeader(0x01)); }, "t.dbf",
       "437"},
      {"a map table: the library's charset",
       [](const TempDir& d) {
         // The result is 1252, the code page of the WindowsLatin1 passed in, not of MacRoman or
         // WindowsLatin2. In these cases a map table that names any charset other than Neutral
         // gets the passed charset's code page.
         d.Write("m.TAB", Definition("!charset WindowsLatin2", "Type NATIVE Charset \"MacRoman\""));
       },
       "m.TAB", "1252"},
      {"a map table whose texts are taken as they stand",
       [](const TempDir& d) {
         // A definition Charset of Neutral gives no code page even though the header names
         // WindowsLatin1.
         d.Write("m.TAB", Definition("!charset WindowsLatin1", "Type NATIVE Charset \"Neutral\""));
       },
       "m.TAB", ""},
      {"a map table that names its charset in its header only",
       [](const TempDir& d) {
         // With no Charset in the definition, the header's !charset alone makes the table declare
         // one, giving 1252.
         d.Write("m.TAB", Definition("!charset WindowsLatin1", "Type NATIVE"));
       },
       "m.TAB", "1252"},
      {"a map table that names none",
       [](const TempDir& d) { d.Write("m.TAB", Definition("", "Type NATIVE")); }, "m.TAB", ""},
      {"interchange text", [](const TempDir& d) { d.Write("p.cpg", "1252"); }, "p.pxf", ""},
  };
  // Each case gets its own TempDir, so files written for one case never reach the next.
  for (const auto& c : cases) {
    TempDir dir;
    c.prepare(dir);
    // Shapefile cases name the input by a .shp path that no case writes; the code page comes from
    // the .cpg or .dbf beside it.
    EXPECT_EQ(formats::DeclaredCodePage(dir.File(c.input), "WindowsLatin1"), c.codePage) << c.name;
  }
}

// Where a shapefile's files say their code page, as gsbbuild, gsbtool and
// lio read it, and the words that refuse what cannot be taken (each naming
// the way out): a .cpg that cannot be read, is empty, holds no name (its
// bytes shown as escapes), or names a code page no converter knows, and a
// mark that names none.
TEST(CodePageTest, TheFileThatSaysTheCodePage) {
  // The tail each refusal shares, naming the .cpg to write; cases where a .cpg exists add ", or
  // remove it" after it.
  const std::string unknown =
      ", so what code page the shapefile's texts are in is not known. Write their code page's "
      "name into @/w.cpg (such as UTF-8 or 1252)";
  // cpgText, when not null, is the raw text read from the .cpg; mark is the header byte the reader
  // reports; codePage is the result; refusal is empty when the input is taken.
  const struct {
    const char* name;
    std::function<void(const TempDir&)> prepare;
    const char* file;  // in the folder; "" none
    const char* cpgText;
    unsigned char mark;
    const char* codePage;
    std::string refusal;  // "@" stands for the folder
    const char* source;   // CodePageSourceName
  } cases[] = {
      {"the .cpg in capitals, as it stands",
       [](const TempDir& d) {
         // The capitalised .cpg takes precedence over the mark 0x57. The mark is then reported as
         // 0, and the source quotes the name with its blanks and line end trimmed.
         d.Write("W.CPG", " OEM 437\r\n");
         d.Write("w.dbf", DbfHeader(0x57));
       },
       "W.CPG", " OEM 437\r\n", 0, "437", "", "@/W.CPG (\"OEM 437\")"},
      {"a byte order mark before the name",
       [](const TempDir& d) { d.Write("w.cpg", "\xEF\xBB\xBFUTF-8\r\n"); }, "w.cpg",
       "\xEF\xBB\xBFUTF-8\r\n", 0, "UTF-8", "", nullptr},
      {"a name the converters know", [](const TempDir& d) { d.Write("w.cpg", "KOI8-R"); }, "w.cpg",
       "KOI8-R", 0, "KOI8-R", "", "@/w.cpg (\"KOI8-R\")"},
      {"a .cpg that cannot be read",
       [](const TempDir& d) { std::filesystem::create_directory(d.File("w.cpg")); }, "w.cpg", "", 0,
       "", "@/w.cpg cannot be read (Is a directory)" + unknown + ", or remove it", nullptr},
      {"an empty .cpg", [](const TempDir& d) { d.Write("w.cpg", " \r\n"); }, "w.cpg", " \r\n", 0,
       "", "@/w.cpg is empty" + unknown + ", or remove it", nullptr},
      {"an escape sequence", [](const TempDir& d) { d.Write("w.cpg", "\x1B]0;UTF-8\x07"); },
       "w.cpg", "\x1B]0;UTF-8\x07", 0, "",
       "@/w.cpg holds no code page's name (\"\\x1B]0;UTF-8\\x07\")" + unknown + ", or remove it",
       "@/w.cpg (\"\\x1B]0;UTF-8\\x07\")"},
      {"a letter beyond ASCII", [](const TempDir& d) { d.Write("w.cpg", "Z\xFCrich"); }, "w.cpg",
       "Z\xFCrich", 0, "",
       "@/w.cpg holds no code page's name (\"Z\\xFCrich\")" + unknown + ", or remove it", nullptr},
      {"longer than a name", [](const TempDir& d) { d.Write("w.cpg", std::string(300, 'A')); },
       "w.cpg", nullptr, 0, "",
       "@/w.cpg holds no code page's name (\"" + std::string(64, 'A') + "...\")" + unknown +
           ", or remove it",
       nullptr},
      {"a name no converter knows", [](const TempDir& d) { d.Write("w.cpg", "EBCDIC\n"); }, "w.cpg",
       "EBCDIC\n", 0, "",
       "@/w.cpg names the code page \"EBCDIC\", which no converter here knows" + unknown +
           ", or remove it",
       nullptr},
      // A dBASE file's texts are bytes padded with blanks: a code page that
      // writes ASCII otherwise cannot be theirs.
      {"UTF-16", [](const TempDir& d) { d.Write("w.cpg", "UTF-16"); }, "w.cpg", "UTF-16", 0, "",
       "@/w.cpg names the code page \"UTF-16\", which a dBASE file's texts cannot be in (it does "
       "not write ASCII as one byte a character)" +
           unknown + ", or remove it",
       nullptr},
      {"UTF-32BE", [](const TempDir& d) { d.Write("w.cpg", "UTF-32BE"); }, "w.cpg", "UTF-32BE", 0,
       "",
       "@/w.cpg names the code page \"UTF-32BE\", which a dBASE file's texts cannot be in (it "
       "does not write ASCII as one byte a character)" +
           unknown + ", or remove it",
       nullptr},
      {"UTF-7", [](const TempDir& d) { d.Write("w.cpg", "UTF-7"); }, "w.cpg", "UTF-7", 0, "",
       "@/w.cpg names the code page \"UTF-7\", which a dBASE file's texts cannot be in (it does "
       "not write ASCII as one byte a character)" +
           unknown + ", or remove it",
       nullptr},
      {"ISO-2022-KR", [](const TempDir& d) { d.Write("w.cpg", "ISO-2022-KR\n"); }, "w.cpg",
       "ISO-2022-KR\n", 0, "",
       "@/w.cpg names the code page \"ISO-2022-KR\", which a dBASE file's texts cannot be in (it "
       "does not write ASCII as one byte a character)" +
           unknown + ", or remove it",
       nullptr},
      {"the mark", [](const TempDir& d) { d.Write("w.dbf", DbfHeader(0x57)); }, "w.dbf", "", 0x57,
       "1252", "", "the code page mark 0x57 of @/w.dbf"},
      {"a mark that names no code page",
       [](const TempDir& d) { d.Write("w.dbf", DbfHeader(0xFF)); }, "w.dbf", "", 0xFF, "",
       "the code page mark 0xFF of @/w.dbf names no code page known here" + unknown, nullptr},
      {"no mark", [](const TempDir& d) { d.Write("w.dbf", DbfHeader(0)); }, "", "", 0, "", "", ""},
      {"no files", [](const TempDir&) {}, "", "", 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.prepare(dir);
    // Replaces each "@" in an expected message with the folder's path, so messages can be written
    // before the folder exists.
    const auto in = [&](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
        text.replace(at, 1, dir.path());
      return text;
    };
    // The reader is given the shapefile's base path without an extension and looks for w.cpg and
    // w.dbf itself.
    const formats::DbaseCodePageSource said = formats::ReadDbaseCodePage(dir.File("w"));
    // An empty file in the case means no source, so the expected path is empty rather than the
    // folder itself.
    EXPECT_EQ(said.file, c.file[0] ? dir.File(c.file) : "");
    // fromCpg is expected true exactly when the case's file has an extension other than dbf: for
    // W.CPG and w.cpg, not for w.dbf or no file.
    EXPECT_EQ(said.fromCpg, std::string(c.file).find(".") != std::string::npos &&
                                std::string(c.file).find("dbf") == std::string::npos);
    // Only the 300-letter case leaves cpgText unchecked; the unreadable .cpg is expected to give
    // an empty text.
    if (c.cpgText) {
      EXPECT_EQ(said.cpgText, c.cpgText);
    }
    EXPECT_EQ(said.mark, c.mark);
    EXPECT_EQ(said.codePage, c.codePage);
    EXPECT_EQ(said.refusal, in(c.refusal));
    // Where a case gives a source, CodePageSourceName must match it; for "no mark" and "no files"
    // it must be empty.
    if (c.source) {
      EXPECT_EQ(formats::CodePageSourceName(said), in(c.source));
    }
  }
}

// Every value of a character field is read against the code page the
// table declares, before any program takes the table: the first that is
// not text of it refuses the table, named by its field and record, shown
// as it reads up to the byte that is no character. Other fields are no
// texts, and a table that declares nothing is taken as it stands.
TEST(CodePageTest, TheTextsOfATableAreReadAgainstItsCodePage) {
  // The tail of each refusal; just before it the input is called "the shapefile" or "the dBASE
  // table", as ReadDbaseTexts's table argument chooses.
  const std::string way =
      "'s texts are in another code page or damaged. Write the code page they are in into "
      "@/w.cpg (such as UTF-8 or 1252)";
  const struct {
    const char* name;
    const char* cpg;  // null: none
    // The dBASE header's code page mark; 0 leaves it unset, so nothing is declared unless cpg is
    // given.
    uint8_t mark;
    std::vector<std::string> names, others;  // the values of NAME (C 8) and OTHER (X 4)
    // Chooses whether the refusal calls the input the dBASE table or the shapefile.
    bool table;
    std::string refusal;  // "@" stands for the folder
  } cases[] = {
      {"UTF-8",
       "UTF-8",
       0,
       {"Ab",
        "\xC5\x81\xC3\xB3"
        "d\xC5\xBA"},
       {"", ""},
       false,
       ""},
      {"not UTF-8 in the second record",
       "UTF-8",
       0,
       {"\xC5\x81",
        "A\xC3"
        "B"},
       {"", ""},
       false,
       "the value of field NAME of record 2 of @/w.dbf (\"A\\xC3B\") is not text of the code page "
       "UTF-8 that @/w.cpg (\"UTF-8\") names, so the shapefile" +
           way},
      {"a character cut by the field's end",
       "UTF-8",
       0,
       {"abcdef\xC5\x81", "abcdefg\xC5\x81"},
       {"", ""},
       true,
       "the value of field NAME of record 2 of @/w.dbf (\"abcdefg\\xC5\") is not text of the code "
       "page UTF-8 that @/w.cpg (\"UTF-8\") names, so the dBASE table" +
           way},
      {"a byte 1252 has no character for",
       "1252",
       0,
       {"caf\xE9\x81"},
       {""},
       false,
       "the value of field NAME of record 1 of @/w.dbf (\"caf\xC3\xA9\\x81\") is not text of the "
       "code page 1252 that @/w.cpg (\"1252\") names, so the shapefile" +
           way},
      {"the mark says it",
       nullptr,
       0x57,
       {"A\x81"
        "B"},
       {""},
       false,
       "the value of field NAME of record 1 of @/w.dbf (\"A\\x81B\") is not text of the code page "
       "1252 that the code page mark 0x57 of @/w.dbf names, so the shapefile" +
           way},
      {"double-byte characters, a trail byte in ASCII",
       "932",
       0,
       {"\x93\x8C\x8B\x9E", "\x83\x5C"},
       {"", ""},
       false,
       ""},
      {"a lead byte alone",
       "932",
       0,
       {"ab\x93"},
       {""},
       false,
       "the value of field NAME of record 1 of @/w.dbf (\"ab\\x93\") is not text of the code page "
       "932 that @/w.cpg (\"932\") names, so the shapefile" +
           way},
      {"a field of another type holds no text", "UTF-8", 0, {"a"}, {"\xFF\xFE\x01"}, false, ""},
      {"nothing declared",
       nullptr,
       0,
       {"A\xC3"
        "B"},
       {""},
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::vector<std::string>> records;
    // Pairs each record's NAME value with its OTHER value; the two lists have the same length in
    // every case.
    for (size_t i = 0; i < c.names.size(); ++i) records.push_back({c.names[i], c.others[i]});
    // A value longer than NAME's 8 bytes is stored cut. The 9-byte second value of the
    // cut-character case loses its last byte, which is why that refusal ends in \xC5.
    dir.Write("w.dbf",
              testsupport::RawDbf({{"NAME", 'C', 8, 0}, {"OTHER", 'X', 4, 0}}, records, c.mark));
    // With no .cpg written, the mark, if any, is the only declaration the reader finds.
    if (c.cpg) dir.Write("w.cpg", c.cpg);
    std::string refusal = c.refusal;
    for (size_t at = refusal.find('@'); at != std::string::npos; at = refusal.find('@', at + 1))
      refusal.replace(at, 1, dir.path());
    const formats::DbaseCodePageSource said = formats::ReadDbaseTexts(dir.File("w"), c.table);
    EXPECT_EQ(said.refusal, refusal);
    // In these cases a code page is reported exactly when the texts passed and a .cpg or mark
    // declared one; a refusal, or a table with neither, leaves it empty.
    EXPECT_EQ(said.codePage.empty(), !refusal.empty() || (!c.cpg && !c.mark));
  }
}

// WriteCpg writes the name alone with no line end, so ReadAll sees exactly 1252. ReadCpg gives the
// empty name for a file that does not exist, and WriteCpg returns false when its folder does not
// exist.
TEST(CodePageTest, ACpgIsWrittenAsItIsRead) {
  TempDir dir;
  const std::string cpg = dir.File("nc.gsb.cpg");
  ASSERT_TRUE(formats::WriteCpg(cpg, "1252"));
  EXPECT_EQ(testsupport::ReadAll(cpg), "1252");
  EXPECT_EQ(formats::ReadCpg(cpg), "1252");
  EXPECT_EQ(formats::ReadCpg(dir.File("none.cpg")), "");
  EXPECT_FALSE(formats::WriteCpg(dir.File("no/such/folder.cpg"), "1252"));
}

}  // namespace

}  // namespace GSB_UNITY_ID
