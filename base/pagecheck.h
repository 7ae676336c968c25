// The check value of a page: the last two bytes of every page of a paged
// file (base/pagefile.h) and of every node page of its name tree
// (base/qtree.h), which writes its pages without the paged file.
#pragma once

#include <cstddef>
#include <cstdint>

// The check value of a page of size bytes (size >= 2): computed over all but
// its last two bytes.
uint16_t QPageCheckValue(const uint8_t* page, size_t size);
// Whether the stored check value (the last two bytes) matches.
bool QPageCheckValueValid(const uint8_t* page, size_t size);
// Stores the check value in the last two bytes.
void QPageSetCheckValue(uint8_t* page, size_t size);
