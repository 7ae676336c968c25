/*
 * Tests the point-in-polygon object search through its public C calls, on files the search fixture
 * builds from regions and points or from a shared shape file. Each fixture test builds a file and
 * opens it with OpenFile against the context c_. It then runs a find, and the queries that follow
 * answer for the current hit, so every query depends on the find before it. Results come back
 * through the fixture's name_ buffer and through the context's error code and detail. Beyond that,
 * the tests cover buffered radius growth, name truncation, handle kinds, error display,
 * validation, attributes and filters, exported symbols, threads with their own handles, and a file
 * replaced while open.
 */
#include "boundary/search/objfile_internal.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/qfile.h"
#include "platform/env.h"
#include "tests/boundary/search_fixture.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using searchtest::Context;
using searchtest::Obj;
using searchtest::OpenFile;
using searchtest::Square;

// Coordinates of the point P; the regions in AroundP are placed relative to it.
constexpr int32_t kX = -80000000;
constexpr int32_t kY = 35000000;

// The expected radii show each step multiplying the previous one by about 1.414, truncating, and
// capping at the maximum. For 1000 that runs 500 to 707, 707 to 999 (999.7), and the next, about
// 1412, is cut to 1000. Maxima of 150 and 199 start at the maximum itself, so one pass is enough.
// For 200 the steps are 101, 142, and then 200 instead of 200.8.
TEST(BufferedRadiusTest, RadiiGrowByPowersOf1414) {
  struct Case {
    int32_t maximum;
    std::vector<int32_t> radii;  // the first ones
  } cases[] = {
      {1000, {126, 178, 251, 354, 500, 707, 999, 1000}},
      {150, {150}},
      {199, {199}},
      {200, {101, 142, 200}},
      {100000, {1112, 1572, 2222}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> radii{BufferedFirstRadius(c.maximum)};
    // Stops at the listed length or once the maximum is reached, so for 100000 only the first
    // three radii are compared.
    while (radii.size() < c.radii.size() && radii.back() < c.maximum)
      radii.push_back(BufferedNextRadius(radii.back(), c.maximum));
    EXPECT_EQ(radii, c.radii) << c.maximum;
  }
}

// Build, the context c_, temp_ and the name_ buffer all come from the search fixture.
class ObjectFileTest : public searchtest::FileTest {};

// Regions about the point P: "outer" holds it deep inside, "inner" 182 feet
// from its border; outside lie "near" (291 feet), "mid" (1500 feet) and
// "far" (6000 feet).
std::vector<Obj> AroundP() {
  // The regions are listed out of the order the search returns them, so the expected order comes
  // from the search and not from file order.
  return {
      searchtest::Region("far", {Square(kX - 250, kY - 16469 - 500, 500)}),
      searchtest::Region("mid", {Square(kX - 250, kY - 4117 - 500, 500)}),
      searchtest::Region("inner", {Square(kX - 5000, kY - 500, 10000)}),
      searchtest::Region("near", {Square(kX - 250, kY - 800 - 500, 500)}),
      searchtest::Region("outer", {Square(kX - 1000000, kY - 1000000, 2000000)}),
  };
}

TEST_F(ObjectFileTest, BufferedSearchDeepestFirstThenNearest) {
  const std::string path = Build(AroundP(), PIP_IMPORT_SEGMENTS);
  OpenFile f(c_, path);
  ASSERT_TRUE(f.ok());
  // Records the name, the returned flags and the border distance for each hit, so order and values
  // can be checked after the loop.
  struct Hit {
    std::string name;
    int32_t flags;
    int32_t feet;
  };
  std::vector<Hit> hits;
  // Per the checks below, the return works as flags: 1 for a region containing P, 2 for one lying
  // within 2000 feet of P, 3 for both. The loop ends on 0 or -1.
  for (int32_t r = pipObjectFindFirstContainingEx(f.handle(), kX, kY, 2000, name_, 128); r > 0;
       r = pipObjectFindNext(f.handle(), name_, 128)) {
    // With zeros for the point, the distance comes out as measured from the searched point, as the
    // expected 182 and 291 show.
    hits.push_back({name_, r, pipObjectDistanceToBorder(f.handle(), 0, 0)});
    // The queries answer for the hit.
    pipObjectInfoStruct info;
    ASSERT_EQ(pipObjectGetInfo(f.handle(), &info), 1);
    EXPECT_STREQ(info.name, name_);
    uint32_t points = 0, parts = 0;
    // Each region is one square, so four points.
    ASSERT_EQ(pipObjectGetNumCoords(f.handle(), &points, &parts), 1);
    EXPECT_EQ(points, 4u);
  }
  // "far" lies 6000 feet out, beyond the 2000-foot radius, which leaves four hits: the containing
  // regions deepest first, then the others nearest first.
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].name, "outer");
  EXPECT_EQ(hits[0].flags, 1);
  // Outer's border is farther away than the radius, so outer carries only the containing flag.
  EXPECT_GT(hits[0].feet, 2000);
  EXPECT_EQ(hits[1].name, "inner");
  EXPECT_EQ(hits[1].flags, 3);
  EXPECT_NEAR(hits[1].feet, 182, 2);
  EXPECT_EQ(hits[2].name, "near");
  EXPECT_EQ(hits[2].flags, 2);
  EXPECT_NEAR(hits[2].feet, 291, 2);
  EXPECT_EQ(hits[3].name, "mid");
  EXPECT_NEAR(hits[3].feet, 1500, 2);
  // Used up: the next step goes to the search kind under it, which has
  // ended.
  EXPECT_EQ(pipObjectFindNext(f.handle(), name_, 128), -1);
  // Running out of hits leaves the context's code empty, even though the call returned -1.
  EXPECT_EQ(c_.Code(), Q_ERROR_EMPTY);

  // A small maximum needs one pass; a radius of 0 keeps only containing
  // regions.
  EXPECT_EQ(
      searchtest::Names(f.handle(),
                        pipObjectFindFirstContainingEx(f.handle(), kX, kY, 0, name_, 128), name_),
      (std::vector<std::string>{"outer", "inner"}));
  // A point moved 30000000 east lies in none of the regions and beyond 150 of each, so the first
  // find returns 0.
  EXPECT_EQ(pipObjectFindFirstContainingEx(f.handle(), kX + 30000000, kY, 150, name_, 128), 0);
}

