#pragma once

// The four entry points a file manager and the registration tool find in
// the library by name. They take pointers rather than references so that
// hosts written in C can call them, and check them for null.

#include "shellext/platform/com_types.h"

#define QV_SHELLEXT_EXPORT __attribute__((visibility("default")))

extern "C" {

/// A new class factory for Class_ContextMenu, as the interface riid.
QV_SHELLEXT_EXPORT shellext::com::HRESULT DllGetClassObject(const shellext::com::CLSID* rclsid,
                                                            const shellext::com::IID* riid, void** ppv);
/// S_OK when no class factory is alive, else S_FALSE.
QV_SHELLEXT_EXPORT shellext::com::HRESULT DllCanUnloadNow();
/// Registers the extension for files and folders; E_FAIL (with nothing
/// left registered) when a step failed.
QV_SHELLEXT_EXPORT shellext::com::HRESULT DllRegisterServer();
/// Removes the registration; E_FAIL when the registry could not be changed.
QV_SHELLEXT_EXPORT shellext::com::HRESULT DllUnregisterServer();
}
