// The emulated PC that the demo's code runs on: one thread, one virtual clock.
//
// Everything the demo touches that would be hardware or DOS on the original
// machine goes through here: I/O ports, video memory at A000h, the interrupt
// vector of IRQ 0, the BIOS video and keyboard services, the console, the far
// heap, data files and the program's exit. Each operation is charged its cost
// on the machine chosen at power-on (costs.h), so virtual time advances as it
// would on that machine, and the clock's events (timer ticks, vertical
// retrace) fire between operations.
//
// The machine knows nothing of windows, audio devices or files of a recorder:
// it hands frames, audio and events to a Host (host.h). This header is what
// the DOS program sees; the hosts' calls (power-on, run, stop, keys) are in
// control.h, the tests' probes in inspect.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>

#include "machine/costs.h"

namespace pc {

using Nanos = std::int64_t;  // virtual nanoseconds since power-on
constexpr Nanos kNever = INT64_MAX;

// ---------------------------------------------------------------- lifecycle

// The program's own static state goes back to its values at program start at
// every power_on, as when DOS loaded the program afresh. Each source of the
// program that keeps such state registers the routine that resets it (at
// static initialisation, so the machine needs to know none of them). A reset
// routine sets variables only: it touches no port and no memory of the machine.
using StateReset = void (*)();
bool register_state_reset(StateReset reset);

// The program's one exit path: the host finishes its files (WAV header,
// video), then the run ends with this code. Never returns.
[[noreturn]] void exit_program(int code);

// ---------------------------------------------------------------- clock

namespace detail {
extern Nanos g_now;         // virtual time
extern Nanos g_next_event;  // earliest pending clock event
void service_events();
}  // namespace detail

inline Nanos now() {
  return detail::g_now;
}

// Charges work done by the program; clock events that fall due run first
// thing afterwards.
inline void spend(Nanos ns) {
  detail::g_now += ns;
  if (detail::g_now >= detail::g_next_event) detail::service_events();
}

// One step of a wait loop: virtual time jumps to the next clock event (a
// timer tick, a retrace edge, a scripted key) instead of spinning.
void idle();

// Interrupt flag. A timer tick that falls while interrupts are disabled stays
// pending and is delivered at the first operation after sti(); several merge.
void cli();
void sti();
bool interrupts_enabled();

// ---------------------------------------------------------------- ports

// 16-bit port writes put the low byte on `port` and the high byte on
// `port + 1` (index and value for the VGA's index ports, low and high data
// byte for the sound card). Reads likewise.
void outp(std::uint16_t port, std::uint8_t value);
void outpw(std::uint16_t port, std::uint16_t value);
std::uint8_t inp(std::uint16_t port);
std::uint16_t inpw(std::uint16_t port);
// rep outsb: n bytes to one port, e.g. a palette to the DAC.
void outsb(std::uint16_t port, const std::uint8_t* data, std::size_t n);

// ---------------------------------------------------------------- main memory
// Conventional memory is plain memory, but the processor's work in it takes
// time (costs.h). Each of these charges its bytes or steps in pieces that end
// at the clock's events, so a timer tick that falls during the work reaches
// the program at its own time, as it would between the loop's instructions.

// rep movsd between buffers in main memory; they may overlap (copied as if
// through a temporary).
void mem_copy(void* to, const void* from, std::size_t n);
// rep stosd: n bytes of `value`.
void mem_fill(void* to, std::uint8_t value, std::size_t n);
// `count` steps of a loop of the program, each a step of `work` at the
// machine's rate.
void cpu_work(std::int64_t count, Work work);
namespace detail {
// `count` steps of `cost` each, in pieces that end at the clock's events.
void charge(std::int64_t count, Nanos cost);
}  // namespace detail

// ---------------------------------------------------------------- interrupts

// A handler in the interrupt vector table; it runs to completion on the
// machine's thread with interrupts disabled.
using InterruptHandler = void (*)();
InterruptHandler getvect(int vector);
void setvect(int vector, InterruptHandler handler);

// BIOS time-of-day count at 0040:006C, advanced by the BIOS timer handler.
std::uint32_t bios_tick_count();

// ---------------------------------------------------------------- BIOS video

// int 10h, AH = 00h: modes 03h (text), 0Dh (320x200x16 planar), 13h
// (320x200x256). Clears video memory and loads the mode's registers and DAC.
void bios_set_mode(std::uint8_t mode);
std::uint8_t bios_video_mode();

// ---------------------------------------------------------------- video memory
// The VGA window at A000h:0000..FFFF. Offsets are 16-bit and wrap. In chained
// mode 13h memory is linear; otherwise a write goes to every plane that the
// sequencer's map mask enables and a read comes from the plane that the
// graphics controller's read map select names.

// One store or load through the window, each charged its cost (costs.h)
// after the display has read the rows the beam has drawn.
inline void vmem_write8(std::uint16_t off, std::uint8_t v);
inline void vmem_write16(std::uint16_t off, std::uint16_t v);
inline void vmem_write32(std::uint16_t off, std::uint32_t v);
inline std::uint8_t vmem_read8(std::uint16_t off);

// Runs of the stores above, for drawing loops. Each store is exactly its
// accessor's: the same move, cost and display reads, in the same order.
// value() computes in main memory and does not use the machine.
//
// vmem_write16(off + i x stride, value(i)) for i = 0 .. n - 1, in that order.
template <class Value>
inline void vmem_write16_run(std::uint16_t off, std::uint16_t stride, int n, Value value);
// vmem_write8(off + i, value(i)) for i = 0 .. n - 1, in that order.
template <class Value>
inline void vmem_write8_run(std::uint16_t off, int n, Value value);
// vmem_write8(off + i, src[i]) for each i = 0 .. n - 1 where src[i] is not
// 0, in that order: a masked copy, colour 0 transparent.
inline void vmem_write8_nonzero(std::uint16_t off, const std::uint8_t* src, int n);

// Bulk moves (rep movsd / rep stosd), charged by size.
void vmem_copy_in(std::uint16_t off, const std::uint8_t* src, std::size_t n);
void vmem_copy_out(std::uint8_t* dst, std::uint16_t off, std::size_t n);
void vmem_fill(std::uint16_t off, std::uint8_t value, std::size_t n);

// A far pointer: into conventional memory (a plain buffer, free to use), or
// into the VGA window, where every access goes through the accessors above.
struct FarPtr {
  std::uint8_t* mem = nullptr;  // null: video memory
  std::uint16_t off = 0;        // offset in A000h when mem is null

