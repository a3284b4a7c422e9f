// The resampling kernels and their radii. Every intermediate is a float, as
// the formulas are evaluated left to right with each power a^n formed first
// as a product of a's; sin, cos and exp run in double on the float argument
// and are rounded once, so each weight has the same bits on every machine.

#include <cmath>
#include <numbers>

#include "imaging/resample.h"

namespace imaging {

namespace {

// pi x in double, rounded once to float.
float PiTimes(float x) { return static_cast<float>(std::numbers::pi * static_cast<double>(x)); }

// sqrt(2 / pi) rounded once to float.
constexpr float kSqrt2DivPi = static_cast<float>(0.79788456080286535588);

}  // namespace

float Sinc(float x) {
    if (x == 0.0f) return 1.0f;
    const float px = PiTimes(x);
    return static_cast<float>(std::sin(static_cast<double>(px))) / px;
}

float KernelNearest(float x) { return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f; }

float KernelLinear(float x) {
    const float a = std::fabs(x);
    return a < 1.0f ? 1.0f - a : 0.0f;
}

float KernelCosine(float x) {
    if (std::fabs(x) >= 1.0f) return 0.0f;
    const float c = static_cast<float>(std::cos(static_cast<double>(PiTimes(x))));
    return (c + 1.0f) / 2.0f;
}

float KernelHermite(float x) {
    const float a = std::fabs(x);
    return a < 1.0f ? (2.0f * a - 3.0f) * (a * a) + 1.0f : 0.0f;
}

float KernelQuadratic(float x) {
    const float a = std::fabs(x);
    if (a < 0.5f) return 0.75f - a * a;
    if (a < 1.5f) {
        const float t = a - 1.5f;
        return 0.5f * (t * t);
    }
    return 0.0f;
}

float KernelGaussian(float x) {
    // No cut-off here: the radius alone limits where it is sampled.
    const float e = static_cast<float>(std::exp(static_cast<double>(-2.0f * (x * x))));
    return e * kSqrt2DivPi;
}

float KernelSpline(float x) {
    const float a = std::fabs(x);
    if (a < 1.0f) return (a * a * a) / 2.0f - (a * a) + 2.0f / 3.0f;
    if (a < 2.0f) {
        const float t = 2.0f - a;
        return (t * t * t) / 6.0f;
    }
    return 0.0f;
}

float KernelLanczos(float x) {
    if (std::fabs(x) >= 3.0f) return 0.0f;
    return Sinc(x) * Sinc(x / 3.0f);
}

float KernelMitchell(float x) {
    const float a = std::fabs(x);
    if (a < 1.0f) return (7.0f * (a * a * a) - 12.0f * (a * a) + 16.0f / 3.0f) / 6.0f;
    if (a < 2.0f) return (-7.0f / 3.0f * (a * a * a) + 12.0f * (a * a) - 20.0f * a + 32.0f / 3.0f) / 6.0f;
    return 0.0f;
}

float KernelCatmullRom(float x) {
    const float a = std::fabs(x);
    if (a < 1.0f) return ((3.0f * a - 5.0f) * (a * a) + 2.0f) / 2.0f;
    if (a < 2.0f) return (a * (a * (5.0f - a) - 8.0f) + 4.0f) / 2.0f;
    return 0.0f;
}

// Index order is part of the interface: filters and stored settings refer
// to kernels by index.
constinit const std::array<TSamplingKernel, kSamplingKernelCount> SamplingKernels = {{
    //  kernel            radius
    {KernelNearest,      1.0f},
    {KernelLinear,       1.0f},
    {KernelCosine,       1.0f},
    {KernelHermite,      1.0f},
    {KernelQuadratic,    1.5f},
    {KernelGaussian,     1.25f},
    {KernelSpline,       2.0f},
    {KernelLanczos,      3.0f},
    {KernelMitchell,     2.0f},
    {KernelCatmullRom,   2.0f},
}};

}  // namespace imaging
