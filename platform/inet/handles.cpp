#include "platform/inet/handles.h"

#include <mutex>
#include <unordered_map>

namespace qv::inet {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<qinet*, std::shared_ptr<qinet>> live;
};

// Never destroyed: plug-ins may close handles while the process is exiting.
Table& table() {
  static Table* t = new Table;
  return *t;
}

}  // namespace

qinet* register_handle(std::shared_ptr<qinet> object) {
  qinet* handle = object.get();
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.live.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<qinet> find_handle(qinet* handle, qinet::Kind kind) {
  if (!handle) return nullptr;
  Table& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.live.find(handle);
  if (it == t.live.end() || it->second->kind != kind) return nullptr;
  return it->second;
}

void unregister_handle(qinet* handle) {
  if (!handle) return;
  std::shared_ptr<qinet> doomed;
  {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.live.find(handle);
    if (it == t.live.end()) return;
    doomed = std::move(it->second);
    t.live.erase(it);
  }
  // `doomed` is released here, outside the lock: a request's teardown may take a while.
}

}  // namespace qv::inet
