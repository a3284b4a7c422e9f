#include "imaging/options.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/image_data.h"

namespace imaging {

namespace {

constexpr std::size_t kInitialTableLength = 256;

// One saved level: the value of each option that was registered at push time.
struct TSavedOption {
    std::int32_t Id;
    std::int32_t Value;
};

// One registration: the owner's variable and the rule for values entering it.
struct TOptionSlot {
    TOptionVariable* Variable = nullptr;
    TOptionValidator Validator = nullptr;
};

// The value an option stores when value is proposed: the library's own
// rules, then the rule its owner registered.
std::int32_t StoredValue(std::int32_t id, std::int32_t value, TOptionValidator validator) {
    value = ValidateImagingOption(id, value);
    return validator != nullptr ? validator(value) : value;
}

// The option table with its stack, one per process. The lock guards the
// table's slots and the stack; the option values are their owners' atomics
// and are read without it.
class TOptionTable {
public:
    constexpr TOptionTable() = default;

    bool Register(std::int32_t id, TOptionVariable* variable, TOptionValidator validator) {
        if (id < 0) return false;
        std::scoped_lock lock(m_lock);
        if (m_slots.empty()) m_slots.resize(kInitialTableLength);
        const auto index = static_cast<std::size_t>(id);
        if (index >= m_slots.size()) m_slots.resize(index + kInitialTableLength);
        m_slots[index] = {variable, validator};
        if (variable != nullptr) {
            const auto known = std::find_if(m_ids.begin(), m_ids.end(),
                                            [variable](const auto& entry) { return entry.first == variable; });
            if (known != m_ids.end())
                known->second = id;
            else
                m_ids.emplace_back(variable, id);
        }
        if (variable != nullptr && validator != nullptr)
            variable->store(StoredValue(id, variable->load(std::memory_order_relaxed), validator),
                            std::memory_order_relaxed);
        return true;
    }

    // A copy: the slot may be re-registered once the lock is released.
    TOptionSlot Find(std::int32_t id) const {
        if (id < 0) return {};
        std::scoped_lock lock(m_lock);
        const auto index = static_cast<std::size_t>(id);
        return index < m_slots.size() ? m_slots[index] : TOptionSlot{};
    }

    // The id a variable was last registered under, even when a later
    // registration took the id over.
    std::optional<std::int32_t> IdOf(const TOptionVariable* variable) const {
        std::scoped_lock lock(m_lock);
        for (const auto& [known, id] : m_ids)
            if (known == variable) return id;
        return std::nullopt;
    }

    std::size_t Length() const {
        std::scoped_lock lock(m_lock);
        return m_slots.size();
    }

    bool Push() {
        std::scoped_lock lock(m_lock);
        if (m_depth >= kOptionStackDepth) return false;
        std::vector<TSavedOption>& level = m_stack[static_cast<std::size_t>(m_depth)];
        level.clear();
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i].Variable != nullptr)
                level.push_back({static_cast<std::int32_t>(i), m_slots[i].Variable->load(std::memory_order_relaxed)});
        ++m_depth;
        return true;
    }

    // The table keeps its length: options registered after the push stay
    // registered and keep their values, as nothing was saved for them. An id
    // registered anew since the push may have a stricter owner than the value
    // saved for it, so saved values pass the current validator.
    bool Pop() {
        std::scoped_lock lock(m_lock);
        if (m_depth == 0) return false;
        --m_depth;
        std::vector<TSavedOption>& level = m_stack[static_cast<std::size_t>(m_depth)];
        for (const TSavedOption& saved : level) {
            const TOptionSlot& slot = m_slots[static_cast<std::size_t>(saved.Id)];
            if (slot.Variable != nullptr)
                slot.Variable->store(StoredValue(saved.Id, saved.Value, slot.Validator), std::memory_order_relaxed);
        }
        level.clear();
        return true;
    }

private:
    mutable std::mutex m_lock;  // guards m_slots, m_ids, m_stack and m_depth
    std::vector<TOptionSlot> m_slots;
    // Every variable ever registered with its id; only compared, never read.
    std::vector<std::pair<const TOptionVariable*, std::int32_t>> m_ids;
    std::array<std::vector<TSavedOption>, kOptionStackDepth> m_stack{};
    int m_depth = 0;
};

