/*
 * Keeps the entries' text in one block and finds them by linear probing through a table of
 * offsets, each stored plus one so that 0 can mean empty. Add appends the text and takes a slot;
 * Remove only marks the slot and counts the dead bytes, until Compact rewrites the block. Rehash
 * recomputes hashes from the stored text, so the owner's hash function must agree with the hashes
 * given to Find and Remove.
 */
#include "base/name_table.h"

#include <algorithm>

size_t NameHash(std::string_view name, bool fold_case, uint64_t seed) {
  uint64_t h = 14695981039346656037ull ^ seed;
  for (char c : name) {
    if (fold_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return static_cast<size_t>(h ^ (h >> 29));
}

NameTable::Offset NameTable::Add(std::string_view head, std::string_view name) {
  // Removed slots count as used, so that probing still meets an empty slot to stop at. With 12 of
  // 16 slots used the next Add rehashes: to 32 slots for 12 live entries, to 16 for 7.
  if ((used_ + 1) * 4 > slots_.size() * 3) {
    // Grows when live entries fill half of the table; otherwise only sweeps removed ones.
    Rehash(live_ * 2 + 2 > slots_.size() ? slots_.size() * 2 : slots_.size());
  }
  size_t need = text_.size() + head_size_ + name.size() + 1;
  if (text_.capacity() < need) {
    // Half as much again, not the doubling of a vector: the text is most of the table.
    text_.reserve(std::max<size_t>(64, need * 3 / 2));
  }
  Offset offset = static_cast<Offset>(text_.size());
  text_.insert(text_.end(), head.begin(), head.end());
  text_.insert(text_.end(), name.begin(), name.end());
  text_.push_back('\0');
  size_t i = FreeSlot(hash_(head, name));
  // A removed slot taken again is already counted in used_.
  if (slots_[i] == kEmpty) ++used_;
  slots_[i] = offset + 1;
  ++live_;
  return offset;
}

void NameTable::Remove(size_t hash, Offset offset) {
  size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i] != kEmpty; i = (i + 1) & mask) {
    if (slots_[i] != offset + 1) continue;
    // Not kEmpty, which would end the probe path before entries placed further along.
    slots_[i] = kRemoved;
    --live_;
    dead_ += head_size_ + NameAt(offset).size() + 1;
    if (dead_ > 4096 && dead_ > text_.size() / 2) Compact();
    return;
  }
}

void NameTable::Clear() {
  std::vector<char>().swap(text_);
  std::vector<uint32_t>().swap(slots_);
  live_ = used_ = dead_ = 0;
}

void NameTable::Swap(NameTable& other) {
  std::swap(head_size_, other.head_size_);
  std::swap(hash_, other.hash_);
  text_.swap(other.text_);
  slots_.swap(other.slots_);
  std::swap(live_, other.live_);
  std::swap(used_, other.used_);
  std::swap(dead_, other.dead_);
}

size_t NameTable::FreeSlot(size_t hash) const {
  size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != kEmpty && slots_[i] != kRemoved) i = (i + 1) & mask;
  return i;
}

void NameTable::Rehash(size_t size) {
  std::vector<uint32_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(size, 16), kEmpty);
  used_ = 0;
  for (uint32_t slot : old) {
    if (slot == kEmpty || slot == kRemoved) continue;
    slots_[FreeSlot(hash_(HeadAt(slot - 1), NameAt(slot - 1)))] = slot;
    ++used_;
  }
}

void NameTable::Compact() {
  std::vector<char> text;
  text.reserve((text_.size() - dead_) * 3 / 2);
  for (uint32_t& slot : slots_) {
    if (slot == kEmpty || slot == kRemoved) continue;
    size_t length = head_size_ + NameAt(slot - 1).size() + 1;
    const char* entry = text_.data() + slot - 1;
    // The text is rewritten in slot order, so the order of adding is lost here.
    slot = static_cast<uint32_t>(text.size()) + 1;
    text.insert(text.end(), entry, entry + length);
  }
  text_.swap(text);
  dead_ = 0;
  Rehash(slots_.size());
}
