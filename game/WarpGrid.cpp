// The grid's pull, one point at a time and two at a time.
//
// Two at a time keeps each point's sums in its own lane of a double register, orb after orb, so
// every rounding falls where the plain form has it. The one change of operation: the direction
// (dx / D, dy / D) is divided in single precision. Both operands are singles and the quotient is
// stored as a single, and a double quotient rounded again to single is always the correctly rounded
// single quotient (53 bits are more than 2 x 24 + 2), so the bits are the same.
#include "game/WarpGrid.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace {

inline float Single(double value) { return static_cast<float>(value); }

void PullPoint(GridPoint& Point, const TGridPull& Orbs) {
  float ax = 0.0f;
  float ay = 0.0f;
  const size_t N = Orbs.X.size();
  for (size_t k = 0; k < N; ++k) {
    const float dx = Single(2.0 * Point.X - Orbs.X[k]);
    const float dy = Single(2.0 * Point.Y - Orbs.Y[k]);
    const float d = Single(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) + 1e-6);
    const float ux = Single(dx / static_cast<double>(d));
    const float uy = Single(dy / static_cast<double>(d));
    const float s = Single(Orbs.Mass[k] / (0.5 * d) * -10.0);
    ax = Single(std::max<double>(-d, std::min<double>(d, ax + static_cast<double>(ux) * s)));
    ay = Single(std::max<double>(-d, std::min<double>(d, ay + static_cast<double>(uy) * s)));
  }
  Point.X = Single((Point.X + (static_cast<double>(Point.X) + ax)) / 2.0);
  Point.Y = Single((Point.Y + (static_cast<double>(Point.Y) + ay)) / 2.0);
}

#if defined(__SSE2__)
// A double rounded to single and widened again: what storing into a single does.
inline __m128d Round(__m128d V) { return _mm_cvtps_pd(_mm_cvtpd_ps(V)); }

// std::max(-d, std::min(d, v)) lane by lane, with the same answer for a NaN on either side:
// min_pd(v, d) is "v < d ? v : d" and max_pd(m, -d) is "m > -d ? m : -d".
inline __m128d Clamp(__m128d V, __m128d D, __m128d MinusD) {
  return _mm_max_pd(_mm_min_pd(V, D), MinusD);
}

// Lanes pairs of points at once, each pair in its own registers: the sums of one pair wait on
// the previous orb's, so two pairs keep the processor busy while the other waits.
template <int Lanes>
void PullPairs(GridPoint* P, const TGridPull& Orbs) {
  const __m128d Tiny = _mm_set1_pd(1e-6);
  const __m128d Half = _mm_set1_pd(0.5);
  const __m128d MinusTen = _mm_set1_pd(-10.0);
  const __m128d SignBit = _mm_set1_pd(-0.0);
  __m128d X[Lanes], Y[Lanes], X2[Lanes], Y2[Lanes], ax[Lanes], ay[Lanes];
  for (int L = 0; L < Lanes; ++L) {
    X[L] = _mm_set_pd(P[2 * L + 1].X, P[2 * L].X);
    Y[L] = _mm_set_pd(P[2 * L + 1].Y, P[2 * L].Y);
    X2[L] = _mm_add_pd(X[L], X[L]);  // 2 x X, exactly
    Y2[L] = _mm_add_pd(Y[L], Y[L]);
    ax[L] = ay[L] = _mm_setzero_pd();
  }
  const size_t N = Orbs.X.size();
  for (size_t k = 0; k < N; ++k) {
    const __m128d OX = _mm_set1_pd(Orbs.X[k]), OY = _mm_set1_pd(Orbs.Y[k]);
    const __m128d Mass = _mm_set1_pd(Orbs.Mass[k]);
    for (int L = 0; L < Lanes; ++L) {
      const __m128 dxs = _mm_cvtpd_ps(_mm_sub_pd(X2[L], OX));
      const __m128 dys = _mm_cvtpd_ps(_mm_sub_pd(Y2[L], OY));
      const __m128d dx = _mm_cvtps_pd(dxs);
      const __m128d dy = _mm_cvtps_pd(dys);
      const __m128d r = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
      const __m128 ds = _mm_cvtpd_ps(_mm_add_pd(_mm_sqrt_pd(r), Tiny));
      const __m128d d = _mm_cvtps_pd(ds);
      // [dx0 dx1 dy0 dy1] / [d0 d1 d0 d1]
      const __m128 u = _mm_div_ps(_mm_movelh_ps(dxs, dys), _mm_movelh_ps(ds, ds));
      const __m128d ux = _mm_cvtps_pd(u);
      const __m128d uy = _mm_cvtps_pd(_mm_movehl_ps(u, u));
      const __m128d s = Round(_mm_mul_pd(_mm_div_pd(Mass, _mm_mul_pd(Half, d)), MinusTen));
      const __m128d MinusD = _mm_xor_pd(d, SignBit);
      ax[L] = Round(Clamp(_mm_add_pd(ax[L], _mm_mul_pd(ux, s)), d, MinusD));
      ay[L] = Round(Clamp(_mm_add_pd(ay[L], _mm_mul_pd(uy, s)), d, MinusD));
    }
  }
  for (int L = 0; L < Lanes; ++L) {
    const __m128 NX = _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(X[L], _mm_add_pd(X[L], ax[L])), Half));
    const __m128 NY = _mm_cvtpd_ps(_mm_mul_pd(_mm_add_pd(Y[L], _mm_add_pd(Y[L], ay[L])), Half));
    // [X0 Y0 X1 Y1]
    _mm_storeu_ps(&P[2 * L].X, _mm_unpacklo_ps(NX, NY));
  }
}
#endif

}  // namespace

void PullGridPointsPlain(GridPoint* Points, size_t Count, const TGridPull& Orbs) {
  for (size_t i = 0; i < Count; ++i) PullPoint(Points[i], Orbs);
}

void PullGridPoints(GridPoint* Points, size_t Count, const TGridPull& Orbs) {
  size_t i = 0;
#if defined(__SSE2__)
  static_assert(sizeof(GridPoint) == 2 * sizeof(float), "grid points lie X, Y, X, Y in memory");
  for (; i + 4 <= Count; i += 4) PullPairs<2>(Points + i, Orbs);
  for (; i + 2 <= Count; i += 2) PullPairs<1>(Points + i, Orbs);
#endif
  for (; i < Count; ++i) PullPoint(Points[i], Orbs);
}

}  // namespace vx
