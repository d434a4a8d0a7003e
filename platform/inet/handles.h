// The objects behind qinet handles and the table of live handles. A handle is only used after
// it has been found in the table, so a stale or foreign pointer is refused instead of followed,
// and the shared_ptr returned keeps the object alive while a call is using it.
#pragma once

#include <memory>

#include "platform/inet/qinet.h"

struct qinet {
  enum class Kind { Session, Connection, Request };
  explicit qinet(Kind k) : kind(k) {}
  virtual ~qinet() = default;
  qinet(const qinet&) = delete;
  qinet& operator=(const qinet&) = delete;
  const Kind kind;
};

namespace qv::inet {

// Adds an object to the table; returns the handle that stands for it.
qinet* register_handle(std::shared_ptr<qinet> object);

// The live object of `handle` when it is of `kind`, else null.
std::shared_ptr<qinet> find_handle(qinet* handle, qinet::Kind kind);

// Takes the handle out of the table; the object goes when its last user lets go.
void unregister_handle(qinet* handle);

template <class T>
std::shared_ptr<T> find(qinet* handle) {
  return std::static_pointer_cast<T>(find_handle(handle, T::kKind));
}

}  // namespace qv::inet
