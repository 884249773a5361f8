/*
 * Picks a line's end so that the next line does not open with closing punctuation, by testing code
 * points against a fixed set and walking the proposed cut backwards.
 */
#include "engine/nodes/LineBreak.h"

namespace engine {

bool isClosingPunctuation(uint32_t cp) {
    switch (cp) {
        case 0x3002:
        case 0xFF0C:
        case 0x3001:
        case 0xFF0E:  // 。，、．
        case 0xFF09:
        case 0x300D:
        case 0x300F:
        case 0x3011:  // ）」』】
        case 0x300B:
        case 0x3009:
        case 0x3015:
        case 0x3017:  // 》〉〕〗
        case 0x201D:
        case 0x2019:  // ” ’
        case 0xFF01:
        case 0xFF1F:
        case 0xFF1A:
        case 0xFF1B:  // ！？：；
        case 0x2026:
        case 0x2025:
        case 0x30FC:
        case 0xFF5E:  // … ‥ ー ～
        case '.':
        case ',':
        case ')':
        case ']':
        case '}':
        case '!':
        case '?':
        case ':':
        case ';': return true;
        default: return false;
    }
}

// For "ab)." with start 0 and cut 3, the walk passes '.' and ')' and returns 1, so "b)." moves
// down together. A cut at the end of the text comes back unchanged.
size_t avoidLeadingClosingPunctuation(const std::vector<uint32_t>& cps, size_t start, size_t cut) {
    size_t c = cut;
    while (c < cps.size() && c > start + 1 && isClosingPunctuation(cps[c])) --c;
    // Only closing punctuation all the way back: leave the break where it was.
    return c > start && c < cps.size() && !isClosingPunctuation(cps[c]) ? c : cut;
}

}  // namespace engine
