/*
 * Tests the two manifest readers and the entry writer. deserialize_manifest is called both on raw
 * text held in a std::deque<char>, the text reader, and on a value from json::parse, the value
 * reader; most tests give both the same text and expect the same Manifest. They part where the
 * text reader is stricter, on repeated fields, and in the order faults are met, since the text
 * reader visits keys as written while the value reader visits them sorted. Error texts use the
 * missing field and invalid type, value or length wording checked in
 * ReportsTheFirstFaultWithItsMessage.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>

#include "downloader/manifest/manifest.h"

namespace launcher {
namespace {

using nlohmann::json;

// A valid archive in object form for tests whose point lies in another field.
const char* const GOOD_ARCHIVE = R"({"name":"client.zip","size":10,"hash":"aa"})";

// Splices the three fragments in unchecked, so a case can put malformed or boundary text in one
// field and keep the rest valid: manifest_with("1", "{}", GOOD_ARCHIVE) gives
// {"version":1,"files":{},"archive":{...}} with the archive object in place.
std::string manifest_with(std::string_view version, std::string_view files, std::string_view archive) {
  return std::string(R"({"version":)") + std::string(version) + R"(,"files":)" + std::string(files) + R"(,"archive":)" +
         std::string(archive) + "}";
}

// The text reader over a body, as the fetch gathers it.
Result<Manifest> read_body(std::string_view text) {
  // Copying into a std::deque<char> picks the text overload; a deque stores its bytes in separate
  // blocks, so the reader cannot count on one contiguous buffer.
  return deserialize_manifest(std::deque<char>(text.begin(), text.end()));
}

// The record every form in the first test must read to; it holds a size of 0 and a path with a
// space so that neither goes unchecked.
Manifest expected_manifest() {
  Manifest m;
  m.version = 7;
  m.files["bin/game.exe"] = ManifestEntry{123, "0123456789abcdef0123456789abcdef"};
  m.files["data/a b.pak"] = ManifestEntry{0, "ffffffffffffffffffffffffffffffff"};
  m.archive = ArchiveEntry{"client.zip", 456, "00112233445566778899aabbccddeeff"};
  return m;
}

// Every way of writing the same manifest reads to the same record, with both readers.
TEST(ManifestReaders, ObjectAndArrayFormsMixFreelyAndExtraKeysAreSkipped) {
  // In array form the order is fixed: a manifest is [version, files, archive], an entry [size,
  // hash] and an archive [name, size, hash]; object forms take keys in any order and skip unknown
  // ones.
  const std::string forms[] = {
      R"({"version":7,"files":{"bin/game.exe":{"size":123,"hash":"0123456789abcdef0123456789abcdef"},
          "data/a b.pak":{"hash":"ffffffffffffffffffffffffffffffff","size":0}},
          "archive":{"name":"client.zip","size":456,"hash":"00112233445566778899aabbccddeeff"}})",
      // object manifest, array archive and entries
      R"({"archive":["client.zip",456,"00112233445566778899aabbccddeeff"],"version":7,
          "files":{"bin/game.exe":[123,"0123456789abcdef0123456789abcdef"],
                   "data/a b.pak":[0,"ffffffffffffffffffffffffffffffff"]}})",
      // array manifest, object archive
      R"([7,{"bin/game.exe":{"size":123,"hash":"0123456789abcdef0123456789abcdef"},
             "data/a b.pak":[0,"ffffffffffffffffffffffffffffffff"]},
          {"name":"client.zip","size":456,"hash":"00112233445566778899aabbccddeeff"}])",
      // keys in any order, white space between every token
      R"( { "files" : { "data/a b.pak" : [ 0 , "ffffffffffffffffffffffffffffffff" ] ,
            "bin/game.exe" : { "hash" : "0123456789abcdef0123456789abcdef" , "size" : 123 } } ,
          "archive" : { "size" : 456 , "hash" : "00112233445566778899aabbccddeeff" , "name" : "client.zip" } ,
          "version" : 7 } )",
      // extra keys of every kind, at every level
      R"({"comment":"free text","version":7,"x":[1,{"y":null}],
          "files":{"bin/game.exe":{"size":123,"mtime":1.5,"hash":"0123456789abcdef0123456789abcdef"},
                   "data/a b.pak":{"size":0,"hash":"ffffffffffffffffffffffffffffffff","z":{"q":[true]}}},
          "archive":{"name":"client.zip","size":456,"hash":"00112233445566778899aabbccddeeff","extra":-1e5}})",
  };
  for (const auto& text : forms) {
    SCOPED_TRACE(text);
    auto from_text = read_body(text);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(*from_text, expected_manifest());
    auto from_value = deserialize_manifest(json::parse(text));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, expected_manifest());
  }
}

TEST(ManifestReaders, BoundaryValuesAndStringsAreTakenUnchanged) {
  // Both maxima fit exactly: 4294967295 is the largest u32 and 18446744073709551615 the largest
  // u64. Escapes are decoded, so the key comes out in UTF-8 with plain quotes, \/ becomes / and
  // the doubled backslash one backslash; the hash text and the empty archive hash are taken as
  // written.
  const std::string text = manifest_with(
      "4294967295", R"({"d\u00e9j\u00e0/\"q\".txt":{"size":18446744073709551615,"hash":"UPPER case, not checked"}})",
      R"({"name":"..\\odd\/name","size":0,"hash":""})");
  for (const auto& result : {read_body(text), deserialize_manifest(json::parse(text))}) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->version, std::numeric_limits<std::uint32_t>::max());
    ASSERT_EQ(result->files.size(), 1u);
    const auto& entry = result->files.at("d\xC3\xA9j\xC3\xA0/\"q\".txt");
    EXPECT_EQ(entry.size, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(entry.hash, "UPPER case, not checked");
    EXPECT_EQ(result->archive.name, "..\\odd/name");
  }
  // Version 0 and an empty files map are both accepted.
  auto empty = read_body(manifest_with("0", "{}", GOOD_ARCHIVE));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->files.empty());
}

TEST(ManifestReaders, RepeatedPathKeepsTheLaterEntry) {
  // A path given twice in files is not a repeated field: the later entry replaces the earlier one
  // and b stays, leaving two entries.
  const std::string text = manifest_with("1", R"({"a":[1,"first"],"b":[2,"b"],"a":[3,"second"]})", GOOD_ARCHIVE);
  for (const auto& m : {read_body(text), deserialize_manifest(json::parse(text))}) {
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files.at("a"), (ManifestEntry{3, "second"}));
  }
}

TEST(ManifestTextReader, RepeatedFieldIsAnErrorButTheValueReaderSeesTheLastOne) {
  // The repeated field comes last, after archive. The text reader refuses a repeated field;
  // json::parse keeps the last value for a repeated key, so the value reader sees version 2.
  const std::string text = R"({"version":1,"files":{},"archive":)" + std::string(GOOD_ARCHIVE) + R"(,"version":2})";
  auto from_text = read_body(text);
  ASSERT_FALSE(from_text);
  EXPECT_NE(from_text.error().find("duplicate field `version`"), std::string::npos) << from_text.error();
  auto from_value = deserialize_manifest(json::parse(text));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(from_value->version, 2u);

  // Inside a nested record too; a repeated unknown key is not a field and stays harmless.
  EXPECT_FALSE(read_body(manifest_with("1", R"({"a":{"size":1,"hash":"x","size":2}})", GOOD_ARCHIVE)));
  EXPECT_FALSE(read_body(manifest_with("1", "{}", R"({"name":"n","size":1,"hash":"h","name":"m"})")));
  // A repeated key the entry does not know is skipped both times, so the entry still reads.
  EXPECT_TRUE(read_body(manifest_with("1", R"({"a":{"size":1,"k":0,"hash":"x","k":1}})", GOOD_ARCHIVE)));
}

struct TextCase {
  std::string name;
  std::string text;
  bool accepted;
};

TEST(ManifestTextReader, AcceptsOnlyOneDocumentWithWellFormedIntegers) {
  // good is a valid manifest that each case changes in one way. Only space, tab, CR and LF count
  // as trailing white space, so a form feed or NUL after the document fails; integers must be
  // plain digits even when whole, as 1.0, 1e0 and 10E-1 show; 4294967296 and 18446744073709551616
  // are each one past the largest u32 and u64; and array forms need their exact lengths.
  const std::string good = manifest_with("1", R"({"a":[5,"h"]})", GOOD_ARCHIVE);
  const TextCase cases[] = {
      {"trailing JSON white space", good + " \t\r\n \n", true},
      {"leading white space", "\n\t " + good, true},
      {"trailing character", good + " x", false},
      {"second document", good + good, false},
      {"trailing form feed", good + "\f", false},
      {"trailing NUL", good + std::string(1, '\0'), false},
      {"NUL then junk", good + std::string(1, '\0') + "junk", false},
      {"byte-order mark", "\xEF\xBB\xBF" + good, false},
      {"empty input", "", false},
      {"white space only", "  \n", false},
      {"truncated", good.substr(0, good.size() - 1), false},
      {"comment", "/* c */" + good, false},
      {"version with fraction", manifest_with("1.0", "{}", GOOD_ARCHIVE), false},
      {"version with exponent", manifest_with("1e0", "{}", GOOD_ARCHIVE), false},
      {"version negative", manifest_with("-1", "{}", GOOD_ARCHIVE), false},
      {"version past u32", manifest_with("4294967296", "{}", GOOD_ARCHIVE), false},
      {"size with fraction", manifest_with("1", R"({"a":{"size":1.0,"hash":"h"}})", GOOD_ARCHIVE), false},
      {"size with exponent", manifest_with("1", R"({"a":{"size":10E-1,"hash":"h"}})", GOOD_ARCHIVE), false},
      {"size past u64", manifest_with("1", R"({"a":[18446744073709551616,"h"]})", GOOD_ARCHIVE), false},
      {"hash not a string", manifest_with("1", R"({"a":[1,5]})", GOOD_ARCHIVE), false},
      {"entry array too long", manifest_with("1", R"({"a":[1,"h",0]})", GOOD_ARCHIVE), false},
      {"manifest array too long", R"([1,{},)" + std::string(GOOD_ARCHIVE) + ",null]", false},
      {"archive array too short", manifest_with("1", "{}", R"(["n",1])"), false},
      {"files as array", manifest_with("1", "[]", GOOD_ARCHIVE), false},
      {"invalid UTF-8 in a path", manifest_with("1", "{\"\xFF\":[1,\"h\"]}", GOOD_ARCHIVE), false},
      {"null document", "null", false},
  };
  for (const auto& c : cases) {
    auto result = read_body(c.text);
    // When a case is refused, the failure message carries the reader's error text too.
    EXPECT_EQ(result.has_value(), c.accepted) << c.name << (result ? "" : ": " + result.error());
  }
}

