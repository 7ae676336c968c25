// The query-definition exports: PXGetQueryInfo reads a query definition (its
// "Open Table" clauses and its view) into records the caller frees with
// PXFreeQueryInfo.
#include <cstdlib>
#include <cstring>

#include "mapfile/tables/interface.h"
#include "mapfile/tables/pxquery.h"
#include "mapfile/tables/tabdef.h"

namespace layerio {


namespace {

// Frees the collection block's arrays and closes the base tables' definitions.
void CollectFree(QueryCollect* block) {
  // Each collected base table has its definition file handle taken out (defFile set to 0) before
  // TableClose, and the handle is then released here with FileRelease. A null tableDefs array or a
  // null entry is skipped.
  for (uint32_t i = 0; i < block->tableCount; ++i) {
    TableObject* table = block->tableDefs ? block->tableDefs[i] : nullptr;
    if (!table) continue;
    FileHandle file = table->defFile;
    table->defFile = 0;
    TableClose(table);
    FileRelease(file);
  }
  MemFree(block->tables);
  MemFree(block->tableDefs);
  MemFree(block->columns);
  MemFree(block->conditions);
  // Zeroing the block sets its counts to 0 and its pointers to null, so a second CollectFree on
  // the same block does nothing.
  std::memset(block, 0, sizeof *block);
}

// Collection mode for one read; the block is emptied and the mode ended
// however the read ends.
class CollectScope {
 public:
  // The interface's previous block and mode are saved, and the interface is pointed at this
  // scope's zeroed block with collection on. End puts back exactly what was saved, so an outer
  // collection resumes afterwards.
  CollectScope() {
    InterfaceState& s = Interface();
    std::memset(&block_, 0, sizeof block_);
    savedBlock_ = s.queryBlock;
    savedMode_ = s.queryCollect;
    s.queryBlock = &block_;
    s.queryCollect = 1;
  }
  // End may already have run, as PXGetQueryInfoIntern calls it early; running it again restores
  // the same saved values. The block is freed here, so anything wanted from it must be copied
  // before the scope ends.
  ~CollectScope() {
    End();
    CollectFree(&block_);
  }
  CollectScope(const CollectScope&) = delete;
  CollectScope& operator=(const CollectScope&) = delete;

  void End() {
    InterfaceState& s = Interface();
    s.queryBlock = savedBlock_;
    s.queryCollect = savedMode_;
  }
  const QueryCollect& block() const { return block_; }

 private:
  QueryCollect block_;
  void* savedBlock_;
  uint32_t savedMode_;
};

// At least one element is allocated, so a count of 0 still gives a non-null, zeroed array, and
// null means only that allocation failed.
template <class T>
T* CopyArray(const T* from, uint32_t count) {
  T* to = static_cast<T*>(std::calloc(count ? count : 1, sizeof(T)));
  if (to && count) std::memcpy(to, from, sizeof(T) * count);
  return to;
}

PXQueryInfo* MakeInfo(const QueryCollect& block) {
  auto* info = static_cast<PXQueryInfo*>(std::calloc(1, sizeof(PXQueryInfo)));
  if (!info) return nullptr;
  info->tableCount = block.tableCount;
  info->columnCount = block.columnCount;
  info->tables = CopyArray(block.tables, block.tableCount);
  info->columns = CopyArray(block.columns, block.columnCount);
  // One condition fewer than tables; the reader has checked the count.
  uint32_t conditions = block.tableCount ? block.tableCount - 1 : 0;
  info->conditions = static_cast<PXQueryCondition*>(
      std::calloc(conditions ? conditions : 1, sizeof(PXQueryCondition)));
  if (info->conditions && conditions && block.conditions) {
    // At most `conditions` entries are copied. If fewer were collected, the rest stay zero from
    // calloc.
    uint32_t n = block.conditionCount < conditions ? block.conditionCount : conditions;
    std::memcpy(info->conditions, block.conditions, sizeof(PXQueryCondition) * n);
  }
  // Any failed allocation frees the partly built record through PXFreeQueryInfoIntern, which also
  // passes null arrays to free.
  if (!info->tables || !info->columns || !info->conditions) {
    PXFreeQueryInfoIntern(&info);
    return nullptr;
  }
  return info;
}

}  // namespace

// 114
void PXFreeQueryInfoIntern(PXQueryInfo** info) {
  // A null pointer or an already freed record does nothing. The pointer is set to null, so a
  // second call is harmless.
  if (!info || !*info) return;
  std::free((*info)->tables);
  std::free((*info)->columns);
  std::free((*info)->conditions);
  std::free(*info);
  *info = nullptr;
}

// 136
uint16_t PXGetQueryInfoIntern(const char* path, PXQueryInfo** info) {
  // The output is cleared first, so every failure leaves it null.
  if (info) *info = nullptr;
  if (!path || !info) {
    ErrorPush(kErrorSeverity, kErrBadHandle, nullptr, nullptr);
    return 0;
  }
  // A definition already open under this path is refused, not read a second time.
  if (FileTableFind(path, kFileKindTable)) {
    ErrorPush(kErrorSeverity, kErrDefAlreadyOpen, path, nullptr);
    return 0;
  }
  FileHandle file = FileTableAddName(path, kFileKindTable);
  if (!file) return 0;
  // Entry releases the file handle on every return from here on.
  struct Entry {
    FileHandle file;
    ~Entry() { FileRelease(file); }
  } entry{file};

  // Collection is on only while TableDefinitionOpen reads the definition, so the reader records
  // its clauses into the scope's block. End right after turns collection off before the table is
  // closed.
  CollectScope collect;
  TableObject* table = TableDefinitionOpen(file);
  collect.End();
  if (!table) return 0;
  // As in CollectFree, the handle is detached before TableClose; Entry releases it.
  table->defFile = 0;
  TableClose(table);
  *info = MakeInfo(collect.block());
  if (!*info) {
    ErrorPush(kErrorSeverity, kErrAllocFailed, nullptr, nullptr);
    return 0;
  }
  return 1;
}

}  // namespace layerio
