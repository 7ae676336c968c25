// The peer of gsbtool radius and knearest in bench/services/compare-sqlite:
// a client of SQLite that answers the same lines over the same integer
// R*Tree (table pts: id, minx, maxx, miny, maxy, +name; millionths of a
// degree) through one statement prepared once, in one read transaction, as
// a program written against SQLite would.
//
//     services_sqlite_peer <database> radius <feet> | knearest <k>
//
// Query points "lon lat" in degrees, one a line on standard input; one line
// of output each, "lon lat: name (feet ft); ..." or "lon lat: -", where the
// feet are the flat-earth distance truncated (x shortened by the cosine of
// the query's latitude, 0.36432 feet per millionth), the one the script's
// SQL figures; the hits in gsbtool's order, by those whole feet, then by
// id. The radius reads the square about the circle of radius + 1 (a point
// short of that shows the radius) and keeps the points within the radius;
// the nearest widens a square from 5,000 feet, doubling, until k points
// lie within h whole feet, then keeps the k first of the square a foot
// wider (which holds every point within h whole feet).
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kFeet = 0.36432;  // per millionth of a degree
constexpr double kPi = 3.141592653589793;

struct Hit {
  long long distance;  // truncated
  long long id;
  std::string name;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "radius") != 0 && std::strcmp(argv[2], "knearest") != 0)) {
    std::fprintf(stderr, "usage: services_sqlite_peer <database> radius <feet> | knearest <k>\n");
    return 2;
  }
  const bool nearest = std::strcmp(argv[2], "knearest") == 0;
  const long number = std::strtol(argv[3], nullptr, 10);
  sqlite3* db = nullptr;
  sqlite3_stmt* window = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "SELECT id, minx, miny, name FROM pts WHERE minx >= ?1 AND maxx <= ?2 "
                         "AND miny >= ?3 AND maxy <= ?4",
                         -1, &window, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "services_sqlite_peer: %s\n", db ? sqlite3_errmsg(db) : "no database");
    return 1;
  }
  // One read transaction for the whole run: a statement outside one would
  // take and drop the file's lock and check its journal each time.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  std::vector<Hit> hits;
  char line[256];
  while (std::fgets(line, sizeof line, stdin)) {
    line[std::strcspn(line, "\r\n")] = '\0';
    double lon = 0, lat = 0;
    if (std::sscanf(line, "%lf %lf", &lon, &lat) != 2) continue;
    const long long qx = std::llround(lon * 1e6), qy = std::llround(lat * 1e6);
    const double c = std::fabs(std::cos(double(qy) * kPi / 180000000.0));
    // The points of the square of half-side h + 1 feet with their distances
    // and names: the count of those within h whole feet.
    auto square = [&](double h) {
      hits.clear();
      long within = 0;
      const double side = h + 1;
      sqlite3_bind_double(window, 1, double(qx) - side / (c * kFeet));
      sqlite3_bind_double(window, 2, double(qx) + side / (c * kFeet));
      sqlite3_bind_double(window, 3, double(qy) - side / kFeet);
      sqlite3_bind_double(window, 4, double(qy) + side / kFeet);
      while (sqlite3_step(window) == SQLITE_ROW) {
        const double dx = double(sqlite3_column_int64(window, 1) - qx) * c * kFeet;
        const double dy = double(sqlite3_column_int64(window, 2) - qy) * kFeet;
        const auto distance = static_cast<long long>(std::sqrt(dx * dx + dy * dy));
        within += distance <= h;
        hits.push_back({distance, sqlite3_column_int64(window, 0),
                        reinterpret_cast<const char*>(sqlite3_column_text(window, 3))});
      }
      sqlite3_reset(window);
      return within;
    };
    if (nearest) {
      for (double h = 5000.0; square(h) < number && h < 1e8;) h *= 2;
    } else {
      square(double(number));
      hits.erase(std::remove_if(hits.begin(), hits.end(),
                                [number](const Hit& a) { return a.distance > number; }),
                 hits.end());
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.id < b.id;
    });
    if (nearest && long(hits.size()) > number) hits.resize(size_t(number));
    std::string out = std::string(line) + ": ";
    if (hits.empty()) out += "-";
    for (size_t i = 0; i < hits.size(); ++i)
      out += (i ? "; " : "") + hits[i].name + " (" + std::to_string(hits[i].distance) + " ft)";
    out += '\n';
    std::fputs(out.c_str(), stdout);
  }
  sqlite3_finalize(window);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
