/*
 * Entry is the single way into the fake: the module that Module() makes returns it from Load, and
 * each call's argument type selects a handler. State climbs as the library is loaded (2), the
 * manager opened (3), a source opened (4) and enabled (5), a page announced (6) and handed over
 * (7); the closing calls lead back down. Opening a source takes its next scripted session and
 * copies the pages into m_pages, which the transfer calls use up. A failure's condition code waits
 * in m_condition until a status request fetches it.
 */
#pragma once

// A data-source manager with scripted sources for the scanner's tests: it
// keeps the protocol's states, answers each call as a manager and its
// sources would, records the calls in order, and notes every call made in
// a state that does not allow it. Pages are handed over in blocks of the
// platform's global memory, so a test sees whether the program frees them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/twain/dsm_module.h"
#include "platform/twain/global_memory.h"
#include "platform/twain/twain_types.h"

namespace testsupport {

namespace tw = platform::twain;

/// One transfer of a session: the page's bytes and how the source answers.
struct TFakePage {
    // The bytes go into the block unchanged and unchecked, so a test can script a malformed bitmap
    // as well as one from MakeDib.
    std::vector<std::uint8_t> Dib;  // empty: no block is handed over
    tw::TW_UINT16 Answer = tw::TWRC_XFERDONE;
    tw::TW_UINT16 Condition = tw::TWCC_SUCCESS;  // reported after a failure
};

/// What a source does between being opened and closed. Without pages the
/// user closes its window (the source asks to be closed).
struct TFakeSession {
    // Only the first page needs an event to announce it; after that, ENDXFER returns to state 6
    // for as long as pages remain.
    std::vector<TFakePage> Pages;
    /// Messages the source lets pass before its first page is ready.
    int IdleEvents = 2;
    /// Its answer to the program's transfer count.
    tw::TW_UINT16 XferCountAnswer = tw::TWRC_SUCCESS;
};

struct TFakeSource {
    std::string Name;
    // Each opening of the source uses up one entry. Once none is left, an opening gets a default
    // session: two idle events, no pages, then the request to be closed.
    std::deque<TFakeSession> Sessions;
};

/// A packed 24-bit device-independent bitmap, rows bottom-up, whose pixel
/// (x, y) counted from the top is (B, G, R) = (x, y, seed).
inline std::vector<std::uint8_t> MakeDib(std::int32_t width, std::int32_t height, std::uint8_t seed) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    // The vector starts zeroed, so the header fields not set below and the row padding stay 0. At
    // 24 bits there is no palette, and the pixels follow the 40-byte header directly.
    std::vector<std::uint8_t> dib(40 + stride * static_cast<std::size_t>(height));
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<std::uint32_t>(width));
    put32(8, static_cast<std::uint32_t>(height));
    dib[12] = 1;   // planes
    dib[14] = 24;  // bits per pixel
    for (std::int32_t y = 0; y < height; ++y) {
        // The top row is stored last: with a height of 3, y = 0 lands in stored row 2 and y = 2 in
        // stored row 0.
        std::uint8_t* row = dib.data() + 40 + stride * static_cast<std::size_t>(height - 1 - y);
        for (std::int32_t x = 0; x < width; ++x) {
            // Coordinates are cut to a byte, so the pattern repeats after 256 pixels: x = 256 is
            // stored as 0 again.
            row[3 * x] = static_cast<std::uint8_t>(x);
            row[3 * x + 1] = static_cast<std::uint8_t>(y);
            row[3 * x + 2] = seed;
        }
    }
    return dib;
}

// A call out of order does not stop the test. It is answered with a failure and noted in
// SequenceErrors, so a test has to check that list itself.
class TFakeTwainManager {
public:
    /// The library is there (else loading finds no manager).
    bool LibraryPresent = true;
    // m_open points into this vector while a source is open, so entries may be added or removed
    // only when none is. A source's Id comes from its index, so removing an entry also changes the
    // Ids of those after it.
    std::vector<TFakeSource> Sources;
    /// Answers of the manager's selection dialog, in order: a source's
    /// name, or nothing for Cancel.
    std::deque<std::optional<std::string>> UserChoices;
    /// Called when the program has closed a source (a test may unplug it).
    std::function<void()> OnSourceClosed;
    /// The next call of (argument type, message) fails with this condition.
    std::map<std::pair<tw::TW_UINT16, tw::TW_UINT16>, tw::TW_UINT16> FailOnce;

