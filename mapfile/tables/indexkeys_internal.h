// The key bytes of a column value, and back: what the tree (indextree), the
// bulk build (indexbulk) and the file's entries (indexfile) compare and
// store. Internal to the table code.
#pragma once

#include <cstdint>

#include "mapfile/foundation/value.h"
#include "mapfile/tables/fieldindex.h"

namespace layerio::indexfile {

// The key bytes of a value in a key type; the converted value goes to
// `typed` when given (its text payload, when any, holds width + 1 bytes).
int16_t EncodeKey(const Value* value, uint8_t type, int width, int length, int decimals,
                  uint16_t stamp, uint8_t* out, Value* typed);
// The key bytes back into the key buffer's typed value.
void DecodeKey(IndexKey* key);

}  // namespace layerio::indexfile
