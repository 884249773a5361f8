// Days, weeks and board periods. A day number counts days since 1970-01-01 in a given
// offset from UTC; weeks start on Monday.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plonko::server {

int64_t dayNumber(int64_t unixSeconds, int offsetMinutes);
// "YYYY-MM-DD" of a day number.
std::string dateText(int64_t day);
// The Monday of the week holding `day`.
int64_t weekStart(int64_t day);

enum class Board { Week, Level1, Level2, Level3 };
constexpr Board kBoards[] = {Board::Week, Board::Level1, Board::Level2, Board::Level3};
const char* boardName(Board board);
bool parseBoard(std::string_view name, Board& out);

// One period of a board: its key text ("week:2026-12-21") and its span in Unix seconds.
struct Period {
    std::string key;
    int64_t start = 0;
    int64_t end = 0;  // exclusive
};
// The period of `board` running at `unixSeconds` (index 0) or the one `back` periods
// before it, in the board time zone.
Period boardPeriod(Board board, int64_t unixSeconds, int offsetMinutes, int back = 0);

}  // namespace plonko::server
