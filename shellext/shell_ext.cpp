#include "shellext/shell_ext.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/strings.h"
#include "base/text_encoding.h"
#include "shellext/com_object.h"
#include "shellext/debug_log.h"
#include "shellext/halvine_main.h"
#include "shellext/platform/bitmaps.h"
#include "shellext/platform/drop_files.h"
#include "shellext/platform/global_memory.h"
#include "shellext/platform/menu.h"
#include "shellext/platform/registry.h"
#include "shellext/platform/shell.h"
#include "shellext/resources.h"

namespace shellext {

using namespace com;

namespace {

constexpr std::array<std::string_view, 12> kSupportedExtensions{"jpg", "jpeg", "gif", "png", "bmp", "jng",
                                                                "tga", "jp2",  "tif", "psd", "xpm", "tiff"};

// The program sits beside the registered library, under the name it is
// built with; its capitalised name is looked for first.
constexpr std::array<std::string_view, 2> kProgramNames{"Quorvane", "quorvane"};

std::string FolderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string RegisteredLibraryPath() {
    try {
        return platform::RegReadString(platform::TRootKey::ClassesRoot, InprocServerKey(), "").value_or("");
    } catch (...) {
        return "";
    }
}

// The program splits its argument at ";" and the command line at double
// quotes: a path holding either would reach it as other paths.
bool FitsTheParameter(std::string_view path) { return path.find_first_of(";\"") == std::string_view::npos; }

}  // namespace

bool CheckFileIsSupported(std::string_view FileName) {
    DebugLog(" CheckFileSupported: ", FileName);
    // Backwards from the end to the last "." of the file name, leaving out
    // trailing blanks; the first character is a folder's, never looked at.
    std::string extension;
    bool dotFound = false;
    for (std::size_t i = FileName.size(); i-- > 1;) {
        char c = FileName[i];
        if (c == '.') {
            dotFound = true;
            break;
        }
        if (c == '/') break;
        if (c == ' ' && extension.empty()) continue;
        extension += c;
    }
    std::reverse(extension.begin(), extension.end());
    extension = base::LowerCase(extension);
    // Without a dot the name has no extension: a file called "jpg" is no image.
    if (dotFound && std::find(kSupportedExtensions.begin(), kSupportedExtensions.end(), extension) !=
                        kSupportedExtensions.end()) {
        DebugLog(" Extension matches: ", extension);
        return true;
    }
    DebugLog(" Extension does not match: ", extension.size(), "-\"", extension, "\"");
    std::string folder = base::Trim(FileName);
    DebugLog(" Directory search: ", folder, "/*.*");
    if (!platform::IsListableFolder(folder)) return false;
    DebugLog(" -> found");
    return true;
}

TQuorvaneShellExt64::~TQuorvaneShellExt64() {
    if (hBitmap != nullptr && platform::DeleteObject(hBitmap) != kFalse) hBitmap = nullptr;
    DebugLog("TQuorvaneShellExt64.Destroy");
}

HRESULT TQuorvaneShellExt64::QueryInterface(const IID& riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IShellExtInit)
        *ppvObject = static_cast<IShellExtInit*>(this);
    else if (riid == IID_IContextMenu)
        *ppvObject = static_cast<IContextMenu*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG TQuorvaneShellExt64::AddRef() { return ++m_refCount; }

ULONG TQuorvaneShellExt64::Release() {
    ULONG left = --m_refCount;
    // The object belongs to its references: the last one frees it.
    if (left == 0) delete this;
    return left;
}

HRESULT TQuorvaneShellExt64::SEIInitialize(const ITEMIDLIST*, IDataObject* lpdobj, HKEY) {
    return Guarded([&]() -> HRESULT {
        // A failed initialisation leaves no earlier selection behind.
        FFileNameStr.clear();
        SupportedFileFound = false;
        if (lpdobj == nullptr) return E_INVALIDARG;
        if (hBitmap == nullptr) {
            hBitmap = LoadBitmapResource(kMenuBitmapId);
            DebugLog("Loading bitmap");
        }
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        HRESULT hr = lpdobj->GetData(&format, &medium);
        if (Failed(hr)) return hr;
        // Ours to release from here on, whatever happens below.
        std::unique_ptr<STGMEDIUM, decltype(&platform::ReleaseStgMedium)> held(&medium, &platform::ReleaseStgMedium);

        std::vector<std::string> names;
        if (medium.tymed == TYMED_HGLOBAL) names = platform::DragQueryFiles(medium.hGlobal);
        DebugLog(" Number of selected files: ", names.size());
        if (names.empty()) return E_FAIL;
        for (const std::string& name : names) {
            std::string path = base::Trim(name);
            DebugLog(" File ", path);
            if (!SupportedFileFound) SupportedFileFound = CheckFileIsSupported(path);
            FFileNameStr.push_back(std::move(path));
        }
        return S_OK;
    });
}

HRESULT TQuorvaneShellExt64::QueryContextMenu(HMENU hMenu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                                              UINT uFlags) {
    return Guarded([&]() -> HRESULT {
        DebugLog(" QueryContextMenu");
        uMenuID = indexMenu;
        bool wanted = (uFlags & 0x0F) == CMF_NORMAL || (uFlags & CMF_EXPLORE) != 0;
        // No identifier left in the host's range: an item outside it could
        // clash with another extension's.
        if (!wanted || !SupportedFileFound || idCmdFirst > idCmdLast) return S_OK;
        DebugLog(" -> Adding to menu: ", kMenuCaption);
        if (!CreateMenu(hMenu, indexMenu, idCmdFirst, kMenuCaption)) {
            DebugLog(" -> Menu item not inserted");
            return E_FAIL;
        }
        return 1;  // one command identifier used
    });
}

bool TQuorvaneShellExt64::CreateMenu(HMENU hMenu, UINT indexMenu, UINT idCmdFirst, std::string_view Caption) {
    std::string caption(Caption);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_CHECKMARKS | MIIM_TYPE;
    info.fType = MFT_STRING;
    info.fState = MFS_ENABLED;
    info.wID = idCmdFirst;
    info.hbmpChecked = nullptr;
    info.hbmpUnchecked = hBitmap;
    info.dwTypeData = caption.data();
    info.cch = static_cast<UINT>(caption.size());
    return platform::InsertMenuItem(hMenu, indexMenu, kTrue, &info) != kFalse;
}

HRESULT TQuorvaneShellExt64::InvokeCommand(CMINVOKECOMMANDINFO* lpici) {
    return Guarded([&]() -> HRESULT {
        DebugLog(" InvokeCommand");
        // Fields past a shorter record would be read from the host's other memory.
        if (lpici == nullptr || lpici->cbSize < sizeof(CMINVOKECOMMANDINFO)) return E_INVALIDARG;
        auto verb = reinterpret_cast<std::uintptr_t>(lpici->lpVerb);
        if ((verb >> 16) != 0) return E_FAIL;  // a verb by name: not ours
        if (verb != 0) return E_INVALIDARG;

        std::string registered = RegisteredLibraryPath();
        if (registered.empty()) {
            platform::Shell().MessageBox(lpici->hwnd, "Cannot read registry", kMessageCaption, MB_ICONEXCLAMATION);
            return E_FAIL;
        }
        std::string folder = FolderOf(registered);
        std::string Program = folder + std::string(kProgramNames[0]);
        if (!platform::IsExecutableFile(Program)) Program = folder + std::string(kProgramNames[1]);
        DebugLog(" ProgramName found: ", Program);

        std::string Parameter = "\"/src:";
        int supported = 0;
        for (const std::string& path : FFileNameStr) {
            DebugLog(" Checking file: ", path);
            if (!CheckFileIsSupported(path)) continue;
            if (!FitsTheParameter(path)) {
                DebugLog(" -> left out: holds \";\" or a double quote");
                continue;
            }
            DebugLog(" -> file supported");
            Parameter += path + ";";
            ++supported;
        }
        Parameter.pop_back();
        Parameter += '"';
        DebugLog(" Command string: ", Parameter);
        if (supported == 0) {
            DebugLog(" -> No parameter ok");
            return E_FAIL;
        }

        DebugLog(" Starting Quorvane");
        if (platform::Shell().ShellExecute(lpici->hwnd, "open", Program, Parameter, "", lpici->nShow) > 32)
            return S_OK;
        std::string failure = "Cannot execute application \r\n" + Program;
        platform::Shell().MessageBox(lpici->hwnd, failure, kMessageCaption, MB_ICONEXCLAMATION);
        DebugLog(" ", failure);
        return E_FAIL;
    });
}

HRESULT TQuorvaneShellExt64::GetCommandString(UINT_PTR idCmd, UINT uType, UINT*, char* pszName, UINT cchMax) {
    return Guarded([&]() -> HRESULT {
        if (idCmd != 0 || (uType & GCS_HELPTEXTA) == 0) return E_INVALIDARG;
        // Not even the terminator fits.
        if (pszName == nullptr || cchMax == 0) return E_INVALIDARG;
        // At most cchMax - 1 characters and the terminator: the host's buffer
        // holds cchMax characters and nothing beyond is ours to write.
        if ((uType & GCS_UNICODE) != 0) {
            std::u16string wide = base::Utf8ToUtf16(kHelpText);
            wide.resize(std::min<std::size_t>(wide.size(), cchMax - 1));
            // The host's buffer holds UTF-16 units at any alignment.
            std::memcpy(pszName, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
        } else {
            std::size_t count = std::min<std::size_t>(kHelpText.size(), cchMax - 1);
            std::memcpy(pszName, kHelpText.data(), count);
            pszName[count] = '\0';
        }
        return S_OK;
    });
}

}  // namespace shellext
