#include "shellext/halvine_main.h"

#include <memory>
#include <vector>

#include "shellext/com_object.h"
#include "shellext/debug_log.h"
#include "shellext/exports.h"
#include "shellext/platform/registry.h"
#include "shellext/platform/shell.h"
#include "shellext/shell_ext.h"

namespace shellext {

using namespace com;
using platform::TRootKey;

constinit std::atomic<std::int32_t> iDllRefCount{0};

std::string InprocServerKey() { return "CLSID\\" + GuidToString(Class_ContextMenu) + "\\InprocServer32"; }

// ------------------------------------------------------------ class factory

namespace {

class TContextMenuFactory final : public IClassFactory {
public:
    TContextMenuFactory() {
        ++iDllRefCount;
        try {
            std::optional<std::string> switched =
                platform::RegReadString(TRootKey::ClassesRoot, InprocServerKey(), "Debugging");
            if (switched == "1") Debugging.store(1);
        } catch (...) {
            // An unreadable registry leaves the log off.
        }
        DebugLog("ContextMenuFactory.Create");
    }
    virtual ~TContextMenuFactory() {
        DebugLog("ContextMenuFactory.Destroy");
        --iDllRefCount;
    }
    TContextMenuFactory(const TContextMenuFactory&) = delete;
    TContextMenuFactory& operator=(const TContextMenuFactory&) = delete;

