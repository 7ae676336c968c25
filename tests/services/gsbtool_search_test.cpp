// gsbtool's radius, knearest and zip4 commands as users run them: the
// answers of the radius search and of the ZIP+4 search, one line each, and
// the words they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/services/services_fixture.h"
#include "tests/support/program_run.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::Outcome;

// Runs the program at GSBTOOL_PATH through RunProgram with dir, the words and the input text. The
// tests read the status, out and err of the Outcome it returns.
testsupport::Outcome Tool(const testsupport::TempDir& dir, const std::vector<std::string>& words,
                          const std::string& input = "") {
  return testsupport::RunProgram(dir, GSBTOOL_PATH, words, input);
}

// "name (123 ft); name (45 ft)" as its names; "-" as none.
std::vector<std::string> Names(const std::string& hits) {
  std::vector<std::string> out;
  // "-" is the tool's mark for a query with no hits. It becomes an empty list, so it compares
  // equal to a library search that found nothing.
  if (hits == "-") return out;
  // Each name runs from the cursor to the next " (", and the cursor then jumps past the next "; ".
  // For "a (12 ft); b (3 ft)": open is 1, giving "a"; "; " is at 9, so the cursor moves to 11;
  // open is 12, giving "b"; no "; " is left, so the cursor goes to the end.
  for (size_t at = 0; at < hits.size();) {
    const size_t open = hits.find(" (", at);
    // A tail with no " (" ends the parse. A name that itself holds " (" would be cut short there.
    if (open == std::string::npos) break;
    out.push_back(hits.substr(at, open - at));
    const size_t next = hits.find("; ", open);
    at = next == std::string::npos ? hits.size() : next + 2;
  }
  return out;
}

// The names the library's radius search gives for one query, in its order.
std::vector<std::string> LibraryNames(uint32_t search, bool nearest, int32_t x, int32_t y,
                                      int32_t n) {
  std::vector<std::string> out;
  int32_t hx, hy;
  char name[128];
  // The same n is k for the nearest search and the radius for the radius search. Both take x and y
  // in the integer form of the query table.
  int32_t r = nearest ? pipRadFindFirstNearest(search, x, y, n, &hx, &hy, name, sizeof name)
                      : pipRadFindFirstInRadius(search, x, y, n, &hx, &hy, name, sizeof name);
  // pipRadFindNext continues the query begun by the FindFirst call. The loop stops at the first
  // result not above zero, so a first call returning 0 or less gives an empty list.
  for (; r > 0; r = pipRadFindNext(search, &hx, &hy, name, sizeof name)) out.push_back(name);
  return out;
}

TEST(GsbtoolSearch, RadiusAndKNearestAnswerAsTheRadiusSearch) {
  const std::string cities = svctest::RealFile(svctest::kCities);
  ASSERT_FALSE(cities.empty());
  testsupport::TempDir dir;
  struct Query {
    const char* line;
    int32_t x, y;
  };
  // Each query pairs the text fed to the tool with the integer coordinates given to the library,
  // degrees times 1000000. For example, "2.35" becomes 2350000.
  const std::vector<Query> queries = {
      {"2.35 48.86", 2350000, 48860000},
      {"-74 40.7", -74000000, 40700000},
      {"-40 30", -40000000, 30000000},  // mid-Atlantic
      {"139.7 35.7", 139700000, 35700000},
  };
  std::string input;
  // The lines end in "\r\n", so the tool must drop the carriage return. Each answer must still
  // begin with the bare query text, which is checked against head below.
  for (const Query& q : queries) input += std::string(q.line) + "\r\n";
  svctest::Context c;
  svctest::OpenFile file(c, cities);
  ASSERT_TRUE(file.ok());
  uint32_t search = 0;
  // The library's own search over the same file is the reference for both commands. It stays open
  // across them and is ended by pipRadTerm afterwards.
  ASSERT_EQ(pipRadInit(c.handle(), 1, &search), 1);
  ASSERT_EQ(pipRadLoadPoints(search, file.handle()), 1);
  struct Command {
    const char* word;
    const char* number;
    bool nearest;
  };
  // The number word reaches the library through std::stoi. So the radius command uses 1500000 and
  // knearest asks for the 4 nearest.
  for (const Command& k : {Command{"radius", "1500000", false}, Command{"knearest", "4", true}}) {
    const Outcome run = Tool(dir, {k.word, cities, k.number}, input);
    EXPECT_EQ(run.status, 0) << k.word << ": " << run.err;
    EXPECT_EQ(run.err, "") << k.word;
    size_t at = 0;
    size_t some = 0;
    for (const Query& q : queries) {
      // Each query must give one newline-ended line, in input order. A missing newline stops this
      // command's checks at once.
      const size_t end = run.out.find('\n', at);
      ASSERT_NE(end, std::string::npos) << k.word << ": " << run.out;
      const std::string line = run.out.substr(at, end - at);
      at = end + 1;
      const std::string head = std::string(q.line) + ": ";
      ASSERT_EQ(line.substr(0, head.size()), head) << k.word;
      const std::vector<std::string> expect =
          LibraryNames(search, k.nearest, q.x, q.y, std::stoi(k.number));
      EXPECT_EQ(Names(line.substr(head.size())), expect) << k.word << " " << q.line;
      // This counts the queries the library answered with at least one name.
      some += expect.empty() ? 0 : 1;
    }
    // The cursor must reach the end of the output, so the tool printed no line beyond one per
    // query.
    EXPECT_EQ(at, run.out.size()) << k.word;
    // At least three of the four queries must have hits. Without this, the check could pass with
    // every answer empty on both sides.
    EXPECT_GE(some, 3u) << k.word;
  }
  pipRadTerm(search);
  // The ocean point has no city within the radius.
  const Outcome ocean = Tool(dir, {"radius", cities, "1000"}, "-40 30\n");
  EXPECT_EQ(ocean.out, "-40 30: -\n");
}

