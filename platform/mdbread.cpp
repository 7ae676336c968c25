// The shared libmdb reader (mdbread.h).
#include "platform/mdbread.h"

#ifdef GSB_HAVE_LIBMDB
#include <glib.h>
// glib first: the library's header needs its types.
#include <mdbtools.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "platform/env.h"
#include "platform/library.h"

namespace mdbread {

#ifdef GSB_HAVE_LIBMDB

namespace {

// libmdb's entries, taken from the library in the reading child at its first
// need: a process that reads no Access database never loads libmdb (nor the
// libraries under it), which would cost every program's start.
struct Mdb {
  decltype(&::g_free) free;
  decltype(&::mdb_col_get_prop) col_get_prop;
  decltype(&::mdb_col_to_string) col_to_string;
  decltype(&::mdb_crack_row) crack_row;
  decltype(&::mdb_fetch_row) fetch_row;
  decltype(&::mdb_find_row) find_row;
  decltype(&::mdb_get_double) get_double;
  decltype(&::mdb_get_int16) get_int16;
  decltype(&::mdb_get_int32) get_int32;
  decltype(&::mdb_get_single) get_single;
  decltype(&::mdb_is_system_table) is_system_table;
  decltype(&::mdb_numeric_to_string) numeric_to_string;
  decltype(&::mdb_open_buffer) open_buffer;
  decltype(&::mdb_read_catalog) read_catalog;
  decltype(&::mdb_read_columns) read_columns;
  decltype(&::mdb_read_indices) read_indices;
  decltype(&::mdb_read_table) read_table;
  decltype(&::mdb_rewind_table) rewind_table;
  decltype(&::mdb_uuid_to_string) uuid_to_string;
};

// The entries, or null (said on stderr, which the parent passes on) when
// the library or one of them cannot be had.
const Mdb* LoadMdb() {
  static const Mdb* loaded = []() -> const Mdb* {
    static const platform::Library library(GSB_LIBMDB_SONAME);
    if (!library.Loaded()) {
      std::fprintf(stderr, "libmdb could not be loaded: %s\n", library.Error().c_str());
      return nullptr;
    }
    static Mdb mdb;
    bool whole = true;
    auto take = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(library.Symbol(name));
      if (entry == nullptr) {
        std::fprintf(stderr, "libmdb has no %s\n", name);
        whole = false;
      }
    };
    take(mdb.free, "g_free");
    take(mdb.col_get_prop, "mdb_col_get_prop");
    take(mdb.col_to_string, "mdb_col_to_string");
    take(mdb.crack_row, "mdb_crack_row");
    take(mdb.fetch_row, "mdb_fetch_row");
    take(mdb.find_row, "mdb_find_row");
    take(mdb.get_double, "mdb_get_double");
    take(mdb.get_int16, "mdb_get_int16");
    take(mdb.get_int32, "mdb_get_int32");
    take(mdb.get_single, "mdb_get_single");
    take(mdb.is_system_table, "mdb_is_system_table");
    take(mdb.numeric_to_string, "mdb_numeric_to_string");
    take(mdb.open_buffer, "mdb_open_buffer");
    take(mdb.read_catalog, "mdb_read_catalog");
    take(mdb.read_columns, "mdb_read_columns");
    take(mdb.read_indices, "mdb_read_indices");
    take(mdb.read_table, "mdb_read_table");
    take(mdb.rewind_table, "mdb_rewind_table");
    take(mdb.uuid_to_string, "mdb_uuid_to_string");
    return whole ? &mdb : nullptr;
  }();
  return loaded;
}

// The entries, once LoadMdb has given them.
const Mdb& Lib() { return *LoadMdb(); }

// A text that libmdb allocated, taken over and freed.
std::string Taken(char* text) {
  std::string value = text != nullptr ? text : "";
  Lib().free(text);
  return value;
}

MdbColumn* ColumnAt(MdbTableDef* t, unsigned i) {
  return static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
}

size_t FixedSize(int type) {
  switch (type) {
    case MDB_BYTE:
      return 1;
    case MDB_INT:
      return 2;
    case MDB_LONGINT:
    case MDB_FLOAT:
      return 4;
    case MDB_MONEY:
    case MDB_DOUBLE:
    case MDB_DATETIME:
      return 8;
    case MDB_REPID:
      return 16;
    case MDB_NUMERIC:
      return 17;
    default:
      return 0;
  }
}

bool InBounds(const MdbField& field, size_t needed, size_t pageSize) {
  return !(field.start < 0 || field.siz < 0 || size_t(field.start) + size_t(field.siz) > pageSize ||
           (needed > 0 && size_t(field.siz) < needed));
}

bool Decode(MdbHandle* mdb, MdbColumn* column, const MdbField& field, size_t pageSize, Cell* cell) {
  if (column->col_type == MDB_BOOL) {
    cell->null = false;
    cell->i = field.is_null ? 0 : 1;  // the null mask holds the value
    return true;
  }
  if (field.is_null) return true;
  if (!InBounds(field, FixedSize(column->col_type), pageSize)) return false;
  cell->null = false;
  const unsigned char* p = mdb->pg_buf + field.start;
  switch (column->col_type) {
    case MDB_BYTE:
      cell->i = p[0];
      break;
    case MDB_INT:
      cell->i = Lib().get_int16(mdb->pg_buf, field.start);
      break;
    case MDB_LONGINT:
      cell->i = Lib().get_int32(mdb->pg_buf, field.start);
      break;
    case MDB_MONEY:
      // libmdb reads 32 bits at most: the low word unsigned, the high one
      // with the sign.
      cell->i = int64_t(uint64_t(uint32_t(Lib().get_int32(mdb->pg_buf, field.start))) |
                        (uint64_t(Lib().get_int32(mdb->pg_buf, field.start + 4)) << 32));
      break;
    case MDB_FLOAT:
      cell->d = Lib().get_single(mdb->pg_buf, field.start);
      break;
    case MDB_DOUBLE:
    case MDB_DATETIME:
      cell->d = Lib().get_double(mdb->pg_buf, field.start);
      break;
    case MDB_TEXT:
      cell->text = Taken(Lib().col_to_string(mdb, mdb->pg_buf, field.start, MDB_TEXT, field.siz));
      break;
    case MDB_REPID:
      cell->text = Taken(Lib().uuid_to_string(mdb->pg_buf, field.start));
      break;
    case MDB_NUMERIC:
      cell->text =
          Taken(Lib().numeric_to_string(mdb, field.start, column->col_scale, column->col_prec));
      break;
    case MDB_BINARY:
      cell->text = std::string(reinterpret_cast<const char*>(p), size_t(field.siz));
      break;
    default:
      cell->text.clear();
      break;
  }
  return true;
}

// Every row of the table in the file's order, each handed to take; false
// when a row is damaged or take refuses it.
bool ReadRowsInChild(MdbHandle* mdb, MdbTableDef* def,
                     const std::function<bool(const Row&)>& take) {
  const size_t pageSize = size_t(mdb->fmt->pg_size);
  std::vector<MdbField> fields(MDB_MAX_COLS > def->num_cols ? MDB_MAX_COLS : def->num_cols + 1);
  Lib().rewind_table(def);
  while (Lib().fetch_row(def)) {
    int start = 0;
    size_t length = 0;
    if (def->cur_row == 0 || Lib().find_row(mdb, int(def->cur_row) - 1, &start, &length) != 0 ||
        start < 0 || size_t(start) + length > pageSize) {
      return false;
    }
    int count = Lib().crack_row(def, start, length, fields.data());
    auto fieldOf = [&](unsigned i) -> const MdbField* {
      for (int k = 0; k < count; k++)
        if (fields[size_t(k)].colnum == int(i)) return &fields[size_t(k)];
      return nullptr;
    };
    Row row(def->num_cols);
    std::vector<unsigned> memos;
    for (unsigned i = 0; i < def->num_cols; i++) {
      MdbColumn* column = ColumnAt(def, i);
      const MdbField* field = fieldOf(i);
      if (field == nullptr) {
        if (column->col_type == MDB_BOOL) row[i].null = false;
        continue;
      }
      if (column->col_type == MDB_MEMO && !field->is_null) {
        memos.push_back(i);
        continue;
      }
      if (!Decode(mdb, column, *field, pageSize, &row[i])) return false;
    }
    // Memo texts live on other pages: read once the row's own fields are taken.
    for (unsigned i : memos) {
      const MdbField* field = fieldOf(i);
      if (!InBounds(*field, 0, pageSize)) return false;
      row[i].null = false;
      row[i].text =
          Taken(Lib().col_to_string(mdb, mdb->pg_buf, field->start, MDB_MEMO, field->siz));
    }
    if (!take(row)) return false;
  }
  return true;
}

// --- what a reading child sends back ---
//
// Frames of a 32-bit length and its bytes, little-endian throughout. The
// caller checks every length and count as it would a file's: a child that
// libmdb led astray may send anything.

constexpr uint8_t kFound = 0, kNotDatabase = 1;
constexpr uint8_t kRowFrame = 0, kEndFrame = 1;
// The kinds of a cell.
constexpr uint8_t kNull = 0, kZero = 1, kOne = 2, kWhole = 3, kReal = 4, kBytes = 5;

class Sender {
 public:
  explicit Sender(int fd) : fd_(fd) {}
  void U8(uint8_t v) { frame_.push_back(char(v)); }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; i++) frame_.push_back(char((v >> (8 * i)) & 0xff));
  }
  void I64(int64_t v) {
    for (int i = 0; i < 8; i++) frame_.push_back(char((uint64_t(v) >> (8 * i)) & 0xff));
  }
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    I64(int64_t(bits));
  }
  void Text(const std::string& v) {
    U32(uint32_t(v.size()));
    frame_ += v;
  }
  // Ends the frame; sent once enough has gathered.
  bool EndFrame() {
    const uint32_t size = uint32_t(frame_.size());
    for (int i = 0; i < 4; i++) pending_.push_back(char((size >> (8 * i)) & 0xff));
    pending_ += frame_;
    frame_.clear();
    return pending_.size() < (size_t(64) << 10) || Flush();
  }
  bool Flush() {
    const bool ok =
        pending_.empty() || platform::Env::Current().Write(fd_, pending_.data(), pending_.size()) ==
                                int64_t(pending_.size());
    pending_.clear();
    return ok;
  }

 private:
  int fd_;
  std::string frame_, pending_;
};

