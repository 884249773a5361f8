#include <gtest/gtest.h>

#include <random>

#include "PersistFixture.h"
#include "persist/ZRUserDefault.h"

namespace {

struct Base64Case {
    std::string plain;
    std::string encoded;
};

TEST(ZuriBase64, EncodesStandardAlphabetWithPadding) {
    const Base64Case cases[] = {
        {"", ""},
        {"0", "MA=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"-5", "LTU="},
        {"999999999", "OTk5OTk5OTk5"},
        {std::string("\x00\xff\xfe", 3), "AP/+"},
        {"\xe6\x9c\x80", "5pyA"},  // UTF-8 text passes as bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zuriSaveData(c.plain), c.encoded) << c.encoded;
        EXPECT_EQ(zuriParseData(c.encoded), c.plain) << c.encoded;
    }
}

TEST(ZuriBase64, DecodingStopsQuietlyAtTheFirstForeignCharacter) {
    const Base64Case cases[] = {
        {"abc", "YWJjZ"},                                         // single leftover character gives nothing
        {"a", "YQ"},                                              // unpadded partial group of two
        {"ab", "YWI"},                                            // unpadded partial group of three
        {"abc", "YWJj!WJj"},                                      // stops at '!', keeps the complete group before it
        {"abca", "YWJjYW*Jj"},                                    // partial group before the stop still counts
        {"", "=YWJj"},         {"", "*"}, {"abc", "YWJj\nYWJj"},  // line breaks are not part of the alphabet
        {"a", "YQ==YWJj"},                                        // padding ends the value
    };
    for (const auto& c : cases) EXPECT_EQ(zuriParseData(c.encoded), c.plain) << c.encoded;
}

TEST(ZuriBase64, RoundTripsEveryLengthAndByte) {
    std::mt19937 rng(7);
    for (size_t len : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(200), size_t(201), size_t(202), size_t(1000),
                       size_t(4096)}) {
        std::string plain(len, '\0');
        for (char& ch : plain) ch = char(rng() & 0xFF);
        std::string enc = zuriSaveData(plain);
        EXPECT_EQ(enc.size() % 4, 0u);
        EXPECT_EQ(zuriParseData(enc), plain) << len;
    }
}

TEST(ZRUserDefaultShift, ShiftsOnlyTheFirstTwoBytesAndWraps) {
    ZRUserDefault store;
    const int s1 = store.getFirstShift(), s2 = store.getSecondShift();
    ASSERT_GT(s1, 0);
    ASSERT_GT(s2, 0);

    EXPECT_EQ(store.encryp(""), "");
    std::string one = store.encryp("M");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ((unsigned char)one[0], (unsigned char)('M' + s1));

    std::string longer = store.encryp("MAxyz");
    EXPECT_EQ((unsigned char)longer[0], (unsigned char)('M' + s1));
    EXPECT_EQ((unsigned char)longer[1], (unsigned char)('A' + s2));
    EXPECT_EQ(longer.substr(2), "xyz");

    std::string high("\xff\xfe", 2);  // wraps modulo 256 and comes back
    EXPECT_EQ(store.decryp(store.encryp(high)), high);
    EXPECT_EQ(store.decryp(store.encryp("M")), "M");
}

TEST(ZRUserDefaultShift, ShiftedBase64StaysPrintableAscii) {
    // Stored texts must stay plain ASCII so the preferences file and the save dump stay text.
    ZRUserDefault store;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (char a : alphabet) {
        std::string s = store.encryp(std::string{a, a});
        for (char ch : s) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << a;
    }
}

class ZRUserDefaultStore : public PersistTest {};

TEST_F(ZRUserDefaultStore, StoredFormOfOneByteValue) {
    ZRUserDefault store;
    store.setStringForKey("k", "0");
    store.flush();
    std::string raw = engineStore()->getStringForKey("k");
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(raw.substr(2), "==");
    EXPECT_EQ((unsigned char)raw[0] - (unsigned char)'M', store.getFirstShift());
    EXPECT_EQ((unsigned char)raw[1] - (unsigned char)'A', store.getSecondShift());
    EXPECT_EQ(store.getStringForKey("k"), "0");
}

TEST_F(ZRUserDefaultStore, TextRoundTripsAndSurvivesARestart) {
    const std::string values[] = {
        "", "0", "yes", "rm_block_red", "最高分", std::string(201, 'x'), std::string(5000, 'y')};
    ZRUserDefault store;
    int i = 0;
    for (const auto& v : values) store.setStringForKey(("k" + std::to_string(i++)).c_str(), v);
    store.flush();
    restart();
    i = 0;
    for (const auto& v : values) EXPECT_EQ(store.getStringForKey(("k" + std::to_string(i++)).c_str()), v);
}

TEST_F(ZRUserDefaultStore, EmptyValueIsStoredAsEmptyText) {
    ZRUserDefault store;
    store.setStringForKey("e", "");
    EXPECT_TRUE(engineStore()->hasKey("e"));
    EXPECT_EQ(engineStore()->getStringForKey("e", "missing"), "");
    EXPECT_EQ(store.getStringForKey("e"), "");
}

TEST_F(ZRUserDefaultStore, StoredTextNeverShowsThePlainValue) {
    ZRUserDefault store;
    store.setStringForKey("w", "jiaohuanqiu");
    store.setIntegerForKey("n", 123456);
    EXPECT_EQ(engineStore()->getStringForKey("w").find("jiaohuanqiu"), std::string::npos);
    EXPECT_EQ(engineStore()->getStringForKey("n").find("123456"), std::string::npos);
}

TEST_F(ZRUserDefaultStore, MissingKeysReadAsEmptyOrDefault) {
    ZRUserDefault store;
    EXPECT_EQ(store.getStringForKey("never"), "");
    EXPECT_EQ(store.getIntegerForKey("never", 42), 42);
    EXPECT_EQ(store.getIntegerForKey("never", -7), -7);
    EXPECT_FALSE(store.getBoolForKey("never", false));
    EXPECT_TRUE(store.getBoolForKey("never", true));
}

TEST_F(ZRUserDefaultStore, IntegersRoundTripIncludingNegativeAndExtremes) {
    ZRUserDefault store;
    for (int v : {0, 1, -5, 10, 999999999, INT32_MAX, INT32_MIN}) {
        store.setIntegerForKey("i", v);
        EXPECT_EQ(store.getIntegerForKey("i", 77), v);
    }
}

TEST_F(ZRUserDefaultStore, HandEditedValueDecodesUpToTheDamage) {
    ZRUserDefault store;
    store.setStringForKey("h", "abcdef");  // "YWJjZGVm", shifted at the front
    std::string raw = engineStore()->getStringForKey("h");
    raw[5] = '#';  // damage inside the second group
    engineStore()->setStringForKey("h", raw);
    EXPECT_EQ(store.getStringForKey("h"), "abc");

    // An edited number that no longer decodes to digits reads as 0 through the integer path.
    engineStore()->setStringForKey("n", "###");
    EXPECT_EQ(store.getIntegerForKey("n", 5), 0);
    // A text stored undisguised by someone else is not taken at face value: it is decoded
    // like any stored text, and two characters carry at most one byte.
    engineStore()->setStringForKey("p", "10");
    const std::string read = store.getStringForKey("p");
    EXPECT_NE(read, "10");
    EXPECT_LE(read.size(), 1u);
}

TEST_F(ZRUserDefaultStore, BooleansAreStoredUndisguised) {
    ZRUserDefault store;
    store.setBoolForKey("b", true);
    store.flush();
    restart();
    EXPECT_EQ(engineStore()->getValueTypeForKey("b"), engine::UserDefault::ValueType::Bool);
    EXPECT_TRUE(engineStore()->getBoolForKey("b", false));
    EXPECT_TRUE(store.getBoolForKey("b", false));
}

}  // namespace
