// The sets of files the programs replace as one, by their paths.
#include "outputs/outputset.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/gsaname.h"
#include "outputs/replace.h"
#include "platform/env.h"

namespace GSB_UNITY_ID {

namespace {

// A boundary file's set is the boundary file, the attribute file that
// gsbbuild writes and Zonelib opens beside it (formats' one rule) and the
// record of its names' code page, and nothing else: each file of the set is
// named by the set's folder, stem and one extension of its family, the
// boundary file first.
TEST(OutputSetTest, ABoundaryFilesSetIsItTheAttributeFileAndTheCodePageRecord) {
  for (const std::string boundary : {"area.gsb", "AREA.GSB", "zone", "nc.out", "out/Counties.Gsb",
                                     "a.b/zone", "x.", "/r.gsb", "d\\sub\\z.gsb"}) {
    SCOPED_TRACE(boundary);
    const std::vector<std::string> paths = outputs::BoundaryPairPaths(boundary);
    ASSERT_EQ(paths,
              (std::vector<std::string>{boundary, GsaAttributePath(boundary), boundary + ".cpg"}));
    const outputs::ReplaceSet set = outputs::BoundaryPairSet(boundary);
    ASSERT_TRUE(outputs::ReplaceSetValid(set));
    ASSERT_EQ(set.family.size(), 3u);
    EXPECT_EQ(set.primary, set.family[0]);
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string path = platform::NormalizeSeparators(paths[i]);
      EXPECT_EQ(set.folder, platform::DirectoryOf(path));
      EXPECT_EQ(set.stem + set.family[i], platform::BaseNameOf(path));
    }
  }
}

// A boundary file named within four characters of the host's limit of a
// name leaves the record of its code page no name: its set is the pair.
TEST(OutputSetTest, ABoundaryFileWithTheLongestNameHasNoCodePageRecord) {
  const std::string longest = std::string(platform::kNameMax - 4, 'n') + ".gsb";
  EXPECT_EQ(outputs::BoundaryPairPaths("out/" + longest),
            (std::vector<std::string>{"out/" + longest, "out/" + GsaAttributePath(longest)}));
  EXPECT_TRUE(outputs::ReplaceSetValid(outputs::BoundaryPairSet("out/" + longest)));
  const std::string fits = std::string(platform::kNameMax - 8, 'n') + ".gsb";
  EXPECT_EQ(outputs::BoundaryPairPaths(fits).size(), 3u);
  EXPECT_TRUE(outputs::ReplaceSetValid(outputs::BoundaryPairSet(fits)));
}

// The stem is what the names share up to the last '.' within it (the whole
// shared part when it holds none), each file keeping a suffix of its own; a
// set of files in two folders, or of none, cannot be replaced.
TEST(OutputSetTest, TheStemIsTheSharedNameUpToItsLastDot) {
  const struct {
    const char* what;
    std::vector<std::string> paths;
    bool valid;
    std::string folder, stem;
    std::vector<std::string> family;
  } cases[] = {
      {"a shapefile", {"o/e.shp", "o/e.shx", "o/e.dbf"}, true, "o", "e", {".shp", ".shx", ".dbf"}},
      {"letter case", {"E.SHP", "e.dbf"}, true, ".", "E", {".SHP", ".dbf"}},
      {"dots in the stem", {"a.b.pxf", "a.b.pxd"}, true, ".", "a.b", {".pxf", ".pxd"}},
      {"no extension", {"zone", "zona.dld"}, true, ".", "zon", {"e", "a.dld"}},
      {"one file", {"w/x.bna"}, true, "w", "x", {".bna"}},
      {"one file without an extension", {"w/x"}, true, "w", "", {"x"}},
      {"two folders", {"a/e.shp", "b/e.shx"}, false, "", "", {}},
      {"none", {}, false, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const outputs::ReplaceSet set = outputs::OutputSetOf(c.paths);
    EXPECT_EQ(outputs::ReplaceSetValid(set), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(set.folder, c.folder);
    EXPECT_EQ(set.stem, c.stem);
    EXPECT_EQ(set.family, c.family);
    EXPECT_EQ(set.primary, c.family[0]);
  }
}

}  // namespace

}  // namespace GSB_UNITY_ID
