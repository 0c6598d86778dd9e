/*
 * Produces the text of an outgoing TIC file and the value of this system's Path line. PathValue
 * splits a Unix time into day and time of day, and CivilDate turns the day into a date. TicText
 * adds no Path entry itself: the caller puts the value into `path` beforehand.
 */
#include "hub/tic_writer.h"

#include <cstdio>

namespace {

// The civil date of the day `days` after 1970-01-01 (proleptic Gregorian calendar).
void CivilDate(int64_t days, int64_t& year, int& month, int& day) {
  // Counts from 1 March of year 0, so a leap day falls at the end of its year. Day 0 becomes
  // 719468: era 4, year 369 of the era, day 306 of that year, month index 10, hence 1 January
  // 1970.
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t doe = days - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close a year begun in March, so they belong to the next calendar year.
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

std::string PathValue(const FtnAddress& address, int64_t unix_time) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, which is Wed Dec 31
  // 23:59:59 1969. The weekday below is brought into 0 to 6 likewise; its table starts at
  // Thursday, the weekday of day 0.
  int64_t days = unix_time >= 0 ? unix_time / 86400 : (unix_time - 86399) / 86400;
  int64_t seconds = unix_time - days * 86400;
  int64_t year;
  int month, day;
  CivilDate(days, year, month, day);
  int weekday = static_cast<int>(((days % 7) + 7) % 7);
  char text[96];
  std::snprintf(text, sizeof text, " %lld %s %s %02d %02d:%02d:%02d %lld UTC",
                static_cast<long long>(unix_time), kDays[weekday], kMonths[month - 1], day,
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), static_cast<long long>(year));
  return AddressText(address) + text;
}

std::string TicText(const OutgoingTic& tic) {
  std::string t;
  auto line = [&t](const char* keyword, const std::string& value) {
    t += keyword;
    t += ' ';
    t += value;
    t += "\r\n";
  };
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(tic.crc));
  line("Area", tic.area);
  line("Origin", tic.origin);
  line("From", AddressText(tic.from));
  line("To", AddressText(tic.to));
  line("File", tic.file);
  line("Size", std::to_string(tic.size));
  line("Crc", crc);
  line("Desc", tic.desc);
  for (const auto& l : tic.ldesc) line("LDesc", l);
  // Left out when not set, whereas Desc and Pw get their line even when empty.
  if (tic.replaces) line("Replaces", *tic.replaces);
  for (const auto& p : tic.path) line("Path", p);
  for (const auto& s : tic.seenby) line("Seenby", s);
  line("Pw", tic.pw);
  t += "Created by KoBrim 2.2\r\n";
  return t;
}
