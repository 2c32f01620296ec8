// Loading the data files from the data folder: PCX pictures into 320-wide
// buffers with their palettes, and whole files into far memory.
#include "platform/files.h"

#include <cstring>

namespace {

constexpr int kPcxHeaderBytes = 128;
constexpr int kPcxMakerOffset = 0;
constexpr int kPcxEncodingOffset = 2;
constexpr int kPcxBitsOffset = 3;
constexpr int kPcxYMinOffset = 6;
constexpr int kPcxYMaxOffset = 10;
constexpr int kPcxPlanesOffset = 65;
constexpr int kPcxBytesPerLineOffset = 66;
constexpr std::uint8_t kPcxMaker = 0x0A;
constexpr std::uint8_t kPcxPaletteMarker = 0x0C;
constexpr std::uint8_t kPcxRunMarker = 0xC0;  // two top bits set: a run of (b & 3Fh)

// What load_pcx keeps of the header for decode_pcx_line.
std::uint8_t pcx_encoding = 0;
std::int16_t pcx_bytes_per_line = 0;
// Bytes of the caller's buffer from the current row start to its end; a row
// that would write past it is refused.
long pcx_room = 0;

std::int16_t read_le16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(p[0] | p[1] << 8);
}

int fail(pc::FileHandle file) {
  pc::file_close(file);
  return 0;
}

// Every picture is read as 8 bits in one plane with a 256-colour table at
// its end, whatever its header says; a header that says otherwise is named
// on standard error, and the picture is still read that way.
void warn_about_header(const char* name, const std::uint8_t* header, int rows) {
  if (header[kPcxMakerOffset] != kPcxMaker)
    pc::warn("%s: maker byte %02Xh, not a PCX picture's 0Ah; read as one", name,
             header[kPcxMakerOffset]);
  if (header[kPcxBitsOffset] != 8)
    pc::warn("%s: %d bits a pixel in the header; read as 8", name, header[kPcxBitsOffset]);
  if (header[kPcxPlanesOffset] != 1)
    pc::warn("%s: %d colour planes in the header; read as 1", name, header[kPcxPlanesOffset]);
  if (rows <= 0) pc::warn("%s: the header gives no rows; nothing is read of the picture", name);
}

}  // namespace

namespace {

// The run-length loop of one row; `count` gets the bytes it wrote.
int decode_codes(pc::FileHandle file, std::uint8_t* row, long* count) {
  while (*count < pcx_bytes_per_line) {
    const int b = pc::file_read_byte(file);
    if (b < 0) return 0;
    if (pcx_encoding == 1 && b >= kPcxRunMarker) {
      const int v = pc::file_read_byte(file);
      if (v < 0) return 0;
      const int run = b & 0x3F;  // 0 writes and counts nothing
      if (*count + run > pcx_room) return 0;
      std::memset(row + *count, v, static_cast<std::size_t>(run));
      *count += run;
    } else {
      if (*count + 1 > pcx_room) return 0;
      row[(*count)++] = static_cast<std::uint8_t>(b);
    }
  }
  return 1;
}

}  // namespace

// Decodes one row with the PCX run-length rule. A run is written whole even
// when it passes the end of the row (the next row then overwrites it), but
// never past the end of the caller's buffer: such a file is refused. Returns
// 1 for a whole row, 0 at the end of the file or for a run past the buffer.
// The loop costs its time per byte written, byte by byte into a far buffer.
int decode_pcx_line(pc::FileHandle file, std::uint8_t* row) {
  long count = 0;
  const int whole = decode_codes(file, row, &count);
  pc::cpu_work(count, pc::Work::PcxByte);
  return whole;
}

