// Reads DOS-style text from a file or from memory. A CR, an LF or CR LF ends a line; a Ctrl-Z
// (26) ends the data wherever it stands.
#ifndef KOBRIM_BASE_TEXT_READER_H_
#define KOBRIM_BASE_TEXT_READER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TextReader {
 public:
  // Reads `data` (kept by the caller for the reader's lifetime).
  explicit TextReader(std::string_view data);
  // Reads the open `file` in blocks from its current position: anything with
  // `size_t Read(char* buffer, size_t size)` that gives 0 at its end, such as an os::File.
  template <typename File,
            typename = decltype(std::declval<File&>().Read(static_cast<char*>(nullptr), size_t{0}))>
  explicit TextReader(File& file)
      : file_(&file), read_([](void* f, char* buffer, size_t size) -> size_t {
          return static_cast<File*>(f)->Read(buffer, size);
        }) {}

  // The next character (0 to 255) without taking it, or -1 at the end of the data.
  int Peek();
  // Takes the next character; -1 at the end of the data.
  int Get();
  bool AtEnd() { return Peek() < 0; }
  // Skips every character of code 32 or less; returns false when the data ends.
  bool SkipBlanks();
  // Reads the rest of the current line, keeping its first `max` characters; the rest of the
  // line and its line end are taken too. At the end of the data it gives "".
  std::string ReadLine(size_t max);
  // Reads characters up to the next one of code 32 or less, which is left unread.
  std::string ReadToken(size_t max);
  // The number of the line that the next character stands on, counting from 1 (a CR, an LF or
  // CR LF ends a line), for messages about the text.
  size_t line_number() const { return line_ends_ + 1; }

 private:
  bool Fill();
  // Counts the line end that the character `c` just taken may be.
  void Took(int c);

  std::string_view data_;
  size_t pos_ = 0;
  void* file_ = nullptr;
  size_t (*read_)(void* file, char* buffer, size_t size) = nullptr;
  std::unique_ptr<char[]> block_;
  bool ended_ = false;  // Ctrl-Z seen
  size_t line_ends_ = 0;
  bool after_cr_ = false;  // the last character taken was a CR
};

#endif  // KOBRIM_BASE_TEXT_READER_H_