TEST_F(ObjectFileTest, HandleAndGotoFollowTheBufferedHit) {
  const std::string path = Build(AroundP(), PIP_IMPORT_SEGMENTS);
  OpenFile f(c_, path);
  // The return of 1 means outer, the containing region, comes first.
  ASSERT_EQ(pipObjectFindFirstContainingEx(f.handle(), kX, kY, 2000, name_, 128), 1);
  uint32_t outerLow = 0, outerHigh = 0;
  // Saves the first hit's 64-bit handle as two 32-bit halves for the jump back below.
  ASSERT_EQ(pipObjectGetHandle64(f.handle(), &outerLow, &outerHigh), 1);
  ASSERT_EQ(pipObjectFindNext(f.handle(), name_, 128), 3);
  EXPECT_STREQ(name_, "inner");
  // The low half of the current handle changes with the hit, so it tracks the position in the
  // buffered sequence.
  EXPECT_NE(uint32_t(pipObjectGetHandle(f.handle())), outerLow);
  // Back to the first hit: the following step delivers the second again.
  ASSERT_EQ(pipObjectFileGoto64(f.handle(), outerLow, outerHigh), 1);
  EXPECT_EQ(uint32_t(pipObjectGetHandle(f.handle())), outerLow);
  // After the jump, the point test answers for outer again.
  EXPECT_EQ(pipPointInPoly(f.handle(), kX, kY), 1);
  ASSERT_EQ(pipObjectFindNext(f.handle(), name_, 128), 3);
  EXPECT_STREQ(name_, "inner");
  // Any other find ends the buffered search.
  ASSERT_EQ(pipObjectFindFirstName(f.handle(), "near", name_, 128), 1);
  EXPECT_EQ(pipObjectFindNext(f.handle(), name_, 128), 0);
}

