// What gsbbuild and gsbtool say of an input record that a boundary file
// cannot hold (the boundary engine's import skips it): gsbbuild prints
// kFeatureTypeText for each, as its Parts give it; both programs name the
// kinds it stands for with kUnstorableKinds.
#pragma once

#include <string_view>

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

}  // namespace formats