constinit TOptionTable gOptions;

// The values (by option id) the calling thread reads in place of the
// table's, innermost scope last; only its own TThreadImagingOptions scopes
// change it.
thread_local std::vector<TImagingOptionValue> tThreadOptions;

// The library's own option variables, holding their defaults from process start.
constinit TOptionVariable gColorReductionMask{255};
constinit TOptionVariable gLoadOverrideFormat{0};
constinit TOptionVariable gSaveOverrideFormat{0};
constinit TOptionVariable gSamplingFilter{1};
constinit TOptionVariable gBinaryThreshold{128};

std::int32_t KnownFormatOrZero(std::int32_t value) {
    if (value < 0 || value > 255) return 0;
    return IsFormatKnown(static_cast<TImageFormat>(value)) ? value : 0;
}

}  // namespace

bool RegisterImagingOption(std::int32_t optionId, TOptionVariable* variable, TOptionValidator validator) {
    return gOptions.Register(optionId, variable, validator);
}

bool SetImagingOption(std::int32_t optionId, std::int32_t value) {
    const TOptionSlot slot = gOptions.Find(optionId);
    if (slot.Variable == nullptr) return false;
    slot.Variable->store(StoredValue(optionId, value, slot.Validator), std::memory_order_relaxed);
    return true;
}

std::int32_t GetImagingOption(std::int32_t optionId) {
    const TOptionVariable* variable = gOptions.Find(optionId).Variable;
    return variable != nullptr ? variable->load(std::memory_order_relaxed) : kInvalidOptionValue;
}

std::int32_t ValidateImagingOption(std::int32_t optionId, std::int32_t value) {
    switch (optionId) {
        case OptionColorReductionMask: return std::clamp(value, 0, 255);
        case OptionLoadOverrideFormat:
        case OptionSaveOverrideFormat: return KnownFormatOrZero(value);
        case OptionSamplingFilter: return std::clamp(value, 0, 9);
        default: return value;
    }
}

TThreadImagingOptions::TThreadImagingOptions(std::span<const TImagingOptionValue> values)
    : m_restoreSize(tThreadOptions.size()) {
    for (const TImagingOptionValue& option : values)
        tThreadOptions.push_back({option.Id, StoredValue(option.Id, option.Value, gOptions.Find(option.Id).Validator)});
}

TThreadImagingOptions::~TThreadImagingOptions() { tThreadOptions.resize(m_restoreSize); }

std::int32_t ReadImagingOption(const TOptionVariable& variable) {
    if (!tThreadOptions.empty()) {
        if (const std::optional<std::int32_t> id = gOptions.IdOf(&variable))
            for (auto it = tThreadOptions.rbegin(); it != tThreadOptions.rend(); ++it)
                if (it->Id == *id) return it->Value;
    }
    return variable.load(std::memory_order_relaxed);
}

bool PushImagingOptions() { return gOptions.Push(); }

bool PopImagingOptions() { return gOptions.Pop(); }

std::size_t ImagingOptionTableLength() { return gOptions.Length(); }

void RegisterLibraryOptions() {
    RegisterImagingOption(OptionColorReductionMask, &gColorReductionMask);
    RegisterImagingOption(OptionLoadOverrideFormat, &gLoadOverrideFormat);
    RegisterImagingOption(OptionSaveOverrideFormat, &gSaveOverrideFormat);
    RegisterImagingOption(OptionSamplingFilter, &gSamplingFilter);
    RegisterImagingOption(OptionBinaryThreshold, &gBinaryThreshold);
}

}  // namespace imaging
