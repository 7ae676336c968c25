// Tables made and filled by the engine read by independent tools
// (python3-dbfread, python3-dbf, pgdbf; ogrinfo for the dBASE dialect), and
// tables written by python3-dbf read and appended to by the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/xbase/oracle.h"
#include "tests/xbase/xbase_fixture.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;
using xbasetest::FieldText;
using xbasetest::kPython;
using xbasetest::Quoted;
using xbasetest::RunCommand;
using xbasetest::TestCode4;

// Each tool name is passed to table_tool.py as its dump back end. The name "pgdbf" is checked as a
// program rather than as a Python module.
const char* const kTools[] = {"dbfread", "dbf", "pgdbf"};

bool HaveTool(const std::string& tool) {
  return tool == "pgdbf" ? xbasetest::HavePgdbf() : xbasetest::HavePythonModule(tool.c_str());
}

// The live records as a tool reads them, one line each.
bool ToolDump(const std::string& tool, const std::string& path, std::string* out) {
  // RunCommand captures the script's output in *out. A false return means the command could not be
  // run or did not succeed, and callers assert on that.
  return RunCommand(std::string(kPython) + " " + Quoted(xbasetest::Script("table_tool.py")) +
                        " dump " + tool + " " + Quoted(path),
                    out);
}

// The same lines from the engine, memos as their text.
std::string EngineDump(DATA4* data) {
  // Records are walked in physical order from d4top until d4skip stops returning 0. Deleted
  // records are left out, to match the live records the tools print.
  std::string out;
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) {
    if (d4deleted(data)) continue;
    const char* separator = "";
    for (int j = 1; j <= data->nFields; j++) {
      FIELD4* field = d4fieldJ(data, j);
      // Fields of type '0' are skipped. In the d4create tests this is the type of the _NullFlags
      // field that nullable fields add, and it is not user data.
      if (field->type == '0') continue;
      out += separator + FieldText(field, true);
      separator = "|";
    }
    out += "\n";
  }
  return out;
}

// Every field type the tools know; FoxPro adds its binary types and a
// nullable field (first, where every reader looks for its null bit).
xbasetest::FieldList Fields(bool fox) {
  xbasetest::FieldList fields;
  // The last argument 190 makes the field nullable. It is added first so its null bit is the first
  // one in the flags byte.
  if (fox) fields.Add("MAYBE", 'C', 8, 0, 190);
  fields.Add("NAME", 'C', 20).Add("AMOUNT", 'N', 12, 3).Add("RATE", 'F', 10, 4).Add("BORN", 'D');
  fields.Add("OK", 'L').Add("NOTES", 'M');
  if (fox) fields.Add("ID", 'I').Add("PRICE", 'Y').Add("STAMP", 'T').Add("RATIO", 'B', 8, 3);
  return fields;
}

// Row i of the engine's tables: memos empty, short and several blocks long.
void FillRow(DATA4* data, int i, bool fox) {
  std::string name = "Row " + std::to_string(i);
  f4assign(d4field(data, "NAME"), name.c_str());
  f4assignDouble(d4field(data, "AMOUNT"), (i - 20) * 1234.567);
  f4assignDouble(d4field(data, "RATE"), i / 8.0);
  // Rows with i % 7 == 3 keep a blank date. Otherwise, for example, i = 12 gives "1962" + "04" +
  // "12" = "19620412", with months 01–09 and days 10–19.
  if (i % 7 != 3) {
    std::string born =
        std::to_string(1950 + i) + "0" + std::to_string(1 + i % 9) + "1" + std::to_string(i % 10);
    f4assign(d4field(data, "BORN"), born.c_str());
  }
  f4assign(d4field(data, "OK"), i % 2 ? "T" : "F");
  std::string memo;
  // i % 3 chooses the memo: 0 gives an empty memo and 1 a short one. 2 gives 100·i copies of one
  // letter plus " end", so i = 2 writes 200 'c's.
  if (i % 3 == 1) memo = "memo of row " + std::to_string(i);
  if (i % 3 == 2) memo = std::string(size_t(100 * i), char('a' + i % 26)) + " end";
  f4memoAssign(d4field(data, "NOTES"), memo.c_str());
  if (fox) {
    f4assign(d4field(data, "MAYBE"), i % 2 ? "odd" : "even");
    f4assignLong(d4field(data, "ID"), (i - 10) * 100000);
    // The three-digit fraction comes from 1000 + i without its leading 1, so i = 7 gives "21.007".
    std::string price = std::to_string(i * 3) + "." + std::to_string(1000 + i).substr(1);
    f4assignCurrency(d4field(data, "PRICE"), price.c_str());
    std::string stamp =
        std::to_string(2000 + i) + "0615" + (i < 10 ? "0" : "") + std::to_string(i % 24) + ":30:15";
    f4assignDateTime(d4field(data, "STAMP"), stamp.c_str());
    f4assignDouble(d4field(data, "RATIO"), i * -0.25);
  }
}

