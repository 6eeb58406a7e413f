// The check a Matroska (or WebM) file passes before the decoding library
// reads it. The library allocates what an element declares (up to 256 MB)
// before it reads the element; a 140-byte file made it allocate 200 MB.
#pragma once

#include <cstdint>

#include "audio/input_file.h"
#include "core/error.h"

namespace sonivera {

// Walks the elements of the bytes [begin, end) of `file` as the library will
// (in order, and at the positions its seek index names) and refuses a file
// where an element runs past the end of the file, unless it is one that
// holds others (a cluster cut short: those are checked in turn) or declares
// at most 1 MB, or where a RealAudio track declares a larger interleaving
// buffer than the file. A read error carries the system's code.
Status check_matroska_layout(File& file, uint64_t begin, uint64_t end);

}  // namespace sonivera