// The fetched body is read where it lies, across the many blocks of its pieces.
TEST(ManifestTextReader, ALargeBodyReadsAsItsParsedValue) {
  // Two thousand entries in array form, spread over 23 folders, each with its index as size; entry
  // 1999 sits in data/set21, since 1999 % 23 is 21.
  std::string many = R"({"version":3,"files":{)";
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) many += ',';
    many += "\"data/set" + std::to_string(i % 23) + "/file" + std::to_string(i) + ".bin\":[" + std::to_string(i) +
            ",\"0123456789abcdef0123456789abcdef\"]";
  }
  many += std::string("},\"archive\":") + GOOD_ARCHIVE + "}";
  auto from_body = read_body(many);
  ASSERT_TRUE(from_body) << from_body.error();
  EXPECT_EQ(from_body->files.size(), 2000u);
  EXPECT_EQ(from_body->files.at("data/set" + std::to_string(1999 % 23) + "/file1999.bin"),
            (ManifestEntry{1999, "0123456789abcdef0123456789abcdef"}));
  // Reading the text and reading its parsed value give the same record.
  EXPECT_EQ(*from_body, *deserialize_manifest(json::parse(many)));
  // Losing the closing brace or adding a character after it still fails at this length.
  EXPECT_FALSE(read_body(many.substr(0, many.size() - 1)));
  EXPECT_FALSE(read_body(many + " x"));
}

