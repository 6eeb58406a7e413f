// The check an MP4, M4A or MOV file passes before the decoding library reads
// it. The library sizes its tables by the counts and lengths the boxes
// declare, before it finds whether the file holds them (an 1855-byte file
// made it allocate 128 MB); the decoder runs this walk first.
#pragma once

#include <cstdint>

#include "audio/input_file.h"
#include "core/error.h"

namespace sonivera {

// Walks the bytes [begin, end) of `file` as the library will and refuses a
// file whose boxes declare more than they hold: a table with more entries
// than its box, a sample description or descriptor longer than what holds
// it, a compressed movie header that does not inflate to its stated size,
// or, all tables together, more samples (or tracks times fragments) than 16
// for every byte of the file. A read error carries the system's code.
Status check_mp4_layout(File& file, uint64_t begin, uint64_t end);

}  // namespace sonivera
