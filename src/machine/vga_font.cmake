# The VGA's character generator: the 8x16 glyphs of the VGA console font of
# Debian's console-data (tools/install-deps.sh installs it), taken in whole at
# configure time as bytes; vga_font.cpp picks the 256 glyphs of code page 437
# out of it by the font's Unicode table.
set(COBALT_VGA_FONT /usr/share/consolefonts/default8x16.psf.gz
    CACHE FILEPATH "8x16 PSF console font (gzip) for the text mode's characters")
if(NOT EXISTS ${COBALT_VGA_FONT})
  message(FATAL_ERROR "${COBALT_VGA_FONT} is missing: install console-data "
                      "(tools/install-deps.sh) or point COBALT_VGA_FONT at an 8x16 PSF font")
endif()
set(psf ${CMAKE_CURRENT_BINARY_DIR}/vga_font.psf)
execute_process(COMMAND gzip -dc ${COBALT_VGA_FONT} OUTPUT_FILE ${psf} RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${COBALT_VGA_FONT}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${COBALT_VGA_FONT})
file(READ ${psf} hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/vga_font_data.cpp CONTENT
"// Generated from @COBALT_VGA_FONT@ by src/machine/vga_font.cmake.
#include <cstddef>
#include <cstdint>

namespace pc::vga {
extern const std::uint8_t kConsoleFont[];
extern const std::size_t kConsoleFontBytes;
const std::uint8_t kConsoleFont[] = {
    @bytes@};
const std::size_t kConsoleFontBytes = sizeof kConsoleFont;
}  // namespace pc::vga
" @ONLY)
target_sources(cobalt_machine PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/vga_font_data.cpp)
