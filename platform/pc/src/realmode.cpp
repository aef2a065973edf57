// Real-mode code in the simulated memory, run through libx86emu: far calls
// into device drivers, whose own software interrupts come back into the
// native BIOS and DOS when their vectors lead to native gates.
#include <dlfcn.h>
#include <x86emu.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "internal.h"

namespace {

// The emulator is loaded when the first far call needs it.  Most runs of
// a disk program never run real-mode code (only a loaded driver is such
// code), and a library linked in would be found, mapped and relocated at
// every start of every program, keelpc's included.
struct Emu {
  decltype(&x86emu_new) make;
  decltype(&x86emu_done) done;
  decltype(&x86emu_run) run;
  decltype(&x86emu_set_seg_register) setSeg;
  decltype(&x86emu_set_memio_handler) setMemio;
  decltype(&x86emu_set_intr_handler) setIntr;
};
Emu gCalls;
bool gLoaded = false;

// A missing or broken emulator is a fault of the installation, not of the
// driver: the program ends with one line that names it, as it does over a
// diskette image it may not read.
const Emu &Calls() {
  if (gLoaded) return gCalls;
  void *lib = dlopen(KEEL_X86EMU_SONAME, RTLD_NOW | RTLD_LOCAL);
  auto find = [&](auto &fn, const char *name) {
    void *sym = lib != nullptr ? dlsym(lib, name) : nullptr;
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    return sym != nullptr;
  };
  bool ok = find(gCalls.make, "x86emu_new") && find(gCalls.done, "x86emu_done") &&
            find(gCalls.run, "x86emu_run") && find(gCalls.setSeg, "x86emu_set_seg_register") &&
            find(gCalls.setMemio, "x86emu_set_memio_handler") &&
            find(gCalls.setIntr, "x86emu_set_intr_handler");
  if (!ok) {
    char message[512];
    const char *why = dlerror();
    std::snprintf(message, sizeof message, "cannot load the real-mode emulator %s: %s", KEEL_X86EMU_SONAME,
                  why != nullptr ? why : "a function is missing");
    pcimpl::AbortProgram(message);
  }
  gLoaded = true;
  return gCalls;
}

x86emu_t *gEmu = nullptr;
// A driver that loops for ever is stopped; this is far more than any
// request needs.
constexpr uint64_t kMaxInstructions = 5'000'000;

void ToRegs(x86emu_t *e, Regs &r) {
  r.ax = e->x86.R_AX;
  r.bx = e->x86.R_BX;
  r.cx = e->x86.R_CX;
  r.dx = e->x86.R_DX;
  r.si = e->x86.R_SI;
  r.di = e->x86.R_DI;
  r.bp = e->x86.R_BP;
  r.ds = e->x86.R_DS;
  r.es = e->x86.R_ES;
  r.carry = (e->x86.R_FLG & 1u) != 0;
}

void FromRegs(x86emu_t *e, const Regs &r) {
  e->x86.R_AX = r.ax;
  e->x86.R_BX = r.bx;
  e->x86.R_CX = r.cx;
  e->x86.R_DX = r.dx;
  e->x86.R_SI = r.si;
  e->x86.R_DI = r.di;
  e->x86.R_BP = r.bp;
  Calls().setSeg(e, e->x86.R_DS_SEL, r.ds);
  Calls().setSeg(e, e->x86.R_ES_SEL, r.es);
}

// A software interrupt whose vector is a native gate is carried out by the
// native service, and the carry flag it sets lands in the flags that the
// interrupted code sees.  Any other vector is taken by the emulator.
int OnInterrupt(x86emu_t *e, u8 num, unsigned type) {
  if ((type & 0xFF) != INTR_TYPE_SOFT) return 0;
  FarPtr v = PcPeekFar(FarPtr{0, static_cast<uint16_t>(num * 4)});
  if (v.seg != kPcGateSegment) return 0;
  Regs r;
  ToRegs(e, r);
  PcCallVector(num, r);
  FromRegs(e, r);
  if (r.carry) e->x86.R_FLG |= 1u;
  else e->x86.R_FLG &= ~1u;
  return 1;
}

// Every access of the emulated CPU goes straight to the PC's memory (the
// address wrapping at 1 MiB as on an 8086); I/O ports read as floating.
// This costs nothing to set up, unlike mapping the memory page by page.
unsigned OnMemory(x86emu_t *, u32 addr, u32 *val, unsigned type) {
  unsigned op = type & ~0xFFu;
  unsigned width = type & 0xFFu;
  unsigned bytes = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
  if (op == X86EMU_MEMIO_I) {
    *val = 0xFFFFFFFFu >> (32 - 8 * bytes);
    return 0;
  }
  if (op == X86EMU_MEMIO_O) return 0;
  uint8_t *mem = PcMemLinear(0, kPcMemorySize);
  if (mem == nullptr) return 1;
  if (op == X86EMU_MEMIO_W) {
    for (unsigned i = 0; i < bytes; ++i) mem[(addr + i) & (kPcMemorySize - 1)] = static_cast<uint8_t>(*val >> (8 * i));
    return 0;
  }
  u32 v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<u32>(mem[(addr + i) & (kPcMemorySize - 1)]) << (8 * i);
  *val = v;
  return 0;
}

x86emu_t *Emulator() {
  if (PcMemLinear(0, kPcMemorySize) == nullptr) return nullptr;
  if (gEmu != nullptr) return gEmu;
  const Emu &emu = Calls();
  gEmu = emu.make(X86EMU_PERM_RWX, X86EMU_PERM_RW);
  if (gEmu == nullptr) return nullptr;
  emu.setMemio(gEmu, OnMemory);
  emu.setIntr(gEmu, OnInterrupt);
  return gEmu;
}

}  // namespace

namespace pcimpl {

void RealModeDetach() {
  if (gEmu != nullptr) gCalls.done(gEmu);
  gEmu = nullptr;
}

}  // namespace pcimpl

using namespace pcimpl;

bool PcFarCall(FarPtr target, Regs &r, FarPtr stackTop) {
  x86emu_t *e = Emulator();
  if (e == nullptr) return false;
  // The return address leads to a HLT, which ends the run.
  FarPtr sentinel{kPcGateSegment, kGateReturnOff};
  PcPoke8(sentinel, 0xF4);
  uint16_t sp = static_cast<uint16_t>(stackTop.off - 4);
  PcPokeFar(FarPtr{stackTop.seg, sp}, sentinel);
  e->x86.R_EFLG = 0x0002;
  FromRegs(e, r);
  Calls().setSeg(e, e->x86.R_SS_SEL, stackTop.seg);
  e->x86.R_ESP = sp;
  Calls().setSeg(e, e->x86.R_CS_SEL, target.seg);
  e->x86.R_EIP = target.off;
  e->x86.mode = 0;
  e->max_instr = kMaxInstructions;
  Calls().run(e, X86EMU_RUN_MAX_INSTR);
  bool returned = e->x86.R_CS == kPcGateSegment &&
                  (e->x86.R_IP == kGateReturnOff + 1 || e->x86.R_IP == kGateReturnOff);
  ToRegs(e, r);
  return returned;
}

bool PcCallDriver(FarPtr header, FarPtr request, FarPtr stackTop) {
  Regs r;
  r.es = request.seg;
  r.bx = request.off;
  r.ds = header.seg;
  if (!PcFarCall(FarPtr{header.seg, PcPeek16(FarAdd(header, 6))}, r, stackTop)) return false;
  r = Regs{};
  r.ds = header.seg;
  return PcFarCall(FarPtr{header.seg, PcPeek16(FarAdd(header, 8))}, r, stackTop);
}
