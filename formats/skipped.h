// What gsbbuild and gsbtool say of an input record that a boundary file
// cannot hold (the boundary engine's import skips it): gsbbuild prints
// kFeatureTypeText for each, in the words it has always used; both programs
// name the kinds it stands for with kUnstorableKinds. An input none of whose
// records could be stored fails in both (NothingStoredText): an empty
// boundary file would pass for the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
// drop them first: ogr2ogr -dim XY z_xy.shp z.shp". Without a line end.
inline std::string NothingStoredText(size_t records, const std::string& input, bool flatten) {
  std::string text = "None of the " + std::to_string(records) + " records of " + input +
                     " could be stored: each was passed over as a feature type a GSB file does "
                     "not hold (" +
                     kUnstorableKinds + ").";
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
