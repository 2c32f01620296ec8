// make_corpus DIR: writes the seed corpus of the fuzz harnesses into
// DIR/<target>/.
//
// Small hand-made inputs: a valid file of each kind and the variants that
// each reader must refuse or trim (cut short, oversized, odd fields). The
// files are checked in under tests/fuzz/corpus; the test fuzz_corpus_current
// checks that they are what this program writes. After changing a seed, run
//   build/release/tests/fuzz/make_corpus tests/fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/pcx.h"
#include "formats/s3m.h"

namespace {

namespace fs = std::filesystem;
namespace pcx = formats::pcx;
namespace s3m = formats::s3m;
using formats::Bytes;

// Set once by main before any seed is made; write builds every path on it.
fs::path out_dir;
// Raised by write and turned into exit status 1 by main. A failed write does not stop the seeds
// after it, so one run reports every file it could not write.
bool failed = false;

// The error code keeps create_directories from throwing. It is not looked at, because a folder
// that could not be made shows up as a failed write_file just after.
void write(const char* target, const char* name, const Bytes& data) {
  const fs::path folder = out_dir / target;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!formats::write_file((folder / name).string(), data)) {
    std::fprintf(stderr, "make_corpus: cannot write %s\n", (folder / name).c_str());
    failed = true;
  }
}

// Copies the leading n bytes to make a cut file. n must not exceed b.size(), since nothing here
// checks it and the end iterator would lie past the data.
Bytes first(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

// The left side is taken by value, so the caller's bytes stay as they were and sums can be
// chained.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `times` copies of `b` one after the other.
Bytes repeat(const Bytes& b, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out = out + b;
  return out;
}

// ------------------------------------------------------------------ PCX

Bytes pcx_palette() {
  // 256 colours of three bytes. The cast wraps the ramp: byte 51 is 255 and byte 52 is 4.
  Bytes p(768);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 5);
  return p;
}

// Neither the row count nor the line length is checked against the bytes in rows, so a seed can
// pair a header with data that contradicts it. xmax follows the line length: 320 gives 319, 0
// gives -1.
Bytes pcx_file(int encoding, int ymin, int ymax, int bytes_per_line, const Bytes& rows,
               std::uint8_t marker = 0x0C, const Bytes& palette = pcx_palette()) {
  const pcx::Header h{.encoding = static_cast<std::uint8_t>(encoding),
                      .ymin = ymin,
                      .xmax = bytes_per_line - 1,
                      .ymax = ymax,
                      .bytes_per_line = bytes_per_line};
  return pcx::file(h, rows, palette, marker);
}

// Rows of one colour each (the row number), in runs of up to 63.
Bytes runs(int rows, int width) {
  return pcx::encode_rows([](int, int y) { return static_cast<std::uint8_t>(y); }, width, rows,
                          width, {63, false});
}

void pcx_seeds() {
  // Each row comes to four pixels: 1 + 2 + 1, then 1 + 0 + 3, then 4. D5h needs a run of one
  // because a plain byte with both top bits set would be taken as a run count.
  const Bytes three_rows = {0x01, 0xC2, 0x07, 0x3F,              // pixel, run of 2, pixel 3Fh
                            0xC1, 0xD5, 0xC0, 0x99, 0xC3, 0x05,  // high colour, empty run, run of 3
                            0xC4, 0x00};                         // a whole row as one run
  Bytes palette = pcx_palette();
  // Breaks the ramp so that the first colour is FFh, 80h, 0Ah.
  palette[0] = 0xFF;
  palette[1] = 0x80;
  const Bytes valid = pcx_file(1, 0, 2, 4, three_rows, 0x0C, palette);
  write("pcx", "valid_3_rows.pcx", valid);
  // Encoding 0 stores plain bytes: D5h and C1h, run marks in the other seeds, are pixels here. Two
  // rows of three make the six bytes.
  write("pcx", "valid_raw.pcx", pcx_file(0, 0, 1, 3, {0xD5, 0xC1, 0x05, 0x01, 0x02, 0x03}));
  write("pcx", "valid_other_marker.pcx", pcx_file(1, 7, 7, 2, {0x11, 0x22}, 0x55));
  write("pcx", "full_screen.pcx", pcx_file(1, 0, 199, 320, runs(200, 320)));
  // The 321st pixel of row 199.
  const Bytes past_end = runs(199, 320) + repeat({0xFF, 9}, 5) + Bytes{0xC6, 9};
  // FFh is a run of 63, so five of them give 315 pixels and C6h adds six: 321, one more than the
  // last row holds.
  write("pcx", "run_past_buffer.pcx", pcx_file(1, 0, 199, 320, past_end));
  write("pcx", "rows_201.pcx", pcx_file(1, 0, 200, 320, runs(201, 320)));
  write("pcx", "line_321.pcx", pcx_file(1, 0, 0, 321, runs(1, 321)));
  // ymax - ymin + 1 comes to -7 rows.
  write("pcx", "rows_reversed.pcx", pcx_file(1, 5, -3, 4, {}));
  // The range spans 65536 rows, a count that becomes 0 if kept in 16 bits, while the data holds
  // only two.
  write("pcx", "rows_all_of_int16.pcx", pcx_file(1, -32768, 32767, 4, runs(2, 4)));
  write("pcx", "line_negative.pcx", pcx_file(1, 0, 2, -1, {}));
  write("pcx", "line_zero.pcx", pcx_file(1, 0, 199, 0, {}));
  // The header is 128 bytes. Five more keep the whole first row and the C1h that opens the second;
  // the next seed's two end on C2h, a run count without its value.
  write("pcx", "cut_in_rows.pcx", first(valid, 128 + 5));
  write("pcx", "cut_in_run.pcx", first(valid, 128 + 2));
  write("pcx", "cut_before_marker.pcx", first(valid, 128 + three_rows.size()));
  write("pcx", "cut_in_palette.pcx", first(valid, valid.size() - 1));
  write("pcx", "header_only.pcx", first(valid, 128));
  write("pcx", "header_cut.pcx", first(valid, 60));
  write("pcx", "empty.pcx", {});
}

