#pragma once

#include <string_view>

namespace app {

/// Marks a text for the message catalogue without translating it: the text
/// travels in English (a worker's status, a table of texts) and is
/// translated where it is shown. The catalogue's template is extracted from
/// these marks and from the calls of the translation functions.
constexpr const char* N_(const char* text) { return text; }

}  // namespace app
