/*
 * Tests the boundary-file codec: names blocks, the header and its extension, object records for
 * points, lines and regions in raw and packed coordinates, segment records, and spatial index
 * pages. One test writes whole files through BoundaryBuilder in every coordinate form and walks
 * the records back in file order through the decoders. Other tests build single records or headers
 * by hand, change single fields, and check that each decoder refuses the result with the exact
 * reason string. Further tests cover cutting segment records off a record, the short point-name
 * reader, and the old layout with grid bounds and shorter fixed parts.
 */
#include "boundary/format/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/pagefile.h"
#include "boundary/input/build_internal.h"
#include "boundary/rings/rings.h"
#include "tests/support/temp_dir.h"

namespace GSB_UNITY_ID {

namespace {

using testsupport::TempDir;

// Lets the decoders, which take byte pointers, read a std::string buffer in place.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The block holds the first name, a NUL, the second name and zero fill up to the stated length,
// which is always a multiple of 4. "ABCDEF" with "" fills 8 bytes with its NULs yet gets 12, so a
// block that is already full to a multiple of 4 still gets 4 bytes more.
TEST(GsbFormatTest, NamesBlockLengths) {
  struct Case {
    const char* name;
    const char* name2;
    size_t block;
  };
  const Case cases[] = {
      {"AB", "C", 8}, {"ABC", "DEFG", 12}, {"ABCDEF", "", 12}, {"A", "", 4}, {"", "", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(GsbNamesBlockLength(strlen(c.name), strlen(c.name2)), c.block) << c.name;
    // Filled first with 0xEE, so the comparison shows any fill byte the encoder leaves unwritten.
    std::vector<uint8_t> out(c.block, 0xEE);
    EncodeGsbNamesBlock(c.name, c.name2, out.data());
    // Adding "\0" by character keeps the NUL, which would be lost if the names were joined as C
    // strings.
    std::string expected = std::string(c.name) + '\0' + c.name2;
    expected.resize(c.block, '\0');
    EXPECT_EQ(std::string(out.begin(), out.end()), expected) << c.name;
  }
}

// One object as it went in, to compare with what the decoders give back.
struct Shape {
  uint8_t kind;
  std::string name, name2;
  std::vector<std::vector<RingPoint>> rings;  // a point: one ring of one point
};

// Files of random objects in each coordinate form, read back through the
// product's decoders: header, extension, every record in file order, its
// rings, points and segment records, and the spatial index pages.
TEST(GsbFormatTest, WrittenFilesDecode) {
  std::mt19937 random(11);
  // Bit 1 of flags asks for segment records and bit 2 for packed coordinates; the four values
  // cover every mix of the two.
  for (uint16_t flags : {0, 1, 2, 3}) {
    SCOPED_TRACE(flags);
    TempDir dir;
    const std::string path = dir.File("f.gsb");
    auto error = std::make_shared<pipError>();
    auto builder = std::make_unique<BoundaryBuilder>(error, path.c_str(), flags, 1, 100000, 50);
    ASSERT_TRUE(builder->FillExtension(3, "extension name", "text"));
    std::vector<Shape> shapes;
    for (int i = 0; i < 300; ++i) {
      // The kind is drawn from 0 to 2, so this relies on the point, line and region kinds being
      // those three values. Odd i gets a second name, so empty and non-empty second names are both
      // tested.
      Shape s{uint8_t(random() % 3), "n" + std::to_string(i), i % 2 ? "second" : "", {}};
      // x is drawn from -180000000 up to 180000000 and y from -90000000 up to 90000000. Later
      // points of the object walk on from here, and each ring continues from where the last one
      // ended.
      int32_t x = int32_t(random() % 360000000) - 180000000,
              y = int32_t(random() % 180000000) - 90000000;
      if (s.kind == kGsbPoint) {
        s.rings = {{{x, y}}};
        QPolygonPoint p(*builder, s.name.c_str(), s.name2.c_str(), 1, x, y);
        ASSERT_TRUE(p.Write());
      } else {
        std::unique_ptr<QPolygonLine> o =
            s.kind == kGsbRegion
                ? std::make_unique<QPolygonRegion>(*builder, s.name.c_str(), s.name2.c_str(), 1)
                : std::make_unique<QPolygonLine>(*builder, s.name.c_str(), s.name2.c_str(), 1);
        // Some objects long enough for several checkpoints, one too long to pack.
        const int points = i == 7 ? 30000 : i % 10 == 0 ? 700 : 2 + int(random() % 8);
        const int rings = 1 + int(random() % 3);
        for (int r = 0; r < rings; ++r) {
          s.rings.emplace_back();
          for (int k = 0; k < points; ++k) {
            // Object 7 takes steps of up to 10000000 in x, large enough that the packed form
            // cannot hold it; other objects step at most 1000.
            x += int32_t(random() % (i == 7 ? 20000000 : 2001)) - (i == 7 ? 10000000 : 1000);
            y += int32_t(random() % 2001) - 1000;
            s.rings.back().push_back({x, y});
            ASSERT_TRUE(o->AddPoint(x, y));
          }
          ASSERT_TRUE(o->EndRing());
        }
        ASSERT_TRUE(o->Write());
        // A region is stored as its rings mended; one left without rings is
        // not stored.
        if (s.kind == kGsbRegion) {
          // The expected rings are rebuilt exactly as the builder stores them. MendRoundedRing can
          // split a ring into several pieces or drop it.
          std::vector<std::vector<RingPoint>> mended;
          for (const auto& ring : s.rings)
            for (auto& piece : geometry::MendRoundedRing(ring.data(), uint32_t(ring.size())))
              mended.push_back(std::move(piece));
          s.rings = std::move(mended);
          EXPECT_EQ(o->Stored(), !s.rings.empty());
          // A region that ends up with no rings is left out of shapes, so shapes lists only stored
          // records, in the order they appear in the file.
          if (s.rings.empty()) continue;
        }
      }
      shapes.push_back(std::move(s));
    }
    ASSERT_TRUE(builder->Finish());
    builder.reset();

    const std::string file = testsupport::ReadAll(path);
    const uint8_t* b = Bytes(file);
    GsbHeader header;
    const char* why = nullptr;
    ASSERT_TRUE(DecodeGsbHeader(b, file.size(), file.size(), &header, &why)) << why;
    EXPECT_TRUE(header.IsCurrentLayout());
    // The decoded flags always have 0x08 set on top of the flags that were asked for.
    EXPECT_EQ(header.flags, flags | 0x08);
    GsbExtension extension;
    ASSERT_TRUE(DecodeGsbExtension(b + kGsbExtensionOffset, kGsbExtensionSize, &extension, &why));
    EXPECT_STREQ(extension.name, "extension name");
    EXPECT_EQ(extension.kind, 3);

    // Object records start right after the extension record, and each one's length leads to the
    // next.
    uint64_t at = kGsbExtensionOffset + kGsbExtensionSize;
    size_t packedRecords = 0;
    for (const Shape& s : shapes) {
      GsbObjectRecord r;
      // The third argument is true for current-layout records; the old-layout test passes false.
      ASSERT_TRUE(DecodeGsbObjectRecord(b + at, file.size() - at, true, &r, &why)) << why;
      EXPECT_EQ(r.kind, s.kind);
      EXPECT_EQ(r.name, s.name);
      EXPECT_EQ(r.name2, s.name2);
      if (s.kind == kGsbPoint) {
        EXPECT_EQ(r.x, s.rings[0][0].x);
        EXPECT_EQ(r.y, s.rings[0][0].y);
      } else {
        ASSERT_EQ(r.rings, s.rings.size());
        std::vector<uint32_t> counts(r.rings);
        ASSERT_TRUE(DecodeGsbRingCounts(b + at, r, counts.data(), &why)) << why;
        std::vector<RingPoint> points(r.points);
        std::vector<SegmentRecord> segments(r.segments);
        ASSERT_TRUE(DecodeGsbCoordinates(b + at, r, points.data(), segments.data(), &why)) << why;
        // The packed records are counted here and checked against the flags once the loop is done.
        packedRecords += r.Packed();
        // The segment records are those the codec builds from the points.
        SegmentFrame frame = SegmentFrame::Make(r.bounds.xmin, r.bounds.ymin, 1);
        size_t next = 0, segment = 0;
        for (size_t k = 0; k < s.rings.size(); ++k) {
          ASSERT_EQ(counts[k], s.rings[k].size());
          for (const RingPoint& p : s.rings[k]) {
            EXPECT_EQ(points[next].x, p.x);
            EXPECT_EQ(points[next].y, p.y);
            ++next;
          }
          // Only files written with bit 1 hold segment records. Without it, segment stays 0, and
          // the check after the ring loop then requires r.segments to be 0.
          if (flags & 1) {
            std::vector<SegmentRecord> expected(s.rings[k].size());
            uint32_t n = BuildSegmentRecords(s.rings[k].data(), uint32_t(s.rings[k].size()),
                                             s.kind == kGsbRegion, frame, expected.data());
            for (uint32_t e = 0; e < n; ++e, ++segment)
              EXPECT_EQ(0, std::memcmp(&expected[e], &segments[segment], sizeof(SegmentRecord)));
          }
        }
        EXPECT_EQ(segment, r.segments);
      }
      at += r.length;
    }
    // Packed files hold mostly packed records, and the object too long to
    // pack raw.
    size_t lines = 0;
    for (const Shape& s : shapes) lines += s.kind != kGsbPoint;
    // lines counts every stored line and region. When shapes[7] is one of these, one fewer packed
    // record is expected, because that object is stored raw.
    const size_t tooLong = shapes[7].kind != kGsbPoint ? 1 : 0;
    EXPECT_EQ(packedRecords, (flags & 2) ? lines - tooLong : 0);

    GsbPageHeader page;
    // With 300 objects or fewer, the whole spatial index fits one page, which is both leaf and
    // root. Its count must equal the number of stored objects, and its bounds must match the
    // header's.
    ASSERT_TRUE(DecodeGsbPageHeader(b + header.SpatialIndex(), kGsbPageSize, &page, &why)) << why;
    EXPECT_EQ(page.flags, kGsbPageLeaf | kGsbPageRoot);
    EXPECT_EQ(page.count, shapes.size());
    EXPECT_EQ(page.bounds.xmin, header.bounds.xmin);
  }
}

class RecordDamageTest : public ::testing::Test {
 protected:
  // A raw region (two rings of 2 and 1 points, names "AB" and "C") and a
  // packed one (a ring of 3 points).
  void SetUp() override {
    GsbObjectRecord r;
    r.kind = kGsbRegion;
    r.rings = 2;
    r.points = 3;
    // Fixed part bytes 0 to 80, names "AB\0C\0" padded to 8 at 80, two ring counts at 88, then
    // three points of 8 bytes at 96, so the length is 96 + 24 = 120.
    r.ringOffset = 88;
    r.coordinateOffset = 96;
    r.length = 96 + 24;
    r.flags = 0x08;
    raw_.resize(r.length);
    uint8_t* p = reinterpret_cast<uint8_t*>(raw_.data());
    EncodeGsbLineFixed(r, p);
    EncodeGsbNamesBlock("AB", "C", p + 80);
    QStoreU32LE(p + 88, 2);
    QStoreU32LE(p + 92, 1);
    // The six values 0, 10, ..., 50 make the points (0,10), (20,30) and (40,50), which is why the
    // test then expects 40 and 50 for point 2.
    for (int i = 0; i < 6; ++i) QStoreU32LE(p + 96 + 4 * i, uint32_t(i * 10));

    // x 10, 20, 20 and y 10, 10, 20 as streams of 3 and 4 bytes.
    r.rings = 1;
    // Names "T" take 4 bytes at 80 and the one ring count sits at 84. The two stream lengths at 88
    // and 92 are followed by 3 + 4 stream bytes at 96, so the length is 88 + 8 + 7 = 103.
    r.ringOffset = 84;
    r.coordinateOffset = 88;
    r.length = 88 + 8 + 7;
    r.flags = 0x0A;
    packed_.resize(r.length);
    p = reinterpret_cast<uint8_t*>(packed_.data());
    EncodeGsbLineFixed(r, p);
    EncodeGsbNamesBlock("T", "", p + 80);
    QStoreU32LE(p + 84, 3);
    QStoreU32LE(p + 88, 3);
    QStoreU32LE(p + 92, 4);
    std::memcpy(p + 96, "\x01\x57\xF0\x01\x57\x05\x70", 7);
  }

  // Stores v little-endian at byte at; each damage case uses it to change one field.
  static void Put32(std::string& s, size_t at, uint32_t v) { QStoreU32LE(s.data() + at, v); }

  std::string raw_, packed_;
};

TEST_F(RecordDamageTest, SoundRecordsDecode) {
  GsbObjectRecord r;
  const char* why = nullptr;
  ASSERT_TRUE(DecodeGsbObjectRecord(Bytes(raw_), raw_.size(), true, &r, &why)) << why;
  EXPECT_EQ(r.name, "AB");
  EXPECT_EQ(r.name2, "C");
  uint32_t counts[2];
  ASSERT_TRUE(DecodeGsbRingCounts(Bytes(raw_), r, counts, &why));
  RingPoint points[3];
  ASSERT_TRUE(DecodeGsbCoordinates(Bytes(raw_), r, points, nullptr, &why));
  EXPECT_EQ(points[2].x, 40);
  EXPECT_EQ(points[2].y, 50);

  ASSERT_TRUE(DecodeGsbObjectRecord(Bytes(packed_), packed_.size(), true, &r, &why)) << why;
  ASSERT_TRUE(DecodeGsbCoordinates(Bytes(packed_), r, points, nullptr, &why)) << why;
  EXPECT_EQ(points[1].x, 20);
  EXPECT_EQ(points[1].y, 10);
  EXPECT_EQ(points[2].y, 20);
}

// Every count, offset and length is checked against the record and the bytes
// at hand.
TEST_F(RecordDamageTest, DamagedRecordsFailWithTheirReason) {
  struct Case {
    const char* what;
    bool packed;
    void (*change)(std::string&);
    const char* why;
    size_t cut = 0;  // bytes taken off the end of what is handed in
  };
  // The field offsets, as the cases use them, are: byte 0 the kind, 4 the length, 8 the ring
  // count, 12 the point count, 16 the segment count, 20 the ring table offset, 24 the coordinate
  // offset and 38 the flags. Each case breaks one rule, for example a length of 121 against 120
  // bytes, or 4 points whose 32 bytes from offset 96 run past 120. 0x40000000 points of 8 bytes
  // make 2^33, which wraps to 0 in 32-bit arithmetic.
  const Case cases[] = {
      {"length past the bytes", false, [](std::string& b) { Put32(b, 4, 121); },
       "Object record cut short."},
      {"length below the fixed part", false, [](std::string& b) { Put32(b, 4, 60); },
       "Object record cut short."},
      {"bytes cut", false, [](std::string&) {}, "Object record cut short.", 1},
      {"unknown kind", false, [](std::string& b) { b[0] = 3; }, "Unknown object kind."},
      {"names without their NULs", false,
       [](std::string& b) {
         // Writes four nonzero bytes over the names block and sets the length to 84, so the record
         // ends before any NUL.
         Put32(b, 80, 0x41414141);
         Put32(b, 4, 84);
       },
       "Names block damaged."},
      {"ring table inside the names", false, [](std::string& b) { Put32(b, 20, 82); },
       "Ring table damaged."},
      {"ring table past the coordinates", false, [](std::string& b) { Put32(b, 8, 3); },
       "Ring table damaged."},
      {"coordinates past the record", false, [](std::string& b) { Put32(b, 24, 124); },
       "Ring table damaged."},
      {"points past the record", false, [](std::string& b) { Put32(b, 12, 4); },
       "Coordinates outside the record."},
      {"huge point count", false, [](std::string& b) { Put32(b, 12, 0x40000000); },
       "Coordinates outside the record."},
      {"segments without room", false,
       [](std::string& b) {
         // Turns on segment records in the flags and claims 5 of them, with no bytes after the
         // coordinates to hold them.
         b[38] = 0x09;
         Put32(b, 16, 5);
       },
       "Coordinates outside the record."},
      {"stream longer than the record", true, [](std::string& b) { Put32(b, 92, 5); },
       "Coordinates outside the record."},
      {"stream longer than a stream can be", true, [](std::string& b) { Put32(b, 88, 70000); },
       "Packed coordinates damaged."},
  };
  for (const Case& c : cases) {
    std::string bytes = c.packed ? packed_ : raw_;
    c.change(bytes);
    GsbObjectRecord r;
    const char* why = nullptr;
    // c.cut shortens only the byte count handed in; the length stored in the record stays the
    // same.
    EXPECT_FALSE(DecodeGsbObjectRecord(Bytes(bytes), bytes.size() - c.cut, true, &r, &why))
        << c.what;
    EXPECT_STREQ(why, c.why) << c.what;
  }

  // Ring counts that do not add up; a stream with fewer values than points.
  std::string bytes = raw_;
  // The counts now add up to 2 + 2 = 4 against 3 points. The record itself still decodes, and only
  // DecodeGsbRingCounts refuses it.
  Put32(bytes, 92, 2);
  GsbObjectRecord r;
  const char* why = nullptr;
  ASSERT_TRUE(DecodeGsbObjectRecord(Bytes(bytes), bytes.size(), true, &r, &why));
  uint32_t counts[2];
  EXPECT_FALSE(DecodeGsbRingCounts(Bytes(bytes), r, counts, &why));
  EXPECT_STREQ(why, "has ring counts that do not add up to its point count.");
  bytes = packed_;
  Put32(bytes, 12, 9);  // nine points from streams of three
  // The single ring count is raised too, so the ring table agrees and only the coordinate decode
  // can fail.
  Put32(bytes, 84, 9);
  ASSERT_TRUE(DecodeGsbObjectRecord(Bytes(bytes), bytes.size(), true, &r, &why));
  RingPoint points[9];
  EXPECT_FALSE(DecodeGsbCoordinates(Bytes(bytes), r, points, nullptr, &why));
  EXPECT_STREQ(why, "Packed coordinates damaged.");
}

// A raw line or region keeps, without its segment records, the object it
// was: the same names, counts and points. Any other record is left as it
// is, and so is one whose segment records do not fit it (whose whole decode
// fails).
TEST_F(RecordDamageTest, SegmentRecordsCutOff) {
  std::string segmented = raw_;
  segmented[38] = 0x09;
  // Turns on segment records and claims 3 of them; the 21 four-byte words appended below give 84
  // bytes to hold them.
  Put32(segmented, 16, 3);
  for (int i = 0; i < 3 * 7; ++i) segmented.append("\x11\x22\x33\x44", 4);
  // The record length becomes 120 + 84 = 204, so the record is sound with its segment records
  // included.
  Put32(segmented, 4, uint32_t(segmented.size()));
  struct Case {
    const char* what;
    std::string bytes;
    uint32_t cut;  // 0: left as it is
  } cases[] = {
      {"raw with segment records", segmented, 120},
      {"raw without", raw_, 0},
      {"packed", packed_, 0},
      {"segment records past the record",
       [&] {
         std::string b = segmented;
         Put32(b, 16, 4);
         return b;
       }(),
       0},
      {"length other than the bytes", segmented.substr(0, 150), 0},
  };
  for (Case& c : cases) {
    const std::string before = c.bytes;
    GsbObjectRecord whole;
    const char* why = nullptr;
    // The record is decoded before the cut, so the fields kept after the cut can be compared with
    // it.
    const bool decodes = DecodeGsbObjectRecord(Bytes(before), before.size(), true, &whole, &why);
    uint8_t* b = reinterpret_cast<uint8_t*>(c.bytes.data());
    // CutGsbSegmentRecords returns the new length, here 120 for the segmented record, or 0 when it
    // changes nothing. It works on the bytes in place.
    EXPECT_EQ(CutGsbSegmentRecords(b, uint32_t(c.bytes.size())), c.cut) << c.what;
    if (!c.cut) {
      EXPECT_EQ(c.bytes, before) << c.what;
      continue;
    }
    // A record can be cut only when its whole decode succeeds; the cases that do not decode must
    // come back unchanged.
    ASSERT_TRUE(decodes) << c.what;
    GsbObjectRecord r;
    ASSERT_TRUE(DecodeGsbObjectRecord(b, c.cut, true, &r, &why)) << c.what << ": " << why;
    EXPECT_EQ(r.length, c.cut);
    EXPECT_EQ(r.segments, 0u);
    EXPECT_FALSE(r.HasSegments());
    EXPECT_EQ(r.name, whole.name);
    EXPECT_EQ(r.name2, whole.name2);
    EXPECT_EQ(r.rings, whole.rings);
    EXPECT_EQ(r.labelX, whole.labelX);
    RingPoint cut[3], all[3];
    ASSERT_TRUE(DecodeGsbCoordinates(b, r, cut, nullptr, &why));
    ASSERT_TRUE(DecodeGsbCoordinates(Bytes(before), whole, all, nullptr, &why));
    // The points decoded from the cut record must match, byte for byte, those of the record before
    // the cut.
    EXPECT_EQ(0, std::memcmp(cut, all, sizeof cut)) << c.what;
  }
}

// The short reader of a point's name takes exactly the records the whole
// decode takes as points, and gives the same name and record number.
TEST(GsbFormatTest, PointNameAgreesWithTheWholeDecode) {
  GsbObjectRecord p;
  p.kind = kGsbPoint;
  p.x = -5;
  p.y = 7;
  p.recordNumber = 42;
  // This is 24 bytes of fixed part plus the 12-byte block for "city" and "st", 36 in all; the
  // damage cases below use 24 as the names start and 37 as one byte past the end.
  p.length = uint32_t(kGsbPointFixedSize + GsbNamesBlockLength(4, 2));
  std::string sound(p.length, '\0');
  EncodeGsbPointFixed(p, reinterpret_cast<uint8_t*>(sound.data()));
  EncodeGsbNamesBlock("city", "st", reinterpret_cast<uint8_t*>(sound.data()) + kGsbPointFixedSize);
  struct Case {
    const char* what;
    bool point;  // a sound point record
    void (*change)(std::string&);
    size_t cut = 0;
  };
  const Case cases[] = {
      {"sound", true, [](std::string&) {}},
      {"empty names", true, [](std::string& b) { std::memset(b.data() + 24, 0, b.size() - 24); }},
      {"name to the last byte but one", true,
       [](std::string& b) {
         std::memset(b.data() + 24, 'n', b.size() - 26);
         b[b.size() - 2] = b[b.size() - 1] = 0;
       }},
      {"second name without its NUL", false,
       [](std::string& b) {
         std::memset(b.data() + 24, 'n', b.size() - 25);
         b[24 + 4] = 0;
         b.back() = 'x';
       }},
      {"no NUL at all", false,
       [](std::string& b) { std::memset(b.data() + 24, 'n', b.size() - 24); }},
      {"length past the bytes", false, [](std::string& b) { QStoreU32LE(b.data() + 4, 37); }},
      {"length below the fixed part", false, [](std::string& b) { QStoreU32LE(b.data() + 4, 23); }},
      {"length of the fixed part alone", false,
       [](std::string& b) { QStoreU32LE(b.data() + 4, 24); }},
      {"bytes cut", false, [](std::string&) {}, 1},
      {"prefix only", false, [](std::string&) {}, 32 - 8},
      {"a region", false, [](std::string& b) { b[0] = kGsbRegion; }},
      {"unknown kind", false, [](std::string& b) { b[0] = 9; }},
  };
  for (const Case& c : cases) {
    std::string bytes = sound;
    c.change(bytes);
    const size_t size = bytes.size() - c.cut;
    GsbObjectRecord r;
    const bool whole =
        DecodeGsbObjectRecord(Bytes(bytes), size, true, &r, nullptr) && r.kind == kGsbPoint;
    GsbPointRecord point;
    EXPECT_EQ(whole, c.point) << c.what;
    // The short reader must accept exactly the records that the whole decode accepts as points, no
    // more and no fewer.
    ASSERT_EQ(DecodeGsbPointRecord(Bytes(bytes), size, &point, nullptr), whole) << c.what;
    if (!whole) continue;
    EXPECT_EQ(point.name, r.name) << c.what;
    // The name must be followed by a NUL in memory, so its data can be used as a C string.
    EXPECT_EQ(point.name.data()[point.name.size()], '\0') << c.what;
    EXPECT_EQ(point.recordNumber, 42u) << c.what;
    EXPECT_EQ(point.x, r.x) << c.what;
  }
}

TEST(GsbFormatTest, HeaderChecks) {
  GsbHeader h;
  h.flags = 0x08;
  h.offsetWidth = 1;
  h.nameIndexOffset = 1024;
  h.spatialRoot = 32768;
  uint8_t bytes[kGsbHeaderSize];
  EncodeGsbHeader(h, bytes);
  GsbHeader out;
  const char* why = nullptr;
  // A root at 32768 fills the second 32768-byte page of a 65536-byte file, exactly up to its end.
  EXPECT_TRUE(DecodeGsbHeader(bytes, sizeof bytes, 65536, &out, &why)) << why;
  EXPECT_EQ(out.NameIndex(), 1024u);
  EXPECT_EQ(out.SpatialIndex(), 32768u);
  EXPECT_EQ(out.AllBounds(), GsbBounds::Empty());

  struct Case {
    const char* what;
    uint64_t fileSize;
    void (*change)(GsbHeader&);
    const char* why;
  };
  // With a 65535-byte file, the page at 32768 ends one byte past the end. A root at 1000 is not on
  // a 32768-byte page boundary. A name index at 70000 lies past 65536, and an extension in a
  // 600-byte file does not fit.
  const Case cases[] = {
      {"another magic", 65536, [](GsbHeader& x) { x.magic = 0x12345678; }, "Not a boundary file."},
      {"file shorter than a header", 500, [](GsbHeader&) {}, "Boundary file header cut short."},
      {"root page past the end", 65535, [](GsbHeader&) {}, "Index offset outside the file."},
      {"root off a page", 65536, [](GsbHeader& x) { x.spatialRoot = 1000; },
       "Index offset outside the file."},
      {"name index past the end", 65536, [](GsbHeader& x) { x.nameIndexOffset = 70000; },
       "Index offset outside the file."},
      {"extension past the end", 600,
       [](GsbHeader& x) {
         x.hasExtension = 1;
         x.spatialRoot = 0;
         x.nameIndexOffset = 0;
       },
       "Extension record outside the file."},
  };
  for (const Case& c : cases) {
    GsbHeader changed = h;
    c.change(changed);
    EncodeGsbHeader(changed, bytes);
    // The header is encoded again with each changed field, so only that field breaks it.
    EXPECT_FALSE(DecodeGsbHeader(bytes, sizeof bytes, c.fileSize, &out, &why)) << c.what;
    EXPECT_STREQ(why, c.why) << c.what;
  }
}

// Old files: bounds from grid numbers of 0.002 degree, fixed parts of 64
// bytes (regions) and 52 (lines), and 32-bit index offsets.
TEST(GsbFormatTest, OldLayout) {
  GsbHeader h;
  h.magic = kGsbMagicOld;
  h.flags = 0;
  h.gridWest = 5000;
  h.gridEast = 4000;
  h.gridSouth = 0;  // minus one wraps to 65535
  h.gridNorth = 20000;
  h.nameIndexOffset32 = 2048;
  h.spatialIndexOffset32 = 3000;
  uint8_t bytes[kGsbHeaderSize];
  EncodeGsbHeader(h, bytes);
  GsbHeader out;
  const char* why = nullptr;
  ASSERT_TRUE(DecodeGsbHeader(bytes, sizeof bytes, 4000, &out, &why)) << why;
  EXPECT_FALSE(out.IsCurrentLayout());
  EXPECT_EQ(out.NameIndex(), 2048u);
  EXPECT_EQ(out.SpatialIndex(), 3000u);
  // Each grid unit is 2000. West 5000 gives (-30000 - 5001) * 2000 and east 4000 gives (-30000 -
  // 3999) * 2000. South 0 less one wraps to 65535, and north 20000 gives 20001 * 2000, so the
  // header bounds grow by one unit on each side.
  EXPECT_EQ(out.AllBounds(), (GsbBounds{(-30000 - 5001) * 2000, 65535 * 2000,
                                        (-30000 - 3999) * 2000, 20001 * 2000}));

  GsbObjectRecord r;
  r.kind = kGsbLine;
  r.rings = 1;
  r.points = 1;
  r.ringOffset = 56;
  r.coordinateOffset = 60;
  // The names start at 52 and take 4 bytes, the ring count sits at 56 and one 8-byte point at 60,
  // so the length is 68.
  r.length = 68;
  r.gridWest = 10;
  r.gridEast = 9;
  r.gridSouth = 100;
  r.gridNorth = 101;
  std::string record(kGsbLineFixedSize, '\0');  // room for the encoder; 68 used
  uint8_t* p = reinterpret_cast<uint8_t*>(record.data());
  EncodeGsbLineFixed(r, p);
  EncodeGsbNamesBlock("L", "", p + 52);  // a line's names follow its 52 bytes
  QStoreU32LE(p + 56, 1);
  GsbObjectRecord decoded;
  ASSERT_TRUE(DecodeGsbObjectRecord(p, r.length, false, &decoded, &why)) << why;
  EXPECT_EQ(decoded.name, "L");
  // A record's grid bounds are not widened: west 10 gives -30010 * 2000, south 100 gives 100 *
  // 2000 = 200000, and north 101 gives 202000.
  EXPECT_EQ(decoded.bounds, (GsbBounds{(-30010) * 2000, 200000, (-30009) * 2000, 202000}));
  EXPECT_EQ(decoded.brushColour, 0u);
}

TEST(GsbFormatTest, PageChecks) {
  std::vector<uint8_t> page(kGsbPageSize);
  uint8_t entries[2 * kGsbPageEntrySize];
  EncodeGsbPageEntry({{1, 2, 3, 4}, 536}, entries);
  EncodeGsbPageEntry({{-5, -6, 7, 8}, 600}, entries + kGsbPageEntrySize);
  GsbPageHeader h;
  h.count = 2;
  h.flags = kGsbPageLeaf | kGsbPageRoot;
  h.bounds = {-5, -6, 7, 8};
  EncodeGsbPage(h, entries, page.data());
  GsbPageHeader out;
  const char* why = nullptr;
  ASSERT_TRUE(DecodeGsbPageHeader(page.data(), page.size(), &out, &why)) << why;
  EXPECT_EQ(out.count, 2);
  EXPECT_EQ(DecodeGsbPageEntry(page.data(), 1).reference, 600u);
  EXPECT_EQ(DecodeGsbPageEntry(page.data(), 1).bounds, (GsbBounds{-5, -6, 7, 8}));

  // Flipping one byte in an entry, and then flipping it back, shows that the check value covers
  // the page body.
  page[100] ^= 1;
  EXPECT_FALSE(DecodeGsbPageHeader(page.data(), page.size(), &out, &why));
  EXPECT_STREQ(why, "does not match its check value.");
  page[100] ^= 1;
  struct Case {
    size_t at;
    uint16_t value;
    const char* why;
  };
  // 1364 entries would fit the page, but a page holds at most 1363.
  const Case cases[] = {{0, 1363, nullptr},
                        {0, 1364, "holds more entries than fit it."},
                        {2, 3, "is neither a leaf at level 0 nor a higher page above it."},
                        {4, 16384, "states another page size than 32768."},
                        {6, 1, "is neither a leaf at level 0 nor a higher page above it."}};
  // Each case writes one 16-bit header field and then recomputes the check value, so the decoder
  // refuses the page only for the field itself. Byte 0 is the entry count, which may reach 1363.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = page;
    QStoreU16LE(bad.data() + c.at, c.value);
    QPageSetCheckValue(bad.data(), bad.size());
    why = nullptr;
    EXPECT_EQ(DecodeGsbPageHeader(bad.data(), bad.size(), &out, &why), c.why == nullptr) << c.at;
    if (c.why) {
      EXPECT_STREQ(why, c.why) << c.at;
    }
  }
  // 1000 bytes is less than a page, so the decoder must refuse before it reads the header fields.
  EXPECT_FALSE(DecodeGsbPageHeader(page.data(), 1000, &out, &why));
  EXPECT_STREQ(why, "is cut short.");
}

}  // namespace

}  // namespace GSB_UNITY_ID