// ------------------------------------------------------------------ whole files

void file_seeds() {
  write("file", "empty.bin", {});
  write("file", "one_byte.bin", {0x2A});
  // The zero byte is added as a char because a string built from a literal would end at it.
  const std::string text = std::string("Cobaltrune data\r\n") + '\0' + '\xFF';
  write("file", "text.bin", Bytes(text.begin(), text.end()));
  Bytes largest(64000);
  // The count wraps every 256 bytes.
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<std::uint8_t>(i);
  write("file", "largest_block.bin", largest);
  // One byte more than the seed above. Round brackets matter: braces would make a list of two
  // bytes.
  write("file", "past_largest_block.bin", Bytes(64001, 0));
}

// ------------------------------------------------------------------ font

struct Glyph {
  // Stored as one byte, so a negative width such as -5 becomes FBh.
  int width;
  std::vector<Bytes> rows;  // three bytes each; missing rows are 0
};

// The font file: the height, then for each glyph its advance and its rows.
Bytes font(int height, const std::vector<Glyph>& glyphs) {
  // A glyph record takes 1 + 3 * height bytes. Rows a glyph lacks are padded with zeros, rows
  // beyond the height are dropped, and a height of 0 leaves only the advances.
  Bytes out = {static_cast<std::uint8_t>(height)};
  for (const Glyph& g : glyphs) {
    out.push_back(static_cast<std::uint8_t>(g.width));
    for (int r = 0; r < height; ++r) {
      const std::size_t row = static_cast<std::size_t>(r);
      out = out + (row < g.rows.size() ? g.rows[row] : Bytes{0, 0, 0});
    }
  }
  return out;
}

// Codes 32 to 122 make 91 glyphs of ten bytes at height 3, so tiny.fnt is 911 bytes long. Code 65
// gets width 8 and the row bytes 65h and 40h.
void font_seeds() {
  std::vector<Glyph> glyphs;
  for (int code = 32; code < 123; ++code) {
    const auto pattern = static_cast<std::uint8_t>(code * 37);
    glyphs.push_back({code == 32 ? 0 : 3 + code % 6,
                      {{pattern, static_cast<std::uint8_t>(0x80 >> (code % 8)), 0},
                       {0xF0, 0, 0},
                       {static_cast<std::uint8_t>(pattern ^ 0xFF), 0, 0}}});
  }
  const Bytes tiny = font(3, glyphs);
  write("font", "tiny.fnt", tiny);
  // Keeps the height, five whole records, and the advance and first row of the sixth.
  write("font", "cut_in_record.fnt", first(tiny, 1 + 10 * 5 + 4));
  // Widths that do not fit the 24 pixels of a row, or only just: 100 is wider, 24 has its last
  // pixel lit, and -5 and -128 are negative.
  const std::vector<Glyph> wide = {{100, {{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}}},
                                   {-5, {{0xFF, 0, 0}, {0xFF, 0, 0}}},
                                   {24, {{0, 0, 0x01}, {0, 0, 0x01}}},
                                   {-128, {{0xAA, 0x55, 0xAA}, {0xAA, 0x55, 0xAA}}}};
  write("font", "odd_widths.fnt", font(2, wide));
  write("font", "height_zero.fnt", font(0, std::vector<Glyph>(100, {5, {}})));
  // Written by hand: 80h is -128 as a signed byte, and font would add no rows for such a height.
  write("font", "height_negative.fnt", repeat({0x80, 5, 0xFF, 0xFF, 0xFF}, 8));
  const Glyph full = {23, std::vector<Bytes>(127, {0xFF, 0xFF, 0xFF})};
  write("font", "height_127.fnt", font(127, {full, full}));
  write("font", "one_byte.fnt", {0x03});
}

