// WidthMemo: a memo of text widths, keyed by the width mode and the text, that
// keeps at most a fixed number of entries and evicts the least recently used
// one to make room.
//
// It never changes a result: the key holds every part of the width mode, and
// the tab width is fixed for the life of the process (the test hook that
// changes it clears the memo). Thread-safe: one lock around each lookup and
// each insertion.
#ifndef KELVARA_TABLE_WIDTH_MEMO_H_
#define KELVARA_TABLE_WIDTH_MEMO_H_

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvara {

inline constexpr std::size_t kWidthMemoCapacity = 8192;

// Texts longer than this are measured every time: the memo is for cell texts,
// and keeping copies of long texts would cost more memory than measuring them
// again costs time.
inline constexpr std::size_t kWidthMemoMaxTextBytes = 1024;

class WidthMemo {
 public:
  // REQUIRES: capacity >= 1.
  explicit WidthMemo(std::size_t capacity = kWidthMemoCapacity);
  WidthMemo(const WidthMemo&) = delete;
  WidthMemo& operator=(const WidthMemo&) = delete;

  // The width remembered for (`mode`, `text`), which becomes the most recently
  // used entry; nothing when there is none.
  std::optional<std::size_t> Find(unsigned mode, std::string_view text);

  // Remembers `width` for (`mode`, `text`), evicting the least recently used
  // entry when the memo is full.
  void Insert(unsigned mode, std::string_view text, std::size_t width);

  void Clear();
  std::size_t size() const;

 private:
  struct Entry {
    unsigned mode;
    std::string text;
    std::size_t width;
  };
  using Order = std::list<Entry>;  // most recently used first
  struct Key {
    unsigned mode;
    std::string_view
        text;  // points into an Entry of order_ (or the caller's text)
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.text) ^
             static_cast<std::size_t>(key.mode);
    }
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<Key, Order::iterator, KeyHash> index_;
};

// The memo that TextWidth() uses.
WidthMemo& ProcessWidthMemo();

}  // namespace kelvara

#endif  // KELVARA_TABLE_WIDTH_MEMO_H_