TEST(ManifestTextReader, SkipsDeeplyNestedExtraValuesWithoutExhaustingTheStack) {
  // 200000 nested empty arrays under an unknown key, which the text reader must skip without
  // recursing once per level; substr(1) drops the manifest's opening brace so that its fields
  // continue the same object, giving {"junk":[[...]],"version":1,...}.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto result = read_body(R"({"junk":)" + deep + "," + manifest_with("1", "{}", GOOD_ARCHIVE).substr(1));
  EXPECT_TRUE(result) << result.error();
  // The same depth left unclosed must be refused rather than crash.
  EXPECT_FALSE(
      read_body(R"({"junk":)" + std::string(200000, '[') + "," + manifest_with("1", "{}", GOOD_ARCHIVE).substr(1)));
}

struct MessageCase {
  const char* document;
  const char* message;
  bool same_in_text_order = true;  // false where the text reader, visiting keys as written, meets another fault first
};

// The messages that follow "Invalid manifest: ".
TEST(ManifestValueReader, ReportsTheFirstFaultWithItsMessage) {
  const MessageCase cases[] = {
      {R"({})", "missing field `version`"},
      {R"({"version":1,"files":{}})", "missing field `archive`"},
      {R"({"version":1,"archive":{"name":"n","size":1,"hash":"h"}})", "missing field `files`"},
      {R"("abc")", R"(invalid type: string "abc", expected struct Manifest)"},
      {R"(null)", "invalid type: null, expected struct Manifest"},
      {R"(true)", "invalid type: boolean `true`, expected struct Manifest"},
      {R"(1.5)", "invalid type: floating point `1.5`, expected struct Manifest"},
      {R"(-3)", "invalid type: integer `-3`, expected struct Manifest"},
      {R"([1,{}])", "invalid length 2, expected struct Manifest with 3 elements"},
      {R"([])", "invalid length 0, expected struct Manifest with 3 elements"},
      {R"([1,{},["n",1,"h"],0])", "invalid length 4, expected fewer elements in array"},
      {R"(["1",{},["n",1,"h"]])", R"(invalid type: string "1", expected u32)"},
      {R"({"version":-1,"files":{},"archive":["n",1,"h"]})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296,"files":{},"archive":["n",1,"h"]})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":1.0,"files":{},"archive":["n",1,"h"]})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"version":{},"files":{},"archive":["n",1,"h"]})", "invalid type: map, expected u32"},
      {R"({"version":1,"files":[],"archive":["n",1,"h"]})", "invalid type: sequence, expected a map"},
      {R"({"version":1,"files":"x","archive":["n",1,"h"]})", R"(invalid type: string "x", expected a map)"},
      {R"({"version":1,"files":{"a":5},"archive":["n",1,"h"]})",
       "invalid type: integer `5`, expected struct ManifestEntry"},
      {R"({"version":1,"files":{"a":[1]},"archive":["n",1,"h"]})",
       "invalid length 1, expected struct ManifestEntry with 2 elements"},
      {R"({"version":1,"files":{"a":[1,"h",2]},"archive":["n",1,"h"]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"version":1,"files":{"a":{"size":1.0,"hash":"h"}},"archive":["n",1,"h"]})",
       "invalid type: floating point `1.0`, expected u64"},
      {R"({"version":1,"files":{"a":{"size":-5,"hash":"h"}},"archive":["n",1,"h"]})",
       "invalid value: integer `-5`, expected u64"},
      {R"({"version":1,"files":{"a":{"size":1,"hash":null}},"archive":["n",1,"h"]})",
       "invalid type: null, expected a string"},
      {R"({"version":1,"files":{"a":{"size":1}},"archive":["n",1,"h"]})", "missing field `hash`"},
      {R"({"version":1,"files":{"a":{"hash":"h"}},"archive":["n",1,"h"]})", "missing field `size`"},
      {R"({"version":1,"files":{},"archive":{}})", "missing field `name`"},
      {R"({"version":1,"files":{},"archive":["n",1]})",
       "invalid length 2, expected struct ArchiveEntry with 3 elements"},
      {R"({"version":1,"files":{},"archive":"x"})", R"(invalid type: string "x", expected struct ArchiveEntry)"},
      {R"({"version":1,"files":{},"archive":[7,1,"h"]})", "invalid type: integer `7`, expected a string"},
      {R"({"version":1,"files":{},"archive":["n",false,"h"]})", "invalid type: boolean `false`, expected u64"},
      // Keys are visited in sorted order: archive before files before version, and a present field's
      // fault comes before a missing field.
      {R"({"version":-1,"files":[],"archive":5})", "invalid type: integer `5`, expected struct ArchiveEntry", false},
      {R"({"version":-1,"files":[],"archive":["n",1,"h"]})", "invalid type: sequence, expected a map", false},
      {R"({"files":[],"archive":["n",1,"h"]})", "invalid type: sequence, expected a map"},
      {R"({"version":1,"files":{"b":[1,2],"a":[1,3]},"archive":["n",1,"h"]})",
       "invalid type: integer `3`, expected a string", false},
      {R"({"version":"q\"\n","files":{},"archive":["n",1,"h"]})", R"(invalid type: string "q\"\n", expected u32)"},
      // Other control characters show their code; a floating point value shows a fraction, in exponent form too.
      {R"({"version":"\u0001\b\\","files":{},"archive":["n",1,"h"]})",
       R"(invalid type: string "\u{1}\u{8}\\", expected u32)"},
      {R"({"version":1e20,"files":{},"archive":["n",1,"h"]})", "invalid type: floating point `1.0e+20`, expected u32"},
      {R"({"version":1,"files":{"a":[2.5e-7,"h"]},"archive":["n",1,"h"]})",
       "invalid type: floating point `2.5e-07`, expected u64"},
  };
  // The value reader must give the exact message; the text reader must also refuse, and give the
  // same message only where it meets the same fault first.
  for (const auto& c : cases) {
    auto result = deserialize_manifest(json::parse(c.document));
    ASSERT_FALSE(result) << c.document;
    EXPECT_EQ(result.error(), c.message) << c.document;
    // The text reader finds the same fault (its message is not shown to anyone, but stays informative).
    auto from_text = read_body(c.document);
    ASSERT_FALSE(from_text) << c.document;
    if (c.same_in_text_order) {
      EXPECT_EQ(from_text.error(), c.message) << c.document;
    }
  }
}

