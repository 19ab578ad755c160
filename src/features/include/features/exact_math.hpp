#pragma once
/// Every feature value must be reproducible to the last bit; options that let the compiler
/// reassociate or approximate floating-point arithmetic are refused at compile time.
#ifdef __FAST_MATH__
#error "Tandrel must not be built with -ffast-math: feature values would change"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "Tandrel must not be built with -ffinite-math-only: NaN feature values must survive"
#endif