// Reads a picture into a buffer with rows 320 bytes apart and its 256-colour
// table into a Palette scaled to the DAC's six bits. Every file is taken as
// 8 bits, one plane. Returns 1 when the whole picture and palette were read.
// A picture of more than 200 rows or more than 320 bytes a line would not fit
// a ScreenBuffer and is refused; rows decoded before a failure stay.
int load_pcx(const char* name, ScreenBuffer* picture, Palette* palette) {
  const pc::FileHandle file = pc::file_open(name);
  if (!file) return 0;

  std::uint8_t header[kPcxHeaderBytes];
  const std::size_t header_bytes = pc::file_read(file, header, sizeof header);
  if (header_bytes < sizeof header) {
    pc::note_load_failure(name, "%zu bytes, a PCX header needs 128", header_bytes);
    return fail(file);
  }
  pcx_encoding = header[kPcxEncodingOffset];
  pcx_bytes_per_line = read_le16(header + kPcxBytesPerLineOffset);
  const int rows = read_le16(header + kPcxYMaxOffset) - read_le16(header + kPcxYMinOffset) + 1;
  if (pcx_bytes_per_line > kScreenWidth) {
    pc::note_load_failure(name, "%d bytes a line, more than a screen's 320", pcx_bytes_per_line);
    return fail(file);
  }
  if (rows > kScreenHeight) {
    pc::note_load_failure(name, "%d rows, more than a screen's 200", rows);
    return fail(file);
  }
  warn_about_header(name, header, rows);

  // A heap block knows its size; any other buffer is taken as a ScreenBuffer.
  const std::uint32_t block = pc::farsize(picture);
  const long buffer_bytes = block ? static_cast<long>(block) : kScreenBytes;
  for (int y = 0; y < rows; ++y) {
    pcx_room = buffer_bytes - static_cast<long>(y) * kScreenWidth;
    if (!decode_pcx_line(file, picture + y * kScreenWidth)) {
      pc::note_load_failure(name, "row %d of %d ends the file or runs past the buffer", y, rows);
      return fail(file);
    }
  }

  const int marker = pc::file_read_byte(file);  // any value is taken
  if (marker < 0) {
    pc::note_load_failure(name, "the file ends before its palette");
    return fail(file);
  }
  if (marker != kPcxPaletteMarker)
    pc::warn("%s: palette marker %02Xh, not 0Ch; the bytes after it are read as the palette", name,
             marker);
  const std::size_t palette_bytes = pc::file_read(file, palette, kPaletteBytes);
  if (palette_bytes < kPaletteBytes) {
    pc::note_load_failure(name, "%zu bytes of palette, a palette needs 768", palette_bytes);
    return fail(file);
  }
  for (int i = 0; i < kPaletteBytes; ++i) palette[i] >>= 2;
  pc::file_close(file);
  return 1;
}

// Reads a whole file into a new far block, or returns null. The block size is
// a 16-bit count, so a file of 65,536 bytes or more is refused rather than
// truncated; an empty file fails too (the heap gives no block of 0 bytes).
std::uint8_t* load_file(const char* name) {
  const pc::FileHandle file = pc::file_open(name);
  if (!file) return nullptr;
  const long length = pc::file_size(file);
  if (length < 0) {
    pc::note_load_failure(name, "its length cannot be read");
    pc::file_close(file);
    return nullptr;
  }
  if (length > 0xFFFF) {
    pc::note_load_failure(name, "%ld bytes, more than a far block's %u", length, pc::kFarBlockMax);
    pc::file_close(file);
    return nullptr;
  }
  const auto count = static_cast<std::uint32_t>(length);
  auto* block = static_cast<std::uint8_t*>(pc::farmalloc(count));
  if (!block) {
    if (length == 0) pc::note_load_failure(name, "an empty file");
    if (count > pc::kFarBlockMax)
      pc::note_load_failure(name, "%ld bytes, more than a far block's %u", length,
                            pc::kFarBlockMax);
    pc::file_close(file);
    return nullptr;
  }
  const std::size_t got = pc::file_read(file, block, count);
  if (got != count) {
    pc::note_load_failure(name, "only %zu of its %u bytes could be read", got, count);
    pc::farfree(block);
    pc::file_close(file);
    return nullptr;
  }
  pc::file_close(file);
  return block;
}

void free_file(std::uint8_t* block) {
  pc::farfree(block);
}

namespace {

// The values at program start, again at every power-on.
void reset_state() {
  pcx_encoding = 0;
  pcx_bytes_per_line = 0;
  pcx_room = 0;
}
[[maybe_unused]] const bool state_reset = pc::register_state_reset(reset_state);

}  // namespace