class Frame {
 public:
  explicit Frame(std::string_view bytes) : rest_(bytes) {}
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && rest_.empty(); }
  uint8_t U8() { return uint8_t(Take(1)); }
  uint32_t U32() { return uint32_t(Take(4)); }
  int64_t I64() { return int64_t(Take(8)); }
  double F64() {
    const uint64_t bits = Take(8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  std::string Text() {
    const uint32_t size = U32();
    if (!ok_ || size > rest_.size()) return ok_ = false, std::string();
    std::string v(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return v;
  }
  // A count of items of at least `each` bytes that the frame can hold.
  uint32_t Count(size_t each) {
    const uint32_t n = U32();
    if (ok_ && size_t(n) > rest_.size() / each) ok_ = false;
    return ok_ ? n : 0;
  }

 private:
  uint64_t Take(size_t n) {
    if (!ok_ || rest_.size() < n) return ok_ = false, 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) v |= uint64_t(uint8_t(rest_[i])) << (8 * i);
    rest_.remove_prefix(n);
    return v;
  }
  std::string_view rest_;
  bool ok_ = true;
};

// How long and how large a child may grow: opening a database and reading a
// table's definition read a few pages whatever the file's size; reading rows
// goes through the file.
platform::ContainLimits LimitsFor(int64_t fileSize, bool rows) {
  const uint64_t size = uint64_t(std::max<int64_t>(fileSize, 0));
  const uint64_t mib = uint64_t(1) << 20;
  platform::ContainLimits limits;
  if (rows) {
    limits.cpuSeconds = int64_t(10 + size / mib);
    limits.memoryBytes = 256 * mib + 2 * size;
    limits.outputBytes = 64 * mib + 32 * size;
  } else {
    limits.cpuSeconds = int64_t(2 + size / (16 * mib));
    limits.memoryBytes = 64 * mib + size;
    limits.outputBytes = 16 * mib + size;
  }
  limits.wallSeconds = 4 * limits.cpuSeconds + 30;
  return limits;
}

// libmdb's warnings of a read that went through reach stderr, the first
// of them only: a damaged file can make it print without end.
void PassOn(const platform::ContainResult& run) {
  if (run.end != platform::ContainEnd::kDone || run.exitCode != 0) return;
  if (run.noise.empty()) return;
  std::fwrite(run.noise.data(), 1, run.noise.size(), stderr);
  if (run.noise.back() != '\n') std::fputc('\n', stderr);
  if (run.noiseDropped > 0)
    std::fprintf(stderr, "(%llu more bytes of libmdb's warnings dropped)\n",
                 static_cast<unsigned long long>(run.noiseDropped));
}

// The database open as fd with its catalog read, in the reading child, or
// null. The child ends with _exit: what libmdb took goes with it.
MdbHandle* OpenInChild(int fd) {
  platform::MappedView view;
  if (LoadMdb() == nullptr) return nullptr;
  if (!platform::Env::Current().MapFile(fd, &view)) return nullptr;
  // libmdb only reads a buffer opened without the writable flag.
  MdbHandle* mdb = Lib().open_buffer(const_cast<unsigned char*>(view.data), view.size, MDB_NOFLAGS);
  if (mdb == nullptr || Lib().read_catalog(mdb, MDB_TABLE) == nullptr) return nullptr;
  return mdb;
}

MdbCatalogEntry* FindTable(MdbHandle* mdb, const std::string& name) {
  for (unsigned i = 0; i < mdb->num_catalog; i++) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
    if (entry->object_type == MDB_TABLE && !Lib().is_system_table(entry) &&
        platform::AsciiEqualsIgnoreCase(entry->object_name, name)) {
      return entry;
    }
  }
  return nullptr;
}

