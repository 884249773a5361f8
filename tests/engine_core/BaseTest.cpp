/*
 * Pins down object lifetimes under reference counting, Value conversions, the nested Report,
 * rectangle and transform arithmetic and the replaceable clock. The lifetime cases count
 * destructor calls in a local int and clear the shared AutoreleasePool at chosen points, so the
 * count is exact at that moment. The pool, the Report and the Clock are shared by the whole
 * process, which is why cases drain, clear or reset them before they return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "EngineFixture.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/Clock.h"
#include "engine/base/Geometry.h"
#include "engine/base/RefVector.h"
#include "engine/base/Report.h"
#include "engine/base/Value.h"
#include "engine/core/Node.h"

using namespace engine;

namespace {

// A Ref that reports its destruction, to check exact lifetimes.
class Probe : public Ref {
public:
    explicit Probe(int* deaths) : _deaths(deaths) {}
    ~Probe() override { ++*_deaths; }
    static Probe* create(int* deaths) {
        auto* p = new Probe(deaths);
        p->autorelease();
        return p;
    }

private:
    // Points at a local of the test, so the probe has to die before that test returns.
    int* _deaths;
};

TEST(AutoreleaseTest, PoolDrainReleasesOnceAndRetainKeepsAlive) {
    int deaths = 0;
    Probe* kept = Probe::create(&deaths);
    Probe* dropped = Probe::create(&deaths);
    (void)dropped;
    // The count is 1 after create, 2 here and 1 again once the pool gives up its share. The other
    // probe goes from 1 to 0 and dies in the drain.
    kept->retain();
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    kept->release();
    EXPECT_EQ(deaths, 2);
    // A second drain must not touch the dead objects (ASan would catch it).
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(deaths, 2);
}

TEST(AutoreleaseTest, ObjectsAutoreleasedWhileDrainingAreDrainedToo) {
    int deaths = 0;
    struct Chain : public Ref {
        int* deaths;
        explicit Chain(int* d) : deaths(d) {}
        ~Chain() override {
            ++*deaths;
            Probe::create(deaths);  // autoreleased during the drain
        }
    };
    (new Chain(&deaths))->autorelease();
    // Destroying the Chain adds a Probe to the pool while it is being emptied. A drain that
    // stopped at the entries present at the start would report one death and leave the pool at
    // size 1.
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(AutoreleasePool::getInstance()->size(), 0u);
}

TEST(AutoreleaseTest, RefVectorRetainsUntilErasedOrDestroyed) {
    int deaths = 0;
    {
        Vector<Probe*> v;
        v.pushBack(Probe::create(&deaths));
        v.pushBack(Probe::create(&deaths));
        // After this the vector holds the sole reference to both probes.
        AutoreleasePool::getInstance()->clear();
        EXPECT_EQ(deaths, 0);
        Vector<Probe*> copy = v;
        v.erase(0);
        EXPECT_EQ(deaths, 0);  // the copy still holds it
        // The first probe was already erased from v, so it dies here. The second survives until v
        // itself goes out of scope.
        copy.clear();
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

class NodeLifetimeTest : public EngineTest {};

TEST_F(NodeLifetimeTest, ParentOwnsChildrenAndRemovalReleasesThem) {
    int deaths = 0;
    struct Counted : public Node {
        // The destructor writes through this pointer, so makeChild sets it before handing the node
        // out.
        int* deaths = nullptr;
        ~Counted() override { ++*deaths; }
    };
    auto makeChild = [&] {
        auto* n = new Counted();
        n->deaths = &deaths;
        n->autorelease();
        return n;
    };
    Node* parent = Node::create();
    // The parent has no parent of its own, so without this the pool drain below would destroy it
    // together with its children.
    parent->retain();
    Node* a = makeChild();
    Node* b = makeChild();
    parent->addChild(a);
    parent->addChild(b);
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(deaths, 0);
    a->removeFromParent();
    EXPECT_EQ(deaths, 1);
    parent->release();  // takes b with it
    EXPECT_EQ(deaths, 2);
}

// ----- Value -----

struct ValueCase {
    const char* name;
    Value value;
    int asInt;
    double asDouble;
    bool asBool;
    std::string asString;
};

class ValueConversionTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueConversionTest, ConvertsLeniently) {
    const ValueCase& c = GetParam();
    EXPECT_EQ(c.value.asInt(), c.asInt);
    // Close enough to tell 0.1 from 0.1f widened to double, which is why the float row expects
    // double(0.1f).
    EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
    EXPECT_EQ(c.value.asBool(), c.asBool);
    EXPECT_EQ(c.value.asString(), c.asString);
}

// Conversion to int cuts towards zero (-2.5 gives -2) and clamps what does not fit (1e30 gives
// 2147483647). A string's truth is not simply its number: "abc" counts as 0 yet is true, while
// "false" and "0.0" are false.
INSTANTIATE_TEST_SUITE_P(Kinds, ValueConversionTest,
                         ::testing::Values(ValueCase{"null", Value(), 0, 0.0, false, ""},
                                           ValueCase{"int", Value(42), 42, 42.0, true, "42"},
                                           ValueCase{"negative_double", Value(-2.5), -2, -2.5, true, "-2.5"},
                                           ValueCase{"float", Value(0.1f), 0, double(0.1f), true, "0.1"},
                                           ValueCase{"bool", Value(true), 1, 1.0, true, "true"},
                                           ValueCase{"numeric_string", Value("12"), 12, 12.0, true, "12"},
                                           ValueCase{"decimal_string", Value("3.75"), 3, 3.75, true, "3.75"},
                                           ValueCase{"text", Value("abc"), 0, 0.0, true, "abc"},
                                           ValueCase{"false_string", Value("false"), 0, 0.0, false, "false"},
                                           ValueCase{"zero_string", Value("0.0"), 0, 0.0, false, "0.0"},
                                           ValueCase{"huge_double", Value(1e30), 2147483647, 1e30, true, "1e+30"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValueTest, ContainersCopyDeeplyAndCompareByContent) {
    ValueMap m;
    m["b"] = Value(2);
    m["a"] = Value(ValueVector{Value(1), Value("x")});
    Value v(m);
    Value copy = v;
    copy.asValueMap()["b"] = Value(3);
    EXPECT_EQ(v.asValueMap().at("b").asInt(), 2);
    EXPECT_NE(v, copy);
    copy.asValueMap()["b"] = Value(2);
    EXPECT_EQ(v, copy);
    // Keys come out sorted, "a" before "b", although "b" was inserted first.
    EXPECT_EQ(v.toJson(), R"({"a":[1,"x"],"b":2})");
}

TEST(ValueTest, EveryIntegerTypeBuildsAnInteger) {
    EXPECT_EQ(Value(int64_t{-5}).asInt64(), -5);
    EXPECT_EQ(Value(size_t{7}).getType(), Value::Type::INTEGER);
    EXPECT_EQ(Value(3u).asInt(), 3);
    // ~0ull is 2^64 - 1, which a plain cast to a signed 64-bit integer would turn into -1.
    EXPECT_EQ(Value(~0ull).asInt64(), std::numeric_limits<long long>::max());  // saturates
}

TEST(ValueTest, AssigningAValueFromInsideItselfIsSafe) {
    Value v(ValueVector{Value(ValueVector{Value(7)})});
    // Dropping the old contents before copying would destroy the source halfway through.
    // Afterwards v is the inner vector, [7].
    v = v.asValueVector()[0];  // the source lives inside the destination
    ASSERT_EQ(v.getType(), Value::Type::VECTOR);
    EXPECT_EQ(v.asValueVector().at(0).asInt(), 7);
}

TEST(ValueTest, JsonEscapesAndNonFiniteNumbers) {
    ValueMap m;
    m["s"] = Value(std::string("q\"\\\n\x01"));
    // JSON has no notation for NaN, so null stands in and the text stays parseable.
    m["n"] = Value(std::nan(""));
    EXPECT_EQ(Value(m).toJson(), R"({"n":null,"s":"q\"\\\n\u0001"})");
}

// ----- Report -----

TEST(ReportTest, NestsDottedNamesAddsAndAppends) {
    Report* r = Report::getInstance();
    r->clear();
    r->set("physics.steps", Value(3));
    r->add("physics.steps", 2);
    // Adding to a name that does not exist yet starts from zero, and append likewise starts a new
    // list.
    r->add("rows", 1);
    r->add("time", 0.5);
    r->append("scores", Value(10));
    r->append("scores", Value("x"));
    r->setNull("nothing");
    EXPECT_EQ(r->get("physics.steps").asInt(), 5);
    EXPECT_EQ(r->toJson(), R"({"nothing":null,"physics":{"steps":5},"rows":1,"scores":[10,"x"],"time":0.5})");
    r->remove("physics.steps");
    EXPECT_FALSE(r->has("physics.steps"));
    r->clear();
}

// ----- geometry -----

TEST(GeometryTest, RectContainmentIntersectionAndUnion) {
    Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.containsPoint({10, 10}));  // edges count
    EXPECT_FALSE(r.containsPoint({10.01f, 5}));
    // Unlike containsPoint, the overlap test leaves edges out: a shared border has no area.
    EXPECT_FALSE(r.intersectsRect(Rect(10, 0, 5, 5)));  // touching only
    EXPECT_TRUE(r.intersectsRect(Rect(9, 9, 5, 5)));
    EXPECT_TRUE(r.intersection(Rect(5, 5, 10, 10)).equals(Rect(5, 5, 5, 5)));
    EXPECT_TRUE(r.intersection(Rect(20, 20, 1, 1)).equals(Rect::ZERO));
    // x spans -5 to 10 and y spans 0 to 22, hence a width of 15 and a height of 22.
    EXPECT_TRUE(r.unionWithRect(Rect(-5, 2, 1, 20)).equals(Rect(-5, 0, 15, 22)));
}

TEST(GeometryTest, TransformConcatAndInvertRoundTrip) {
    AffineTransform t = AffineTransform::IDENTITY.translate(5, -3).rotate(0.7f).scale(2, 0.5f);
    Vec2 p(3, 4);
    Vec2 back = t.invert().apply(t.apply(p));
    EXPECT_TRUE(back.fuzzyEquals(p, 1e-4f));
    // concat: first this, then the other.
    AffineTransform move(1, 0, 0, 1, 10, 0), twice(2, 0, 0, 2, 0, 0);
    // Moving first gives (1,1) to (11,1) to (22,2); doubling first gives (1,1) to (2,2) to (12,2).
    EXPECT_TRUE(move.concat(twice).apply({1, 1}).equals({22, 2}));
    EXPECT_TRUE(twice.concat(move).apply({1, 1}).equals({12, 2}));
}

TEST(ClockTest, SimulatedClockReplacesTheSystemClockUntilRemoved) {
    SimulatedClock sim(1000.0);
    Clock::set(&sim);
    sim.advance(0.25);
    EXPECT_DOUBLE_EQ(Clock::now(), 1000.25);
    // The clock was given the address of a local, so it has to be taken out before sim goes out of
    // scope.
    Clock::set(nullptr);
    EXPECT_GT(Clock::now(), 1.6e9);
}

}  // namespace
