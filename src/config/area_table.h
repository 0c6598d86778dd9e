// The file areas KoBrim serves, in configuration order, and how a tag finds its area.
#ifndef KOBRIM_CONFIG_AREA_TABLE_H_
#define KOBRIM_CONFIG_AREA_TABLE_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Console;

constexpr size_t kTagLength = 10;
constexpr size_t kTitleLength = 35;
// The areas a configuration may hold: as many as 16-bit area numbers can tell apart (file-echo
// hubs carry more than the 255 that 8-bit positions would allow).
constexpr size_t kMaxAreas = 65535;

struct AreaRecord {
  std::string tag;   // at most 10 characters, upper case; may hold "$" and "*"
  std::string path;  // the area's directory as configured
  uint16_t number = 0;
  bool used = false;  // a TIC file of this run named the area
  std::string title;  // the tag line, or the ULNAME value

  // A record made from an upper-cased tag line: tag its first 10 characters, title its first 35.
  static AreaRecord FromTagLine(std::string_view tag_line);
  // The name of the area's list file in the working directory, which is also the tag handed to
  // the file-base utility: the tag with its first wildcard written as "$". The same before and
  // after a lookup has stored the tag in that form, so known from the configuration alone.
  std::string ListName() const;
};

// The areas in configuration order, with an index that a lookup builds when the table has grown
// since: plain tags by a hash, wildcard tags in table order. Records are only ever added at the
// end; their tags change only where a lookup turns a wildcard into "$".
class AreaTable {
 public:
  AreaTable() = default;
  AreaTable(std::initializer_list<AreaRecord> records) : records_(records) {}

  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  AreaRecord& operator[](size_t i) { return records_[i]; }
  const AreaRecord& operator[](size_t i) const { return records_[i]; }
  AreaRecord& back() { return records_.back(); }
  std::vector<AreaRecord>::iterator begin() { return records_.begin(); }
  std::vector<AreaRecord>::iterator end() { return records_.end(); }
  std::vector<AreaRecord>::const_iterator begin() const { return records_.begin(); }
  std::vector<AreaRecord>::const_iterator end() const { return records_.end(); }
  void push_back(AreaRecord record) { records_.push_back(std::move(record)); }
  // Empties the table and its index.
  void clear() {
    records_.clear();
    stale_ = true;
  }

  // True when an area's tag is exactly `tag`.
  bool HasTag(std::string_view tag) const;
  // The position of the first area whose list file is `name` (see ListName), or npos.
  size_t FirstWithListName(std::string_view name) const;
  // The position of the first area that matches `searched` (see FindAreaByTag), or npos. With
  // `normalise`, the first wildcard of every wildcard tag before it (and of its own) becomes
  // "$", as a visit in table order leaves them.
  size_t FirstMatch(std::string_view searched, bool normalise);
  size_t FirstMatch(std::string_view searched) const;

 private:
  void Index() const;
  size_t Find(std::string_view searched, bool normalise, AreaRecord* records) const;

  std::vector<AreaRecord> records_;
  // Every tag as it stood when indexed, with the first position that holds it.
  mutable std::unordered_map<std::string, size_t> by_tag_;
  // Every list name, with the first position that has it.
  mutable std::unordered_map<std::string, size_t> by_list_;
  // The positions of the tags that hold a wildcard, in table order.
  mutable std::vector<size_t> wildcards_;
  mutable size_t indexed_ = 0;
  mutable bool stale_ = false;  // emptied since it was indexed
};

// Finds the first "$" or "*" in `tag`, turns it into "$" and gives the number of characters
// before it in `prefix_length`. False (and `tag` unchanged) when there is none.
bool FindWildcard(std::string& tag, size_t& prefix_length);
// True when `area` matches the searched tag: exactly, or by the prefix before its first wildcard.
bool TagMatches(const AreaRecord& area, std::string_view searched);
// The position of the first area matching `searched`, storing the first wildcard of every
// visited tag back as "$". False when none matches.
bool FindAreaByTag(AreaTable& areas, std::string_view searched, size_t& position);
// The path and number of the first matching area, or "Did not change" and 30000.
void AreaPathAndNumber(const AreaTable& areas, std::string_view searched, std::string& path,
                       uint16_t& number);
// Lists the areas on the console.
void ShowAreas(const AreaTable& areas, Console& console);

#endif  // KOBRIM_CONFIG_AREA_TABLE_H_
