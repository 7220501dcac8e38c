// Image sources: source 0 is the image file loaded by the window (gFileHeader, gFileLines),
// sources 1 to embeddedImageCount() are the images built into the program.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "images/uFWVersions.h"

namespace lumbra {

constexpr int32_t cFileImageSource = 0;
constexpr int32_t cNoImageSource = -1;

// Items of imageAccess.
constexpr int32_t cImageItemHeader = 0;
constexpr int32_t cImageItemLastLineIndex = 1;
constexpr int32_t cImageItemLine = 2;

// The file image. Written on the window thread only while no run is in progress.
extern TBl3FileHeader gFileHeader;
extern std::vector<std::string> gFileLines;

// The selected source: -1 at start (built-in images are the candidates), 0 for the
// loaded file, after a run's image selection the source it chose.
extern std::atomic<int32_t> gImageIndex;

int32_t embeddedImageCount();

// The one entry point to the sources. Outputs are reset first (class, platform and print
// 0xFFFF, last line index 0, empty line); true when source, item and line index exist.
bool imageAccess(int32_t source, int32_t item, int32_t index, TBl3FileHeader& header, int32_t& lastLineIndex,
                 std::string& line);

// A copy of the source's header; class, platform and print 0xFFFF for no source.
TBl3FileHeader getImageHeader(int32_t source);
// Last line index of the source (-1 for an empty file image, 0 for no source).
int32_t getLastLineIndex(int32_t source);
// Last line index of the source gImageIndex.
int32_t getLastLineIndex();
// Line index of the source gImageIndex; empty outside the source.
std::string getImageLine(int32_t index);
// Line index of the given source; empty outside it.
std::string getImageLine(int32_t source, int32_t index);

// The line of the source's file, counted from 1, that holds line index of the source: of the
// loaded file for source 0, else as in a file whose eight header lines come first.
int32_t fileLineNumber(int32_t source, int32_t index);

// No file image: gFileLines empty, gImageIndex -1 (the built-in images are the candidates).
void clearFileImage();

// The largest image file that is loaded whole.
constexpr std::size_t cMaxImageFileSize = 64u << 20;

// Loads an image file as source 0: empties gFileLines, reads the header into gFileHeader,
// keeps the lines without "=" and sets gImageIndex to 0. A UTF-8 byte-order mark at the
// start of the file is skipped, here and by readImageFileHeader. Returns false, silently, when the
// file cannot be opened or its header not read (gFileLines then stays empty). Throws
// std::runtime_error when the header was read but the lines cannot be loaded.
bool loadImageFile(const std::string& path);

// Reads only the header of an image file into gFileHeader and sets gImageIndex to 0;
// gFileLines is not touched. Throws EConvertError for a header value that is no integer,
// std::runtime_error when the file cannot be opened or read.
void readImageFileHeader(const std::string& path);

} // namespace lumbra
