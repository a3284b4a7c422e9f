#pragma once

#include <memory>

#include "shellext/platform/com_types.h"

namespace shellext {

/// Hands a new reference-counted object (made with a count of 1) out as
/// its interface riid. The maker's reference is dropped after the request,
/// so an object whose interface is refused is freed again at once.
template <typename T>
com::HRESULT HandOut(std::unique_ptr<T> object, const com::IID& riid, void** ppvObject) {
    T* live = object.release();  // owned by its references from here on
    com::HRESULT hr = live->QueryInterface(riid, ppvObject);
    live->Release();
    return hr;
}

/// Runs the body of a method called by a host, which must never see an
/// exception: running out of memory answers E_OUTOFMEMORY, anything else
/// E_FAIL.
template <typename Body>
com::HRESULT Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return com::E_OUTOFMEMORY;
    } catch (...) {
        return com::E_FAIL;
    }
}

}  // namespace shellext