// The table's definition with its columns read, or null.
MdbTableDef* ReadDefinition(MdbCatalogEntry* entry) {
  MdbTableDef* def = Lib().read_table(entry);
  if (def == nullptr || Lib().read_columns(def) == nullptr) return nullptr;
  return def;
}

void SendCell(Sender& out, const Cell& cell) {
  if (cell.null) return out.U8(kNull);
  if (!cell.text.empty()) return out.U8(kBytes), out.Text(cell.text);
  if (cell.d != 0 || std::signbit(cell.d)) return out.U8(kReal), out.F64(cell.d);
  if (cell.i == 0) return out.U8(kZero);
  if (cell.i == 1) return out.U8(kOne);
  out.U8(kWhole), out.I64(cell.i);
}

bool TakeCell(Frame& in, Cell* cell) {
  switch (in.U8()) {
    case kNull:
      break;
    case kZero:
      cell->null = false;
      break;
    case kOne:
      cell->null = false, cell->i = 1;
      break;
    case kWhole:
      cell->null = false, cell->i = in.I64();
      break;
    case kReal:
      cell->null = false, cell->d = in.F64();
      break;
    case kBytes:
      cell->null = false, cell->text = in.Text();
      break;
    default:
      return false;
  }
  return in.Ok();
}

// Gathers a child's pieces into frames.
class Frames {
 public:
  explicit Frames(std::function<bool(Frame&)> take) : take_(std::move(take)) {}
  bool Add(std::string_view piece) {
    pending_.append(piece);
    size_t at = 0;
    bool ok = true;
    while (ok && pending_.size() - at >= 4) {
      Frame head(std::string_view(pending_).substr(at, 4));
      const size_t size = head.U32();
      if (pending_.size() - at - 4 < size) break;
      Frame frame(std::string_view(pending_).substr(at + 4, size));
      ok = take_(frame);
      at += 4 + size;
    }
    pending_.erase(0, at);
    return ok;
  }
  bool Empty() const { return pending_.empty(); }