    /// Every call but the idle message checks, in order.
    std::vector<std::string> Calls;
    /// Calls made in a state that does not allow them.
    std::vector<std::string> SequenceErrors;
    /// The identity the program opened the manager with.
    tw::TW_IDENTITY App{};
    /// The transfer count the program asked for, and how the window was asked to show.
    std::optional<std::int16_t> RequestedXferCount;
    tw::TW_BOOL ShowUI = 0;
    // Counts the events answered as not the source's own. Those are left to the program, so the
    // number can be compared with TCountingPump::Dispatched.
    int IdleMessages = 0;
    /// Loads that found the library, and unloads of it.
    int Loads = 0;
    int Unloads = 0;
    /// 1 unloaded .. 7 transferring.
    int State = 1;

    /// The manager library as the program loads it; the manager outlives it.
    std::unique_ptr<tw::TTwainModule> Module() { return std::make_unique<TModule>(*this); }

    // The pointer is valid only until Sources changes; an unknown name gives nullptr.
    TFakeSource* FindSource(const std::string& name) {
        for (TFakeSource& s : Sources)
            if (s.Name == name) return &s;
        return nullptr;
    }

    // The order of the checks matters. Status requests and events are answered before FailOnce is
    // consulted, so neither can be scripted to fail there, and a status request can always fetch
    // the condition of the failure before it.
    tw::TW_UINT16 Entry(tw::TW_IDENTITY* origin, tw::TW_IDENTITY* dest, tw::TW_UINT32 dg, tw::TW_UINT16 dat,
                        tw::TW_UINT16 msg, tw::TW_MEMREF data) {
        if (origin == nullptr) return Fail("no origin", tw::TWCC_BADPROTOCOL);
        if (dat == tw::DAT_STATUS && msg == tw::MSG_GET) {
            Calls.push_back("STATUS");
            // Reading the condition also clears it, so a second status request in a row reports
            // success.
            static_cast<tw::TW_STATUS*>(data)->ConditionCode = std::exchange(m_condition, tw::TWCC_SUCCESS);
            return tw::TWRC_SUCCESS;
        }
        if (dat == tw::DAT_EVENT && msg == tw::MSG_PROCESSEVENT) return ProcessEvent(dest, *static_cast<tw::TW_EVENT*>(data));
        const std::string name = Name(dat, msg);
        // The handler is skipped, so State stays as it was: a scripted OPENDS failure leaves state
        // 3 with no source open and its session still queued. The entry is then erased, and a
        // retry reaches the handler.
        if (auto it = FailOnce.find({dat, msg}); it != FailOnce.end()) {
            Calls.push_back(name + " failed");
            m_condition = it->second;
            FailOnce.erase(it);
            return tw::TWRC_FAILURE;
        }
        (void)dg;
        switch (dat) {
            case tw::DAT_PARENT: return Parent(origin, msg, name);
            case tw::DAT_IDENTITY: return Identity(msg, *static_cast<tw::TW_IDENTITY*>(data), name);
            case tw::DAT_CAPABILITY: return Capability(dest, msg, *static_cast<tw::TW_CAPABILITY*>(data));
            case tw::DAT_USERINTERFACE: return UserInterface(dest, msg, *static_cast<tw::TW_USERINTERFACE*>(data), name);
            case tw::DAT_IMAGENATIVEXFER: return NativeTransfer(dest, *static_cast<tw::TW_HANDLE*>(data));
            case tw::DAT_PENDINGXFERS: return PendingTransfers(dest, msg, *static_cast<tw::TW_PENDINGXFERS*>(data), name);
            default: Calls.push_back(name); return Fail(name, tw::TWCC_BADPROTOCOL);
        }
    }

private:
    class TModule : public tw::TTwainModule {
    public:
        explicit TModule(TFakeTwainManager& manager) : m_manager(manager) {}
        tw::TDsmEntry Load() override {
            if (!m_manager.LibraryPresent) return {};
            ++m_manager.Loads;
            m_loaded = true;
            // Raises the state only from 1, so loading again while the manager is open does not
            // throw the session back to state 2.
            if (m_manager.State < 2) m_manager.State = 2;
            // The returned entry captures this module, so it must not be called after the module
            // is destroyed.
            return [this](tw::TW_IDENTITY* o, tw::TW_IDENTITY* d, tw::TW_UINT32 dg, tw::TW_UINT16 dat, tw::TW_UINT16 msg,
                          tw::TW_MEMREF data) { return m_manager.Entry(o, d, dg, dat, msg, data); };
        }
        void Unload() override {
            // An Unload without a successful Load, or a repeated one, is not counted, which keeps
            // Unloads comparable with Loads.
            if (!m_loaded) return;
            m_loaded = false;
            ++m_manager.Unloads;
            // State 2 means the manager was closed first. Any other state is noted as an error,
            // and the state still drops to 1.
            if (m_manager.State != 2) m_manager.SequenceErrors.push_back("unloaded in state " + std::to_string(m_manager.State));
            m_manager.State = 1;
        }