// Makes and fills a table through the engine; its path.
std::string MakeTable(const TempDir& dir, bool fox, int rows) {
  TestCode4 c4;
  // Dialect 30 allows the extra field types and the nullable field. Dialect 25 refuses them, as
  // the d4create refusal cases show.
  c4.compatibility = fox ? 30 : 25;
  std::string path = dir.File(fox ? "fox.dbf" : "dbase.dbf");
  DATA4* data = d4create(&c4, path.c_str(), Fields(fox).get());
  EXPECT_NE(data, nullptr);
  // The path is returned even when creation failed, so the caller's comparisons fail instead of
  // crashing.
  if (data == nullptr) return path;
  for (int i = 0; i < rows; i++) {
    d4appendStart(data, 0);
    d4blank(data);
    FillRow(data, i, fox);
    EXPECT_EQ(d4append(data), 0) << i;
  }
  EXPECT_EQ(d4close(data), 0);
  EXPECT_TRUE(c4.reports.empty());
  return path;
}

std::string EngineDumpOf(const std::string& path) {
  TestCode4 c4;
  DATA4* data = d4open(&c4, path.c_str());
  if (data == nullptr) return "(not opened)";
  std::string dump = EngineDump(data);
  d4close(data);
  return dump;
}

TEST(CreatedTablesReaders, ToolsReadWhatTheEngineWrote) {
  for (bool fox : {true, false}) {
    TempDir dir;
    std::string path = MakeTable(dir, fox, 40);
    std::string expected = EngineDumpOf(path);
    // 40 lines means every appended row came back live.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 40);
    for (const std::string tool : kTools) {
      // A tool that is not installed is reported and skipped rather than failed, so the test still
      // checks the tools that are present.
      if (!HaveTool(tool)) {
        std::printf("skipped: %s is not installed (tools/install-deps)\n", tool.c_str());
        continue;
      }
      std::string theirs;
      ASSERT_TRUE(ToolDump(tool, path, &theirs)) << tool;
      EXPECT_EQ(theirs, expected) << tool << (fox ? " FoxPro" : " dBASE");
    }
  }
}

// Character fields wider than 255 keep their high byte in the decimals
// byte; of the tools only python3-dbfread reads them.
TEST(CreatedTablesReaders, WideCharacterFields) {
  if (!HaveTool("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed (tools/install-deps)";
  // The 300-wide field is tried under both dialects.
  for (short dialect : {30, 25}) {
    TempDir dir;
    std::string path = dir.File("wide.dbf");
    TestCode4 c4;
    c4.compatibility = dialect;
    xbasetest::FieldList fields;
    fields.Add("NAME", 'C', 5).Add("WIDE", 'C', 300).Add("AFTER", 'N', 5, 1);
    DATA4* data = d4create(&c4, path.c_str(), fields.get());
    ASSERT_NE(data, nullptr);
    // This is 297 characters, more than one width byte can hold.
    std::string wide = std::string(290, '=') + "the end";
    for (const char* name : {"one", "two"}) {
      d4appendStart(data, 0);
      d4blank(data);
      f4assign(d4field(data, "NAME"), name);
      f4assign(d4field(data, "WIDE"), wide.c_str());
      f4assign(d4field(data, "AFTER"), "-2.5");
      ASSERT_EQ(d4append(data), 0);
    }
    d4close(data);
    std::string theirs;
    ASSERT_TRUE(ToolDump("dbfread", path, &theirs));
    EXPECT_EQ(theirs, "one|" + wide + "|-2.5\ntwo|" + wide + "|-2.5\n") << dialect;
  }
}

TEST(CreatedTablesReaders, OgrinfoReadsTheDbaseDialect) {
  if (!xbasetest::HaveOgrinfo()) GTEST_SKIP() << "gdal-bin is not installed (tools/install-deps)";
  TempDir dir;
  std::string path = MakeTable(dir, false, 25);
  std::vector<xbasetest::OgrRecord> records;
  ASSERT_TRUE(xbasetest::OgrRead(path, &records));
  ASSERT_EQ(records.size(), 25u);
  TestCode4 c4;
  DATA4* data = d4open(&c4, path.c_str());
  ASSERT_NE(data, nullptr);
  size_t i = 0;
  // i moves forward together with the record, so records[i] is the tool's view of the current row.
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1), i++) {
    for (int j = 1; j <= d4numFields(data); j++) {
      FIELD4* field = d4fieldJ(data, j);
      std::string mine = FieldText(field);  // memos as their block numbers
      // Each record maps a field name to a pair of the tool's type name and its text value.
      auto it = records[i].find(field->name);
      if (it == records[i].end()) {  // a field left unset: a blank date
        EXPECT_EQ(mine, "") << i << " " << field->name;
        continue;
      }
      const auto& [type, value] = it->second;
      if (type == "Real" || type == "Integer") {
        ASSERT_FALSE(value.empty()) << i << " " << field->name;
        EXPECT_NEAR(f4double(field), std::stod(value), 1e-9) << i << " " << field->name;
      } else if (type == "Date") {
        std::string digits;
        // The tool writes dates with slashes. Dropping them turns "1962/04/12" into the engine's
        // "19620412".
        for (char c : value) {
          if (c != '/') digits += c;
        }
        EXPECT_EQ(mine, digits) << i << " " << field->name;
      } else {
        // FieldText gives an empty memo as block number "0", while the tool gives it as empty
        // text, so the two are aligned here.
        EXPECT_EQ(mine == "0" && field->type == 'M' ? "" : mine, value) << i << " " << field->name;
      }
    }
  }
  EXPECT_EQ(i, records.size());
  d4close(data);
}

