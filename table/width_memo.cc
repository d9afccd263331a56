/*
 * Pairs a recency list that owns the texts with a hash index whose keys view those texts, so a
 * lookup copies no text. Both change together under one mutex. An index entry must be erased
 * before the list node its key points into.
 */
#include "table/width_memo.h"

namespace kelvara {

WidthMemo::WidthMemo(std::size_t capacity) : capacity_(capacity) {
  index_.reserve(capacity);
}

std::optional<std::size_t> WidthMemo::Find(unsigned mode,
                                           std::string_view text) {
  std::lock_guard lock(mutex_);
  const auto it = index_.find(Key{mode, text});
  if (it == index_.end()) {
    return std::nullopt;
  }
  // Splicing relinks the node without moving it, so the iterator and text view in the index stay
  // valid.
  order_.splice(order_.begin(), order_, it->second);
  return it->second->width;
}

void WidthMemo::Insert(unsigned mode, std::string_view text,
                       std::size_t width) {
  std::lock_guard lock(mutex_);
  if (const auto it = index_.find(Key{mode, text}); it != index_.end()) {
    it->second->width = width;
    order_.splice(order_.begin(), order_, it->second);
    return;
  }
  if (order_.size() >= capacity_) {
    const Entry& oldest = order_.back();
    index_.erase(Key{oldest.mode, oldest.text});
    order_.pop_back();
  }
  order_.push_front(Entry{mode, std::string(text), width});
  // The key views the stored copy, because the caller's text may not outlive this call.
  index_.emplace(Key{mode, order_.front().text}, order_.begin());
}

void WidthMemo::Clear() {
  std::lock_guard lock(mutex_);
  index_.clear();
  order_.clear();
}

std::size_t WidthMemo::size() const {
  std::lock_guard lock(mutex_);
  return order_.size();
}

WidthMemo& ProcessWidthMemo() {
  static WidthMemo* const memo =
      new WidthMemo();  // never destroyed: used until exit
  return *memo;
}

}  // namespace kelvara