TEST_F(ObjectFileTest, NameBuffers) {
  const std::string path = Build({searchtest::Point("Wakefield", kX, kY)}, 0);
  OpenFile f(c_, path);
  // The cases show the copy keeps size - 1 characters plus the NUL, writes an empty string for
  // size 1, and returns -1 with the buffer left alone for zero or negative sizes.
  struct Case {
    int32_t size;
    int32_t result;
    std::string name;
  } cases[] = {{128, 1, "Wakefield"}, {10, 1, "Wakefield"}, {9, 1, "Wakefiel"},
               {4, 1, "Wak"},         {1, 1, ""},           {0, -1, "untouched"},
               {-5, -1, "untouched"}};
  for (const Case& c : cases) {
    // Reset on each round so an untouched buffer can be told apart from a written one.
    char buffer[128] = "untouched";
    EXPECT_EQ(pipObjectFindFirstName(f.handle(), "*", buffer, c.size), c.result) << c.size;
    EXPECT_EQ(std::string(buffer), c.name) << c.size;
  }
  // A null buffer with size 0 is accepted, unlike a real buffer with size 0 in the cases above.
  EXPECT_EQ(pipObjectFindFirstName(f.handle(), "*", nullptr, 0), 1);
  char buffer[8] = "xxxxxxx";
  // The point 0,0 is far from the only object, so nothing is found.
  EXPECT_EQ(pipObjectFindFirstContaining(f.handle(), 0, 0, 0, buffer, 8), 0);
  EXPECT_STREQ(buffer, "") << "cleared before the search";
}

TEST_F(ObjectFileTest, HandlesOfOtherKindsAndClosedFiles) {
  const std::string path = Build({searchtest::Point("a", kX, kY)}, 0);
  uint32_t h = 0;
  // Opening writes the new file handle through the last argument.
  ASSERT_EQ(pipObjectFileOpen(c_.handle(), path.c_str(), 1, &h), 1);
  EXPECT_EQ(pipObjectFindFirstName(c_.handle(), "*", name_, 128), -1) << "a context";
  EXPECT_EQ(pipObjectFileClose(c_.handle()), -1) << "a context is not closed as a file";
  EXPECT_EQ(pipObjectFileCloseEx(&h), 1);
  // Once closed, the old handle value is refused by finds and closes alike.
  EXPECT_EQ(pipObjectFindFirstName(h, "*", name_, 128), -1);
  EXPECT_EQ(pipObjectFileClose(h), -1);
  EXPECT_EQ(pipObjectFileCloseEx(nullptr), -1);
  // A null out pointer or a missing file makes the open fail.
  EXPECT_EQ(pipObjectFileOpen(c_.handle(), path.c_str(), 1, nullptr), -1);
  EXPECT_EQ(pipObjectFileOpen(c_.handle(), temp_.File("missing.gsb").c_str(), 1, &h), -1);
  // The failed opens and the closed file leave no entries behind in the global handle table.
  EXPECT_EQ(HandleTable::Global().InUseCount(), 1) << "only the context";
}

