// Property lists from outside: what parses, and what the limits refuse before the parser runs.

#include <plist/plist.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/property_list.h"
#include "platform/property_list_guard.h"

namespace vorn::platform {
namespace {

// Wraps depth opening array tags and then depth closing ones in a plist element, e.g. depth 2
// gives <array><array></array></array>.
std::string nestedArraysXml(std::size_t depth) {
  std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
  for (std::size_t i = 0; i < depth; ++i) xml += "<array>";
  for (std::size_t i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

// Frees root after encoding, so the caller's tree is gone once this returns. The bytes are copied
// out before they are freed.
std::string toBinary(plist_t root) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  std::string out(bytes, length);
  free(bytes);
  plist_free(root);
  return out;
}

// A hand-made binary list: objects given as raw bytes, one-byte offsets and references.
std::string binaryList(const std::vector<std::string>& objects, uint8_t root = 0) {
  // Lays out the header, then the objects back to back, then a table of one-byte offsets, then the
  // 32-byte trailer. Everything before the table must therefore stay under 256 bytes.
  std::string out = "bplist00";
  std::vector<uint8_t> offsets;
  for (const auto& object : objects) {
    offsets.push_back(static_cast<uint8_t>(out.size()));
    out += object;
  }
  const auto table = static_cast<uint8_t>(out.size());
  for (uint8_t offset : offsets) out += static_cast<char>(offset);
  std::string trailer(32, '\0');
  trailer[6] = 1;  // offset size
  trailer[7] = 1;  // reference size
  // The object count, root index and table offset are 8-byte big-endian fields. Only their last
  // byte is set, which is enough for lists this small.
  trailer[15] = static_cast<char>(objects.size());
  trailer[23] = static_cast<char>(root);
  trailer[31] = static_cast<char>(table);
  return out + trailer;
}

TEST(PropertyList, ReadsStringsAndStringArraysOfXmlAndBinaryLists) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("vur.urizod.ova"));
  plist_t args = plist_new_array();
  plist_array_append_item(args, plist_new_string("/usr/bin/tool"));
  plist_array_append_item(args, plist_new_string("--flag"));
  plist_dict_set_item(dict, "ProgramArguments", args);
  plist_t mixed = plist_new_array();
  plist_array_append_item(mixed, plist_new_string("/usr/bin/tool"));
  // A number in the array makes stringArray give nullopt for the whole array rather than skip that
  // element.
  plist_array_append_item(mixed, plist_new_uint(3));
  plist_dict_set_item(dict, "Mixed", mixed);
  plist_dict_set_item(dict, "Number", plist_new_uint(7));
  char* xml = nullptr;
  uint32_t xmlLength = 0;
  plist_to_xml(dict, &xml, &xmlLength);
  const std::string xmlText(xml, xmlLength);
  free(xml);

  // The XML was made before toBinary frees dict, so both encodings hold the same dictionary.
  for (const std::string& bytes : {xmlText, toBinary(dict)}) {
    auto list = PropertyList::parse(bytes);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isDictionary());
    EXPECT_EQ(list->stringValue("CFBundleIdentifier"), "vur.urizod.ova");
    EXPECT_EQ(list->stringValue("Number"), std::nullopt);
    EXPECT_EQ(list->stringValue("Missing"), std::nullopt);
    EXPECT_EQ(list->stringArray("ProgramArguments"), (std::vector<std::string>{"/usr/bin/tool", "--flag"}));
    EXPECT_EQ(list->stringArray("Mixed"), std::nullopt);
    EXPECT_EQ(list->stringArray("CFBundleIdentifier"), std::nullopt);
  }
}

TEST(PropertyList, AStringHoldingANulIsReadWhole) {
  // The library's copying accessor aborts the process on such a string.
  const std::string xml = std::string("<plist><dict><key>CFBundleIdentifier</key><string>vur.u") + '\0' +
                          "x</string></dict></plist>";
  auto list = PropertyList::parse(xml);
  ASSERT_TRUE(list);
  const auto identifier = list->stringValue("CFBundleIdentifier");
  ASSERT_TRUE(identifier);
  // Comparing six bytes checks that the NUL itself survives; had the string ended at the NUL,
  // substr would give fewer bytes.
  EXPECT_EQ(identifier->substr(0, 6), std::string("vur.u\0", 6)) << "never cut short at the NUL";
}

TEST(PropertyList, RefusesWhatIsNoPropertyList) {
  // "bplist00" is a binary header with no trailer, and the last text is XML cut off inside the
  // dictionary.
  for (const std::string bytes : {"", "not a plist", "bplist00", "<plist><dict><key>a</key>"}) {
    SCOPED_TRACE(bytes);
    EXPECT_FALSE(PropertyList::parse(bytes));
  }
  auto array = PropertyList::parse("<plist><array><string>x</string></array></plist>");
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->isDictionary());
  EXPECT_EQ(array->stringValue("x"), std::nullopt);
}

