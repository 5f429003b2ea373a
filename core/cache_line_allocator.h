#pragma once
// An allocator whose blocks start on a cache line and fill whole cache lines,
// for small read-only tables that every thread of a parallel loop reads: no
// other allocation, written by one thread, can share a line with them and
// make the other threads reload it.

#include <cstddef>
#include <new>

inline constexpr std::size_t kCacheLineBytes = 64;

template <class T>
struct CacheLineAllocator {
  using value_type = T;

  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(paddedBytes(n), std::align_val_t{kCacheLineBytes}));
  }
  // The unsized form: clang provides sized deallocation only on request.
  void deallocate(T* p, std::size_t /*n*/) noexcept {
    ::operator delete(p, std::align_val_t{kCacheLineBytes});
  }

  template <class U>
  bool operator==(const CacheLineAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const CacheLineAllocator<U>&) const noexcept {
    return false;
  }

 private:
  static std::size_t paddedBytes(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    return (bytes + kCacheLineBytes - 1) / kCacheLineBytes * kCacheLineBytes;
  }
};
