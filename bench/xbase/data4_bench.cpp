// A sequential scan over a table of one million rows and 20 fields, reading
// every field, through the engine and through shapelib's dBASE reader.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/xbase/bench_rows.h"
#include "formats/endian.h"
#include "xbase/d4all.h"

#ifdef GSB_HAVE_SHAPELIB
#include <shapefil.h>
#endif

namespace {

using xbasebench::kFields;
using xbasebench::kRows;

// Writes the table once per run; its path.
const std::string& Table() {
  // The static path is also the written-once flag: a second call returns at once.
  static std::string path;
  if (!path.empty()) return path;
  path = (std::filesystem::temp_directory_path() / "xbase_scan_bench.dbf").string();
  // The lambda can use path without a capture because path is static; the file goes at exit.
  std::atexit([] { std::filesystem::remove(path); });
  // The width starts at 1 for the deletion-flag byte before the fields; the 20 widths add 194, so
  // a record is 195 bytes.
  unsigned width = 1;
  for (const auto& f : kFields) width += unsigned(f.width);
  std::string header(32, '\0');
  header[0] = 0x03;
  // Bytes 1 to 3 hold the last-update date as year, month and day.
  header[1] = 126;
  header[2] = 1;
  header[3] = 1;
  QStoreU32LE(&header[4], uint32_t(kRows));
  // The header is 32 bytes, then 32 per field descriptor, then one terminator: 32 + 640 + 1 = 673.
  QStoreU16LE(&header[8], uint16_t(32 + 32 * 20 + 1));
  QStoreU16LE(&header[10], uint16_t(width));
  // Each descriptor has its name in bytes 0 to 10, zero-padded, the type at 11, the width at 16
  // and the decimals at 17.
  for (const auto& f : kFields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = char(f.width);
    d[17] = char(f.decimals);
    header += d;
  }
  header += '\x0D';
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(header.data(), std::streamsize(header.size()));
  // This uses the same seed as Pool, but every one of the million rows is a fresh draw, not the
  // 4096-row cycle.
  xbasebench::Random random(12345);
  std::string record(width, ' ');
  for (long row = 0; row < kRows; row++) {
    size_t at = 1;
    for (const auto& f : kFields) {
      char* p = record.data() + at;
      // Blanking first pads text shorter than the field, such as a 3-letter name in a 20-wide C
      // field.
      std::memset(p, ' ', size_t(f.width));
      xbasebench::Value v = xbasebench::Draw(f, random);
      switch (f.type) {
        case 'C':
        case 'D':
          std::memcpy(p, v.text.data(), v.text.size());
          break;
        case 'N':
          c4dtoa45(v.number, p, f.width, f.decimals);
          break;
        case 'L':
          *p = v.logical;
          break;
      }
      // After the last field, at is 195, the record's width.
      at += size_t(f.width);
    }
    out.write(record.data(), std::streamsize(record.size()));
  }
  // The 0x1A byte follows the last record and ends the file.
  out.put('\x1A');
  return path;
}

// The file is 673 + 195,000,000 + 1 = 195,000,674 bytes.
int64_t TableBytes() { return int64_t(std::filesystem::file_size(Table())); }

// Args: worker threads (0/1), block cache (0/1).
void EngineScan(benchmark::State& state) {
  const std::string& path = Table();
  CODE4 c4{};
  // Setup is outside the timed loop, so only the scans are timed.
  code4initLow(&c4, 0, k4version, k4structSize, state.range(0) ? 0 : 1);
  if (state.range(1)) code4optStart(&c4);
  DATA4* data = d4open(&c4, path.c_str());
  if (data == nullptr) {
    state.SkipWithError("the engine could not open the table");
    return;
  }
  FIELD4* fields[20];
  for (int j = 0; j < 20; j++) fields[j] = d4fieldJ(data, j + 1);
  for (auto _ : state) {
    double sum = 0;
    long rows = 0;
    // d4top and d4skip return 0 while they stand on a record; anything else ends the scan.
    for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) {
      for (FIELD4* field : fields) {
        switch (field->type) {
          case 'C':
            sum += double(std::strlen(f4str(field)));
            break;
          case 'N':
            sum += f4double(field);
            break;
          case 'D':
            sum += double(f4long(field));
            break;
          case 'L':
            sum += f4true(field);
            break;
        }
      }
      rows++;
    }
    // Summing every field and passing the sum on keeps the reads from being optimized away.
    benchmark::DoNotOptimize(sum);
    if (rows != kRows) state.SkipWithError("short scan");
  }
  state.SetBytesProcessed(state.iterations() * TableBytes());
  d4close(data);
  code4initUndo(&c4);
}
BENCHMARK(EngineScan)
    ->ArgNames({"threads", "cache"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

#ifdef GSB_HAVE_SHAPELIB
void ShapelibScan(benchmark::State& state) {
  const std::string& path = Table();
  DBFHandle dbf = DBFOpen(path.c_str(), "rb");
  if (dbf == nullptr) {
    state.SkipWithError("shapelib could not open the table");
    return;
  }
  int nFields = DBFGetFieldCount(dbf);
  // The types are read once before timing; the name, width and decimals are fetched but unused.
  std::vector<char> types(static_cast<size_t>(nFields));
  for (int j = 0; j < nFields; j++) {
    char name[12];
    int width, decimals;
    DBFGetFieldInfo(dbf, j, name, &width, &decimals);
    types[size_t(j)] = DBFGetNativeFieldType(dbf, j);
  }
  for (auto _ : state) {
    double sum = 0;
    int rows = DBFGetRecordCount(dbf);
    for (int row = 0; row < rows; row++) {
      // The written table marks no record deleted, since every flag byte is a blank.
      if (DBFIsRecordDeleted(dbf, row)) continue;
      for (int j = 0; j < nFields; j++) {
        switch (types[size_t(j)]) {
          case 'C':
            sum += double(std::strlen(DBFReadStringAttribute(dbf, row, j)));
            break;
          case 'N':
            sum += DBFReadDoubleAttribute(dbf, row, j);
            break;
          case 'D':
            // D fields are read by parsing their digit text as an integer.
            sum += DBFReadIntegerAttribute(dbf, row, j);
            break;
          case 'L':
            // The logical value comes back as text; only its first character is compared.
            sum += DBFReadLogicalAttribute(dbf, row, j)[0] == 'T';
            break;
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * TableBytes());
  DBFClose(dbf);
}
BENCHMARK(ShapelibScan)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace
