// Plain records kept in MemBlocks.  A block's data starts two bytes past the
// platform's allocation (after the length word), which is too loosely
// aligned for 32-bit fields, so a record sits at the first suitably aligned
// address inside a block made a little larger than the record.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "file_layer.h"

template <typename T>
inline constexpr int32_t kWorkingBlockSize = static_cast<int32_t>(sizeof(T) + alignof(T));

// The record inside a block made by NewWorkingBlock.  The block stays where
// it is for as long as it lives (it is never reallocated), so the address
// may be kept.
template <typename T>
T *WorkingRecord(HGLOBAL block) {
  auto address = reinterpret_cast<uintptr_t>(BlockLock(block));
  BlockUnlock(block);
  address = (address + alignof(T) - 1) & ~uintptr_t{alignof(T) - 1};
  return std::launder(reinterpret_cast<T *>(address));
}

// A new zero-filled block holding a value-initialised T; 0 when memory is
// exhausted (the caller decides whether that ends the conversion).
template <typename T>
HGLOBAL NewWorkingBlock() {
  static_assert(std::is_trivially_destructible_v<T>, "blocks are freed without running destructors");
  HGLOBAL block = BlockNew(kWorkingBlockSize<T>);
  if (block == 0) return 0;
  auto address = reinterpret_cast<uintptr_t>(BlockLock(block));
  BlockUnlock(block);
  address = (address + alignof(T) - 1) & ~uintptr_t{alignof(T) - 1};
  new (reinterpret_cast<void *>(address)) T{};
  return block;
}
