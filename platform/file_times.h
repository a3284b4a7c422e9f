#pragma once

#include <string>

#include "base/datetime.h"

namespace platform {

/// The file's last modification as local date and time; false when the file
/// cannot be examined.
bool GetFileLocalWriteTime(const std::string& fileName, base::TDateTime& time);

/// The file's creation as local date and time: the birth time where the
/// file system records one, else the modification time; false when the file
/// cannot be examined.
bool GetFileLocalCreateTime(const std::string& fileName, base::TDateTime& time);

}  // namespace platform