// Records what would have been shown in a message box.
class MessageBoxes : public platform::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  // Ignores the first argument and appends the text, so the test can read what mode 2 displayed.
  void ShowMessage(std::string_view, std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

// Errors that the base library records for the context (a file that is not
// there) are shown like the engine's own (a file of another kind).
TEST_F(ObjectFileTest, EveryRecordedErrorIsShownByTheShowMode) {
  // missing is never written; foreign is 900 bytes of filler, which the open rejects for its
  // signature.
  const std::string missing = temp_.File("nothere.gsb");
  const std::string foreign = temp_.Write("foreign.gsb", std::string(900, 'x'));
  struct Case {
    const std::string& path;
    int32_t code;
    const char* message;
  } cases[] = {{missing, 2, "No such file or directory"},
               {foreign, 102, "Invalid file signature."}};
  for (const Case& c : cases) {
    // Mode 1 shows an error by printing it to standard output and mode 2 through the message hook;
    // both run for each error.
    for (int32_t mode : {1, 2}) {
      MessageBoxes boxes(platform::Env::Current());
      // Installs boxes as the current environment for this round, so ShowMessage calls land in it.
      platform::ScopedEnv scope(boxes);
      pipErrorShow(c_.handle(), mode);
      uint32_t h = 0;
      // Captures standard output around the open only, so printed holds just the error that was
      // shown.
      testing::internal::CaptureStdout();
      EXPECT_EQ(pipObjectFileOpen(c_.handle(), c.path.c_str(), 1, &h), -1);
      const std::string printed = testing::internal::GetCapturedStdout();
      char message[256], detail[256];
      ASSERT_EQ(pipErrorGet(c_.handle(), message, detail), c.code) << c.path;
      EXPECT_STREQ(message, c.message);
      // The shown text starts with the code, the message and the detail, each on its own line,
      // then names where the error was recorded; only this head is compared.
      const std::string head = "Error: " + std::to_string(c.code) + "\n" + c.message + "\n" +
                               detail + "\nError recorded in: ";
      const std::string shown = mode == 1 ? printed : boxes.shown.empty() ? "" : boxes.shown.back();
      EXPECT_EQ(shown.substr(0, head.size()), head) << c.path << " mode " << mode;
      // The channel the mode does not use must stay empty.
      EXPECT_EQ(mode == 1 ? boxes.shown.size() : printed.size(), 0u) << "shown one way only";
    }
  }
  // Turns showing off again so the context stops displaying errors.
  pipErrorShow(c_.handle(), 0);
}

TEST_F(ObjectFileTest, Validate) {
  const std::string good = Build({searchtest::Point("a", kX, kY)}, 0);
  EXPECT_EQ(pipObjectFileValidate(c_.handle(), good.c_str()), 1);
  const std::string empty = Build({}, 0);
  EXPECT_EQ(pipObjectFileValidate(c_.handle(), empty.c_str()), -1) << "no object to find";
  EXPECT_EQ(pipObjectFileValidate(c_.handle(), temp_.Write("x.gsb", std::string(900, 'x')).c_str()),
            -1);
  // An attribute file made for another boundary file.
  const std::string stamped = temp_.File("stamped.gsb");
  // Builds an attribute-carrying file from the shared shape file, naming objects by its NAME
  // field.
  const std::string shp = testsupport::SharedDataPath("nc/nc.shp");
  ASSERT_TRUE(searchtest::BuildFromShape(shp, stamped, "NAME", 0));
  EXPECT_EQ(pipObjectFileValidate(c_.handle(), stamped.c_str()), 1);
  std::string bytes = testsupport::ReadAll(stamped);
  // Swapping between two letters changes the byte whatever it held before, so the stamp no longer
  // matches.
  bytes[536 + 288] = bytes[536 + 288] == 'M' ? 'T' : 'M';  // the creation time
  std::ofstream(stamped, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
  // Validation now rejects the file because of the mismatched stamp.
  EXPECT_EQ(pipObjectFileValidate(c_.handle(), stamped.c_str()), -1);
  OpenFile f(c_, stamped);
  ASSERT_TRUE(f.ok()) << "out of date attributes leave the file usable";
  int32_t count = 0;
  // Attributes are refused while the stamp does not match.
  EXPECT_EQ(pipObjectGetAttributeCount(f.handle(), &count), -1);
}

TEST_F(ObjectFileTest, AttributesOfTheObjectFound) {
  const std::string path = searchtest::RealFile(searchtest::kNc, 0);
  ASSERT_FALSE(path.empty());
  OpenFile f(c_, path);
  ASSERT_TRUE(f.ok());
  int32_t count = 0;
  // The real file carries 14 attribute fields.
  ASSERT_EQ(pipObjectGetAttributeCount(f.handle(), &count), 1);
  EXPECT_EQ(count, 14);
  pipAttributeInfoStruct a;
  // With no find yet, the call returns 0 but still fills in the field's type, here the character
  // type checked next.
  EXPECT_EQ(pipObjectGetAttributeInfoByName(f.handle(), "NAME", &a), 0) << "no object yet";
  EXPECT_EQ(a.type, uint32_t('C'));
  // Finds the region named Wake, whose record the attribute calls below then read.
  ASSERT_EQ(pipObjectFindFirstContaining(f.handle(), -78640000, 35780000, 0, name_, 128), 1);
  EXPECT_STREQ(name_, "Wake");
  ASSERT_EQ(pipObjectGetAttributeInfoByName(f.handle(), "FIPS", &a), 1);
  EXPECT_STREQ(a.value, "37183");
  ASSERT_EQ(pipObjectGetAttributeInfoByName(f.handle(), "BIR74", &a), 1);
  EXPECT_STREQ(a.value, "14484");
  // Numeric fields report the type 'N'.
  EXPECT_EQ(a.type, uint32_t('N'));
  // An unknown field name gives -1, unlike a known field with no current object.
  EXPECT_EQ(pipObjectGetAttributeInfoByName(f.handle(), "NOPE", &a), -1);
  // The record follows every find, also one that finds nothing.
  ASSERT_EQ(pipObjectFindFirstContaining(f.handle(), -70000000, 35780000, 0, name_, 128), 0);
  // With no current object, a known field gives 0, as it did before the first find.
  EXPECT_EQ(pipObjectGetAttributeInfoByName(f.handle(), "FIPS", &a), 0);
  ASSERT_EQ(pipObjectFindFirstContaining(f.handle(), -80840000, 35230000, 0, name_, 128), 1);
  ASSERT_EQ(pipObjectGetAttributeInfoByName(f.handle(), "NAME", &a), 1);
  EXPECT_STREQ(a.value, name_);
  ASSERT_EQ(pipObjectFindFirstContaining(f.handle(), -78640000, 35780000, 0, name_, 128), 1);
  // Field number 4 is NAME in this file.
  ASSERT_EQ(pipObjectGetAttributeInfoByNumber(f.handle(), 4, &a), 1);
  EXPECT_STREQ(a.name, "NAME");
  EXPECT_STREQ(a.value, "Wake");
  char field[12];
  ASSERT_EQ(pipObjectGetAttributeNameByNumber(f.handle(), 4, field, sizeof field), 1);
  EXPECT_STREQ(field, "NAME");
  ASSERT_EQ(pipObjectGetAttributeNameByNumber(f.handle(), 4, field, 3), 1);
  EXPECT_STREQ(field, "NA") << "size - 1 characters and the NUL";

  // A numeric comparison with a number parses; an alpha value with > does not.
  EXPECT_EQ(pipObjectValidateFilterCriteria(f.handle(), "BIR74 > 1000"), 1);
  EXPECT_EQ(pipObjectValidateFilterCriteria(f.handle(), "NAME > 'x'"), -1);
  // A failed check leaves the code empty and explains itself in the detail.
  EXPECT_EQ(c_.Code(), Q_ERROR_EMPTY);
  EXPECT_EQ(c_.Detail(),
            "The search criteria did not parse correctly. Invalid value. Alpha values are not "
            "valid for this operator.");
  EXPECT_EQ(pipObjectValidateFilterCriteria(f.handle(), "XYZ = 1"), -1);
  // Filtering needs point objects: none here, so nothing passes.
  EXPECT_EQ(
      pipObjectFindFirstNearestEx(f.handle(), -78640000, 35780000, 3, "BIR74 > 1000", name_, 128),
      0);
  // Criteria that do not parse make the search fail with -1 instead of returning 0.
  EXPECT_EQ(
      pipObjectFindFirstNearestEx(f.handle(), -78640000, 35780000, 3, "BIR74 > 'a'", name_, 128),
      -1);
  EXPECT_EQ(c_.Code(), Q_ERROR_EMPTY);
}

TEST_F(ObjectFileTest, FilteringNeedsAnAttributeFile) {
  const std::string path = Build({searchtest::Point("a", kX, kY)}, 0);
  OpenFile f(c_, path);
  // On a file without attributes, criteria fail at once, with the reason in the detail.
  EXPECT_EQ(pipObjectFindFirstNearestEx(f.handle(), kX, kY, 1, "A = 1", name_, 128), -1);
  EXPECT_EQ(c_.Detail(), "No attribute file was found. Cannot filter without attributes.");
  // Criteria checked alone say the same, not that their field is unknown;
  // criteria that do not parse say so first.
  EXPECT_EQ(pipObjectValidateFilterCriteria(f.handle(), "A = 1"), -1);
  EXPECT_EQ(c_.Code(), Q_ERROR_EMPTY);
  EXPECT_EQ(c_.Detail(), "No attribute file was found. Cannot filter without attributes.");
  EXPECT_EQ(pipObjectValidateFilterCriteria(f.handle(), "A >> 1"), -1);
  EXPECT_EQ(c_.Detail(), "The search criteria did not parse correctly. Invalid operator. Oper: >>");
  EXPECT_EQ(pipObjectFindFirstNearestEx(f.handle(), kX, kY, 65537, "A = 1", name_, 128), -1);
}

// The shared library exports the families of the search, the overlap check
// and the surface files, and none of their bodies.
TEST(ZonelibExportsTest, SearchCalls) {
  // RTLD_NOW makes the load fail at once if any of the library's symbols cannot be resolved.
  void* library = dlopen(GSB_ZONELIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // Every public call of the three families must be found by its plain C name.
  for (const char* name : {"pipObjectFileOpen",
                           "pipObjectFileClose",
                           "pipObjectFileCloseEx",
                           "pipObjectFileQuery",
                           "pipObjectFileValidate",
                           "pipObjectHandleFileQuery",
                           "pipObjectHandleFileQueryEx",
                           "pipObjectIsTaxFile",
                           "pipObjectFindFirstContaining",
                           "pipObjectFindFirstContainingEx",
                           "pipObjectFindFirstRect",
                           "pipObjectFindFirstName",
                           "pipObjectFindFirstNearest",
                           "pipObjectFindFirstNearestEx",
                           "pipObjectFindFirstPolygon",
                           "pipObjectFindFirstPolygonEx",
                           "pipObjectFindNext",
                           "pipObjectFindNextEx",
                           "pipObjectValidateFilterCriteria",
                           "pipObjectGetSearchDistance",
                           "pipObjectSetSearchDistance",
                           "pipObjectGetInfo",
                           "pipObjectGetNumCoords",
                           "pipObjectGetCoords",
                           "pipObjectGetHandle64",
                           "pipObjectGetHandle",
                           "pipObjectFileGoto64",
                           "pipObjectFileGoto",
                           "pipObjectDistanceToBorder",
                           "pipObjectDistanceToBorderEx",
                           "pipPointInPoly",
                           "pipObjectGetAttributeCount",
                           "pipObjectGetAttributeNameByNumber",
                           "pipObjectGetAttributeInfoByName",
                           "pipObjectGetAttributeInfoByNumber",
                           "pipInitializeOverlapCheck",
                           "pipTerminateOverlapCheck",
                           "pipAddRegionAPolygon",
                           "pipAddRegionBPolygon",
                           "pipClearRegionAPolygon",
                           "pipClearRegionBPolygon",
                           "pipClearRegionAllPolygon",
                           "pipCheckForRegionOverlap",
                           "pipCheckForRegionOverlapEx",
                           "pipSurfFileOpen",
                           "pipSurfFileClose",
                           "pipSurfFileQuery",
                           "pipSurfFileValidate",
                           "pipSurfFindFirstValue",
                           "pipSurfFindNextValue",
                           "pipSurfGetCoords",
                           "pipSurfGetInfo"})
    EXPECT_NE(dlsym(library, name), nullptr) << name;
  // The C++ mangled names of internal functions must not be exported.
  for (const char* name : {"_Z22pipObjectGetInfoInternP19pipObjectFileObjectP19pipObjectInfoStruct",
                           "_Z23PolygonSearchHitComparePK18SpatialPolygonNodeS1_"})
    EXPECT_EQ(dlsym(library, name), nullptr) << name;
  dlclose(library);
}

// Threads each with their own handle on one file (with its attribute file)
// and one context between them find what one thread finds alone (run under
// ThreadSanitizer too).
TEST_F(ObjectFileTest, ThreadsWithTheirOwnHandlesFindWhatOneFinds) {
  const std::string path = searchtest::RealFile(searchtest::kNc, 0);
  ASSERT_FALSE(path.empty());
  // Walks a fixed grid and records, for each point, the found name, the name with its FIPS value,
  // or - for a miss, so that runs can be compared entry by entry.
  auto lookUp = [&](uint32_t file) {
    std::vector<std::string> found;
    char name[128];
    pipAttributeInfoStruct a;
    // x takes 91 values and y takes 24, so there are 2184 lookups, well over the 500 the test
    // requires.
    for (int32_t x = -84300000; x < -75500000; x += 97000)
      for (int32_t y = 33900000; y < 36600000; y += 113000) {
        // Misses push "-" too, so the attribute read falls on hits whose position in found is a
        // multiple of four.
        const int32_t r = pipObjectFindFirstContaining(file, x, y, 0, name, sizeof name);
        // Every fourth lookup also reads an attribute.
        if (r == 1 && found.size() % 4 == 0 &&
            pipObjectGetAttributeInfoByName(file, "FIPS", &a) == 1)
          found.push_back(std::string(name) + " " + a.value);
        else
          found.push_back(r == 1 ? name : "-");
      }
    return found;
  };
  std::vector<std::string> alone;
  {
    // The single-threaded run closes its file before any thread starts.
    OpenFile f(c_, path);
    ASSERT_TRUE(f.ok());
    alone = lookUp(f.handle());
  }
  ASSERT_GT(alone.size(), 500u);
  constexpr int kThreads = 6;
  // Sized up front, so each thread writes only its own element and the vector never reallocates.
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread opens its own handle on the shared context; a failed open leaves that thread's
      // result empty, and the comparison then reports it.
      OpenFile f(c_, path);
      if (f.ok()) results[size_t(t)] = lookUp(f.handle());
    });
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[size_t(t)], alone) << "thread " << t;
}


