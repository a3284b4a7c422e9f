#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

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
    /// A failure the system reported, with its reason.
    EStreamError(const std::string& message, std::error_code code) : Exception(message), m_code(code) {}
    /// The system's reason (no space left, read-only, ...); empty when the
    /// failure was not the system's. Whoever writes many files decides by
    /// it whether the next file would fail the same way.
    std::error_code Code() const { return m_code; }

private:
    std::error_code m_code;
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