    private:
        TFakeTwainManager& m_manager;
        bool m_loaded = false;
    };

    // These texts are what tests compare with Calls. The message alone decides the name except for
    // SET and GET, which several argument types share.
    static std::string Name(tw::TW_UINT16 dat, tw::TW_UINT16 msg) {
        switch (msg) {
            case tw::MSG_OPENDSM: return "OPENDSM";
            case tw::MSG_CLOSEDSM: return "CLOSEDSM";
            case tw::MSG_GETDEFAULT: return "GETDEFAULT";
            case tw::MSG_USERSELECT: return "USERSELECT";
            case tw::MSG_GETFIRST: return "GETFIRST";
            case tw::MSG_GETNEXT: return "GETNEXT";
            case tw::MSG_OPENDS: return "OPENDS";
            case tw::MSG_CLOSEDS: return "CLOSEDS";
            case tw::MSG_ENABLEDS: return "ENABLEDS";
            case tw::MSG_DISABLEDS: return "DISABLEDS";
            case tw::MSG_ENDXFER: return "ENDXFER";
            case tw::MSG_RESET: return "RESET";
            case tw::MSG_SET: return dat == tw::DAT_CAPABILITY ? "SET XFERCOUNT" : "SET";
            case tw::MSG_GET:
                if (dat == tw::DAT_CAPABILITY) return "GET XFERCOUNT";
                if (dat == tw::DAT_IMAGENATIVEXFER) return "NATIVEXFER";
                return "GET";
            default: return "MSG " + std::to_string(msg);
        }
    }

    tw::TW_UINT16 Fail(const std::string& what, tw::TW_UINT16 condition) {
        SequenceErrors.push_back(what + " in state " + std::to_string(State));
        m_condition = condition;
        return tw::TWRC_FAILURE;
    }

    // Checks the state and records the violation in one step: ENABLEDS in state 3 adds "ENABLEDS
    // in state 3", leaves TWCC_SEQERROR as the condition and returns false, after which the caller
    // only has to return a failure.
    bool In(std::initializer_list<int> states, const std::string& what) {
        if (std::find(states.begin(), states.end(), State) != states.end()) return true;
        Fail(what, tw::TWCC_SEQERROR);
        return false;
    }

    // Compares the Id and not the address, so the program may pass a copy of the identity,
    // provided it is the one OPENDS filled in.
    bool IsOpenSource(tw::TW_IDENTITY* dest, const std::string& what) {
        if (dest != nullptr && m_open != nullptr && dest->Id == m_openId) return true;
        Fail(what + " to a source not open", tw::TWCC_BADDEST);
        return false;
    }

    void Describe(std::size_t index, tw::TW_IDENTITY& id) const {
        id = tw::TW_IDENTITY{};
        id.Id = static_cast<tw::TW_UINT32>(100 + index);
        id.ProtocolMajor = 1;
        id.ProtocolMinor = 8;
        id.Version.MajorNum = 2;
        id.Version.MinorNum = 5;
        std::strncpy(id.Manufacturer, "Fake Devices", sizeof(tw::TW_STR32) - 1);
        // The identity was cleared above and one byte is held back, so the name always ends in a
        // zero. OPENDS compares this field with the full scripted name, so names must fit in it
        // uncut.
        std::strncpy(id.ProductName, Sources[index].Name.c_str(), sizeof(tw::TW_STR32) - 1);
    }

