// The option table itself: several people add lines to it, and a name given twice would
// silently keep only the first entry.
#include <gtest/gtest.h>

#include <set>

#include "hosts/desktop/CommandLine.h"

using namespace plonko;

TEST(OptionTable, NamesAreUniqueAndEveryOptionIsInTheHelp) {
    std::set<std::string> seen;
    const std::string usage = usageText();
    for (const OptionDef& o : optionTable()) {
        EXPECT_TRUE(seen.insert(o.name).second) << "--" << o.name << " is declared twice";
        EXPECT_TRUE(o.help && *o.help) << "--" << o.name << " has no help line";
        EXPECT_NE(usage.find(std::string("--") + o.name + " "), std::string::npos) << o.name;
        EXPECT_EQ(std::string(o.name).find_first_of("= "), std::string::npos) << o.name;
    }
}

TEST(OptionTable, AnAttachedValueMayStartWithDashes) {
    const char* argv[] = {"plonko", "--report=--odd", "--seed=-3", "--autoplay"};
    CommandLine cl;
    std::string err;
    ASSERT_TRUE(parseCommandLine(4, argv, cl, err)) << err;
    EXPECT_EQ(cl.options.reportPath, "--odd");
    EXPECT_EQ(cl.options.seed, -3);
    EXPECT_EQ(cl.options.extra.at("autoplay"), "");
}
