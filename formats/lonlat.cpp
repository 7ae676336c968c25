/*
 * Decides the unit of a shapefile's coordinates from its header box and builds the messages the
 * programs print about it. Box values are compared after rounding to whole millionths, as the
 * engine rounds them. ShapeUnitOf lets a .prj saying degrees decide first. It refuses an
 * unreadable box only when the file has records, and otherwise falls to BoxInDegrees. The text
 * builders print degrees through DegreesText and end with ogr2ogr commands whose file names
 * ShellWord quotes, built from the input's stem.
 */
#include "formats/lonlat.h"

#include <cmath>
#include <cstdio>

#include "formats/shellword.h"
#include "platform/env.h"

namespace formats {

namespace {

// These limits are in millionths of a degree: 360e6 is 360 degrees, compared against Millionths of
// a box value.
constexpr double kLongitudeWrap = 360e6;
constexpr double kLongitudeEdge = 180e6;
constexpr double kLatitudeEdge = 90e6;

// A value in degrees as whole millionths, as the engine rounds it.
double Millionths(double degrees) { return std::round(degrees * 1e6); }

// Degrees from whole millionths: at most six decimals, without the zeros
// that end them ("210", "-150.5").
std::string DegreesText(double millionths) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f", millionths / 1e6);
  std::string out(text);
  // Zeros are trimmed only after a '.', so "210.000000" becomes "210" and "-150.500000" becomes
  // "-150.5".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // A value that rounds to zero from below prints "-0.000000" and trims to "-0", which is shown as
  // "0".
  return out == "-0" ? "0" : out;
}

std::string WholeText(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

}  // namespace

bool BoxInDegrees(const double box[4]) {
  for (int i = 0; i < 4; ++i) {
    // Also false for NaN, which fails the comparison.
    const double limit = i % 2 == 0 ? kLongitudeWrap : kLatitudeEdge;
    // Even indices are x (xmin, xmax), so longitude gets ±360. For example, 359.9999996 rounds to
    // 360000000 and still passes.
    if (!(std::fabs(Millionths(box[i])) <= limit)) return false;
  }
  return true;
}

bool BoxReadable(const double box[4]) {
  // Past what a coordinate of 32 bits holds in either unit; also false for
  // NaN, which fails the comparison.
  constexpr double kMost = 2147483648.0;
  // kMost is 2^31.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(box[i]) < kMost)) return false;
  return true;
}

ShapeUnit ShapeUnitOf(const double box[4], bool prjDegrees, unsigned long records) {
  if (prjDegrees) return ShapeUnit::kDegrees;
  // With no records, even an unreadable box goes on to BoxInDegrees, where NaN fails, so the
  // result is kMillionths.
  if (records > 0 && !BoxReadable(box)) return ShapeUnit::kUnknown;
  return BoxInDegrees(box) ? ShapeUnit::kDegrees : ShapeUnit::kMillionths;
}

std::string UnreadableBoxText(const std::string& input, const double box[4], bool command) {
  char values[4][32];
  for (int i = 0; i < 4; ++i) std::snprintf(values[i], sizeof values[i], "%g", box[i]);
  const std::string text =
      input + " has no .prj, and the box of its header is no box of coordinates (x " + values[0] +
      " to " + values[2] + ", y " + values[1] + " to " + values[3] +
      "): whether they are degrees of longitude and latitude or millionths of a degree cannot be "
      "told";
  if (!command) return text + ".";
  const std::string stem(platform::StemOf(input));
  return text + ". Write it anew, which writes its box: ogr2ogr " + ShellWord(stem + "_box.shp") +
         " " + ShellWord(input);
}

bool BoxBeyond180(const double box[4]) {
  return BoxInDegrees(box) &&
         (Millionths(box[0]) < -kLongitudeEdge || Millionths(box[2]) > kLongitudeEdge);
}

std::string Beyond180Text(const std::string& input, const double box[4], bool hasPrj) {
  // The longitude farthest beyond, and the same place within ±180.
  const double east = Millionths(box[2]) - kLongitudeEdge;
  const double west = -kLongitudeEdge - Millionths(box[0]);
  // The side farthest past its edge wins, and ties go east. For x from 0 to 210: east is 30e6 and
  // west is -180e6, so far is 210e6 and same is 210e6 - 360e6, printed "-150".
  const double far = east >= west ? Millionths(box[2]) : Millionths(box[0]);
  const double same = east >= west ? far - kLongitudeWrap : far + kLongitudeWrap;
  const std::string stem(platform::StemOf(input));
  return input + " reaches longitude " + DegreesText(far) + ", beyond " +
         (east >= west ? "180" : "-180") +
         " degrees: a boundary file takes longitudes from -180 to 180, and no point asked of it "
         "would reach this one (longitude " +
         DegreesText(far) + " is " + DegreesText(same) +
         "). Bring its longitudes into -180 to 180 first: ogr2ogr -wrapdateline " +
         (hasPrj ? "" : "-s_srs EPSG:4326 ") + "-t_srs EPSG:4326 " + ShellWord(stem + "_180.shp") +
         " " + ShellWord(input);
}

std::string MillionthsText(const std::string& input, const double box[4]) {
  const std::string stem(platform::StemOf(input));
  return input + " has no .prj, and its coordinates are no degrees of longitude and latitude (x " +
         WholeText(box[0]) + " to " + WholeText(box[2]) + ", y " + WholeText(box[1]) + " to " +
         WholeText(box[3]) +
         "): they are read as millionths of a degree, which puts it at longitude " +
         DegreesText(std::round(box[0])) + " to " + DegreesText(std::round(box[2])) +
         ", latitude " + DegreesText(std::round(box[1])) + " to " +
         DegreesText(std::round(box[3])) +
         ". If they are metres or feet of a projection, reproject it first, naming its system: "
         "ogr2ogr -s_srs EPSG:<code> -t_srs EPSG:4326 " +
         ShellWord(stem + "_4326.shp") + " " + ShellWord(input);
}

}  // namespace formats
