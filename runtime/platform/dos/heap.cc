// The heap: the text storage and every other allocation, first fit over the memory between the
// program's image and its stack, with neighbouring free blocks joined when a block is given back.
#include <cstddef>
#include <cstdint>
#include <new>

#include "runtime/platform/dos/base.h"
#include "runtime/run_error.h"

extern "C" char __image_end[];

namespace {

// The stack's share of the segment, below its top: a conversion's run takes 7 KiB of it (the
// console's screen of cells lies on it), the rest is room to spare. The heap has the rest of the
// segment; a run takes about 3 KiB of it.
constexpr std::uint32_t kStackBytes = 12 * 1024;
constexpr std::uint32_t kAlign = 4;

// Every block starts with its size (header included); a free block also links to the next one.
struct Block {
  std::uint32_t size;
  Block* next_free;
};
constexpr std::uint32_t kHeader = 4;
constexpr std::uint32_t kSmallest = sizeof(Block);

Block* g_free = nullptr;
std::uint32_t g_heap_bytes = 0;
bool g_ready = false;

// Kept back from the start for the run's end when the storage runs out: the jump to the end frees
// nothing, and the failure report and the ending need a few texts of their own.
constexpr std::uint32_t kReserveBytes = 1024;
void* g_reserve = nullptr;

void* take(std::size_t wanted);

std::uint32_t segment_top() {
  std::uint16_t code_segment;
  asm("movw %%cs, %0" : "=r"(code_segment));
  // The word at offset 2 of the prefix is the first paragraph past the program's memory.
  const std::uint32_t end_paragraph = dos_psp[2] | (dos_psp[3] << 8);
  const std::uint32_t paragraphs = end_paragraph - code_segment;
  return paragraphs >= 0x1000 ? 0x10000 : paragraphs * 16;
}

void set_up() {
  g_ready = true;
  const std::uint32_t start =
      (reinterpret_cast<std::uintptr_t>(__image_end) + kAlign - 1) & ~(kAlign - 1);
  const std::uint32_t top = segment_top();
  if (top < start + kStackBytes + kSmallest) return;
  g_heap_bytes = (top - kStackBytes - start) & ~(kAlign - 1);
  g_free = reinterpret_cast<Block*>(start);
  g_free->size = g_heap_bytes;
  g_free->next_free = nullptr;
  g_reserve = take(kReserveBytes);
}

void* take(std::size_t wanted) {
  if (!g_ready) set_up();
  if (wanted > g_heap_bytes) return nullptr;
  std::uint32_t size = (static_cast<std::uint32_t>(wanted) + kHeader + kAlign - 1) & ~(kAlign - 1);
  if (size < kSmallest) size = kSmallest;
  for (Block** link = &g_free; *link != nullptr; link = &(*link)->next_free) {
    Block* block = *link;
    if (block->size < size) continue;
    if (block->size - size >= kSmallest) {
      // The rest of the block stays free in its place on the list.
      Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + size);
      rest->size = block->size - size;
      rest->next_free = block->next_free;
      *link = rest;
      block->size = size;
    } else {
      *link = block->next_free;
    }
    return reinterpret_cast<char*>(block) + kHeader;
  }
  return nullptr;
}

// The free list is kept in address order, so that a block joins the free neighbours it touches.
void give_back(void* memory) {
  if (memory == nullptr) return;
  Block* block = reinterpret_cast<Block*>(static_cast<char*>(memory) - kHeader);
  Block** link = &g_free;
  while (*link != nullptr && *link < block) link = &(*link)->next_free;
  block->next_free = *link;
  *link = block;
  auto touches = [](Block* a, Block* b) {
    return b != nullptr && reinterpret_cast<char*>(a) + a->size == reinterpret_cast<char*>(b);
  };
  if (touches(block, block->next_free)) {
    block->size += block->next_free->size;
    block->next_free = block->next_free->next_free;
  }
  Block* before =
      link == &g_free
          ? nullptr
          : reinterpret_cast<Block*>(reinterpret_cast<char*>(link) - offsetof(Block, next_free));
  if (before != nullptr && touches(before, block)) {
    before->size += block->size;
    before->next_free = block->next_free;
  }
}

void* take_or_end_run(std::size_t wanted) {
  void* memory = take(wanted);
  if (memory == nullptr) {
    // The text storage is exhausted: the run ends with its failure report, in the reserve.
    give_back(g_reserve);
    g_reserve = nullptr;
    plovrix::raise_run_error(plovrix::kOutOfStringSpace, {});
  }
  return memory;
}

}  // namespace

std::size_t dos_heap_bytes() {
  if (!g_ready) set_up();
  return g_heap_bytes;
}

void* operator new(std::size_t size) { return take_or_end_run(size); }
void* operator new[](std::size_t size) { return take_or_end_run(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size); }
void operator delete(void* memory) noexcept { give_back(memory); }
void operator delete[](void* memory) noexcept { give_back(memory); }
void operator delete(void* memory, std::size_t) noexcept { give_back(memory); }
void operator delete[](void* memory, std::size_t) noexcept { give_back(memory); }
