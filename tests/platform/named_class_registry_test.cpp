/*
 * Tests NamedClassRegistry. Entries are added with a name, a parent name and a factory. They are
 * found and removed by name with ASCII case ignored, and a second add under a name already taken
 * in any case throws EFilerError. beginUnit and endUnit count starts per unit name: only the first
 * begin and the end that matches the last outstanding begin return true.
 */
#include "platform/named_class_registry.h"

#include <gtest/gtest.h>

namespace zyn::platform::test {
namespace {

class Widget : public RegisteredObject {};

NamedClassRegistry::Entry widget(std::string name = "TWidget") {
  // The factory builds a Widget, so the test can check the product's type with dynamic_cast.
  return {std::move(name), "TPersistent", [] { return std::make_unique<Widget>(); }};
}

TEST(NamedClassRegistryTest, FindsByNameIgnoringAsciiCaseUntilRemoved) {
  NamedClassRegistry registry;
  EXPECT_EQ(registry.find("TWidget"), nullptr);
  registry.add(widget());
  const auto entry = registry.find("twIDGET");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->name, "TWidget");
  EXPECT_EQ(entry->parent, "TPersistent");
  EXPECT_NE(dynamic_cast<Widget*>(entry->factory().get()), nullptr);

  // Removal also ignores case.
  registry.remove("TWIDGET");
  EXPECT_EQ(registry.find("TWidget"), nullptr);
  EXPECT_EQ(entry->name, "TWidget");  // the holder's copy outlives the removal
  registry.remove("TWidget");         // nothing left: nothing happens
}

TEST(NamedClassRegistryTest, ANameTakenInAnyCaseIsRefused) {
  NamedClassRegistry registry;
  registry.add(widget());
  try {
    registry.add(widget("TWIDGET"));
    FAIL() << "a second class took the name";
  } catch (const EFilerError& e) {
    // The message names the refused spelling, not the one already registered.
    EXPECT_STREQ(e.what(), "A class named TWIDGET already exists");
  }
}

TEST(NamedClassRegistryTest, OnlyTheFirstStartAndTheMatchingLastEndOfAUnitCount) {
  NamedClassRegistry registry;
  EXPECT_FALSE(registry.endUnit("uUnit"));  // never started
  EXPECT_TRUE(registry.beginUnit("uUnit"));
  EXPECT_FALSE(registry.beginUnit("uUnit"));
  EXPECT_TRUE(registry.beginUnit("uOther"));
  // uUnit was begun twice, so this end is not the last one; the next end is the matching one and
  // returns true.
  EXPECT_FALSE(registry.endUnit("uUnit"));
  EXPECT_TRUE(registry.endUnit("uUnit"));
  EXPECT_FALSE(registry.endUnit("uUnit"));
  EXPECT_TRUE(registry.beginUnit("uUnit"));  // a new life starts over
}

}  // namespace
}  // namespace zyn::platform::test
