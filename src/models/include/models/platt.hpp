#pragma once
/// The calibration every model file uses: Platt's sigmoid over the classifier's score,
/// computed as pelvex computes it (package/pelvex_model_file.py), so both give the same bits.

#include <cmath>

namespace tandrel::models {

/// 1 / (1 + exp(-(a score + b))), without overflow for any finite score. Pure.
inline double platt_probability(double a, double b, double score) {
    const double t = a * score + b;
    if (t >= 0) return 1.0 / (1.0 + std::exp(-t));
    const double e = std::exp(t);  // no overflow for very negative t
    return e / (1.0 + e);
}

}  // namespace tandrel::models