// A file rebuilt under another name and renamed over the path while a
// handle has it open: the handle keeps answering from the old objects until
// closed, a handle opened after the rebuild answers from the new ones, and
// the old file's view goes with its last handle.
TEST_F(ObjectFileTest, AHandleOpenedAfterARebuildReadsTheNewFile) {
  const std::vector<Obj> old{searchtest::Region("oldA", {Square(kX, kY, 1000)})};
  struct Case {
    const char* name;
    std::vector<Obj> rebuilt;
  } cases[] = {
      // The same layout under other names: a file of the very same size.
      {"same size", {searchtest::Region("newA", {Square(kX, kY, 1000)})}},
      {"more objects",
       {searchtest::Region("newA", {Square(kX, kY, 1000)}),
        searchtest::Region("newB", {Square(kX + 5000, kY, 1000)})}},
  };
  // Lists every object name through a wildcard name search.
  auto names = [this](uint32_t file) {
    return searchtest::Names(file, pipObjectFindFirstName(file, "*", name_, 128), name_);
  };
  // Returns the region holding a point inside the first square, or - when there is none.
  auto containing = [this](uint32_t file) {
    return pipObjectFindFirstContaining(file, kX + 500, kY + 500, 0, name_, 128) == 1
               ? std::string(name_)
               : std::string("-");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the views before the case, so the final check is relative to this count.
    const size_t views = QSharedViewCount();
    const std::string path = temp_.File(std::string(c.name) + ".gsb");
    const std::string next = temp_.File(std::string(c.name) + ".next.gsb");
    ASSERT_TRUE(searchtest::BuildFile(path, old, 0));
    // Held by pointer so it can be closed partway through the case while after stays open.
    auto before = std::make_unique<OpenFile>(c_, path);
    ASSERT_TRUE(before->ok());
    EXPECT_EQ(containing(before->handle()), "oldA");

    ASSERT_TRUE(searchtest::BuildFile(next, c.rebuilt, 0));
    if (c.rebuilt.size() == old.size()) {
      // Makes sure the same-size case really has equal sizes, so a size comparison alone cannot
      // tell the two files apart.
      ASSERT_EQ(std::filesystem::file_size(next), std::filesystem::file_size(path));
    }
    // Replaces the path while before still holds the old file open.
    std::filesystem::rename(next, path);
    OpenFile after(c_, path);
    ASSERT_TRUE(after.ok());
    std::vector<std::string> rebuiltNames;
    for (const Obj& o : c.rebuilt) rebuiltNames.push_back(o.name);
    // Two rounds check that repeated queries on either handle do not switch to the other file.
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(names(before->handle()), std::vector<std::string>{"oldA"});
      EXPECT_EQ(containing(before->handle()), "oldA");
      EXPECT_EQ(names(after.handle()), rebuiltNames);
      EXPECT_EQ(containing(after.handle()), "newA");
    }
    pipObjectFileInfoStruct info;
    // The file query on the new handle counts the rebuilt regions.
    ASSERT_EQ(pipObjectHandleFileQuery(after.handle(), &info), 1);
    EXPECT_EQ(info.regionCount, c.rebuilt.size());

    // Closing the last handle on the old file drops that file's view.
    before.reset();
    OpenFile again(c_, path);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(names(again.handle()), rebuiltNames);
    // Only the new file's view remains, shared by after and again.
    EXPECT_EQ(QSharedViewCount(), views + 1);
  }
}
}  // namespace

}  // namespace GSB_UNITY_ID
