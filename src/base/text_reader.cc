/*
 * Serves characters, lines and tokens from a view of either the caller's memory or the current
 * block of a file. Peek refills the block and spots Ctrl-Z, so the other readers call it before
 * they advance pos_. The state in after_cr_ lasts across calls and blocks, so that a CR LF pair
 * counts as one line end even when it is split between them.
 */
#include "base/text_reader.h"

#include <algorithm>

namespace {
constexpr int kCtrlZ = 26;
constexpr size_t kBlock = 8192;
}  // namespace

TextReader::TextReader(std::string_view data) : data_(data) {}

bool TextReader::Fill() {
  if (file_ == nullptr) return false;
  // One buffer for the whole file, never cleared: only the bytes read are looked at.
  if (!block_) block_.reset(new char[kBlock]);
  // This overwrites the previous block, so Fill may run only when pos_ has reached the end of
  // data_.
  size_t n = read_(file_, block_.get(), kBlock);
  data_ = std::string_view(block_.get(), n);
  pos_ = 0;
  if (n == 0) file_ = nullptr;
  return n > 0;
}

int TextReader::Peek() {
  if (ended_) return -1;
  if (pos_ >= data_.size() && !Fill()) return -1;
  int c = static_cast<unsigned char>(data_[pos_]);
  if (c == kCtrlZ) {
    ended_ = true;
    return -1;
  }
  return c;
}

void TextReader::Took(int c) {
  if (c == '\n' && after_cr_) {
    after_cr_ = false;
    return;
  }
  if (c == '\r' || c == '\n') ++line_ends_;
  after_cr_ = c == '\r';
}

int TextReader::Get() {
  int c = Peek();
  if (c >= 0) {
    ++pos_;
    Took(c);
  }
  return c;
}

bool TextReader::SkipBlanks() {
  for (;;) {
    int c = Peek();
    if (c < 0) return false;
    if (c > 32) return true;
    ++pos_;
    Took(c);
  }
}

std::string TextReader::ReadLine(size_t max) {
  std::string line;
  for (;;) {
    int c = Peek();
    if (c < 0) return line;
    if (c == '\r' || c == '\n') {
      ++pos_;
      Took(c);
      // pos_ is already past the CR, so this Peek can load the next block if the LF stands there.
      if (c == '\r' && Peek() == '\n') {
        ++pos_;
        Took('\n');
      }
      return line;
    }
    // The run of ordinary characters up to a line end, a Ctrl-Z or the end of the block is
    // taken at once.
    size_t end = pos_;
    while (end < data_.size() && data_[end] != '\r' && data_[end] != '\n' && data_[end] != kCtrlZ) {
      ++end;
    }
    if (line.size() < max) line.append(data_.substr(pos_, std::min(end - pos_, max - line.size())));
    if (end > pos_) after_cr_ = false;
    pos_ = end;
  }
}

std::string TextReader::ReadToken(size_t max) {
  std::string token;
  for (;;) {
    int c = Peek();
    if (c < 0 || c <= 32) return token;
    ++pos_;
    // Took is bypassed here, so the flag is cleared by hand; otherwise the LF in "\rab\n" would go
    // uncounted.
    after_cr_ = false;
    if (token.size() < max) token += static_cast<char>(c);
  }
}