    tw::TW_UINT16 Parent(tw::TW_IDENTITY* origin, tw::TW_UINT16 msg, const std::string& name) {
        Calls.push_back(name);
        if (msg == tw::MSG_OPENDSM) {
            if (!In({2}, name)) return tw::TWRC_FAILURE;
            // The Id is written before the copy, so App shows the identity as the program holds it
            // from now on.
            origin->Id = 1;
            App = *origin;
            State = 3;
            return tw::TWRC_SUCCESS;
        }
        if (!In({3}, name)) return tw::TWRC_FAILURE;
        State = 2;
        return tw::TWRC_SUCCESS;
    }

    tw::TW_UINT16 Identity(tw::TW_UINT16 msg, tw::TW_IDENTITY& id, const std::string& name) {
        switch (msg) {
            case tw::MSG_USERSELECT: {
                Calls.push_back(name);
                if (!In({3}, name)) return tw::TWRC_FAILURE;
                std::optional<std::string> choice;
                if (!UserChoices.empty()) {
                    choice = UserChoices.front();
                    UserChoices.pop_front();
                } else {
                    // An unscripted dialog fails the test but still returns, and the empty choice
                    // is then treated as Cancel.
                    ADD_FAILURE() << "the source dialog was shown without a scripted answer";
                }
                if (!choice) return tw::TWRC_CANCEL;
                for (std::size_t i = 0; i < Sources.size(); ++i)
                    if (Sources[i].Name == *choice) {
                        Describe(i, id);
                        return tw::TWRC_SUCCESS;
                    }
                // Sets the condition directly instead of through Fail: a missing source is a
                // legitimate answer and must not appear among the sequence errors.
                m_condition = tw::TWCC_NODS;
                return tw::TWRC_FAILURE;
            }
            case tw::MSG_GETDEFAULT:
            case tw::MSG_GETFIRST:
            case tw::MSG_GETNEXT: {
                Calls.push_back(name);
                if (!In({3, 4, 5, 6, 7}, name)) return tw::TWRC_FAILURE;
                // GETDEFAULT and GETFIRST both restart the list. With two sources, GETFIRST
                // describes index 0, GETNEXT index 1, and the next GETNEXT reports the end of the
                // list.
                if (msg != tw::MSG_GETNEXT) m_listed = 0;
                if (m_listed >= Sources.size()) {
                    if (msg == tw::MSG_GETDEFAULT) {
                        m_condition = tw::TWCC_NODS;
                        return tw::TWRC_FAILURE;
                    }
                    return tw::TWRC_ENDOFLIST;
                }
                Describe(m_listed++, id);
                return tw::TWRC_SUCCESS;
            }
            case tw::MSG_OPENDS: {
                // The length is bounded because the field comes from the program and might fill
                // its array without a closing zero.
                const std::string product(id.ProductName, ::strnlen(id.ProductName, sizeof(tw::TW_STR32)));
                Calls.push_back(name + " " + product);
                if (!In({3}, name)) return tw::TWRC_FAILURE;
                // The source is found by name, and the first match wins if two share one. The
                // identity is then refilled, which gives the program the Id that later calls must
                // carry.
                for (std::size_t i = 0; i < Sources.size(); ++i) {
                    if (Sources[i].Name != product) continue;
                    Describe(i, id);
                    m_open = &Sources[i];
                    m_openId = id.Id;
                    if (!m_open->Sessions.empty()) {
                        m_session = std::move(m_open->Sessions.front());
                        m_open->Sessions.pop_front();
                    } else {
                        m_session = TFakeSession{};
                    }
                    m_pages.assign(m_session.Pages.begin(), m_session.Pages.end());
                    State = 4;
                    return tw::TWRC_SUCCESS;
                }
                m_condition = tw::TWCC_NODS;
                return tw::TWRC_FAILURE;
            }
            case tw::MSG_CLOSEDS: {
                Calls.push_back(name);
                // Only state 4 allows closing, so an enabled source has to be disabled first.
                if (!In({4}, name)) return tw::TWRC_FAILURE;
                if (m_open == nullptr || id.Id != m_openId) return Fail("CLOSEDS of another source", tw::TWCC_BADDEST);
                m_open = nullptr;
                State = 3;
                // Runs last, when State is 3 and m_open is cleared, so the callback may change
                // Sources.
                if (OnSourceClosed) OnSourceClosed();
                return tw::TWRC_SUCCESS;
            }
            default: Calls.push_back(name); return Fail(name, tw::TWCC_BADPROTOCOL);
        }
    }

