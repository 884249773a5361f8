/*
 * Turns Unix seconds into day numbers in a fixed offset, and those into dates, Monday week starts
 * and board periods. The offset is added on the way in and taken off again for a period's bounds,
 * so both ends must use the same one.
 */
#include "server/Calendar.h"

#include <cstdio>

namespace plonko::server {

namespace {
// Rounds down where plain division rounds toward zero: -1 over 86400 gives -1, not 0, so the
// second before the epoch falls in day -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

int64_t dayNumber(int64_t unixSeconds, int offsetMinutes) {
    return floorDiv(unixSeconds + static_cast<int64_t>(offsetMinutes) * 60, 86400);
}

// Civil date from a day count (Howard Hinnant's algorithm).
std::string dateText(int64_t day) {
    // Counts from 0000-03-01, so a leap day comes last in its year. Day 0 gives era 4, yoe 369,
    // doy 306 and mp 10: January 1 of 1969, which the January and February step below raises to
    // 1970.
    int64_t z = day + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return buf;
}

int64_t weekStart(int64_t day) {
    // 1970-01-01 was a Thursday: Monday-based weekday = (day + 3) mod 7.
    int64_t weekday = day + 3 - floorDiv(day + 3, 7) * 7;
    return day - weekday;
}

const char* boardName(Board board) {
    switch (board) {
        case Board::Week: return "week";
        case Board::Level1: return "level1";
        case Board::Level2: return "level2";
        case Board::Level3: return "level3";
    }
    return "week";
}

bool parseBoard(std::string_view name, Board& out) {
    for (Board b : kBoards) {
        if (name == boardName(b)) {
            out = b;
            return true;
        }
    }
    return false;
}

Period boardPeriod(Board board, int64_t unixSeconds, int offsetMinutes, int back) {
    int64_t day = dayNumber(unixSeconds, offsetMinutes);
    int64_t first, length;
    if (board == Board::Week) {
        first = weekStart(day) - 7 * static_cast<int64_t>(back);
        length = 7;
    } else {
        first = day - back;
        length = 1;
    }
    Period p;
    p.key = std::string(boardName(board)) + ":" + dateText(first);
    // Local midnight back in UTC: day 0 at offset 60 starts at -3600.
    p.start = first * 86400 - static_cast<int64_t>(offsetMinutes) * 60;
    p.end = p.start + length * 86400;
    return p;
}

}  // namespace plonko::server
