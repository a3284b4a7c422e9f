#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "platform/twain/dsm_module.h"
#include "platform/twain/global_memory.h"
#include "platform/twain/twain_types.h"

namespace app {

/// The identity of the current source, as texts.
struct TSourceInfo {
    std::string TwainProtocolSupported;  // major "." minor
    std::string Manufacturer;
    std::string ProductFamily;
    std::string ProductName;
    std::string SourceDriverVersion;  // major "." minor
    int Language = 0;
    int Country = 0;
    std::string Info;
};

/// The steps OnTwainError names.
enum TTwainStep : int {
    tsOpenManager = 2,
    tsSourceIdentity = 3,
    tsOpenSource = 4,
    tsEnableSource = 5,
    tsEvent = 6,
    tsTransfer = 7,
};

/// What the scanner operations answer: 0 success, a return code of the
/// protocol (1 failure, 3 cancel, 7 end of list...) as the manager or the
/// source answered, or 32768 + the condition code of a failure when one is
/// reported.
inline constexpr int kTwainConditionBase = 32768;

/// Speaks to the data-source manager: loads its library, opens it, lets the
/// user pick a source or finds one again by name, opens the source and
/// acquires pages by native transfer. Texts are UTF-8 here and 8-bit at
/// the protocol's side. UI thread only.
class TAcquireImage {
public:
    using TTwainErrorEvent = std::function<void(TAcquireImage& Sender, int Step, int Code)>;
    /// Takes one page as the source handed it over (a packed device-independent
    /// bitmap in a block it now owns); false when no further page is wanted.
    using TPageSink = std::function<bool(platform::twain::TGlobalBlock Page)>;
    /// Takes one page as a whole Windows bitmap file; false as above.
    using TBitmapSink = std::function<bool(std::vector<std::uint8_t> BitmapFile)>;

    /// Module: the manager library; Pump: the program's messages while a
    /// source's window is open.
    TAcquireImage(std::unique_ptr<platform::twain::TTwainModule> Module, platform::twain::TMessagePump& Pump);
    /// Closes what is open and lets the library go.
    ~TAcquireImage();
    TAcquireImage(const TAcquireImage&) = delete;
    TAcquireImage& operator=(const TAcquireImage&) = delete;

    /// The source shows its own window, modal (else it scans at once).
    bool SHOWhideUI = true;
    std::string AppInfo = "Twain Freeware Component";
    std::string AppManufacturer = "none";
    std::string AppProductFamily = "none";
    std::string AppProductName = "none";
    int AppVersionMajorNum = 0;
    int AppVersionMinorNum = 0;
    int Language = 0;
    int Country = 0;
    /// Told of every operation that did not succeed, with its step.
    TTwainErrorEvent OnTwainError;

    /// Loads the manager library; true when it and its entry exist.
    bool loadTwainModule();
    /// Opens the manager with the program's identity.
    int openSourceManager();
    /// The product name of the default source (Default), or of the one the
    /// user picks in the manager's dialog; empty when none or cancelled.
    std::string GetSource(bool Default);
    /// The product names of every source the manager lists.
    base::TStringList GetSources();
    /// Makes the source of that product name current (the user picks one
    /// when Name is empty). A name no longer listed answers the code of the
    /// call that ended the list.
    int selectSource(std::string_view Name);
    /// Opens the current source and asks it for as many pages as it has.
    int openSource();
    /// Shows the source and hands every page it transfers to OnPage as it
    /// arrives, until the source has none pending, is closed by the user
    /// (3) or fails.
    int acquirehDIB(const TPageSink& OnPage);
    /// acquirehDIB with each page turned into a bitmap file. A page that is
    /// not a device-independent bitmap raises base::Exception once the
    /// source has been told to drop the rest.
    int acquirebmp(const TBitmapSink& OnBitmap);
    /// The current source's description of the page ready for transfer.
    int getImageInfo(platform::twain::TW_IMAGEINFO& Info);
    TSourceInfo getSourceInfo() const;
    /// Disables and closes the source and closes the manager, as far as
    /// they are open; answers the manager's closing result.
    int closeTwainSession();
    /// Closes what is still open and lets the library go.
    void unloadTwainModule();

    bool ModuleLoaded() const { return static_cast<bool>(DSMEntry); }

private:
    platform::twain::TW_UINT16 Call(platform::twain::TW_IDENTITY* Dest, platform::twain::TW_UINT32 DG,
                                    platform::twain::TW_UINT16 DAT, platform::twain::TW_UINT16 MSG,
                                    platform::twain::TW_MEMREF Data);
    /// 32768 + the condition code Dest reports, else 1.
    int GetConditionCode(platform::twain::TW_IDENTITY* Dest);
    /// A return code as the operations answer it.
    int Result(platform::twain::TW_UINT16 rc, platform::twain::TW_IDENTITY* Dest);
    int Report(int Step, int Code);
    void ClearSourceId();
    int transferNativeImage(const TPageSink& OnPage, bool& done);

    std::unique_ptr<platform::twain::TTwainModule> m_module;
    platform::twain::TMessagePump& m_pump;
    platform::twain::TDsmEntry DSMEntry;
    platform::twain::TW_IDENTITY AppID{};
    platform::twain::TW_IDENTITY SourceId{};
    platform::twain::TW_CAPABILITY capability{};
    platform::twain::TW_USERINTERFACE userInterface{};
    platform::twain::TW_EVENT event{};
    /// The window the manager's and the source's windows belong to; the
    /// program has no handle to give, so none.
    void* pParent = nullptr;
    bool m_managerOpen = false;
    bool m_sourceOpen = false;
    bool m_sourceEnabled = false;
};

/// The Windows bitmap file of a packed device-independent bitmap (header,
/// masks, colour table, pixels): the file header put in front. Raises
/// base::Exception when the header is not one or its parts do not fit.
std::vector<std::uint8_t> BitmapFileFromDib(std::span<const std::uint8_t> Dib);

}  // namespace app