// ------------------------------------------------------------------ S3M

s3m::Module module(std::vector<std::uint8_t> orders, std::vector<s3m::Sample> samples,
                   std::vector<Bytes> patterns) {
  // Fields not set here keep their defaults; callers change them on the result before s3m::build.
  s3m::Module m;
  m.title = "seed module";
  m.orders = std::move(orders);
  m.samples = std::move(samples);
  m.patterns = std::move(patterns);
  return m;
}

s3m::Sample with_data(Bytes data) {
  return {.data = std::move(data)};
}
// Sets a length and supplies no bytes, for seeds whose sample claims more than the file holds.
s3m::Sample with_length(std::int64_t length) {
  return {.length = length};
}

void s3m_seeds() {
  Bytes ramp;
  for (int v = 0; v < 256; v += 8) ramp.push_back(static_cast<std::uint8_t>(v));
  // Instruments count from 1. Volume 64 in row 8 is one above the highest that unpack_pattern may
  // store.
  const Bytes song = s3m::pack(
      {{.row = 0, .channel = 0, .note = 0x40, .instrument = 1},
       {.row = 0, .channel = 1, .note = 0x47, .instrument = 1, .volume = 40},
       {.row = 8,
        .channel = 2,
        .note = 0x52,
        .instrument = 2,
        .volume = 64,
        .command = 0x01,
        .info = 0x80},
       {.row = 16, .channel = 0, .note = 254},
       {.row = 32, .channel = 3, .note = 0x3B, .instrument = 1, .command = 0x13, .info = 0x80},
       {.row = 63, .channel = 7, .note = 0x60, .instrument = 2, .volume = 10}});
  const Bytes tiny = s3m::build(module({0, 255}, {with_data(ramp)}, {song}));
  write("s3m", "tiny.s3m", tiny);

  // The first sample is empty, so the notes on instrument 1 have nothing to play. The loop from 16
  // to 100 lies inside the second's 128 bytes.
  s3m::Module looped = module(
      {0, 1, 0, 255},
      {{.length = 0, .gus_address = 0x1234},
       {.data = repeat(ramp, 4), .c2 = 0, .looped = true, .loop_begin = 16, .loop_end = 100}},
      {song, s3m::pack({{.row = 5,
                         .channel = 1,
                         .note = 0x31,
                         .instrument = 2,
                         .volume = 63,
                         .command = 0x01,
                         .info = 0x80}})});
  looped.sample_format = 1;
  write("s3m", "two_patterns_looped.s3m", s3m::build(looped));

  // Order 16 names the last of the 17 patterns, which stays reachable although the count is then
  // overwritten with 99.
  s3m::Module counted =
      module({0, 16, 255}, {with_data(ramp)}, std::vector<Bytes>(17, s3m::pack({})));
  counted.pattern_count = 99;
  write("s3m", "pattern_count_99.s3m", s3m::build(counted));

  const std::string trailing = "\xFF\xFF trailing bytes";
  // The first byte of a cell holds the channel in its low five bits and flags for what follows:
  // 3Fh is channel 31 with note 40h and instrument 200. That instrument and the later volume 70
  // are beyond what a stored cell may hold.
  const Bytes odd =
      Bytes{0x3F, 0x40, 200, 0x5F, 0x41, 0x7F, 0x9F, 0x13, 0x80, 0xE8, 0x30, 32, 70, 0x0E, 0x81} +
      Bytes(63, 0) + Bytes(trailing.begin(), trailing.end());
  write("s3m", "odd_pattern.s3m", s3m::build(module({0, 255}, {with_data(ramp)}, {odd})));
  // Only pattern 0 exists, so 5, 200 and 63 point at nothing; 255 ends the list.
  write("s3m", "orders_name_missing_patterns.s3m",
        s3m::build(module({5, 200, 254, 0, 63, 255}, {with_data(ramp)}, {song})));
  write("s3m", "no_end_mark.s3m",
        s3m::build(module(std::vector<std::uint8_t>(256, 0), {with_data(ramp)}, {song})));
  write("s3m", "cut_in_header.s3m", first(tiny, 50));
  // Stops after the 96-byte header, the two orders and half of the first two-byte pointer.
  write("s3m", "cut_in_pointers.s3m", first(tiny, 96 + 2 + 1));
  write("s3m", "cut_in_sample.s3m", first(tiny, tiny.size() - 5));
  // With an empty sample nothing follows the pattern, so cutting from the end cuts the pattern.
  const Bytes cut_pattern = s3m::build(module({0, 255}, {with_length(0)}, {song}));
  write("s3m", "cut_in_pattern.s3m", first(cut_pattern, cut_pattern.size() - 40));
  write("s3m", "no_instruments.s3m", s3m::build(module({0, 255}, {}, {song})));
  write("s3m", "orders_300.s3m",
        s3m::build(module(std::vector<std::uint8_t>(300, 0), {with_data(ramp)}, {song})));
  write("s3m", "instruments_32.s3m",
        s3m::build(module({0, 255}, std::vector<s3m::Sample>(32, with_data(ramp)), {song})));
  write("s3m", "patterns_65.s3m",
        s3m::build(module({0, 255}, {with_length(0)}, std::vector<Bytes>(65, s3m::pack({})))));
  write("s3m", "sample_longer_than_buffer.s3m",
        s3m::build(module({0, 255}, {with_length(70000)}, {song})));
  // Nine samples of 64000 bytes need 576000, more than the card's 524288; eight would still fit.
  write("s3m", "samples_past_card.s3m",
        s3m::build(module({0, 255}, std::vector<s3m::Sample>(9, with_length(64000)), {song})));
  write("s3m", "sample_past_file_end.s3m",
        s3m::build(module({0, 255}, {with_length(4000)}, {song})));
  // A pattern whose length word says 0.
  s3m::Layout layout;
  // The layout reports where the pattern landed, so its length word can be overwritten after the
  // build.
  Bytes empty_pattern = s3m::build(module({0, 255}, {with_length(0)}, {{}}), &layout);
  formats::put16(empty_pattern, layout.patterns[0], 0);
  write("s3m", "pattern_length_0.s3m", empty_pattern);
  Bytes big = s3m::build(module({0, 255}, {with_length(0)}, {song}), &layout);
  formats::put16(big, layout.patterns[0], 65000);
  write("s3m", "pattern_longer_than_buffer.s3m", big);
  write("s3m", "empty.s3m", {});
}

