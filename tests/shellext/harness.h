#pragma once

// The test harness plays the file manager: it asks the library for a class
// factory, makes extension objects, hands them a selection through a data
// object of its own, builds a menu and picks the entry. The desktop's
// services are replaced by a recorder, and the registry is a file of the
// test's own folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shellext/debug_log.h"
#include "shellext/exports.h"
#include "shellext/halvine_main.h"
#include "shellext/platform/com_types.h"
#include "shellext/platform/drop_files.h"
#include "shellext/platform/global_memory.h"
#include "shellext/platform/menu.h"
#include "shellext/platform/registry_file.h"
#include "shellext/platform/shell.h"
#include "tests/support/test_support.h"

namespace shellexttest {

using namespace shellext::com;

/// Owns one reference to an interface.
template <typename T>
class TComPtr {
public:
    TComPtr() = default;
    ~TComPtr() { Reset(); }
    TComPtr(const TComPtr&) = delete;
    TComPtr& operator=(const TComPtr&) = delete;
    TComPtr(TComPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    TComPtr& operator=(TComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    T* operator->() const { return m_ptr; }
    T* Get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    /// Where a call that hands out a reference stores it.
    void** Out() {
        Reset();
        return reinterpret_cast<void**>(&m_ptr);
    }
    void Reset() {
        if (m_ptr != nullptr) m_ptr->Release();
        m_ptr = nullptr;
    }

private:
    T* m_ptr = nullptr;
};

/// Stands in for the desktop: records what would be started and shown.
class TRecordingShell final : public shellext::platform::TShellServices {
public:
    struct TStart {
        std::string Verb, File, Parameters;
    };
    struct TBox {
        std::string Text, Caption;
        UINT Type;
    };
    std::string LibraryPath;
    std::intptr_t StartResult = 42;
    std::vector<TStart> Started;
    std::vector<TBox> Boxes;

    std::string ModuleFileName() override { return LibraryPath; }
    std::intptr_t ShellExecute(HWND, std::string_view verb, std::string_view file, std::string_view parameters,
                               std::string_view, int) override {
        Started.push_back({std::string(verb), std::string(file), std::string(parameters)});
        return StartResult;
    }
    int MessageBox(HWND, std::string_view text, std::string_view caption, UINT type) override {
        Boxes.push_back({std::string(text), std::string(caption), type});
        return IDOK;
    }
};

/// A selection as a file manager hands it over: a dropped-files list in a
/// global block. The object lives on the test's stack; its count of
/// references is not used to free it.
class TFakeDataObject final : public IDataObject {
public:
    explicit TFakeDataObject(std::vector<std::string> paths, bool wide = true)
        : m_paths(std::move(paths)), m_wide(wide) {}
    virtual ~TFakeDataObject() = default;

    /// What GetData answers instead of the list when set to a failure.
    HRESULT GetDataResult = S_OK;
    /// Hand the block out with this object as the medium's release object,
    /// so that its release can be counted.
    bool ReleaseThroughUs = false;
    int MediumsOut = 0;

    HRESULT QueryInterface(const IID& riid, void** ppv) override {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDataObject) return E_NOINTERFACE;
        *ppv = static_cast<IDataObject*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override {
        // Only mediums are released through us.
        if (m_block != nullptr) {
            shellext::platform::FreeGlobal(m_block);
            m_block = nullptr;
            --MediumsOut;
        }
        return 1;
    }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (Failed(GetDataResult)) return GetDataResult;
        if (format->cfFormat != CF_HDROP || (format->tymed & TYMED_HGLOBAL) == 0) return DV_E_FORMATETC;
        std::vector<std::uint8_t> block = shellext::platform::MakeDropFiles(m_paths, m_wide);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = shellext::platform::AllocGlobal(block);
        medium->pUnkForRelease = nullptr;
        if (ReleaseThroughUs) {
            m_block = medium->hGlobal;
            medium->pUnkForRelease = this;
            ++MediumsOut;
        }
        return S_OK;
    }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    std::vector<std::string> m_paths;
    bool m_wide;
    HGLOBAL m_block = nullptr;
};

/// Makes folder the current one for the life of the object.
class TCurrentFolder {
public:
    explicit TCurrentFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~TCurrentFolder() { std::filesystem::current_path(m_previous); }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

/// A command record that picks the command at offset.
inline CMINVOKECOMMANDINFO PickCommand(std::uintptr_t offset) {
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = reinterpret_cast<const char*>(offset);
    info.nShow = 1;
    return info;
}

/// Every case starts from a fresh load: its own registry file, its own
/// library folder, the recorder in place and the debug log off. It runs in
/// its own folder, where a log without a registered library goes.
class ShellExtTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_here.emplace(dir.Path());
        std::filesystem::create_directories(LibraryFolder());
        setenv(shellext::platform::kRegistryVariable, RegistryFile().c_str(), 1);
        shell.LibraryPath = LibraryFolder() + "/Halvine64.so";
        m_previous = shellext::platform::InstallShellServices(&shell);
        shellext::ResetDebugLog();
    }
    void TearDown() override {
        shellext::platform::InstallShellServices(m_previous);
        shellext::ResetDebugLog();
        unsetenv(shellext::platform::kRegistryVariable);
        m_here.reset();
        EXPECT_EQ(0, shellext::iDllRefCount.load()) << "a class factory was not released";
    }

