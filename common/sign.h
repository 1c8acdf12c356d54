#pragma once

namespace forest {

// 1 when x > 0, -1 when x < 0, 0 otherwise (zero of either sign, NaN).
inline int sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

}  // namespace forest
