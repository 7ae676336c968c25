// The files a program reads for one input, and whether an output would
// replace one of them. gsbbuild and gsbtool both ask here, so that neither
// writes over a file the other would have protected.
//
// InputFiles(input) lists the input (for "database.mdb:table" the database)
// and every file read with it, by the input's last extension in any letter
// case:
//   SHP       .shx .dbf .prj .cpg, and the memo and index files of its .dbf
//   PXF       .pxd
//   TAB       .DAT .MAP .ID .IND; the data file: each File "..." of the
//             definition, taken against the definition's folder unless it
//             starts with a separator, else the definition's stem with the
//             data extension of its Type; a .dbf data file brings its memo
//             and index files, a SHAPEFILE table its .shp .shx .prj .cpg
//   DBF       the memo files .dbt .fpt and the production indexes .cdx .mdx
//             (the xBase engine opens a production index and a memo by the
//             table's stem; an .ndx, named freely, is opened only on request)
//   CSV, TXT  .fmt
//   BNA, MDB  the input alone, as any other kind
// A companion is named as the readers find it: the existing file whose name
// matches ignoring ASCII case, else the stem with the extension as written
// above. A definition that cannot be read adds nothing but its fixed
// companions; only its first kDefinitionScanLimit bytes are scanned.
//
// WouldReplace(output, files) is true when writing output would replace one
// of the files: the output reaches one of them (the same device and inode,
// so a hard link, a symbolic link, "." and ".." parts or another letter case
// are caught), or it names one of them, existing or not, in the same folder
// with the same name ignoring ASCII case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

inline constexpr size_t kDefinitionScanLimit = 1 << 20;

// A table of an Access database is named "database.mdb:table": the part
// before the last ':' when its extension is ".mdb" (any case,
// platform::HasExtension); otherwise empty.
std::string_view AccessDatabasePart(std::string_view input);

std::vector<std::string> InputFiles(std::string_view input);

// The charset a map table's definition names for its texts: the Charset of
// its Type clause ("Type NATIVE Charset \"WindowsLatin1\""), else its
// "!charset" line; empty when it names none or cannot be read.
std::string TableCharset(std::string_view definition);

bool WouldReplace(std::string_view output, const std::vector<std::string>& files);

}  // namespace formats