TEST(ManifestValueReader, ValuesBuiltInCodeReadLikeParsedOnes) {
  // Integers made in code are signed JSON integers; a non-negative one is a valid size.
  json value = {{"version", 3}, {"files", {{"p", {{"size", 9}, {"hash", "h"}}}}}, {"archive", {"n", 1, "h"}}};
  auto m = deserialize_manifest(value);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->files.at("p").size, 9u);
  value["version"] = -2;
  EXPECT_EQ(deserialize_manifest(value).error(), "invalid value: integer `-2`, expected u32");
  // A whole floating value is still refused, and shows with its fraction as 2.0.
  value["version"] = 2.0;
  EXPECT_EQ(deserialize_manifest(value).error(), "invalid type: floating point `2.0`, expected u32");
}

TEST(ManifestEntryWriter, WritesHashBeforeSizeAndMapsInPathOrder) {
  // The json object keeps its keys sorted, so hash precedes size, and the same ordering puts the
  // paths of the whole map in byte order whatever order the FileMap yields them in.
  EXPECT_EQ(serialize_manifest_entry({42, "abc"}).dump(), R"({"hash":"abc","size":42})");
  FileMap files{{"z/last", {1, "z"}}, {"a/first", {2, "a"}}, {"m", {std::numeric_limits<std::uint64_t>::max(), "m"}}};
  json all = json::object();
  for (const auto& [path, entry] : files) all[path] = serialize_manifest_entry(entry);
  EXPECT_EQ(
      all.dump(),
      R"({"a/first":{"hash":"a","size":2},"m":{"hash":"m","size":18446744073709551615},"z/last":{"hash":"z","size":1}})");
  // And it reads back.
  auto back = deserialize_manifest(json{{"version", 1}, {"files", all}, {"archive", {"n", 1, "h"}}});
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->files, files);
}

}  // namespace
}  // namespace launcher
