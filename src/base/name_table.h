// A compact table of names for the many thousands that a run can hold at once (the entries of
// an area directory, the deletes of a batch): one block of text, each entry a fixed-size head
// of the owner's followed by its name and a NUL, found through an open-addressing table of
// text offsets. Some 20 bytes a name where a map of strings would take over 100.
#ifndef KOBRIM_BASE_NAME_TABLE_H_
#define KOBRIM_BASE_NAME_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The hash of `name` for a NameTable (FNV-1a, its high bits folded down), started from `seed`;
// with `fold_case`, of the name with a-z as A-Z (names that differ only in case hash alike).
size_t NameHash(std::string_view name, bool fold_case = false, uint64_t seed = 0);

class NameTable {
 public:
  // Where an entry lies in the text; valid until the next Remove or Clear.
  using Offset = uint32_t;
  static constexpr Offset kNone = UINT32_MAX;
  // The hash of an entry from its head and name: the same as its owner gives Find for it.
  using HashFn = size_t (*)(std::string_view head, std::string_view name);

  // Entries of a head of `head_size` bytes (0 for none), hashed by `hash`.
  NameTable(size_t head_size, HashFn hash) : head_size_(head_size), hash_(hash) {}

  // The number of entries.
  size_t size() const { return live_; }
  // Makes room for `bytes` of text at once, so that it does not grow step by step.
  void ReserveText(size_t bytes) { text_.reserve(bytes); }
  // Adds an entry (`head` of head_size bytes, `name` holding no NUL) and returns its offset;
  // the caller finds out first whether it is there already.
  Offset Add(std::string_view head, std::string_view name);
  // The first entry on the probe path of `hash` (the entries that can have that hash) for
  // which match(offset) is true, or kNone.
  template <class Match>
  Offset Find(size_t hash, Match match) const {
    if (slots_.empty()) return kNone;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
      if (slots_[i] != kRemoved && match(slots_[i] - 1)) return slots_[i] - 1;
    }
    return kNone;
  }
  // Removes the entry at `offset`, whose hash is `hash`; the offsets of the others may change.
  void Remove(size_t hash, Offset offset);
  // Calls f(offset) for every entry, in no particular order.
  template <class F>
  void ForEach(F f) const {
    for (uint32_t slot : slots_) {
      if (slot != kEmpty && slot != kRemoved) f(slot - 1);
    }
  }
  // The entries in the order added, while none was removed: the first at 0, each next one at
  // Next(offset), until End().
  Offset Next(Offset offset) const {
    return static_cast<Offset>(offset + head_size_ + NameAt(offset).size() + 1);
  }
  Offset End() const { return static_cast<Offset>(text_.size()); }

  std::string_view HeadAt(Offset offset) const {
    return std::string_view(text_.data() + offset, head_size_);
  }
  // The head of an entry, to change in place (the part its hash is made of stays as it was).
  char* MutableHeadAt(Offset offset) { return text_.data() + offset; }
  std::string_view NameAt(Offset offset) const {
    return std::string_view(text_.data() + offset + head_size_);
  }
  // Empties the table and gives back its memory.
  void Clear();
  void Swap(NameTable& other);

 private:
  static constexpr uint32_t kEmpty = 0;
  static constexpr uint32_t kRemoved = UINT32_MAX;

  // The first empty or removed slot on the probe path of `hash`.
  size_t FreeSlot(size_t hash) const;
  void Rehash(size_t size);
  // Drops the text of removed entries.
  void Compact();

  size_t head_size_;
  HashFn hash_;
  std::vector<char> text_;       // the entries: head, name, NUL
  std::vector<uint32_t> slots_;  // offset + 1 into text_, kEmpty or kRemoved; a power of two
  size_t live_ = 0;              // entries
  size_t used_ = 0;              // slots not empty (entries and removed ones)
  size_t dead_ = 0;              // bytes of text_ held by removed entries
};

// Names in the order added, compactly: one block of text, each name ended by a NUL. Some 13
// bytes a DOS name where a vector of strings takes 32 and more.
class NameList {
 public:
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Makes room for `bytes` more of names, each with its NUL, at once.
  void Reserve(size_t bytes) { text_.reserve(text_.size() + bytes); }
  // Adds `name` (holding no NUL) at the end.
  void Add(std::string_view name) {
    text_.insert(text_.end(), name.begin(), name.end());
    text_.push_back('\0');
    ++count_;
  }
  // Calls f(name) for every name, in the order added.
  template <class F>
  void ForEach(F f) const {
    for (size_t at = 0; at < text_.size();) {
      std::string_view name(text_.data() + at);
      f(name);
      at += name.size() + 1;
    }
  }
  // Empties the list and gives back its memory.
  void clear() {
    std::vector<char>().swap(text_);
    count_ = 0;
  }

 private:
  std::vector<char> text_;
  size_t count_ = 0;
};

#endif  // KOBRIM_BASE_NAME_TABLE_H_
