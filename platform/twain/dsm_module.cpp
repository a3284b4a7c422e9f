/*
 * Tries the manager library's names in order and hands out the first DSM_Entry found, wrapped as a
 * TDsmEntry. The module object owns the one open handle, so an entry from Load may be called only
 * until the next Load, Unload or the object's destruction.
 */
#include "platform/twain/dsm_module.h"

#include <dlfcn.h>

#include <utility>

namespace platform::twain {

namespace {

constexpr const char* kEntryName = "DSM_Entry";

class TSystemTwainModule : public TTwainModule {
public:
    explicit TSystemTwainModule(std::vector<std::string> names) : m_names(std::move(names)) {}
    ~TSystemTwainModule() override { Unload(); }

    TDsmEntry Load() override {
        Unload();
        for (const std::string& name : m_names) {
            // RTLD_NOW binds every function at once, so a library with an unresolved one fails
            // here and the next name is tried, instead of failing in mid-scan.
            void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) continue;
            void* entry = ::dlsym(handle, kEntryName);
            if (entry == nullptr) {
                // A library of that name without the entry is not the
                // manager; another name may still be.
                ::dlclose(handle);
                continue;
            }
            m_handle = handle;
            return TDsmEntry(reinterpret_cast<TDsmEntryProc>(entry));
        }
        return {};
    }

    void Unload() override {
        if (m_handle != nullptr) ::dlclose(std::exchange(m_handle, nullptr));
    }

private:
    std::vector<std::string> m_names;
    void* m_handle = nullptr;
};

}  // namespace

std::vector<std::string> ManagerLibraryNames() { return {"libtwaindsm.so.2", "libtwaindsm.so"}; }

std::unique_ptr<TTwainModule> SystemTwainModule(std::vector<std::string> names) {
    return std::make_unique<TSystemTwainModule>(std::move(names));
}

}  // namespace platform::twain