    HRESULT QueryInterface(const IID& riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppvObject = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override {
        ULONG left = --m_refCount;
        // The object belongs to its references: the last one frees it.
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown* UnkOuter, const IID& riid, void** ppvObject) override {
        if (ppvObject == nullptr) return E_POINTER;
        *ppvObject = nullptr;
        if (UnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
        try {
            return HandOut(std::make_unique<TQuorvaneShellExt64>(), riid, ppvObject);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_refCount{1};
};

// ------------------------------------------------------------ registration

struct TRegStep {
    TRootKey Root;
    std::string Key;
    std::string ValueName;
    std::string Value;
};

std::string GetLibPath() { return platform::Shell().ModuleFileName(); }

// The registered path is read back by our own code, never split as a
// command line, so a blank in it needs no short spelling; the short form
// is still asked for where the system has one.
std::string FormatPath(std::string_view Path) {
    if (Path.find(' ') == std::string_view::npos) return std::string(Path);
    std::string shortPath = platform::ShortPathName(Path);
    return shortPath.empty() ? std::string(Path) : shortPath;
}

// A value is written only when it reads back as it was given: a path the
// registry could not hold as it is would name a library that is not there,
// and the menu entry could never start the program.
bool CreateRegKey(std::string_view Key, std::string_view ValueName, std::string_view Value, TRootKey Root) {
    DebugLog(" >> CreateKey ", Key, " / ", ValueName, "=", Value);
    try {
        platform::RegWriteString(Root, Key, ValueName, Value);
        return platform::RegReadString(Root, Key, ValueName) == Value;
    } catch (...) {
        return false;
    }
}

bool DeleteRegKey(std::string_view Key) {
    DebugLog(" >> DeleteKey ", Key);
    bool deleted = false;
    try {
        deleted = platform::RegDeleteKey(TRootKey::ClassesRoot, Key);
    } catch (...) {
        DebugLog(" >> -> Failed ");
        throw;
    }
    DebugLog(deleted ? " >> -> Success " : " >> -> Failed ");
    return deleted;
}

void RemoveApprovedValue(std::string_view ClassID) {
    DebugLog(" >> DeleteApprovedValue ", ClassID);
    if (platform::RegDeleteValue(TRootKey::LocalMachine, cApprovedKey, ClassID)) DebugLog(" >> -> success ");
}

// The entries of one file type, in the order they are written.
std::vector<TRegStep> RegistrationSteps(std::string_view FileType, std::string_view Name, std::string_view ClassID,
                                        std::string_view LibPath, std::string_view ProgID) {
    const std::string type(FileType), name(Name), clsid(ClassID), progId(ProgID);
    const std::string classKey = "CLSID\\" + clsid;
    return {
        {TRootKey::ClassesRoot, type + "\\shellex\\ContextMenuHandlers\\" + name, "", clsid},
        {TRootKey::ClassesRoot, classKey, "", name},
        {TRootKey::ClassesRoot, classKey + "\\InprocServer32", "", FormatPath(LibPath)},
        {TRootKey::ClassesRoot, classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {TRootKey::ClassesRoot, classKey + "\\ProgID", "", progId},
        {TRootKey::ClassesRoot, progId, "", ""},
        {TRootKey::ClassesRoot, progId + "\\CLSID", "", clsid},
        {TRootKey::LocalMachine, std::string(cApprovedKey), clsid, std::string(cApprovedBy)},
    };
}

bool Unregister(std::string_view FileType, std::string_view Name, std::string_view ClassID) {
    const std::string classKey = "CLSID\\" + std::string(ClassID);
    const std::string progId = GetLibName(GetLibPath()) + "." + std::string(Name);
    // Children go before their parents: a key with sub-keys is not deleted.
    const std::vector<std::string> keys{
        std::string(FileType) + "\\shellex\\ContextMenuHandlers\\" + std::string(Name),
        classKey + "\\InprocServer32",
        classKey + "\\ProgID",
        classKey,
        progId + "\\CLSID",
        progId,
    };
    bool complete = true;
    for (const std::string& key : keys) {
        try {
            DeleteRegKey(key);
        } catch (...) {
            complete = false;
        }
    }
    try {
        RemoveApprovedValue(ClassID);
    } catch (...) {
        complete = false;
    }
    return complete;
}

HRESULT UnregisterServer() {
    DebugLog(" Unregister Server");
    const std::string clsid = GuidToString(Class_ContextMenu);
    try {
        bool files = UpdateRegistry(false, "*", cClassName, clsid);
        bool folders = UpdateRegistry(false, "Folder", cClassName, clsid);
        return files && folders ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

std::string GetLibName(std::string_view Path) {
    std::string_view name = Path.substr(Path.rfind('/') + 1);
    std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

bool UpdateRegistry(bool Register, std::string_view FileType, std::string_view Name, std::string_view ClassID) {
    if (!Register) return Unregister(FileType, Name, ClassID);
    const std::string LibPath = GetLibPath();
    bool written = !LibPath.empty();
    if (written) {
        const std::string ProgID = GetLibName(LibPath) + "." + std::string(Name);
        for (const TRegStep& step : RegistrationSteps(FileType, Name, ClassID, LibPath, ProgID))
            if (!CreateRegKey(step.Key, step.ValueName, step.Value, step.Root)) {
                written = false;
                break;
            }
    }
    // Half a registration would send the file manager to a class without
    // its library: take back what was written, for both file types.
    if (!written) UnregisterServer();
    return written;
}

// The reference the factory made at load is kept by; it is never released.
IClassFactory* g_loadFactory = nullptr;

void InitializeLibrary() {
    if (g_loadFactory == nullptr) g_loadFactory = std::make_unique<TContextMenuFactory>().release();
}

}  // namespace shellext

// ------------------------------------------------------------ exports

using namespace shellext;
using namespace shellext::com;

extern "C" {

HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (rclsid == nullptr || riid == nullptr) return E_INVALIDARG;
    if (*rclsid != Class_ContextMenu) return CLASS_E_CLASSNOTAVAILABLE;
    try {
        return HandOut(std::make_unique<TContextMenuFactory>(), *riid, ppv);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DllCanUnloadNow() {
    HRESULT answer = iDllRefCount.load() == 0 ? S_OK : S_FALSE;
    DebugLog(" DllCanUnloadNow ", answer);
    return answer;
}

HRESULT DllRegisterServer() {
    DebugLog("Register Server");
    const std::string clsid = GuidToString(Class_ContextMenu);
    try {
        if (!UpdateRegistry(true, "*", cClassName, clsid)) return E_FAIL;
        if (!UpdateRegistry(true, "Folder", cClassName, clsid)) return E_FAIL;
        return S_OK;
    } catch (...) {
        UnregisterServer();
        return E_FAIL;
    }
}

HRESULT DllUnregisterServer() { return UnregisterServer(); }

}  // extern "C"
