// A boundary file and its attribute file as an earlier run leaves them at an
// output's paths. gsbbuild and gsbtool replace only files of those kinds
// (a file of the user's at an output's name is left as it is), so tests of
// what a run does to an earlier output stand this pair there. It is made
// once a process, by the gsbbuild under test (GSBBUILD_PATH), from a dBASE
// table of one point.
#pragma once

#include <string>
#include <tuple>

#include "tests/support/command.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

struct PairBytes {
  std::string gsb, gsa;
};

inline const PairBytes& EarlierPair() {
  static const PairBytes pair = [] {
    // NAME C 10, LON N 12.6, LAT N 12.6; one record.
    std::string dbf(32, '\0');
    dbf[0] = 3, dbf[1] = 124, dbf[2] = 1, dbf[3] = 1, dbf[4] = 1;
    dbf[8] = char(32 + 3 * 32 + 1), dbf[10] = 1 + 10 + 12 + 12;
    for (const auto& [name, type, width, decimals] :
         {std::tuple{"NAME", 'C', 10, 0}, {"LON", 'N', 12, 6}, {"LAT", 'N', 12, 6}}) {
      std::string field(32, '\0');
      field.replace(0, std::string(name).size(), name);
      field[11] = type, field[16] = char(width), field[17] = char(decimals);
      dbf += field;
    }
    dbf += std::string("\x0D") + " " + "EARLIER   " + "  -78.500000" + "   35.500000" + "\x1A";
    TempDir dir;
    dir.Write("earlier.dbf", dbf);
    std::string out;
    RunCommandStatus("cd '" + dir.path() + "' && '" + GSBBUILD_PATH +
                         "' earlier.dbf earlier.gsb NAME >/dev/null 2>&1",
                     &out);
    return PairBytes{ReadAll(dir.File("earlier.gsb")), ReadAll(dir.File("earlier.gsa"))};
  }();
  return pair;
}

}  // namespace testsupport
