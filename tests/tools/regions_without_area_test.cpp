// A region whose points lie on one line once rounded to millionths of a
// degree has no area: gsbtool import and gsbbuild pass it over, from every
// input the engine reads, and say so, naming the record, apart from the
// records of a kind a boundary file does not hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/endian.h"
#include "tests/support/dbf_column.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "zonelib.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;
using testsupport::ReadAll;
using testsupport::TempDir;

// Rings closed, in degrees: a square, and three points along one line.
using Ring = std::vector<double>;
// Each square spans one degree, from x to x+1 in longitude and 35 to 36 in latitude, and repeats
// its first point to close the ring. Square(-80) gives the five points (-80,35) (-80,36) (-79,36)
// (-79,35) (-80,35).
Ring Square(double x) { return {x, 35, x, 36, x + 1, 36, x + 1, 35, x, 35}; }
// Each step adds 1 to longitude and 0.5 to latitude, so (-78,35), (-77,35.5) and (-76,36) are
// collinear. The fourth point closes the ring back at the first, which leaves the ring with zero
// area.
const Ring kFlat = {-78, 35, -77, 35.5, -76, 36, -78, 35};

// Each region one record of in.shp, named by NAME; the records numbered in
// nulls made null shapes.
void WriteShapefile(const TempDir& dir, const std::vector<std::pair<std::string, Ring>>& regions,
                    const std::vector<size_t>& nulls = {}) {
  // The callback captures fields by reference, so it can set record i's NAME in fields[0] just
  // before it writes that record's shape.
  std::vector<DbfField> fields = {testsupport::DbfColumn("NAME", DBF_CHARACTER, 10)};
  testsupport::WriteShapefileRecords(
      dir.File("in"), fields, regions.size(), [&](size_t i, ShapeHandle* shape) {
        // snprintf cuts any name longer than the text buffer. The names here are single letters.
        std::snprintf(fields[0].value.text, sizeof fields[0].value.text, "%s",
                      regions[i].first.c_str());
        // This is a local copy, and part points into its data. The copy lives until ShapeWritePoly
        // returns.
        Ring ring = regions[i].second;
        // The point count is half the number of doubles. Square gives 10 doubles, so 5 points;
        // kFlat gives 8 doubles, so 4 points.
        ShapePart part{uint32_t(ring.size() / 2), ring.data()};
        ShapePartList list{1, &part};
        ASSERT_EQ(ShapeWritePoly(shape, &list, SHAPE_POLYGON), 0);
      });
  // The .shx is read only for its offsets. Overwriting 4 bytes in place changes no record length,
  // so the index stays valid.
  std::string shp = ReadAll(dir.File("in.shp"));
  const std::string shx = ReadAll(dir.File("in.shx"));
  for (size_t k : nulls) {
    // The .shx has a 100-byte header followed by one 8-byte entry per record. Each entry starts
    // with the record's big-endian offset in 16-bit words. Doubling the offset gives the byte
    // position of the record header. Adding 8 skips its number and length and lands on the shape
    // type. For record 2, the entry is at byte 108.
    const size_t at = size_t(QLoadU32BE(shx.data() + 100 + 8 * (k - 1))) * 2 + 8;
    // A shape type of 0 makes the record a null shape while its bytes keep their length.
    shp.replace(at, 4, std::string("\0\0\0\0", 4));
  }
  dir.Write("in.shp", shp);
}

// program run in dir with words.
Outcome RunIn(const TempDir& dir, const std::string& program,
              const std::vector<std::string>& words) {
  // sh takes dir as $0, changes into it and execs the program with the remaining words. Relative
  // names such as in.shp therefore resolve inside dir.
  std::vector<std::string> all = {"-c", "cd \"$0\" && exec \"$@\"", dir.path(), program};
  all.insert(all.end(), words.begin(), words.end());
  return testsupport::RunProgram(dir, "/bin/sh", all);
}

