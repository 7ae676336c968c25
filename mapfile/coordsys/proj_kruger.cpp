// The transverse Mercator on the ellipsoid by the Krueger series in the
// third flattening n, to the sixth order, for every number of the family
// (8, 21-24): the conformal latitude, the transverse Mercator of the
// conformal sphere, and the series that carries it onto the ellipsoid
// (alpha going forward, beta going back), scaled by k0 times the rectifying
// radius A. Within 3,900 km of the central meridian the series keeps a few
// nanometres of the exact projection; it departs from it faster and faster
// beyond, by a millimetre 67 degrees of arc from the meridian, 5 mm at 70,
// 0.3 m at 75 and 140 m at 80. So points further than 67 degrees of arc (on
// the conformal sphere) from the central meridian are refused: the forward
// and the inverse give no point for them rather than a wrong one.
#include <cmath>

#include "mapfile/coordsys/proj_transverse.h"
#include "mapfile/coordsys/tm_constants.h"

namespace layerio {

namespace {

// The coefficients of the series in powers of n, n^1 first.
// clang-format off
constexpr double kAlpha[kKrugerOrder][kKrugerOrder] = {
    {1.0 / 2, -2.0 / 3, 5.0 / 16, 41.0 / 180, -127.0 / 288, 7891.0 / 37800},
    {0, 13.0 / 48, -3.0 / 5, 557.0 / 1440, 281.0 / 630, -1983433.0 / 1935360},
    {0, 0, 61.0 / 240, -103.0 / 140, 15061.0 / 26880, 167603.0 / 181440},
    {0, 0, 0, 49561.0 / 161280, -179.0 / 168, 6601661.0 / 7257600},
    {0, 0, 0, 0, 34729.0 / 80640, -3418889.0 / 1995840},
    {0, 0, 0, 0, 0, 212378941.0 / 319334400},
};
constexpr double kBeta[kKrugerOrder][kKrugerOrder] = {
    {1.0 / 2, -2.0 / 3, 37.0 / 96, -1.0 / 360, -81.0 / 512, 96199.0 / 604800},
    {0, 1.0 / 48, 1.0 / 15, -437.0 / 1440, 46.0 / 105, -1118711.0 / 3870720},
    {0, 0, 17.0 / 480, -37.0 / 840, -209.0 / 4480, 5569.0 / 90720},
    {0, 0, 0, 4397.0 / 161280, -11.0 / 504, -830251.0 / 7257600},
    {0, 0, 0, 0, 4583.0 / 161280, -108847.0 / 3991680},
    {0, 0, 0, 0, 0, 20648693.0 / 638668800},
};
// The conformal latitude of a latitude, and the latitude of a conformal
// latitude, as sine series in the same powers of n.
constexpr double kToConformal[kKrugerOrder][kKrugerOrder] = {
    {-2, 2.0 / 3, 4.0 / 3, -82.0 / 45, 32.0 / 45, 4642.0 / 4725},
    {0, 5.0 / 3, -16.0 / 15, -13.0 / 9, 904.0 / 315, -1522.0 / 945},
    {0, 0, -26.0 / 15, 34.0 / 21, 8.0 / 5, -12686.0 / 2835},
    {0, 0, 0, 1237.0 / 630, -12.0 / 5, -24832.0 / 14175},
    {0, 0, 0, 0, -734.0 / 315, 109598.0 / 31185},
    {0, 0, 0, 0, 0, 444337.0 / 155925},
};
constexpr double kToGeodetic[kKrugerOrder][kKrugerOrder] = {
    {2, -2.0 / 3, -2, 116.0 / 45, 26.0 / 45, -2854.0 / 675},
    {0, 7.0 / 3, -8.0 / 5, -227.0 / 45, 2704.0 / 315, 2323.0 / 945},
    {0, 0, 56.0 / 15, -136.0 / 35, -1262.0 / 105, 73814.0 / 2835},
    {0, 0, 0, 4279.0 / 630, -332.0 / 35, -399572.0 / 14175},
    {0, 0, 0, 0, 4174.0 / 315, -144838.0 / 6237},
    {0, 0, 0, 0, 0, 601676.0 / 22275},
};
// clang-format on

// The largest eta' (the transverse coordinate on the conformal sphere) that
// is computed: atanh(sin 67 degrees), whose tanh is the largest sine of the
// arc from the meridian.
const double kSinArcLimit = std::sin(kTmArcLimitDegrees * kDegToRad);
const double kEtaPrimeLimit = std::atanh(kSinArcLimit);
// The inverse takes the point the forward gave at the limit, which its own
// series places a hair further out; nothing beyond eta 2 is near the limit,
// and the series' hyperbolic terms stay finite below it.
constexpr double kEtaPrimeSlack = 1e-9;
constexpr double kEtaBound = 2.0;

void Series(const double coefficients[kKrugerOrder][kKrugerOrder], double n, double* out) {
  for (int j = 0; j < kKrugerOrder; ++j) {
    double sum = 0, power = 1;
    for (int i = 0; i < kKrugerOrder; ++i) {
      power *= n;
      sum += coefficients[j][i] * power;
    }
    out[j] = sum;
  }
}

// The sine and cosine of twice an angle, and e^(2 eta), which the series
// take: from the angle itself, or from its sine and cosine up to a common
// positive factor (y, x), as the routines have them.
struct Doubled {
  double s2, c2;
};
Doubled DoubledOf(double angle) { return {std::sin(2 * angle), std::cos(2 * angle)}; }
Doubled DoubledOf(double y, double x) {
  const double h = x * x + y * y;
  return {2 * x * y / h, (x - y) * (x + y) / h};
}

// zeta + sign * sum of c[j] sin(2 (j+1) zeta) for the complex zeta = xi + i
// eta, by Clenshaw's recurrence on the complex numbers; d is xi doubled and
// grow e^(2 eta).
void AddSineSeries(const double* c, double sign, double xi, double eta, Doubled d, double grow,
                   double* outXi, double* outEta) {
  const double shrink = 1 / grow;
  const double sh2 = (grow - shrink) / 2, ch2 = (grow + shrink) / 2;
  // 2 cos(2 zeta) and sin(2 zeta).
  const double ar = 2 * d.c2 * ch2, ai = -2 * d.s2 * sh2;
  const double sr = d.s2 * ch2, si = d.c2 * sh2;
  double br = 0, bi = 0, pr = 0, pi = 0;  // b(j+1), b(j+2)
  for (int j = kKrugerOrder - 1; j >= 0; --j) {
    const double r = c[j] + ar * br - ai * bi - pr;
    const double i = ai * br + ar * bi - pi;
    pr = br;
    pi = bi;
    br = r;
    bi = i;
  }
  *outXi = xi + sign * (br * sr - bi * si);
  *outEta = eta + sign * (br * si + bi * sr);
}

void AddSineSeries(const double* c, double sign, double xi, double eta, double* outXi,
                   double* outEta) {
  AddSineSeries(c, sign, xi, eta, DoubledOf(xi), std::exp(2 * eta), outXi, outEta);
}

// tan of the conformal latitude from the sine and cosine of the latitude.
double ConformalTan(double e, double s, double c) {
  const double sigma = std::sinh(e * std::atanh(e * s));
  return (s * std::sqrt(1 + sigma * sigma) - sigma) / c;
}

// x + the sum of c[j] sin(2 (j+1) x), by Clenshaw's recurrence; d is x
// doubled.
double AddRealSineSeries(const double* c, double x, Doubled d) {
  const double a = 2 * d.c2;
  double b = 0, p = 0;  // b(j+1), b(j+2)
  for (int j = kKrugerOrder - 1; j >= 0; --j) {
    const double next = c[j] + a * b - p;
    p = b;
    b = next;
  }
  return x + b * d.s2;
}

double AddRealSineSeries(const double* c, double x) {
  return AddRealSineSeries(c, x, DoubledOf(x));
}

}  // namespace

void KrugerInit(CoordSys* cs, double k0, double phi0) {
  double* k = cs->k;
  const double f = cs->ellipsoid.f;
  const double n = f / (2 - f), n2 = n * n;
  const double e = std::sqrt(cs->ellipsoid.e2);
  k[kTmE] = e;
  k[kTmK0] = k0;
  k[kTmKA] = k0 * cs->ellipsoid.a / (1 + n) * (1 + n2 / 4 + n2 * n2 / 64 + n2 * n2 * n2 / 256);
  Series(kAlpha, n, &k[kTmAlpha]);
  Series(kBeta, n, &k[kTmBeta]);
  Series(kToConformal, n, &k[kTmToConformal]);
  Series(kToGeodetic, n, &k[kTmToGeodetic]);
  // The origin's northing: the series at the origin latitude on the
  // central meridian, where xi' is the conformal latitude.
  double xi0 = 0, eta = 0;
  if (phi0 != 0)
    AddSineSeries(&k[kTmAlpha], 1, AddRealSineSeries(&k[kTmToConformal], phi0), 0, &xi0, &eta);
  k[kTmXi0] = xi0;
  double xi = 0;
  AddSineSeries(&k[kTmAlpha], 1, 0, kEtaPrimeLimit, &xi, &k[kTmImageX]);
}

bool KrugerForwardPoint(const CoordSys* cs, double lambda, double phi, double* x, double* y) {
  const double* k = cs->k;
  // The longitude from the central meridian, turned onto its side.
  const double dl = std::remainder(lambda - k[kTmLambda0], 2 * kPi);
  const double chi = AddRealSineSeries(&k[kTmToConformal], phi);
  const double sc = std::sin(chi), cc = std::cos(chi);
  // The sine of the arc from the meridian on the conformal sphere.
  const double u = cc * std::sin(dl);
  if (!(std::fabs(u) <= kSinArcLimit)) return false;
  // xi' and its double from its sine and cosine (times one factor), and
  // e^(2 eta') = (1 + u) / (1 - u), since eta' = atanh(u).
  const double yx = sc, xx = cc * std::cos(dl);
  const double grow = (1 + u) / (1 - u);
  const double xip = std::atan2(yx, xx), etap = std::log(grow) / 2;
  double xi, eta;
  AddSineSeries(&k[kTmAlpha], 1, xip, etap, DoubledOf(yx, xx), grow, &xi, &eta);
  *x = k[kTmKA] * eta;
  *y = k[kTmKA] * (xi - k[kTmXi0]);
  return true;
}

bool KrugerInversePoint(const CoordSys* cs, double x, double y, double* lambda, double* phi) {
  const double* k = cs->k;
  const double xi = y / k[kTmKA] + k[kTmXi0], eta = x / k[kTmKA];
  // Beyond a whole turn along the meridian, or far beyond the limit across
  // it, no point of the forward lies.
  if (!(std::fabs(eta) <= kEtaBound) || !(std::fabs(xi) <= kPi + 1e-12)) return false;
  double xip, etap;
  AddSineSeries(&k[kTmBeta], -1, xi, eta, &xip, &etap);
  if (!(std::fabs(etap) <= kEtaPrimeLimit + kEtaPrimeSlack)) return false;
  // sinh eta' by exp (its absolute error is what counts here), and atan
  // where the quadrant is plain: both cost less than their general forms.
  const double grow = std::exp(etap);
  const double s = (grow - 1 / grow) / 2, c = std::cos(xip), t = std::sin(xip);
  *lambda = k[kTmLambda0] + (c > 0 ? std::atan(s / c) : std::atan2(s, c));
  // The conformal latitude, whose cosine r is never negative (at the poles
  // t / r is infinite, and its atan the pole).
  const double r = std::sqrt(s * s + c * c);
  *phi = AddRealSineSeries(&k[kTmToGeodetic], std::atan(t / r), DoubledOf(t, r));
  return true;
}

double KrugerScale(const CoordSys* cs, double lambda, double phi) {
  const double* k = cs->k;
  const double dl = std::remainder(lambda - k[kTmLambda0], 2 * kPi);
  const double s = std::sin(phi), c = std::cos(phi), e = k[kTmE];
  const double taup = ConformalTan(e, s, c);
  const double cl = std::cos(dl);
  const double root = std::sqrt(taup * taup + cl * cl);
  const double xip = std::atan2(taup, cl), etap = std::asinh(std::sin(dl) / root);
  if (!(std::fabs(etap) <= kEtaPrimeLimit)) return kSingular;
  // The derivative of the series, 1 + sum of 2j alpha_j cos(2j zeta').
  double p = 1, q = 0;
  for (int j = 1; j <= kKrugerOrder; ++j) {
    const double a = 2 * j * k[kTmAlpha + j - 1];
    p += a * std::cos(2 * j * xip) * std::cosh(2 * j * etap);
    q -= a * std::sin(2 * j * xip) * std::sinh(2 * j * etap);
  }
  // The conformal sphere's scale on the ellipsoid times the spherical
  // transverse Mercator's, per unit of the rectifying radius.
  const double sphere = std::sqrt(1 - e * e * s * s) / (c * root);
  return k[kTmKA] / cs->ellipsoid.a * sphere * std::sqrt(p * p + q * q);
}

}  // namespace layerio
