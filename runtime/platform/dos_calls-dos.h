// The calls of DOS and the BIOS as the DOS backend makes them: a software interrupt with its
// registers, memory outside the program's segment, and the interrupt vectors. The program's
// segment holds its code, data and stack alike (a .COM), so a near offset is its address.
#pragma once

#include <cstdint>

namespace plovrix {

struct DosRegisters {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
  bool carry = false;
};

/// The registers after `int kVector` with `in`. Some calls change DS, ES or BP (59h does), and the
/// compiler relies on DS and ES being the program's segment, so all three are kept.
template <int kVector>
DosRegisters interrupt(DosRegisters in) {
  DosRegisters out = in;
  std::uint8_t carry;
  asm volatile(
      "pushw %%ds\n\tpushw %%es\n\tpushw %%bp\n\tint %[vector]\n\tpopw %%bp\n\tpopw %%es\n\t"
      "popw %%ds\n\tsetc %[carry]"
      : "+a"(out.ax), "+b"(out.bx), "+c"(out.cx), "+d"(out.dx), "+S"(out.si),
        "+D"(out.di), [carry] "=qm"(carry)
      : [vector] "i"(kVector)
      : "cc", "memory");
  out.carry = carry != 0;
  return out;
}

inline DosRegisters dos_call(DosRegisters in) { return interrupt<0x21>(in); }

/// The near address of the program's own memory, as DS:DX and the like take it.
inline std::uint16_t near_offset(const void* address) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address));
}

/// DOS's version, major in the low byte and minor in the high byte as 30h answers it.
struct DosVersion {
  int major = 0;
  int minor = 0;
  bool at_least(int want_major, int want_minor) const {
    return major > want_major || (major == want_major && minor >= want_minor);
  }
};
inline DosVersion dos_version() {
  const DosRegisters answer = dos_call({.ax = 0x3000});
  return {answer.ax & 0xFF, answer.ax >> 8};
}

/// Memory of another segment, read through FS, which the compiler never uses.
template <typename T>
T far_read(std::uint16_t segment, std::uint16_t offset) {
  T value;
  if constexpr (sizeof(T) == 1) {
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(std::uint32_t{offset})
                 : "memory");
  } else if constexpr (sizeof(T) == 2) {
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(std::uint32_t{offset})
                 : "memory");
  } else {
    static_assert(sizeof(T) == 4);
    asm volatile("movw %w1, %%fs\n\tmovl %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(std::uint32_t{offset})
                 : "memory");
  }
  return value;
}

/// Copies `count` bytes of the program's memory to segment:offset.
inline void far_write(std::uint16_t segment, std::uint16_t offset, const void* from,
                      std::uint16_t count) {
  std::uint16_t source = near_offset(from);
  asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\trep movsb\n\tpopw %%es"
               : "+S"(source), "+D"(offset), "+c"(count)
               : [segment] "r"(segment)
               : "memory");
}

/// Whether `count` bytes at segment:offset equal those of the program's memory at `with`.
inline bool far_equal(std::uint16_t segment, std::uint16_t offset, const void* with,
                      std::uint16_t count) {
  std::uint16_t source = near_offset(with);
  bool equal;
  asm volatile("pushw %%es\n\tmovw %w[segment], %%es\n\trepe cmpsb\n\tpopw %%es"
               : "+S"(source), "+D"(offset), "+c"(count), "=@ccz"(equal)
               : [segment] "r"(segment)
               : "memory");
  return equal;
}

/// An interrupt vector: the far address of its handler.
struct FarAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

inline FarAddress get_vector(std::uint8_t number) {
  FarAddress found;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %w0\n\tpopw %%es"
               : "=r"(found.segment), "=b"(found.offset)
               : "a"(static_cast<std::uint16_t>(0x3500 | number))
               : "memory");
  return found;
}

inline void set_vector(std::uint8_t number, FarAddress handler) {
  asm volatile("pushw %%ds\n\tmovw %w0, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "r"(handler.segment), "d"(handler.offset),
                 "a"(static_cast<std::uint16_t>(0x2500 | number))
               : "memory");
}

/// The program's own segment, where its handlers lie.
inline std::uint16_t code_segment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// The BIOS data area.
inline constexpr std::uint16_t kBiosData = 0x40;

}  // namespace plovrix
