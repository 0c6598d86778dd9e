#include "config/area_table.h"

#include <string>

#include "report/console.h"

AreaRecord AreaRecord::FromTagLine(std::string_view tag_line) {
  AreaRecord r;
  r.tag = std::string(tag_line.substr(0, kTagLength));
  r.title = std::string(tag_line.substr(0, kTitleLength));
  return r;
}

std::string AreaRecord::ListName() const {
  // Works on a copy, so the stored tag keeps its spelling: "AB*C*" gives "AB$C*".
  std::string name = tag;
  size_t k;
  FindWildcard(name, k);
  return name;
}

namespace {

// The position of the first "$" or "*" in `tag`; looked at for every area on every TIC file,
// so without a copy of the tag.
size_t WildcardAt(std::string_view tag) {
  for (size_t i = 0; i < tag.size(); ++i) {
    if (tag[i] == '$' || tag[i] == '*') return i;
  }
  return std::string_view::npos;
}

bool MatchesAt(std::string_view tag, size_t wildcard, std::string_view searched) {
  if (wildcard == std::string_view::npos) return searched == tag;
  // Whatever follows the wildcard is ignored: "NET*X" matches "NETMAIL", and a wildcard at
  // position 0 matches every tag.
  return searched.size() >= wildcard && searched.substr(0, wildcard) == tag.substr(0, wildcard);
}

}  // namespace

bool FindWildcard(std::string& tag, size_t& prefix_length) {
  size_t k = WildcardAt(tag);
  if (k == std::string_view::npos) return false;
  tag[k] = '$';
  prefix_length = k;
  return true;
}

bool TagMatches(const AreaRecord& area, std::string_view searched) {
  return MatchesAt(area.tag, WildcardAt(area.tag), searched);
}

void AreaTable::Index() const {
  // Growth from 5 to 7 areas indexes only positions 5 and 6. stale_ catches a table that was
  // emptied and refilled to the same size, which the count alone would miss.
  if (indexed_ == size() && !stale_) return;
  // Records added since are indexed on top; anything else is indexed anew.
  if (stale_ || indexed_ > size()) {
    by_tag_.clear();
    by_list_.clear();
    wildcards_.clear();
    indexed_ = 0;
  }
  for (size_t i = indexed_; i < size(); ++i) {
    const std::string& tag = (*this)[i].tag;
    // emplace leaves an existing entry alone, so the first of several equal tags keeps its
    // position.
    by_tag_.emplace(tag, i);
    by_list_.emplace((*this)[i].ListName(), i);
    if (WildcardAt(tag) != std::string_view::npos) wildcards_.push_back(i);
  }
  indexed_ = size();
  stale_ = false;
}

bool AreaTable::HasTag(std::string_view tag) const {
  Index();
  auto it = by_tag_.find(std::string(tag));
  // The record itself is compared too, because a tag changed directly in the table leaves the
  // index behind.
  return it != by_tag_.end() && (*this)[it->second].tag == tag;
}

size_t AreaTable::FirstWithListName(std::string_view name) const {
  Index();
  auto it = by_list_.find(std::string(name));
  return it == by_list_.end() ? std::string_view::npos : it->second;
}

size_t AreaTable::Find(std::string_view searched, bool normalise, AreaRecord* records) const {
  Index();
  // A plain tag matches only itself: the first area of exactly that tag, unless a wildcard tag
  // before it matches too.
  size_t plain = std::string_view::npos;
  auto it = by_tag_.find(std::string(searched));
  // A searched tag that holds a wildcard is left to the loop below, since its area is in
  // wildcards_ as well.
  if (it != by_tag_.end() && (*this)[it->second].tag == searched &&
      WildcardAt(searched) == std::string_view::npos) {
    plain = it->second;
  }
  for (size_t position : wildcards_) {
    // With plain at 4 and wildcards at 2 and 6, only 2 is tried. When plain is npos, the largest
    // size_t, no position exceeds it and the loop never stops here.
    if (position > plain) break;
    AreaRecord& area = records[position];
    size_t k = WildcardAt(area.tag);
    if (k == std::string_view::npos) continue;
    // by_list_ needs no change, as ListName is the same for both spellings.
    if (normalise && area.tag[k] != '$') {
      // The index follows the tag's new spelling.
      auto old = by_tag_.find(area.tag);
      if (old != by_tag_.end() && old->second == position) by_tag_.erase(old);
      area.tag[k] = '$';
      auto now = by_tag_.emplace(area.tag, position).first;
      // The "$" spelling may already be indexed from a later area: with "AB$" at 5 and "AB*" at 2,
      // the entry must move to 2.
      if (now->second > position) now->second = position;
    }
    if (MatchesAt(area.tag, k, searched)) return position;
  }
  return plain;
}

size_t AreaTable::FirstMatch(std::string_view searched, bool normalise) {
  return Find(searched, normalise, records_.data());
}

size_t AreaTable::FirstMatch(std::string_view searched) const {
  return Find(searched, false, const_cast<AreaRecord*>(records_.data()));
}

bool FindAreaByTag(AreaTable& areas, std::string_view searched, size_t& position) {
  size_t found = areas.FirstMatch(searched, true);
  if (found == std::string_view::npos) return false;
  position = found;
  return true;
}

void AreaPathAndNumber(const AreaTable& areas, std::string_view searched, std::string& path,
                       uint16_t& number) {
  path = "Did not change";
  number = 30000;
  size_t found = areas.FirstMatch(searched);
  if (found == std::string_view::npos) return;
  path = areas[found].path;
  number = areas[found].number;
}

void ShowAreas(const AreaTable& areas, Console& console) {
  console.WriteLine("Found " + std::to_string(areas.size()) + " Areas in KOBRIM.CFG:");
  for (const auto& area : areas) {
    int e = area.number < 10 ? 0 : area.number < 100 ? 1 : 2;
    int blanks = 13 - static_cast<int>(area.title.size()) - e;
    // A title of 20 characters gives 13 - 20 - 0 = -7, which the cast to size_t would turn into an
    // enormous count.
    if (blanks < 0) blanks = 0;
    console.WriteLine("     AREA: " + area.tag + " #" + std::to_string(area.number) +
                      std::string(static_cast<size_t>(blanks), ' ') + " ---> " + area.path);
  }
  console.EmptyLine();
}