TEST(PropertyListGuard, LimitsXmlNesting) {
  // Depths one below and one above kMaxPropertyListDepth bracket the limit.
  EXPECT_TRUE(PropertyList::parse(nestedArraysXml(kMaxPropertyListDepth - 1)));
  EXPECT_FALSE(PropertyList::parse(nestedArraysXml(kMaxPropertyListDepth + 1)));
  // A million levels would exhaust the parser's stack when the tree is freed.
  EXPECT_FALSE(PropertyList::parse(nestedArraysXml(1000000)));
}

struct XmlCase {
  const char* desc;
  std::string xml;
  bool withinLimits;
};

TEST(PropertyListGuard, CountsNestingTheWayTheParserReadsTheXml) {
  const std::string deep = nestedArraysXml(kMaxPropertyListDepth + 1);
  // The counter must read quoted attribute values whole, skip comments, and refuse tags or
  // comments left open, so it sees the same nesting the parser would.
  const XmlCase cases[] = {
      {"nesting hidden in a quoted attribute still counts", "<plist a=\"x\">" + deep + "</plist>", false},
      {"a '>' inside double quotes does not end the tag", "<plist a=\"/>\">" + deep + "</plist>", false},
      {"nesting inside a comment is skipped", "<plist><!-- " + deep + " --></plist>", true},
      {"self-closing tags do not nest", "<plist><array>" + std::string(5000, ' ') + "<true/><false/></array></plist>", true},
      {"an unterminated tag", "<plist><array", false},
      {"an unterminated comment", "<plist><!-- ", false},
      {"too many elements", "<plist><array>" + [] {
         std::string many;
         // Runs kMaxPropertyListNodes + 1 times, already one element past the limit before the
         // array and plist elements are counted.
         for (std::size_t i = 0; i <= kMaxPropertyListNodes; ++i) many += "<true/>";
         return many;
       }() + "</array></plist>", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xmlPropertyListWithinLimits(c.xml), c.withinLimits) << c.desc;
  }
}

// Both inputs are tiny files whose value graph is bad: a cycle that never ends, and a chain of
// shared arrays that expands exponentially. Only the guard is asked about the chain, so its
// expansion never runs.
TEST(PropertyListGuard, RefusesBinaryCyclesAndExplosiveSharing) {
  // An array that contains itself.
  EXPECT_FALSE(PropertyList::parse(binaryList({std::string("\xA1\x00", 2)})));
  // Thirty arrays, each holding the next one twice: 2^30 values once expanded.
  std::vector<std::string> chain;
  for (int i = 0; i < 30; ++i) {
    const char next = static_cast<char>(i + 1);
    // Object i is an array of two references to object i + 1, and object 30 is true. A full
    // expansion therefore reaches 2^30 copies of true from a file under 200 bytes.
    chain.push_back(std::string("\xA2", 1) + next + next);
  }
  chain.push_back("\x09");  // true
  EXPECT_FALSE(binaryPropertyListWithinLimits(binaryList(chain)));
  // The same sharing, kept small, is fine.
  std::vector<std::string> small(chain.end() - 5, chain.end());
  // small keeps the last five objects and renumbers the four arrays to point at 1 to 4, so the
  // same doubling gives only 2^4 = 16 leaves.
  for (int i = 0; i < 4; ++i) small[static_cast<std::size_t>(i)] = std::string("\xA2", 1) + static_cast<char>(i + 1) + static_cast<char>(i + 1);
  EXPECT_TRUE(binaryPropertyListWithinLimits(binaryList(small)));
  EXPECT_TRUE(PropertyList::parse(binaryList(small)));
}

TEST(PropertyListGuard, RefusesMalformedBinaryStructure) {
  const std::string good = binaryList({std::string("\xA1\x01", 2), "\x09"});
  ASSERT_TRUE(binaryPropertyListWithinLimits(good));
  std::string badReference = good;
  // Byte 9 is the array's single reference, after the 8-byte header and the array marker at byte
  // 8. The value 7 is past the two objects.
  badReference[9] = 7;  // refers to an object that does not exist
  EXPECT_FALSE(binaryPropertyListWithinLimits(badReference));
  std::string badRoot = good;
  // size - 9 is the last byte of the root-index field, which ends 9 bytes before the end of the
  // trailer. The value 5 names neither of the two objects.
  badRoot[good.size() - 9] = 5;
  EXPECT_FALSE(binaryPropertyListWithinLimits(badRoot));
  // Dropping the final byte leaves a trailer one byte short.
  EXPECT_FALSE(binaryPropertyListWithinLimits(good.substr(0, good.size() - 1)));
}

TEST(PropertyListGuard, RefusesListsLargerThanTheLimit) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("vur.urizod.ova"));
  // The data alone is kMaxPropertyListBytes long, so the binary list, with its header and key, is
  // larger than the limit.
  const std::string big(kMaxPropertyListBytes, 'x');
  plist_dict_set_item(dict, "Padding", plist_new_data(big.data(), big.size()));
  EXPECT_FALSE(PropertyList::parse(toBinary(dict)));
}

}  // namespace
}  // namespace vorn::platform