  FarPtr() = default;
  FarPtr(std::uint8_t* p) : mem(p) {}  // NOLINT: a buffer converts like a C far pointer
  static FarPtr video(std::uint16_t offset) {
    FarPtr p;
    p.off = offset;
    return p;
  }
  bool is_video() const { return mem == nullptr; }
  FarPtr operator+(std::int32_t n) const {
    FarPtr p = *this;
    if (mem)
      p.mem += n;
    else
      p.off = static_cast<std::uint16_t>(off + n);
    return p;
  }
  std::uint8_t get(std::int32_t i) const {
    return mem ? mem[i] : vmem_read8(static_cast<std::uint16_t>(off + i));
  }
  void put(std::int32_t i, std::uint8_t v) const {
    if (mem)
      mem[i] = v;
    else
      vmem_write8(static_cast<std::uint16_t>(off + i), v);
  }
};

// ---------------------------------------------------------------- keyboard
// The BIOS keyboard buffer: each key is an ASCII code and a scan code; an
// extended key (cursor, function keys) has ASCII 0.

bool kbhit();  // a key is waiting (an extended key's second code counts)
int getch();   // blocking read without echo: 0, then the scan code, for extended keys

// ---------------------------------------------------------------- console
// Standard output and standard input of the DOS program.

void con_write(std::string_view text);
int con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

enum class ScanResult { Number, NotNumber, EndOfInput };
// Reads one signed decimal number the way "%d" does: skips white space and
// line breaks, an optional sign, then digits. A non-number is left unread.
ScanResult con_scan_int(int* value);
// Drops the rest of the current input line (after a non-number).
void con_discard_line();

// One line for the user outside the program's own console (the host's
// standard error): damaged data that the demo reads on regardless. Costs no
// virtual time, so a warning never moves the run.
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------- far heap

constexpr std::uint32_t kFarBlockMax = 64000;
// A block of 1..64,000 bytes, or null. farmalloc(0) fails too.
void* farmalloc(std::uint32_t bytes);
void farfree(void* block);
// Size of a block that farmalloc returned (0 for anything else), so readers
// of a loaded file can stay inside its bytes.
std::uint32_t farsize(const void* block);

// ---------------------------------------------------------------- files
// DOS file handles (int 21h) on the program's data files, read-only. Each
// byte read costs the machine's file_byte; open, seek, size and close are free.
// power_on closes any file that a previous run left open.

struct FileHandle {
  int index = -1;  // slot in the machine's table of open files; -1: none
  explicit operator bool() const { return index >= 0; }
};

// Opens a data file by its plain name (e.g. "zt.012") in the data folder, or
// returns no handle. Names with a path separator or ".." are refused, and so
// is an open beyond the machine's handful of handles.
FileHandle file_open(const char* name);
// Reads up to n bytes at the file position and returns how many were read
// (fewer at the end of the file; 0 for n == 0 or no handle).
std::size_t file_read(FileHandle f, void* to, std::size_t n);
// One byte, or -1 at the end of the file.
int file_read_byte(FileHandle f);
// Moves the file position to `offset` from the start (past the end is allowed;
// reads there return 0 bytes).
bool file_seek(FileHandle f, std::uint32_t offset);
// The file's length in bytes, or -1; the file position stays.
long file_size(FileHandle f);
void file_close(FileHandle f);

// Why the latest load went wrong, in words for the user rather than the
// console: the file and what was found in it, e.g. "zt.00b: 512 bytes, a
// palette needs 768". Loaders note it when they refuse a file; the machine
// notes a failed open itself and a far block it could not give. Each open
// starts afresh, so the note always speaks of the latest file.
void note_load_failure(const char* name, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The note, or "" when nothing has failed since the latest open.
const char* load_failure();

// ---------------------------------------------------------------- events

// A field of an event: a key and an integer or a string value.
struct EventField {
  const char* key;
  std::int64_t number = 0;
  const char* text = nullptr;  // null: the field is the integer
  EventField(const char* k, std::int64_t n) : key(k), number(n) {}
  EventField(const char* k, int n) : key(k), number(n) {}
  EventField(const char* k, unsigned n) : key(k), number(n) {}
  EventField(const char* k, const char* s) : key(k), text(s ? s : "") {}
  bool is_text() const { return text != nullptr; }
};

// One event as the host receives it: virtual time, frames displayed so far,
// the event's name and its fields in order. Valid only during Host::event.
struct Event {
  Nanos t;
  std::uint64_t frame;
  const char* name;
  std::span<const EventField> fields;

  // The field called `key`, or null.
  const EventField* field(std::string_view key) const {
    for (const EventField& f : fields)
      if (key == f.key) return &f;
    return nullptr;
  }
};

// Hands one event with the virtual time and frame count to the host, e.g.
// log_event("sync", {{"order", 6}, {"row", 0}}).
void log_event(const char* event, std::initializer_list<EventField> fields = {});

}  // namespace pc

// The inline definitions of the video-memory stores declared above.
#include "machine/store_runs.h"
