#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <span>

namespace imaging {

// Options of the library itself; file formats own the ids below 128.
inline constexpr std::int32_t OptionColorReductionMask = 128;
inline constexpr std::int32_t OptionLoadOverrideFormat = 129;
inline constexpr std::int32_t OptionSaveOverrideFormat = 130;
inline constexpr std::int32_t OptionSamplingFilter = 131;
inline constexpr std::int32_t OptionBinaryThreshold = 132;

/// What GetImagingOption answers for an id that is not registered ($80000001).
inline constexpr std::int32_t kInvalidOptionValue = -2147483647;
/// Levels of the option stack.
inline constexpr int kOptionStackDepth = 8;

/// An option's storage. Atomic because the UI thread sets options while
/// savers on worker threads may correct them; relaxed order is enough since
/// each option stands alone.
using TOptionVariable = std::atomic<std::int32_t>;

/// Maps a proposed value of an option to the value stored (e.g. a value out
/// of range to the default). A plain function: it must not touch the table.
using TOptionValidator = std::int32_t (*)(std::int32_t value);

/// Binds an option id to a variable that outlives the table (a format
/// object's field or a library variable); a later registration of the same
/// id wins. False for a negative id. The table grows to id + 256 slots when
/// the id lies beyond it. With a validator, every value that enters the
/// variable through the table passes it, so the variable never holds a value
/// its owner rejects; its current value is corrected at once.
bool RegisterImagingOption(std::int32_t optionId, TOptionVariable* variable,
                           TOptionValidator validator = nullptr);
/// Stores ValidateImagingOption(id, value), passed through the option's
/// validator; false when the id is negative, beyond the table or not
/// registered. A corrected value still answers true.
bool SetImagingOption(std::int32_t optionId, std::int32_t value);
/// The option's value, or kInvalidOptionValue when it is not registered.
std::int32_t GetImagingOption(std::int32_t optionId);
/// The value as it would be stored: the library's own options are clamped
/// or checked; every other id passes unchanged.
std::int32_t ValidateImagingOption(std::int32_t optionId, std::int32_t value);
/// Saves every registered option on the stack; false when 8 levels are in use.
bool PushImagingOptions();
/// Restores the options saved by the last push, each through the validator
/// of its current registration; false when nothing is saved.
bool PopImagingOptions();
/// Slots in the option table (0 before the first registration).
std::size_t ImagingOptionTableLength();

/// One option's value, by id.
struct TImagingOptionValue {
    std::int32_t Id;
    std::int32_t Value;
};

/// While it lives, the calling thread reads these values (each passed
/// through the validator its id has now) in place of those of every
/// variable registered under their ids, whatever other threads set
/// meanwhile: a batch worker saves with the options of the run it belongs
/// to, not with those of a run started after it. Scopes nest; the inner one
/// wins.
class TThreadImagingOptions {
public:
    explicit TThreadImagingOptions(std::span<const TImagingOptionValue> values);
    ~TThreadImagingOptions();
    TThreadImagingOptions(const TThreadImagingOptions&) = delete;
    TThreadImagingOptions& operator=(const TThreadImagingOptions&) = delete;

private:
    std::size_t m_restoreSize;
};

/// The value of an option variable as the calling thread sees it: its own
/// scope's value when one holds the variable, else the variable's. Savers
/// read their options through this.
std::int32_t ReadImagingOption(const TOptionVariable& variable);

/// Registers options 128..132 with their defaults' variables. Run by the
/// library's start-up after the file formats registered theirs.
void RegisterLibraryOptions();

}  // namespace imaging