    tw::TW_UINT16 Capability(tw::TW_IDENTITY* dest, tw::TW_UINT16 msg, tw::TW_CAPABILITY& cap) {
        const std::string name = Name(tw::DAT_CAPABILITY, msg);
        if (!IsOpenSource(dest, name) || !In({4}, name)) {
            Calls.push_back(name);
            return tw::TWRC_FAILURE;
        }
        if (cap.Cap != tw::CAP_XFERCOUNT) return Fail("capability " + std::to_string(cap.Cap), tw::TWCC_BADCAP);
        if (msg == tw::MSG_SET) {
            tw::TGlobalLock bytes(cap.hContainer);
            // The container's type and size are checked before the copy, so a block too small is
            // reported and not read past its end. The lock ends on return, and the block is not
            // freed here.
            tw::TW_ONEVALUE value{};
            if (cap.ConType != tw::TWON_ONEVALUE || bytes.Bytes().size() < sizeof value)
                return Fail("a transfer count without a one-value container", tw::TWCC_BADVALUE);
            std::memcpy(&value, bytes.Bytes().data(), sizeof value);
            std::int16_t count = 0;
            // The count occupies the first two bytes of the wider Item field. Copying just those
            // keeps its sign, so -1 is recorded as "SET XFERCOUNT -1".
            std::memcpy(&count, &value.Item, sizeof count);
            if (value.ItemType != tw::TWTY_INT16) return Fail("a transfer count not of 16 bits", tw::TWCC_BADVALUE);
            RequestedXferCount = count;
            Calls.push_back(name + " " + std::to_string(count));
            // The request is recorded before the scripted answer is given, so a refused count can
            // still be checked.
            return m_session.XferCountAnswer;
        }
        Calls.push_back(name);
        // The source answers with a block of its own.
        cap.ConType = tw::TWON_ONEVALUE;
        // GHND zero-fills the block, so the value read from it is 0. The fake keeps no handle to
        // it, which leaves freeing it to the program.
        cap.hContainer = tw::GlobalAlloc(tw::GHND, sizeof(tw::TW_ONEVALUE));
        return tw::TWRC_SUCCESS;
    }

    tw::TW_UINT16 UserInterface(tw::TW_IDENTITY* dest, tw::TW_UINT16 msg, tw::TW_USERINTERFACE& ui,
                                const std::string& name) {
        Calls.push_back(name);
        if (!IsOpenSource(dest, name)) return tw::TWRC_FAILURE;
        if (msg == tw::MSG_ENABLEDS) {
            if (!In({4}, name)) return tw::TWRC_FAILURE;
            ShowUI = ui.ShowUI;
            // Each enabling starts the idle countdown afresh, while m_pages keeps whatever earlier
            // transfers left.
            m_idle = m_session.IdleEvents;
            State = 5;
            return tw::TWRC_SUCCESS;
        }
        // Disabling is refused while a page is ready or transferring; ENDXFER or RESET must bring
        // the state back to 5 first.
        if (!In({5}, name)) return tw::TWRC_FAILURE;
        State = 4;
        return tw::TWRC_SUCCESS;
    }

