// Line-breaking rules that go beyond "break at a space or between CJK characters".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Closing punctuation may not begin a line: full stops and commas (。，、．), closing
// brackets and quotes (）」』】》〉”’ and their ASCII forms), marks (！？：；…) and the like.
bool isClosingPunctuation(uint32_t codepoint);

// A line of `cps` from `start` is about to end before `cut`. When the next line would begin
// with closing punctuation, moves the cut back so that the character before it goes down
// with it (a line never ends up empty: the cut stays after `start`). Returns the new cut.
size_t avoidLeadingClosingPunctuation(const std::vector<uint32_t>& cps, size_t start, size_t cut);

}  // namespace engine
