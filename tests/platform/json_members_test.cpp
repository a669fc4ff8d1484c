/*
 * Checks how readObject fills a struct from JSON text, and when it refuses the whole text. read
 * builds the member table for one Shape: plain fields by address, small through UnsignedUpTo with
 * a bound of 10, and items through a RecordsOf<Item> that binds each record with itemMembers. Each
 * case is either kMembers alone or kMembers followed by extra members. kMembers reads as kRead,
 * and a case's change edits a copy of kRead into what that case must yield. Refused cases are
 * checked only for the absent result.
 */
#include "platform/json_members.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorn::platform::json {
namespace {

struct Item {
  std::string name;
  std::optional<std::uint64_t> size;
  bool operator==(const Item&) const = default;
};

// One member of every kind.
struct Shape {
  std::string text;
  std::vector<std::string> texts;
  std::uint64_t small = 0;
  std::int64_t whole = 0;
  std::optional<std::uint64_t> maybe;
  std::vector<Item> items;
  bool operator==(const Shape&) const = default;
};

// Binds the two member names to this Item's own fields, so the table means something only while
// that item lives. RecordsOf is handed this function rather than a fixed table.
std::vector<Member> itemMembers(Item& item) { return {{"name", &item.name}, {"size", &item.size}}; }

std::optional<Shape> read(const std::string& text) {
  Shape shape;
  // members holds the address of items, so items must stay alive until readObject returns.
  RecordsOf<Item> items(shape.items, itemMembers);
  const Member members[] = {{"text", &shape.text},   {"texts", &shape.texts}, {"small", UnsignedUpTo{&shape.small, 10}},
                            {"whole", &shape.whole}, {"maybe", &shape.maybe}, {"items", &items}};
  // On refusal the partly filled shape is dropped, so no case ever sees values from a failed read.
  if (!readObject(text, members)) return std::nullopt;
  return shape;
}

// maybe is absent and the second record has no size, so both read as nullopt in kRead.
constexpr const char* kMembers =
    R"("text":"t","texts":["a","b"],"small":7,"whole":-3,"items":[{"name":"n","size":1},{"name":"m"}])";

const Shape kRead{"t", {"a", "b"}, 7, -3, std::nullopt, {{"n", 1}, {"m", std::nullopt}}};

// The object of every member, then `more` members.
std::string with(const std::string& more) { return std::string("{") + kMembers + "," + more + "}"; }

struct Case {
  const char* desc;
  std::string text;
  bool readable;
  // No change, for cases whose extra members leave kRead's values as they were, such as undeclared
  // members.
  std::function<void(Shape&)> change = [](Shape&) {};
};

TEST(JsonMembers, ReadsEachKindAndRefusesWhatDoesNotFit) {
  const Case cases[] = {
      {"every member", std::string("{") + kMembers + "}", true},
      {"a member given twice counts as its last", with(R"("text":"u")"), true, [](Shape& s) { s.text = "u"; }},
      {"a failed member given again", with(R"("text":1,"text":"v")"), true, [](Shape& s) { s.text = "v"; }},
      {"a member given again and failing", with(R"("text":"v","text":null)"), false},
      {"undeclared members at any depth", with(R"("x":{"text":1,"items":[1]},"y":[[{"small":99}]],"z":null)"), true},
      {"a text that is an object", with(R"("text":{"text":"t"})"), false},
      {"a required member missing", R"({"texts":[],"small":1,"whole":1,"items":[]})", false},
      {"the largest number allowed", with(R"("small":10)"), true, [](Shape& s) { s.small = 10; }},
      {"a whole number with an exponent", with(R"("small":1e1)"), true, [](Shape& s) { s.small = 10; }},
      {"a number past the largest", with(R"("small":11)"), false},
      {"a fraction", with(R"("small":7.5)"), false},
      {"a negative number", with(R"("small":-1)"), false},
      {"a number as text", with(R"("small":"7")"), false},
      {"the lowest signed number", with(R"("whole":-9223372036854775808)"), true,
       [](Shape& s) { s.whole = INT64_MIN; }},
      {"past the signed numbers", with(R"("whole":9223372036854775808)"), false},
      {"an optional number given", with(R"("maybe":5)"), true, [](Shape& s) { s.maybe = 5; }},
      {"an optional number null", with(R"("maybe":5,"maybe":null)"), true},
      {"an optional number that is text", with(R"("maybe":"5")"), false},
      {"a list given again", with(R"("texts":["c"])"), true, [](Shape& s) { s.texts = {"c"}; }},
      {"an empty list", with(R"("texts":[])"), true, [](Shape& s) { s.texts.clear(); }},
      {"a list holding a number", with(R"("texts":["a",1])"), false},
      {"a list holding a list", with(R"("texts":[["a"]])"), false},
      {"a list that is text", with(R"("texts":"a")"), false},
      {"records given again", with(R"("items":[{"size":null,"name":"k","x":[{}]}])"), true,
       [](Shape& s) { s.items = {{"k", std::nullopt}}; }},
      {"a record that is text", with(R"("items":["n"])"), false},
      {"a record missing a member", with(R"("items":[{"name":"n"},{"size":2}])"), false},
      {"a record with a member of the wrong kind", with(R"("items":[{"name":"n","size":-2}])"), false},
      {"failed records given again", with(R"("items":[1],"items":[])"), true, [](Shape& s) { s.items.clear(); }},
      {"an array", "[" + with("\"z\":0") + "]", false},
      {"a text", R"("t")", false},
      {"nothing", "", false},
      {"too deep, though undeclared", with(R"("x":)" + std::string(64, '[') + std::string(64, ']')), false},
  };
  // ASSERT_EQ ends the test at the first case whose outcome differs, and names that case by desc.
  for (const Case& c : cases) {
    const auto shape = read(c.text);
    ASSERT_EQ(shape.has_value(), c.readable) << c.desc;
    if (!shape) continue;
    // For "the largest number allowed", kRead with small set to 10 is expected, since the later
    // "small":10 replaces the 7 of kMembers.
    Shape expected = kRead;
    c.change(expected);
    EXPECT_EQ(*shape, expected) << c.desc;
  }
}

}  // namespace
}  // namespace vorn::platform::json
