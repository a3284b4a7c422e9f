#include "tests/support/allocation_probe.h"

#include <atomic>
#include <cstdint>
#include <limits>

// A sanitizer brings its own allocator, which already serves malloc, the
// C libraries and operator new alike and calls hooks on every allocation
// and release. Without one, the probe must stand in for malloc itself: an
// operator new of our own would never see what libjpeg, libtiff or
// OpenJPEG take, and a check it cannot see must not pass.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__) || \
    defined(QV_SANITIZER_ALLOCATOR)
#define QV_PROBE_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define QV_PROBE_SANITIZER_HOOKS 1
#endif
#endif

#ifdef QV_PROBE_SANITIZER_HOOKS
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// g++ ships the runtime's allocator interface without its header.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                              void (*freeHook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif
#else
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#endif

namespace {

std::atomic<std::size_t> g_largest{0};
// Bytes held now, at the last reset, and at most since; signed, since a
// block taken before the probe counted anything may be given back after.
std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_heldAtReset{0};
std::atomic<std::int64_t> g_peak{0};

void NoteRequest(std::size_t size) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void NoteHeld(std::int64_t change) {
    const std::int64_t held = g_held.fetch_add(change, std::memory_order_relaxed) + change;
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (held > peak && !g_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
    }
}

#ifdef QV_PROBE_SANITIZER_HOOKS

void OnAllocate(const volatile void*, std::size_t size) {
    NoteRequest(size);
    NoteHeld(static_cast<std::int64_t>(size));
}

// Called while the block is still allocated, so its size can be asked.
void OnRelease(const volatile void* p) {
    if (p != nullptr) NoteHeld(-static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

// Installed with the first reset; a runtime that refuses them leaves the
// probe blind, and then it reports the largest size there is.
bool Seeing() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnRelease) != 0;
    return installed;
}

#else

void NoteAllocated(void* p, std::size_t requested) {
    if (p == nullptr) return;
    NoteRequest(requested);
    NoteHeld(static_cast<std::int64_t>(malloc_usable_size(p)));
}

void NoteReleased(void* p) {
    if (p != nullptr) NoteHeld(-static_cast<std::int64_t>(malloc_usable_size(p)));
}

bool Seeing() { return true; }

#endif

}  // namespace

namespace testsupport {

void ResetLargestAllocation() {
    // A probe that cannot see fails every check made with it.
    const bool seeing = Seeing();
    const std::int64_t held = g_held.load(std::memory_order_relaxed);
    g_largest.store(seeing ? 0 : std::numeric_limits<std::size_t>::max(), std::memory_order_relaxed);
    g_heldAtReset.store(held, std::memory_order_relaxed);
    g_peak.store(seeing ? held : std::numeric_limits<std::int64_t>::max(), std::memory_order_relaxed);
}

std::size_t LargestAllocation() { return g_largest.load(std::memory_order_relaxed); }

std::size_t PeakAllocatedBytes() {
    const std::int64_t above =
        g_peak.load(std::memory_order_relaxed) - g_heldAtReset.load(std::memory_order_relaxed);
    return above > 0 ? static_cast<std::size_t>(above) : 0;
}

}  // namespace testsupport

#ifndef QV_PROBE_SANITIZER_HOOKS

// glibc lets a program replace malloc and its family; its own allocator
// stays reachable under these names, so every block still comes from it
// and any of these functions may free what another made.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
    void* p = __libc_malloc(size);
    NoteAllocated(p, size);
    return p;
}

void free(void* p) noexcept {
    NoteReleased(p);
    __libc_free(p);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* p = __libc_calloc(count, size);
    std::size_t total = 0;
    NoteAllocated(p, __builtin_mul_overflow(count, size, &total) ? std::numeric_limits<std::size_t>::max() : total);
    return p;
}

void* realloc(void* p, std::size_t size) noexcept {
    const std::size_t before = p != nullptr ? malloc_usable_size(p) : 0;
    void* moved = __libc_realloc(p, size);
    // A failed realloc keeps the old block; realloc to 0 releases it.
    if (moved == nullptr && (size != 0 || p == nullptr)) return nullptr;
    NoteHeld(-static_cast<std::int64_t>(before));
    NoteAllocated(moved, size);
    return moved;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    void* p = __libc_memalign(alignment, size);
    NoteAllocated(p, size);
    return p;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }

int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *result = p;
    return 0;
}

void* valloc(std::size_t size) noexcept { return memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size); }

void* pvalloc(std::size_t size) noexcept {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}
}

#endif
