// The records of a dBASE table marked deleted, which the readers of every
// input take as live records (the boundary engine's dBASE reader returns
// them like the others, and the xBase engine's walk does not pass over
// them): gsbbuild and gsbtool say how many they took, in the same words.
//
// A record is marked deleted by '*' in its first byte. The records are
// those the header counts, as far as the file holds them whole; nothing
// is read outside the file.
#pragma once

#include <cstdint>
#include <string>

namespace formats {

struct DeletedRecords {
  uint64_t count = 0;  // records marked deleted
  uint64_t first = 0;  // the number (from 1) of the first of them; 0: none
};

// The records of the dBASE table at dbf marked deleted; none when it cannot
// be read or its header does not hold.
DeletedRecords CountDeletedRecords(const std::string& dbf);

// "<dbf> holds 2 records marked deleted (the first is record 3): they are
// taken as live records, as every record of a .dbf is", without a line end;
// empty when there is none.
std::string DeletedRecordsText(const std::string& dbf, const DeletedRecords& deleted);

}  // namespace formats