// std::to_string prints six decimals, so 35.5 is written as 35.500000. This matches the millionths
// of a degree the programs round to.
std::string RegionPxf(const Ring& ring) {
  std::string text = "Region 1\n  " + std::to_string(ring.size() / 2) + "\n";
  for (size_t i = 0; i < ring.size(); i += 2)
    text += std::to_string(ring[i]) + " " + std::to_string(ring[i + 1]) + "\n";
  return text;
}

// Each BNA record is a quoted name, an empty second name and the point count, followed by one
// "x,y" line per point.
std::string RegionBna(const std::string& name, const Ring& ring) {
  std::string text = "\"" + name + "\",\"\"," + std::to_string(ring.size() / 2) + "\n";
  for (size_t i = 0; i < ring.size(); i += 2)
    text += std::to_string(ring[i]) + "," + std::to_string(ring[i + 1]) + "\n";
  return text;
}

TEST(RegionsWithoutAreaTest, ArePassedOverAndSaidAsSuchByEveryProgram) {
  const std::string reason = "lie on one line once rounded to millionths of a degree";
  const std::string gsbbuildSays = ": The region has no area: its points " + reason +
                                   ". It will not be inserted into the GSB.\n";
  const std::string notRecognized =
      ": Feature type not recognized. It will not be inserted into the GSB.\n";
  const struct {
    const char* name;
    std::function<void(const TempDir&)> write;
    const char* input;
    bool gsbbuildReadsIt;
    std::vector<size_t> flat;     // the records gsbbuild says have no area
    std::vector<size_t> unknown;  // and those it does not recognise
    std::string summary;          // gsbtool import's, after "<input>: "; empty: none stored
    std::string refusal;          // when nothing could be stored
    std::string names;            // of the boundary file
  } cases[] = {
      {"a shapefile",
       [](const TempDir& d) {
         // Only record 2, the flat ring, sits between two squares. This checks that the records on
         // either side of it are still stored and named.
         WriteShapefile(d, {{"A", Square(-80)}, {"B", kFlat}, {"C", Square(-75)}});
       },
       "in.shp",
       true,
       {2},
       {},
       "2 objects stored, 1 record skipped: record 2 is a region with no area (its points " +
           reason + ")",
       "",
       "A\nC\n"},
      {"a shapefile with a null shape",
       [](const TempDir& d) {
         // The nulls argument {2} turns N's square into a null shape. Records 3 and 4 are flat, so
         // only A is stored. That gives "1 object stored, 3 records skipped", with record 2
         // reported as unrecognized.
         WriteShapefile(d, {{"A", Square(-80)}, {"N", Square(-70)}, {"B", kFlat}, {"D", kFlat}},
                        {2});
       },
       "in.shp",
       true,
       {3, 4},
       {2},
       "1 object stored, 3 records skipped: Feature type not recognized (a null shape, a "
       "multipoint, a type with Z or M values, or a shape without points); records 3 and 4 are "
       "regions with no area (the points of each " +
           reason + ")",
       "",
       "A\n"},
      {"interchange text",
       [](const TempDir& d) {
         // A Brush line follows each of the first two regions. The .pxd gives one quoted name per
         // region, in the same order.
         d.Write("in.pxf", "Version 300\nColumns 1\n  Name Char(10)\nData\n" +
                               RegionPxf(Square(-80)) + "Brush (2,0,0)\n" + RegionPxf(kFlat) +
                               "Brush (2,0,0)\n" + RegionPxf(Square(-75)));
         d.Write("in.pxd", "\"A\"\n\"B\"\n\"C\"\n");
       },
       "in.pxf",
       true,
       {2},
       {},
       "2 objects stored, 1 record skipped: record 2 is a region with no area (its points " +
           reason + ")",
       "",
       "A\nC\n"},
      {"a map table, as lio load writes one",
       [](const TempDir& d) {
         WriteShapefile(d, {{"A", Square(-80)}, {"B", kFlat}, {"C", Square(-75)}});
         // lio load converts the shapefile into a map table, so the flat record reaches gsbtool
         // and gsbbuild through a second reader.
         ASSERT_EQ(RunIn(d, LIO_PATH, {"load", "in.shp", "in.TAB"}).status, 0);
       },
       "in.TAB",
       true,
       {2},
       {},
       "2 objects stored, 1 record skipped: record 2 is a region with no area (its points " +
           reason + ")",
       "",
       "A\nC\n"},
      {"BNA",
       [](const TempDir& d) {
         d.Write("in.bna",
                 RegionBna("A", Square(-80)) + RegionBna("B", kFlat) + RegionBna("C", Square(-75)));
       },
       "in.bna",
       false,
       {2},
       {},
       "2 objects stored, 1 record skipped: record 2 is a region with no area (its points " +
           reason + ")",
       "",
       "A\nC\n"},
      {"every region without area",
       [](const TempDir& d) {
         // Every record is flat, so nothing is stored. The case expects a refusal instead of a
         // summary, and no names.
         WriteShapefile(d, {{"A", kFlat}, {"B", kFlat}});
       },
       "in.shp",
       true,
       {1, 2},
       {},
       "",
       "None of the 2 records of in.shp could be stored: records 1 and 2 are regions with no area "
       "(the points of each " +
           reason + ").",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.write(dir);
    // A BNA file has no named field, so gsbtool is given column 1 as the name instead of NAME.
    const bool bna = std::string(c.input) == "in.bna";
    const Outcome tool =
        RunIn(dir, GSBTOOL_PATH, {"import", c.input, "out.gsb", bna ? "1" : "NAME"});
    if (c.refusal.empty()) {
      EXPECT_EQ(tool.status, 0) << tool.err;
      // The summary must appear as a whole line, prefixed with the input's name.
      EXPECT_NE(tool.out.find(std::string(c.input) + ": " + c.summary + "\n"), std::string::npos)
          << tool.out;
      // names lists the stored names one per line, so a skipped record must be missing from the
      // list.
      EXPECT_EQ(RunIn(dir, GSBTOOL_PATH, {"names", "out.gsb"}).out, c.names);
    } else {
      EXPECT_EQ(tool.status, 1);
      EXPECT_EQ(tool.err, "gsbtool: " + c.refusal + "\n");
    }
    // BNA is read only by gsbtool import, so gsbbuild is not run for it.
    if (!c.gsbbuildReadsIt) continue;
    const Outcome build = RunIn(dir, GSBBUILD_PATH, {c.input, "b.gsb", "NAME"});
    // Each record passed over, in the order of the input.
    std::string said;
    // The bound of skipped records plus 2 reaches the highest record number in each case. In the
    // null-shape case, 2+1+2 = 5 covers record 4. Messages are appended in record order, so their
    // order is checked too.
    for (size_t k = 1; k <= c.flat.size() + c.unknown.size() + 2; ++k) {
      if (std::count(c.flat.begin(), c.flat.end(), k))
        said += "Record " + std::to_string(k) + gsbbuildSays;
      if (std::count(c.unknown.begin(), c.unknown.end(), k))
        said += "Record " + std::to_string(k) + notRecognized;
    }
    // The leading newline makes the first message start a line, and the messages must follow one
    // another directly.
    EXPECT_NE(build.out.find("\n" + said), std::string::npos) << build.out;
    if (c.refusal.empty()) {
      // gsbbuild exits with 1 when the build succeeds and 0 when it fails with an error. This is
      // the reverse of gsbtool.
      EXPECT_EQ(build.status, 1) << build.out;
      EXPECT_EQ(RunIn(dir, GSBTOOL_PATH, {"names", "b.gsb"}).out, c.names);
    } else {
      EXPECT_EQ(build.status, 0) << build.out;
      // gsbbuild reports the same refusal text as gsbtool, after "Error: ".
      EXPECT_NE(build.out.find("Error: " + c.refusal + "\n"), std::string::npos) << build.out;
    }
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
