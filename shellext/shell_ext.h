#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "shellext/platform/com_types.h"

namespace shellext {

/// The entry's caption and its help text in the file manager's status bar.
inline constexpr std::string_view kMenuCaption = "Quorvane";
inline constexpr std::string_view kHelpText = "Resample with Quorvane";
/// The caption of the extension's message boxes.
inline constexpr std::string_view kMessageCaption = "Quorvane";

/// The object a file manager makes for one use of its context menu: it is
/// handed the selection, adds one entry when a selected path is an image
/// or a folder, and starts the program on the supported paths when the
/// entry is picked. Texts are 8-bit in the system's encoding (UTF-8), so a
/// path reaches the program as the file manager named it.
class TQuorvaneShellExt64 final : public com::IShellExtInit, public com::IContextMenu {
public:
    TQuorvaneShellExt64() = default;
    virtual ~TQuorvaneShellExt64();
    TQuorvaneShellExt64(const TQuorvaneShellExt64&) = delete;
    TQuorvaneShellExt64& operator=(const TQuorvaneShellExt64&) = delete;

    com::HRESULT QueryInterface(const com::IID& riid, void** ppvObject) override;
    com::ULONG AddRef() override;
    com::ULONG Release() override;

    com::HRESULT Initialize(const com::ITEMIDLIST* pidlFolder, com::IDataObject* lpdobj,
                            com::HKEY hKeyProgID) override {
        return SEIInitialize(pidlFolder, lpdobj, hKeyProgID);
    }
    /// Takes the selection from the data object's dropped-files list.
    com::HRESULT SEIInitialize(const com::ITEMIDLIST* pidlFolder, com::IDataObject* lpdobj, com::HKEY hKeyProgID);
    com::HRESULT QueryContextMenu(com::HMENU hMenu, com::UINT indexMenu, com::UINT idCmdFirst, com::UINT idCmdLast,
                                  com::UINT uFlags) override;
    com::HRESULT InvokeCommand(com::CMINVOKECOMMANDINFO* lpici) override;
    com::HRESULT GetCommandString(com::UINT_PTR idCmd, com::UINT uType, com::UINT* pReserved, char* pszName,
                                  com::UINT cchMax) override;

private:
    bool CreateMenu(com::HMENU hMenu, com::UINT indexMenu, com::UINT idCmdFirst, std::string_view Caption);

    std::atomic<com::ULONG> m_refCount{1};
    /// The menu item's picture, loaded on the first initialisation.
    com::HBITMAP hBitmap = nullptr;
    /// The selected paths, trimmed.
    std::vector<std::string> FFileNameStr;
    /// The menu position of the last QueryContextMenu.
    com::UINT uMenuID = 0;
    /// At least one selected path is supported.
    bool SupportedFileFound = false;
};

/// True when the text after the path's last "." (trailing blanks left out)
/// is one of the supported image extensions, in any case, or when the path
/// (trimmed) is a folder that can be listed.
bool CheckFileIsSupported(std::string_view FileName);

}  // namespace shellext