TEST(CreatedTablesReaders, EngineAppendsToATableOfPythonDbf) {
  if (!xbasetest::HavePythonModule("dbf"))
    GTEST_SKIP() << "python3-dbf is not installed (tools/install-deps)";
  TempDir dir;
  std::string path = dir.File("python.dbf");
  std::string ignored;
  // table_tool.py's make command writes the table with python3-dbf. Only its success is used.
  ASSERT_TRUE(RunCommand(std::string(kPython) + " " + Quoted(xbasetest::Script("table_tool.py")) +
                             " make " + Quoted(path),
                         &ignored));
  std::string before;
  ASSERT_TRUE(ToolDump("dbf", path, &before));
  // The engine must read the untouched table exactly as python3-dbf does before anything is
  // appended.
  ASSERT_EQ(EngineDumpOf(path), before);

  TestCode4 c4;
  DATA4* data = d4open(&c4, path.c_str());
  ASSERT_NE(data, nullptr);
  std::string added;
  for (int i = 0; i < 5; i++) {
    ASSERT_EQ(d4appendStart(data, 0), 0);
    d4blank(data);
    std::string name = "Engine " + std::to_string(i);
    f4assign(d4field(data, "NAME"), name.c_str());
    f4assignDouble(d4field(data, "AMOUNT"), i * 10.25);
    f4assign(d4field(data, "BORN"), "20240229");
    f4assign(d4field(data, "OK"), "T");
    // Memo lengths vary: i = 2 is empty, i = 0 writes 5 'k's and i = 3 writes 275 'n's.
    std::string memo = i == 2 ? "" : std::string(size_t(90 * i + 5), char('k' + i));
    f4memoAssign(d4field(data, "NOTES"), memo.c_str());
    f4assignLong(d4field(data, "ID"), 1000 + i);
    f4assignCurrency(d4field(data, "PRICE"), "-7.0625");
    f4assignDateTime(d4field(data, "STAMP"), "2024022923:15:00");
    f4assignDouble(d4field(data, "RATIO"), double(i * 4));  // pgdbf shows B with its 0 decimals
    ASSERT_EQ(d4append(data), 0) << i;
    // AMOUNT and RATIO are formatted with the engine's own FieldText, so every tool must render
    // them the same way the engine does.
    added += name + "|" + FieldText(d4field(data, "AMOUNT")) + "|20240229|T|" + memo + "|" +
             std::to_string(1000 + i) + "|-7.0625|2024022923:15:00|" +
             FieldText(d4field(data, "RATIO")) + "\n";
  }
  ASSERT_EQ(d4close(data), 0);
  EXPECT_TRUE(c4.reports.empty());
  for (const std::string tool : kTools) {
    if (!HaveTool(tool)) continue;
    std::string after;
    ASSERT_TRUE(ToolDump(tool, path, &after)) << tool;
    // Each installed tool must see the original rows unchanged, followed by the five appended ones
    // in order.
    EXPECT_EQ(after, before + added) << tool;
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
