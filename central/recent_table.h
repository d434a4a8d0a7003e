// A table of what the server remembers per network (a rate window, when a refusal was last
// told), bounded in size: when it is full, the entry seen least recently gives way to the new
// one. So no number of networks fills it, and a network is never refused for lack of room.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace qv::central {

template <typename Value>
class RecentTable {
 public:
  explicit RecentTable(size_t most) : most_(most < 1 ? 1 : most) {}

  // The entry of key, made with a value-initialised Value when there is none (fresh says so);
  // either way it is now the most recently seen.
  Value& at(const std::string& key, bool* fresh = nullptr) {
    auto found = index_.find(key);
    if (fresh) *fresh = found == index_.end();
    if (found != index_.end()) {
      order_.splice(order_.begin(), order_, found->second);
      return found->second->second;
    }
    if (order_.size() >= most_) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    order_.emplace_front(key, Value{});
    index_.emplace(key, order_.begin());
    return order_.front().second;
  }

  size_t size() const { return order_.size(); }
  size_t most() const { return most_; }

 private:
  size_t most_;
  std::list<std::pair<std::string, Value>> order_;  // most recently seen first
  std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator>
      index_;
};

}  // namespace qv::central
