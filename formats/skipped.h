// What gsbbuild and gsbtool say of an input record that a boundary file
// cannot hold (the boundary engine's import skips it): gsbbuild prints
// kFeatureTypeText for each, in the words it has always used; both programs
// name the kinds it stands for with kUnstorableKinds. A region the engine
// passes over because it has no area (every ring of it lies on one line
// once rounded to the file's grid) is told apart by the warning the engine
// leaves for that read (IsNoAreaWarning), and said as such (kNoAreaReason).
// An input none of whose records could be stored fails in both
// (NothingStoredText): an empty boundary file would pass for the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/shellword.h"
#include "platform/env.h"

namespace formats {

inline constexpr const char* kFeatureTypeText =
    "Feature type not recognized. It will not be inserted into the GSB.\n";
inline constexpr const char* kUnstorableKinds =
    "a null shape, a multipoint, a type with Z or M values, or a shape without points";

// The reason alone, the first sentence of kFeatureTypeText without its
// point: "Feature type not recognized".
inline std::string_view FeatureTypeReason() {
  const std::string_view text(kFeatureTypeText);
  return text.substr(0, text.find('.'));
}

// Why a region was passed over that has no area, in the words of both
// programs, which store millionths of a degree.
inline constexpr const char* kNoAreaReason =
    "lie on one line once rounded to millionths of a degree";

// "The region has no area: its points lie on one line once rounded to
// millionths of a degree. It will not be inserted into the GSB.", with its
// line end: what gsbbuild says of each such record, as it says
// kFeatureTypeText of the others.
inline std::string NoAreaText() {
  return std::string("The region has no area: its points ") + kNoAreaReason +
         ". It will not be inserted into the GSB.\n";
}

// The records passed over as regions without area, by their numbers:
// "record 7 is a region with no area (its points lie on one line once
// rounded to millionths of a degree)", "records 7, 9 and 12 are regions
// with no area (the points of each ...)"; past kNoAreaRecordsNamed,
// "records 1, 2, ..., 10 and 5 more are ...". count is how many there were,
// first the numbers of the first of them (kNoAreaRecordsNamed at most).
inline constexpr size_t kNoAreaRecordsNamed = 10;
inline std::string NoAreaRecordsText(const std::vector<uint64_t>& first, uint64_t count) {
  std::string text = count == 1 ? "record " : "records ";
  const size_t named = std::min<size_t>(first.size(), kNoAreaRecordsNamed);
  for (size_t i = 0; i < named; ++i) {
    if (i > 0) text += (i + 1 == named && count == named) ? " and " : ", ";
    text += std::to_string(first[i]);
  }
  if (count > named) text += " and " + std::to_string(count - named) + " more";
  return text +
         (count == 1 ? " is a region with no area (its points "
                     : " are regions with no area (the points of each ") +
         kNoAreaReason + ")";
}

// The engine's warning of a read that passed over a region without area
// (the context's error after a pipImportRead that gave 2), and how a
// caller tells it.
inline constexpr int32_t kNoAreaCode = 106;
inline constexpr const char* kNoAreaWarning =
    "WARNING: The region has no area once rounded to the grid of the file, and was not stored.";
inline bool IsNoAreaWarning(int32_t code, const char* detail) {
  return code == kNoAreaCode && detail && std::string_view(detail) == kNoAreaWarning;
}

// Shape types whose records a copy in two dimensions makes storable: the
// points, polylines and polygons with Z (11, 13, 15) or M (21, 23, 25)
// values.
inline bool FlattensToStorable(uint32_t shapeType) {
  return shapeType == 11 || shapeType == 13 || shapeType == 15 || shapeType == 21 ||
         shapeType == 23 || shapeType == 25;
}

// "None of the 100 records of z.shp could be stored: each was passed over as
// a feature type a GSB file does not hold (...)." and, for a shapefile of a
// type FlattensToStorable, the way out: " Its shapes have Z or M values;
// drop them first: ogr2ogr -dim XY z_xy.shp z.shp". Regions passed over
// without area (noArea, NoAreaRecordsText; empty when none) are said in
// its words: "None of the 3 records of z.shp could be stored: 2 were passed
// over as a feature type ...; record 3 is a region with no area (...)."
// Without a line end.
inline std::string NothingStoredText(size_t records, const std::string& input, bool flatten,
                                     const std::string& noArea = {}, size_t noAreaCount = 0) {
  std::string text =
      "None of the " + std::to_string(records) + " records of " + input + " could be stored: ";
  if (noAreaCount < records)
    text += (noAreaCount == 0 ? std::string("each was")
                              : std::to_string(records - noAreaCount) +
                                    (records - noAreaCount == 1 ? " was" : " were")) +
            " passed over as a feature type a GSB file does not hold (" + kUnstorableKinds + ")";
  if (noAreaCount > 0) text += (noAreaCount < records ? "; " : "") + noArea;
  text += ".";
  if (flatten)
    text += " Its shapes have Z or M values; drop them first: ogr2ogr -dim XY " +
            ShellWord(std::string(platform::StemOf(input)) + "_xy.shp") + " " + ShellWord(input);
  return text;
}

// What a run that stored nothing says beside its success: "<input> holds no
// records, so <output> holds <nothing>" (nothing: "no objects", "no rows").
// A conversion that failed may have left the input so. Without a line end.
inline std::string NoRecordsText(const std::string& input, const std::string& output,
                                 std::string_view nothing) {
  return input + " holds no records, so " + output + " holds " + std::string(nothing);
}

}  // namespace formats