 private:
  std::function<bool(Frame&)> take_;
  std::string pending_;
};

// Runs work in a contained child over the open database and hands each
// frame it sends to take (false: the child is damaged). True when the
// child ended well, every frame taken.
bool RunReader(int64_t fileSize, bool rows, const std::function<bool(Sender&)>& work,
               const std::function<bool(Frame&)>& take, int* startError) {
  Frames frames(take);
  const platform::ContainResult run = platform::RunContained(
      [&](int out) {
        Sender sender(out);
        return work(sender) && sender.Flush() ? 0 : 1;
      },
      LimitsFor(fileSize, rows), [&](std::string_view piece) { return frames.Add(piece); });
  *startError = run.end == platform::ContainEnd::kNotStarted ? errno : 0;
  PassOn(run);
  return run.end == platform::ContainEnd::kDone && run.exitCode == 0 && frames.Empty();
}

// A table's definition: its name, whether libmdb could read it, then its
// columns and indexes.
void SendDefinition(Sender& out, MdbHandle* mdb, MdbCatalogEntry* entry) {
  out.Text(entry->object_name);
  MdbTableDef* def = ReadDefinition(entry);
  out.U8(def != nullptr);
  if (def == nullptr) return;
  out.U32(def->num_cols);
  for (unsigned i = 0; i < def->num_cols; i++) {
    MdbColumn* c = ColumnAt(def, i);
    out.Text(c->name);
    out.U32(uint32_t(c->col_type));
    out.U32(uint32_t(c->col_size));
    out.U32(uint32_t(mdb->f->jet_version == MDB_VER_JET3 ? c->col_size : c->col_size / 2));
    // libmdb's column record holds the precision where its name says scale.
    out.U32(uint32_t(c->col_scale));
    out.U32(uint32_t(c->col_prec));
    out.U8(c->col_type == MDB_LONGINT && c->is_long_auto);
    const char* required = Lib().col_get_prop(c, "Required");
    out.U8(required != nullptr && platform::AsciiEqualsIgnoreCase(required, "yes"));
  }
  std::vector<MdbIndex*> indexes;
  if (Lib().read_indices(def) != nullptr) {
    for (unsigned i = 0; i < def->num_idxs; i++)
      indexes.push_back(static_cast<MdbIndex*>(g_ptr_array_index(def->indices, i)));
  }
  out.U32(uint32_t(indexes.size()));
  for (MdbIndex* ix : indexes) {
    out.Text(ix->name);
    out.U8((ix->flags & MDB_IDX_UNIQUE) != 0);
    out.U8(ix->index_type == 1);
    std::vector<uint32_t> columns;
    for (unsigned k = 0; k < ix->num_keys && k < MDB_MAX_IDX_COLS; k++) {
      int at = ix->key_col_num[k] - 1;
      if (at >= 0 && unsigned(at) < def->num_cols) columns.push_back(uint32_t(at));
    }
    out.U32(uint32_t(columns.size()));
    for (uint32_t at : columns) out.U32(at);
  }
}

