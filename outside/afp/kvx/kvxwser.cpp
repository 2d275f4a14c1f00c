// The mapper that ties a document's objects to the program's settings, the
// trace log, and the index lists the go-to dialog walks.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "outside/afp/kvx/kvx_objects.h"

namespace {

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

extern "C" {

KvxMapper* SMapperNew(void) { return std::make_unique<KvxMapper>().release(); }

int32_t SMapperSetProfile(KvxMapper* mapper, const char* path) {
  if (mapper == nullptr) return 0;
  mapper->profile = path != nullptr ? path : "";
  return 1;
}

int32_t SMapperSetRegistry(KvxMapper* mapper, const char* key) {
  if (mapper == nullptr) return 0;
  mapper->registry = key != nullptr ? key : "";
  return 1;
}

int32_t SMapperSetPort(KvxMapper* mapper, void* window) {
  if (mapper == nullptr) return 0;
  mapper->window = window;
  return 1;
}

int32_t SMapperSetException(KvxMapper* mapper, void* window) {
  if (mapper == nullptr) return 0;
  mapper->exceptionWindow = window;
  return 1;
}

int32_t SMapperSetDllHandle(KvxMapper* mapper, int32_t, void* module) {
  if (mapper == nullptr) return 0;
  mapper->resources = module;
  return 1;
}

int32_t SMapperSetLogger(KvxMapper* mapper, KvxLog* log) {
  if (mapper == nullptr) return 0;
  if (mapper->log != log) delete mapper->log;
  mapper->log = log;
  return 1;
}

int32_t SMapperSetWindowHandle(KvxMapper* mapper, void* window) {
  if (mapper == nullptr) return 0;
  mapper->window = window;
  return 1;
}

int32_t SMapperSetApplID(KvxMapper* mapper, int32_t id) {
  if (mapper == nullptr) return 0;
  mapper->applicationId = id;
  return 1;
}

// The log stays its creator's: it is ended and destroyed on its own.
int32_t SMapperdelete(KvxMapper* mapper) {
  if (mapper == nullptr) return 0;
  delete mapper;
  return 1;
}

int32_t SMapperTermDlls(KvxMapper* mapper) {
  if (mapper == nullptr) return 0;
  delete mapper->log;
  delete mapper;
  return 1;
}

KvxLog* SLogCreate(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  auto log = std::make_unique<KvxLog>();
  log->file = file;
  return log.release();
}

int32_t SLogBegin(KvxLog* log) {
  if (log == nullptr) return 0;
  log->tracing = true;
  return 1;
}

int32_t SLogEnd(KvxLog* log) {
  if (log == nullptr) return 0;
  log->tracing = false;
  if (log->file != nullptr) std::fflush(log->file);
  return 1;
}

void SLogDestroy(KvxLog* log) { delete log; }

KvxIndex* GetIndex(KvxMapper*) { return std::make_unique<KvxIndex>().release(); }

void DeleteIndex(KvxIndex* index) { delete index; }

int32_t INDEXClear(KvxIndex* index) {
  if (index == nullptr) return 0;
  index->clear();
  return 1;
}

int32_t INDEXGetSLists(KvxIndex* index, KvxIndexLists* lists) {
  if (index == nullptr || lists == nullptr) return 0;
  lists->groups = &index->groups;
  lists->attributes = &index->attributes;
  return 1;
}

int32_t INDEXSetSelGrp(KvxIndex* index, const char* name) {
  if (index == nullptr || name == nullptr) return 0;
  for (std::size_t i = 0; i < index->groups.names.size(); ++i)
    if (index->groups.names[i] == name) {
      index->selected = static_cast<int>(i);
      return 1;
    }
  return 0;
}

KvxIndexGroup* INDEXGetAttrListPtr(KvxIndex* index) {
  return index != nullptr && !index->records.empty() ? index->records.front().get() : nullptr;
}

int32_t INDEXGetPageIndex(KvxIndex* index, const char* group, const char* value, int32_t occurrence) {
  if (index == nullptr || group == nullptr || value == nullptr || occurrence < 0) return -1;
  const std::string_view wanted = skipBlanks(value);
  for (std::size_t g = 0; g < index->groups.names.size(); ++g) {
    if (index->groups.names[g] != group) continue;
    int32_t seen = 0;
    for (const auto& v : index->pages[g]) {
      if (skipBlanks(v.value) != wanted) continue;
      for (std::int32_t page : v.pages)
        if (seen++ == occurrence) return page;
    }
  }
  return -1;
}

KvxListEntry* LISTGet(KvxList* list, int32_t n) {
  if (list == nullptr || n < 0 || static_cast<std::size_t>(n) >= list->entries.size()) return nullptr;
  return &list->entries[static_cast<std::size_t>(n)];
}

const char* LISTGetName(KvxList* list, int32_t n) {
  KvxListEntry* e = LISTGet(list, n);
  if (e == nullptr) return nullptr;
  list->next = n + 1;
  return e->name;
}

int32_t LISTGetIndexFromP(KvxList* list, const void* entry) {
  if (list == nullptr || entry == nullptr) return -1;
  for (const auto& e : list->entries)
    if (&e == entry || e.item == entry) return e.number;
  return -1;
}

const char* LISTGetNameFromP(KvxList* list, const void* entry) {
  const int32_t n = LISTGetIndexFromP(list, entry);
  return n < 0 ? nullptr : list->entries[static_cast<std::size_t>(n)].name;
}

const char* LISTGetNextName(KvxList* list) {
  if (list == nullptr) return nullptr;
  return LISTGetName(list, list->next);
}

}  // extern "C"
