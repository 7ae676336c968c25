// fuzz_xbase_seeds FOLDER: small tables for the xBase targets' seed corpora,
// written by the engine itself: a FoxPro table with memos and a compound
// index of three tags (fox.dbf, .fpt, .cdx) and a dBASE table without
// (plain.dbf).
#include <cstdio>
#include <string>

#include "xbase/d4all.h"

// Takes one argument, the folder to write into, and builds two seed tables there. Returns 2 on
// wrong usage, 1 if either table cannot be created, else 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: fuzz_xbase_seeds FOLDER\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  CODE4 c4{};
  // The engine must be set up before any table is created; code4initUndo at the end releases it.
  code4initLow(&c4, 0, k4version, k4structSize, 1);
  c4.safety = 0;
  char name[] = "NAME", pop[] = "POP", born[] = "BORN", flag[] = "FLAG", note[] = "NOTE",
       amount[] = "AMOUNT";
  const FIELD4INFO withMemo[] = {{name, 'C', 12, 0, 0}, {pop, 'N', 8, 0, 0},
                                 {born, 'D', 8, 0, 0},  {flag, 'L', 1, 0, 0},
                                 {note, 'M', 10, 0, 0}, {nullptr, 0, 0, 0, 0}};
  const FIELD4INFO plain[] = {
      {name, 'C', 12, 0, 0}, {amount, 'N', 10, 2, 0}, {born, 'D', 8, 0, 0}, {nullptr, 0, 0, 0, 0}};
  char byName[] = "BYNAME", byPop[] = "BYPOP", byBorn[] = "BYBORN";
  char nameKey[] = "UPPER(NAME)", popKey[] = "POP", bornKey[] = "DTOS(BORN)+NAME",
       filter[] = "POP > 10";
  // The BYPOP filter keeps a row only if POP exceeds 10, so Raleigh and Durham are indexed there
  // and Boone (7) is left out.
  const TAG4INFO tags[] = {{byName, nameKey, nullptr, 0, 0},
                           {byPop, popKey, filter, 0, 10},  // 10: descending
                           {byBorn, bornKey, nullptr, 0, 0},
                           {nullptr, nullptr, nullptr, 0, 0}};
  // Durham's empty note and Boone's longer one give the seeds an empty memo and one spanning more
  // than one block.
  const char* rows[][5] = {{"Raleigh", "403892", "17920101", "T", "The capital city."},
                           {"Durham", "228330", "18690101", "F", ""},
                           {"Boone", "7", "18720101", "T",
                            "A mountain town, with a longer note "
                            "that takes a second memo block."}};
  int status = 0;
  // The dialect in force at d4create decides the file format, so it is set before each table.
  c4.compatibility = k4dialectFox;
  if (DATA4* fox = d4create(&c4, (folder + "/fox").c_str(), withMemo, tags)) {
    for (const auto& row : rows) {
      // Fields are filled between d4appendStart and d4append; d4fieldJ counts from 1, so row[j]
      // goes to field j + 1 and the memo to field 5.
      d4appendStart(fox);
      for (int j = 0; j < 4; ++j) f4assign(d4fieldJ(fox, j + 1), row[j]);
      f4memoAssign(d4fieldJ(fox, 5), row[4]);
      d4append(fox);
    }
    d4close(fox);
  } else {
    status = 1;
  }
  c4.compatibility = k4dialectDbase3;
  // This table has no memo field or tags, so only the first three values of each row are used.
  if (DATA4* table = d4create(&c4, (folder + "/plain").c_str(), plain)) {
    for (const auto& row : rows) {
      d4appendStart(table);
      f4assign(d4fieldJ(table, 1), row[0]);
      // Population goes into AMOUNT (width 10, 2 decimals): 403892 becomes 403892.00, nine
      // characters.
      f4assign(d4fieldJ(table, 2), row[1]);
      f4assign(d4fieldJ(table, 3), row[2]);
      d4append(table);
    }
    d4close(table);
  } else {
    status = 1;
  }
  code4initUndo(&c4);
  if (status) std::fputs("fuzz_xbase_seeds: a table cannot be made\n", stderr);
  return status;
}