    /// A folder with a blank in its name, as installation folders have.
    std::string LibraryFolder() const { return dir.File("My Apps"); }
    std::string RegistryFile() const { return dir.File("registry.txt"); }
    std::string LogFile() const { return LibraryFolder() + "/Halvine64.log"; }
    std::string ClassId() const { return GuidToString(shellext::Class_ContextMenu); }

    shellext::platform::TRegistryData Registry() const {
        return shellext::platform::TRegistryFile(RegistryFile()).Read();
    }
    /// Sets a value the way an administrator edits the registry by hand.
    void SetRegistryValue(const std::string& path, const std::string& name, const std::string& value) {
        shellext::platform::TRegistryFile(RegistryFile()).Change([&](shellext::platform::TRegistryData& data) {
            data.SetValue(path, name, value);
            return true;
        });
    }
    /// The debug switch on, read by a class factory as at a load.
    void SwitchDebuggingOn() {
        SetRegistryValue("HKEY_CLASSES_ROOT\\CLSID\\" + ClassId() + "\\InprocServer32", "Debugging", "1");
        TComPtr<IClassFactory> factory = Factory();
    }
    std::string LogText() const {
        if (!std::filesystem::exists(LogFile())) return "";
        std::vector<std::uint8_t> bytes = testsupport::ReadAll(LogFile());
        return {bytes.begin(), bytes.end()};
    }

    TComPtr<IClassFactory> Factory() {
        TComPtr<IClassFactory> factory;
        EXPECT_EQ(S_OK, DllGetClassObject(&shellext::Class_ContextMenu, &IID_IClassFactory, factory.Out()));
        return factory;
    }
    /// A new extension object as its context-menu interface.
    TComPtr<IContextMenu> NewExtension() {
        TComPtr<IClassFactory> factory = Factory();
        TComPtr<IContextMenu> menu;
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IContextMenu, menu.Out()));
        return menu;
    }
    /// Hands the extension the selection; answers what Initialize answered.
    static HRESULT Select(IContextMenu* extension, IDataObject* selection) {
        TComPtr<IShellExtInit> init;
        EXPECT_EQ(S_OK, extension->QueryInterface(IID_IShellExtInit, init.Out()));
        return init->Initialize(nullptr, selection, nullptr);
    }

    testsupport::TempDir dir;
    TRecordingShell shell;

private:
    shellext::platform::TShellServices* m_previous = nullptr;
    std::optional<TCurrentFolder> m_here;
};

}  // namespace shellexttest
