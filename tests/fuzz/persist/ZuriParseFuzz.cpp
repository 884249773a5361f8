// Decoding of stored values: any text must decode without fault, and encoding followed by
// decoding (with and without the two-byte shift) must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "persist/ZRUserDefault.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Arbitrary stored text, hand-edited or damaged.
    std::string decoded = zuriParseData(input);
    if (decoded.size() > size / 4 * 3 + 2) std::abort();
    ZRUserDefault store;
    (void)zuriParseData(store.decryp(input));
    (void)std::atoi(decoded.c_str());

    // Arbitrary plain bytes round trip.
    std::string encoded = zuriSaveData(data, size);
    if (encoded.size() % 4 != 0) std::abort();
    if (zuriParseData(encoded) != input) std::abort();
    if (zuriParseData(store.decryp(store.encryp(encoded))) != input) std::abort();
    return 0;
}