// Two points mirrored about the query lie at one distance: knearest gives
// the lower record number first, and k = 1 that one alone, whichever the
// names' order (the order the search loads them in) and the tree's.
TEST(GsbtoolSearch, KNearestTiesComeByRecordNumber) {
  testsupport::TempDir dir;
  // The two points of each layout sit d away from the query, on opposite sides, so their distances
  // are equal.
  const int32_t x = -79000000, y = 35500000, d = 10000;
  struct Layout {
    const char* why;
    std::vector<svctest::Obj> points;  // in record order
  };
  const std::vector<Layout> layouts = {
      {"east first, names backwards",
       {svctest::Point("b", x + d, y), svctest::Point("a", x - d, y)}},
      {"west first, names backwards",
       {svctest::Point("b", x - d, y), svctest::Point("a", x + d, y)}},
      {"east first, names in order",
       {svctest::Point("a", x + d, y), svctest::Point("b", x - d, y)}},
      {"west first, names in order",
       {svctest::Point("a", x - d, y), svctest::Point("b", x + d, y)}},
      {"north first", {svctest::Point("b", x, y + d), svctest::Point("a", x, y - d)}},
      {"south first", {svctest::Point("b", x, y - d), svctest::Point("a", x, y + d)}},
  };
  for (const Layout& l : layouts) {
    // Every layout rewrites the same file path, so each pass reads only its own two points.
    const std::string path = dir.File("mirror.gsb");
    ASSERT_TRUE(svctest::BuildFile(path, l.points)) << l.why;
    // The expected order comes from record order, not from name order, since half the layouts give
    // the names backwards.
    const std::string first = l.points[0].name, second = l.points[1].name;
    const Outcome two = Tool(dir, {"knearest", path, "2"}, "-79 35.5\n");
    EXPECT_EQ(two.status, 0) << l.why << ": " << two.err;
    const std::string head = "-79 35.5: ";
    ASSERT_EQ(two.out.substr(0, head.size()), head) << l.why;
    // Only the part after head and before the first newline is parsed into names.
    EXPECT_EQ(Names(two.out.substr(head.size(), two.out.find('\n') - head.size())),
              (std::vector<std::string>{first, second}))
        << l.why << ": " << two.out;
    const Outcome one = Tool(dir, {"knearest", path, "1"}, "-79 35.5\n");
    // With k = 1, the line is head, then the single name, then " (" and its distance. Cutting at "
    // (" leaves head plus the name.
    EXPECT_EQ(one.out.substr(0, one.out.find(" (")), head + first) << l.why;
  }
}

TEST(GsbtoolSearch, RadiusAndKNearestRefuse) {
  const std::string cities = svctest::RealFile(svctest::kCities);
  const std::string nc = svctest::RealFile(svctest::kNc);
  ASSERT_FALSE(cities.empty() || nc.empty());
  testsupport::TempDir dir;
  struct Case {
    const char* why;
    std::vector<std::string> words;
    int status;
    const char* message;
  };
  // Argument faults give status 2 and file faults status 1. The message only needs to appear
  // somewhere in err.
  const std::vector<Case> cases = {
      {"negative radius", {"radius", cities, "-5"}, 2, "the radius must be whole feet"},
      {"fractional radius", {"radius", cities, "1.5"}, 2, "not '1.5'"},
      {"radius not a number", {"radius", cities, "far"}, 2, "not 'far'"},
      {"no k", {"knearest", cities, "0"}, 2, "k must be a whole number from 1 to 65536"},
      {"k beyond the most", {"knearest", cities, "65537"}, 2, "not '65537'"},
      {"a file without points", {"radius", nc, "100"}, 1, "holds no point objects"},
      {"no such file", {"knearest", dir.File("none.gsb"), "2"}, 1, "opening"},
  };
  for (const Case& k : cases) {
    const Outcome run = Tool(dir, k.words, "-79 35.5\n");
    EXPECT_EQ(run.status, k.status) << k.why;
    // A refused run prints no answer line, even though a query line was fed to it.
    EXPECT_EQ(run.out, "") << k.why;
    EXPECT_NE(run.err.find(k.message), std::string::npos) << k.why << ": " << run.err;
  }
}

TEST(GsbtoolSearch, Zip4PrintsEveryHitOnALine) {
  testsupport::TempDir dir;
  const std::string regions = dir.File("regions.gsb");
  // The two boxes share the edge x = -79500000, one west of it and one east.
  ASSERT_TRUE(svctest::BuildFile(
      regions, {svctest::Region("A", {svctest::Box(-80000000, 35000000, -79500000, 35500000)}),
                svctest::Region("B", {svctest::Box(-79500000, 35000000, -79000000, 35500000)})}));
  const std::string z9 = testsupport::FixturePath("z9/small.z9");
  Outcome run = Tool(dir, {"zip4", z9, regions});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each line is a nine-digit code from the fixture, a one-letter field and the name of the region
  // that holds it, one line per hit.
  EXPECT_EQ(run.out,
            "270010001 S A\n270010002 H A\n270010003 F B\n"
            "270040001 M B\n270049999 R A\n270050000 G A\n");
  // A z9 file that does not exist gives status 1, no output, and "opening" followed by its path in
  // err.
  run = Tool(dir, {"zip4", dir.File("none.z9"), regions});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("opening " + dir.File("none.z9")), std::string::npos) << run.err;
}

}  // namespace

}  // namespace GSB_UNITY_ID
