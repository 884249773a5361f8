#include "persist/FakeInt.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "persist/ZRUserDefault.h"

namespace {

std::string encodeInt(int n) {
    char text[16];
    int len = std::snprintf(text, sizeof text, "%d", n);
    return zuriSaveData(reinterpret_cast<const unsigned char*>(text), size_t(len));
}

int decodeInt(const std::string& encoded) {
    if (encoded.empty()) return 0;
    return std::atoi(zuriParseData(encoded).c_str());
}

// trunc(float(n) * multiple) as an int. The product is single precision on purpose (the
// score factor is a float in the level table); values beyond int saturate instead of
// overflowing.
int scaled(int n, float multiple) {
    float product = float(n) * multiple;
    if (std::isnan(product)) return 0;
    if (product >= 2147483648.0f) return INT32_MAX;
    if (product <= -2147483648.0f) return INT32_MIN;
    return int(product);
}

// Integer results wrap like the machine arithmetic counters always had, without the
// undefined behaviour of signed overflow.
int wrap(long long v) { return int(static_cast<unsigned>(static_cast<unsigned long long>(v))); }

}  // namespace

FakeInt::FakeInt() {
    setMax(999999999);
    setMultiple(1.0f);
}

int FakeInt::getInt() const { return decodeInt(_value); }

void FakeInt::store(int n) { _value = encodeInt(n); }

void FakeInt::setInt(int n) { store(n); }

void FakeInt::add(int n) {
    long long sum = (long long)getInt() + scaled(n, _multiple);
    long long maximum = getMax();
    store(sum > maximum ? int(maximum) : wrap(sum));
}

void FakeInt::minus(int n) { store(wrap((long long)getInt() - n)); }

void FakeInt::multi(int n) { store(wrap((long long)getInt() * scaled(n, _multiple))); }

void FakeInt::div(int n) {
    if (n == 0) return;
    int v = getInt();
    if (n == -1) {
        store(wrap(-(long long)v));
        return;
    }
    store(v / n);
}

std::string FakeInt::getString() const {
    if (_value.empty()) return _prefix + _suffix;
    return _prefix + zuriParseData(_value) + _suffix;
}

std::string FakeInt::getStringTime() const {
    int s = getInt();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", s / 60, s % 60);
    return _prefix + text + _suffix;
}

void FakeInt::setMax(int n) { _maximum = encodeInt(n); }

int FakeInt::getMax() const { return decodeInt(_maximum); }