// ------------------------------------------------------------------ packed patterns

void unpack_seeds() {
  write("unpack", "empty.bin", {});
  // A zero byte ends a row, so these are 64 rows without a cell.
  write("unpack", "empty_rows.bin", Bytes(64, 0));
  // One cell a row, sweeping the legal values: instrument 0 to 32 (row 33 starts again at 0) and
  // volume 0 to 63.
  std::vector<s3m::Event> every_row;
  for (int r = 0; r < 64; ++r)
    every_row.push_back({.row = r,
                         .channel = r % 8,
                         .note = 0x40 + r % 12,
                         .instrument = r % 33,
                         .volume = r,
                         .command = 0x01,
                         .info = r % 4 == 0 ? 0x80 : r});
  write("unpack", "song.bin", s3m::pack(every_row));
  // The first zero is taken as the info byte of command 0Eh. Of the other 69, 64 end the rows and
  // five are left over.
  write("unpack", "odd_cells.bin",
        Bytes{0x3F, 0x40, 200, 0x5F, 0x41, 0x7F, 0x9F, 0x13, 0x80, 0xE8, 0x30, 32, 70, 0x0E} +
            Bytes(70, 0));
  // 20h promises a note and an instrument, but only the note follows; in the next seed E1h
  // promises five bytes and gets four.
  write("unpack", "cut_in_note.bin", {0x20, 0x40});
  write("unpack", "cut_in_command.bin", {0xE1, 0x40, 2, 30, 0x05});
  write("unpack", "cut_in_rows.bin", Bytes(10, 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  // Must come before the seed functions, which write through it. They are independent of each
  // other, as each fills its own folder.
  out_dir = argv[1];
  pcx_seeds();
  file_seeds();
  font_seeds();
  s3m_seeds();
  unpack_seeds();
  return failed ? 1 : 0;
}
