#pragma once

#include <stdexcept>
#include <string>

namespace base {

/// Root of every exception the system raises. The message says what failed
/// and where (file, offset, tag); it is shown to the user as it stands.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

/// A stream could not be read, written or positioned.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

/// A file could not be opened or created.
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

/// A text could not be converted to a number or date.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace base