    tw::TW_UINT16 ProcessEvent(tw::TW_IDENTITY* dest, tw::TW_EVENT& event) {
        // Cleared before any check, so a failed or idle call cannot leave an old message for the
        // program to act on.
        event.TWMessage = 0;
        if (!IsOpenSource(dest, "PROCESSEVENT") || !In({5, 6}, "PROCESSEVENT")) return tw::TWRC_FAILURE;
        if (event.pEvent == nullptr) return Fail("PROCESSEVENT without a message", tw::TWCC_BADVALUE);
        // With the default of two idle events, the first two calls return TWRC_NOTDSEVENT and the
        // third announces a page or asks for closing.
        if (State == 5 && m_idle > 0) {
            --m_idle;
            ++IdleMessages;
            return tw::TWRC_NOTDSEVENT;
        }
        // The state stays 5, so the request is repeated on each further event until the program
        // disables the source.
        if (State == 5 && m_pages.empty()) {
            Calls.push_back("CLOSEDSREQ");
            event.TWMessage = tw::MSG_CLOSEDSREQ;
            return tw::TWRC_DSEVENT;
        }
        Calls.push_back("XFERREADY");
        State = 6;
        event.TWMessage = tw::MSG_XFERREADY;
        return tw::TWRC_DSEVENT;
    }

    tw::TW_UINT16 NativeTransfer(tw::TW_IDENTITY* dest, tw::TW_HANDLE& handle) {
        Calls.push_back("NATIVEXFER");
        if (!IsOpenSource(dest, "NATIVEXFER") || !In({6}, "NATIVEXFER") || m_pages.empty()) return tw::TWRC_FAILURE;
        TFakePage page = std::move(m_pages.front());
        // The page is gone whatever the answer, so a failed or cancelled transfer is not offered
        // again.
        m_pages.pop_front();
        handle = nullptr;
        if (!page.Dib.empty()) {
            // The block is handed over even when the scripted answer is a failure or a cancel, so
            // a test can check that the program frees it then too.
            handle = tw::GlobalAlloc(tw::GHND, page.Dib.size());
            tw::TGlobalLock bytes(handle);
            std::memcpy(bytes.Bytes().data(), page.Dib.data(), page.Dib.size());
        }
        if (page.Answer == tw::TWRC_FAILURE) {
            m_condition = page.Condition;
            return tw::TWRC_FAILURE;  // still ready: the program must reset
        }
        // Any answer but a failure, a cancel included, leads to state 7, which only ENDXFER
        // leaves.
        State = 7;
        return page.Answer;
    }

    tw::TW_UINT16 PendingTransfers(tw::TW_IDENTITY* dest, tw::TW_UINT16 msg, tw::TW_PENDINGXFERS& pending,
                                   const std::string& name) {
        Calls.push_back(name);
        if (!IsOpenSource(dest, name)) return tw::TWRC_FAILURE;
        if (msg == tw::MSG_ENDXFER) {
            if (!In({6, 7}, name)) return tw::TWRC_FAILURE;
            // In state 7 NativeTransfer has already taken the page off; in state 6 the front page
            // was not handed over and is dropped here. With three pages, a transfer and ENDXFER
            // give a count of 2 and state 6.
            if (State == 6 && !m_pages.empty()) m_pages.pop_front();  // a page skipped
            pending.Count = static_cast<tw::TW_UINT16>(m_pages.size());
            State = m_pages.empty() ? 5 : 6;
            return tw::TWRC_SUCCESS;
        }
        // RESET drops all remaining pages at once but is not allowed in state 7, where the current
        // transfer must be ended first.
        if (!In({6}, name)) return tw::TWRC_FAILURE;
        m_pages.clear();
        pending.Count = 0;
        State = 5;
        return tw::TWRC_SUCCESS;
    }

    // A later successful call does not clear this; only a status request does.
    tw::TW_UINT16 m_condition = tw::TWCC_SUCCESS;
    std::size_t m_listed = 0;
    TFakeSource* m_open = nullptr;
    tw::TW_UINT32 m_openId = 0;
    TFakeSession m_session;
    std::deque<TFakePage> m_pages;
    int m_idle = 0;
};

/// A message pump that offers numbered messages and counts what the
/// source left to the program.
class TCountingPump : public tw::TMessagePump {
public:
    // The supply does not run dry, so a program's loop ends only through a source's answer or
    // Quitting. Numbers start at 1, and Offered equals the last one given.
    bool NextMessage(tw::TPumpMessage& msg) override {
        if (Quitting) return false;
        msg.Message = ++Offered;
        return true;
    }
    void Dispatch(const tw::TPumpMessage&) override { ++Dispatched; }

    bool Quitting = false;
    std::uint32_t Offered = 0;
    int Dispatched = 0;
};

}  // namespace testsupport