template <class Definition>
bool TakeDefinition(Frame& in, Definition* table) {
  table->name = in.Text();
  table->readable = in.U8() != 0;
  if (!table->readable) return in.Ok();
  const uint32_t columns = in.Count(26);
  for (uint32_t i = 0; i < columns; i++) {
    Column column;
    column.name = in.Text();
    column.type = int(in.U32());
    column.size = int(in.U32());
    column.textSize = int(in.U32());
    column.precision = int(in.U32());
    column.scale = int(in.U32());
    column.autoLong = in.U8() != 0;
    column.required = in.U8() != 0;
    table->columns.push_back(column);
  }
  const uint32_t indexes = in.Count(10);
  for (uint32_t i = 0; i < indexes && in.Ok(); i++) {
    Index index;
    index.name = in.Text();
    index.unique = in.U8() != 0;
    index.primary = in.U8() != 0;
    const uint32_t keys = in.Count(4);
    for (uint32_t k = 0; k < keys; k++) {
      const uint32_t at = in.U32();
      if (at >= columns) return false;
      index.columns.push_back(int(at));
    }
    table->indexes.push_back(index);
  }
  return in.Ok();
}

std::string Unreadable(const std::string& path, int startError) {
  std::string text = "the Access database '" + path + "' is damaged or cannot be read";
  if (startError != 0) text += " (" + platform::ErrnoText(startError) + ")";
  return text;
}

}  // namespace

bool Available() { return true; }

