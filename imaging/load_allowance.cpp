/*
 * Keeps a byte budget for the load running on each thread and raises before a request would
 * overrun it. The outermost scope sets the budget from the source size and clears the count; later
 * charges add to that count, and checks compare a request with what is left. Everything goes
 * through one thread-local account, so a scope must end on the thread that began it. With no scope
 * alive, nothing is counted or refused.
 */
#include "imaging/load_allowance.h"

#include <algorithm>
#include <limits>
#include <string>

#include "imaging/image_functions.h"

namespace imaging {

namespace {

constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

// Each thread's running load; loads on other threads have their own.
struct TLoadAccount {
    // Number of live scopes; the other fields mean something only while it is above 0.
    int Depth = 0;
    std::int64_t SourceBytes = 0;
    std::int64_t Allowance = 0;
    std::int64_t Charged = 0;
    std::string FormatName;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

TLoadAccount& Account() {
    thread_local TLoadAccount account;
    return account;
}

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

}  // namespace

std::int64_t LoadAllowanceFor(std::int64_t sourceBytes) {
    const std::int64_t bytes = std::max<std::int64_t>(sourceBytes, 0);
    // Dividing first keeps the product and sum below from overflowing.
    if (bytes > (kNoLimit - kLoadAllowanceBase) / kLoadAllowancePerSourceByte) return kNoLimit;
    return kLoadAllowanceBase + bytes * kLoadAllowancePerSourceByte;
}

TLoadAllowanceScope::TLoadAllowanceScope(std::int64_t sourceBytes) {
    TLoadAccount& account = Account();
    // A nested scope only raises the depth; its own source size is ignored.
    if (account.Depth++ > 0) return;
    account.SourceBytes = std::max<std::int64_t>(sourceBytes, 0);
    account.Allowance = LoadAllowanceFor(sourceBytes);
    account.Charged = 0;
    account.FormatName.clear();
    account.Width = account.Height = 0;
}

// The account's other fields stay stale until the next outermost scope resets them.
TLoadAllowanceScope::~TLoadAllowanceScope() { --Account().Depth; }

bool TLoadAllowanceScope::Active() { return Account().Depth > 0; }

std::int64_t TLoadAllowanceScope::Charged() {
    const TLoadAccount& account = Account();
    return account.Depth > 0 ? account.Charged : 0;
}

std::int64_t TLoadAllowanceScope::Left() {
    const TLoadAccount& account = Account();
    return account.Depth > 0 ? account.Allowance - account.Charged : kNoLimit;
}

void NoteDeclaredImage(std::string_view formatName, std::int64_t width, std::int64_t height) {
    TLoadAccount& account = Account();
    if (account.Depth == 0) return;
    // The outermost picture names the file best: an embedded frame's size
    // says less to the user than the picture they asked for.
    if (!account.FormatName.empty()) return;
    account.FormatName = formatName;
    account.Width = width;
    account.Height = height;
}

namespace {

// False when bytes more would pass the running load's allowance (never
// when no load runs).
bool Fits(const TLoadAccount& account, std::int64_t bytes) {
    // Comparing with the remainder avoids a sum that could overflow: with 480 MiB allowed and 400
    // charged, 80 more fit and 81 do not.
    return account.Depth == 0 || bytes <= 0 || bytes <= account.Allowance - account.Charged;
}

[[noreturn]] void RaiseBeyondAllowance(const TLoadAccount& account) {
    const std::int64_t allowanceMiB = account.Allowance / kMiB;
    if (account.FormatName.empty())
        RaiseImagingError("Loading needs more than the %d MiB that a file of %d bytes may take.",
                          {allowanceMiB, account.SourceBytes});
    RaiseImagingError("%s image of the declared %d x %d pixels needs more than the %d MiB that a file of %d bytes "
                      "may take.",
                      {account.FormatName, account.Width, account.Height, allowanceMiB, account.SourceBytes});
}

}  // namespace

void ChargeLoadBytes(std::int64_t bytes) {
    TLoadAccount& account = Account();
    if (!Fits(account, bytes)) RaiseBeyondAllowance(account);
    // Nothing lowers this when a buffer is freed, so it totals what was taken, not what is in use.
    if (account.Depth > 0 && bytes > 0) account.Charged += bytes;
}

void ExpectLoadBytes(std::int64_t bytes) {
    const TLoadAccount& account = Account();
    if (!Fits(account, bytes)) RaiseBeyondAllowance(account);
}

std::vector<std::uint8_t> NewLoadBuffer(std::size_t bytes) {
    // Capped before the cast, since a larger size would turn negative and pass Fits uncharged.
    ChargeLoadBytes(static_cast<std::int64_t>(std::min<std::size_t>(bytes, static_cast<std::size_t>(kNoLimit))));
    return std::vector<std::uint8_t>(bytes, 0);
}

}  // namespace imaging
