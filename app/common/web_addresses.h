#pragma once

#include <string_view>

namespace app {

/// The program's home page (also where the gallery page takes its
/// navigation pictures from) and the page told about this copy's version.
inline constexpr std::string_view kHomePageUrl = "https://www.quorvane.org/";
inline constexpr std::string_view kVersionCheckUrl = "https://www.quorvane.org/qvmira_vs_check.php";

}  // namespace app
