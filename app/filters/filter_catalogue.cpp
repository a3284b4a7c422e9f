#include <algorithm>
#include <cmath>

#include "app/filters/filter_catalogue.h"
#include "base/strings.h"

namespace app {

namespace {

// Intensity -100 grows a weight by at most e^13.5, about 730,000, so nine
// weights and the divisor stay far inside 32 bits; a stored value beyond
// the range would overflow the exponential.
constexpr std::int32_t kMinIntensity = -100;
constexpr std::int32_t kMaxIntensity = 100;

template <std::size_t N>
void Reshape(std::array<std::int32_t, N>& weights, std::int32_t& divisor, std::int32_t intensity, bool fiveByFive) {
    const std::int32_t i = std::clamp(intensity, kMinIntensity, kMaxIntensity);
    const std::int32_t largest = std::max(0, *std::max_element(weights.begin(), weights.end()));
    for (std::int32_t& w : weights) {
        if (w <= 0) continue;
        std::int64_t reshaped;
        if (i <= 0)
            reshaped = w + base::Round(std::exp(static_cast<double>(w) / largest * -i / 8 + 1));
        else if (fiveByFive)
            reshaped = base::Round(static_cast<double>(w) * (100 - i) / 100);
        else
            reshaped = base::Round((100 - i / 2.0) * w / 100);
        divisor += static_cast<std::int32_t>(reshaped - w);
        w = static_cast<std::int32_t>(reshaped);
    }
}

}  // namespace

imaging::TConvolutionFilter3x3 ApplyIntensity3x3(const imaging::TConvolutionFilter3x3& Kernel, std::int32_t Intensity) {
    imaging::TConvolutionFilter3x3 result = Kernel;
    Reshape(result.Kernel, result.Divisor, Intensity, false);
    return result;
}

imaging::TConvolutionFilter5x5 ApplyIntensity5x5(const imaging::TConvolutionFilter5x5& Kernel, std::int32_t Intensity) {
    imaging::TConvolutionFilter5x5 result = Kernel;
    Reshape(result.Kernel, result.Divisor, Intensity, true);
    return result;
}

}  // namespace app
