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

bool FindAreaByTag(AreaTable& areas, std::string_view searched, size_t& position) {
  for (size_t i = 0; i < areas.size(); ++i) {
    size_t k = std::string_view::npos;  // left as it is when the tag has no wildcard
    FindWildcard(areas[i].tag, k);
    if (MatchesAt(areas[i].tag, k, searched)) {
      position = i;
      return true;
    }
  }
  return false;
}

void AreaPathAndNumber(const AreaTable& areas, std::string_view searched, std::string& path,
                       uint16_t& number) {
  path = "Did not change";
  number = 30000;
  for (const auto& area : areas) {
    if (TagMatches(area, searched)) {
      path = area.path;
      number = area.number;
      return;
    }
  }
}

void ShowAreas(const AreaTable& areas, Console& console) {
  console.WriteLine("Found " + std::to_string(areas.size()) + " Areas in KOBRIM.CFG:");
  for (const auto& area : areas) {
    int e = area.number < 10 ? 0 : area.number < 100 ? 1 : 2;
    int blanks = 13 - static_cast<int>(area.title.size()) - e;
    if (blanks < 0) blanks = 0;
    console.WriteLine("     AREA: " + area.tag + " #" + std::to_string(area.number) +
                      std::string(static_cast<size_t>(blanks), ' ') + " ---> " + area.path);
  }
  console.EmptyLine();
}