std::shared_ptr<File> File::Open(const std::string& path, std::string* error) {
  std::shared_ptr<File> file(new File);
  platform::Env& env = platform::Env::Current();
  file->path_ = path;
  file->fd_ = env.Open(path, platform::kRead);
  if (file->fd_ < 0) {
    *error = "could not find the database file '" + path + "'";
    return nullptr;
  }
  platform::FileInfo info;
  if (env.FileStat(file->fd_, &info) != 0 || info.size <= 0) {
    *error = "the file '" + path + "' is not an Access database";
    return nullptr;
  }
  file->size_ = info.size;
  // libmdb reads the file in a child of its own (a damaged catalog makes it
  // loop and grow without end), the catalog and every table's definition at
  // once: a table opens without another child.
  const int fd = file->fd_;
  bool database = false, taken = false;
  int startError = 0;
  const bool ran = RunReader(
      file->size_, false,
      [fd](Sender& out) {
        // A library that cannot be loaded says nothing of the file.
        if (LoadMdb() == nullptr) return false;
        MdbHandle* mdb = OpenInChild(fd);
        out.U8(mdb != nullptr ? kFound : kNotDatabase);
        std::vector<MdbCatalogEntry*> tables;
        for (unsigned i = 0; mdb != nullptr && i < mdb->num_catalog; i++) {
          auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
          if (entry->object_type == MDB_TABLE && !Lib().is_system_table(entry))
            tables.push_back(entry);
        }
        out.U32(uint32_t(tables.size()));
        for (MdbCatalogEntry* entry : tables) SendDefinition(out, mdb, entry);
        return out.EndFrame();
      },
      [&](Frame& in) {
        if (taken) return false;
        taken = true;
        const uint8_t outcome = in.U8();
        const uint32_t count = in.Count(5);
        for (uint32_t i = 0; i < count && in.Ok(); i++) {
          file->tables_.emplace_back();
          if (!TakeDefinition(in, &file->tables_.back())) return false;
        }
        database = outcome == kFound;
        return in.AtEnd() && (outcome == kFound || outcome == kNotDatabase);
      },
      &startError);
  if (!ran || !taken) {
    *error = Unreadable(path, startError);
    return nullptr;
  }
  if (!database) {
    *error = "the file '" + path + "' is not an Access database";
    return nullptr;
  }
  return file;
}

File::~File() { Release(); }

void File::Release() {
  if (fd_ >= 0) platform::Env::Current().Close(fd_);
  fd_ = -1;
}

std::vector<std::string> File::TableNames() const {
  std::vector<std::string> names;
  for (const Definition& table : tables_) names.push_back(table.name);
  return names;
}

std::unique_ptr<Table> File::OpenTable(const std::string& name, std::string* error) {
  error->clear();
  for (const Definition& found : tables_) {
    if (!platform::AsciiEqualsIgnoreCase(found.name, name)) continue;
    if (!found.readable) {
      *error = "could not read the table '" + found.name + "'";
      return nullptr;
    }
    std::unique_ptr<Table> table(new Table);
    table->file_ = shared_from_this();
    table->name_ = found.name;
    table->columns_ = found.columns;
    table->indexes_ = found.indexes;
    return table;
  }
  return nullptr;
}

Table::~Table() {}

bool Table::ReadRows(std::vector<Row>* rows, std::string* error) {
  const std::string damaged = "the table '" + name_ + "' is damaged";
  const int fd = file_->fd_;
  const std::string& name = name_;
  const size_t columns = columns_.size();
  bool ended = false, whole = false;
  int startError = 0;
  const bool ran = RunReader(
      file_->size_, true,
      [fd, &name](Sender& out) {
        MdbHandle* mdb = OpenInChild(fd);
        MdbCatalogEntry* found = mdb != nullptr ? FindTable(mdb, name) : nullptr;
        MdbTableDef* def = found != nullptr ? ReadDefinition(found) : nullptr;
        if (def == nullptr) return false;
        const bool read = ReadRowsInChild(mdb, def, [&](const Row& row) {
          out.U8(kRowFrame);
          out.U32(uint32_t(row.size()));
          for (const Cell& cell : row) SendCell(out, cell);
          return out.EndFrame();
        });
        out.U8(kEndFrame);
        out.U8(read);
        return out.EndFrame();
      },
      [&](Frame& in) {
        if (ended) return false;
        if (in.U8() == kEndFrame) {
          whole = in.U8() != 0;
          ended = true;
          return in.AtEnd();
        }
        if (in.Count(1) != columns) return false;
        Row row(columns);
        for (Cell& cell : row)
          if (!TakeCell(in, &cell)) return false;
        rows->push_back(std::move(row));
        return in.AtEnd();
      },
      &startError);
  if (!ran || !ended || !whole) {
    *error = damaged;
    if (startError != 0) *error = Unreadable(file_->path_, startError);
    return false;
  }
  return true;
}

#else  // no libmdb

bool Available() { return false; }
std::shared_ptr<File> File::Open(const std::string&, std::string* error) {
  *error = "Access databases cannot be read: built without libmdb";
  return nullptr;
}
File::~File() {}
void File::Release() {}
std::vector<std::string> File::TableNames() const { return {}; }
std::unique_ptr<Table> File::OpenTable(const std::string&, std::string*) { return nullptr; }
Table::~Table() {}
bool Table::ReadRows(std::vector<Row>*, std::string*) { return false; }

#endif

}  // namespace mdbread
