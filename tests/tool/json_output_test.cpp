// The JSON writer prints what launcher-pack has always printed, which the JSON library's
// dump(2) wrote before: the same indentation and separators, and its own sentences escaped
// and, where they are not valid UTF-8, replaced alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>

#include "json_output.h"

namespace {

using launcher_pack::JsonWriter;
using Json = nlohmann::ordered_json;

// Holds JsonWriter to the JSON library's own dump, byte for byte. One test drives the writer by
// hand through a nested document and builds the same document as an ordered_json value, which
// keeps keys in insertion order, so the texts agree only if the keys come in the same order too.
// The other writes random sentences, each as a whole document. Bytes that are not UTF-8 are
// replaced on the library's side, where dump would throw by default.
std::string Dumped(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

TEST(JsonWriter, NestsAsTheJsonLibraryIndents) {
  std::ostringstream written;
  JsonWriter writer(written);
  writer.BeginObject();
  writer.Key("count");
  // One past 2^53 in size: a double cannot hold it, so a writer that went through one would print
  // -9007199254740992.
  writer.Number(-9007199254740993);
  writer.Key("empty_list");
  writer.BeginArray();
  writer.EndArray();
  writer.Key("empty_object");
  writer.BeginObject();
  writer.EndObject();
  writer.Key("items");
  writer.BeginArray();
  for (const bool flag : {true, false}) {
    // Next() comes before each element of an array, as Key() comes before each member of an
    // object; the empty list above therefore has neither.
    writer.Next();
    writer.BeginObject();
    writer.Key("flag");
    writer.Bool(flag);
    writer.Key("none");
    writer.Null();
    writer.Key("deep");
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.BeginArray();
    writer.Next();
    writer.Text("nine deep, past the spaces kept in one block");
    // Closes the nine arrays opened since Key("deep"). The sentence sits twelve levels down,
    // counting the three around them, so it is indented by 24 spaces.
    for (int depth = 0; depth < 9; ++depth) writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  writer.Finish();

  Json nine = "nine deep, past the spaces kept in one block";
  for (int depth = 0; depth < 9; ++depth) nine = Json::array({nine});
  Json expected = {{"count", -9007199254740993}, {"empty_list", Json::array()}, {"empty_object", Json::object()}};
  for (const bool flag : {true, false}) expected["items"].push_back({{"flag", flag}, {"none", nullptr}, {"deep", nine}});
  EXPECT_EQ(written.str(), Dumped(expected));
}

// Bytes drawn mostly from where UTF-8 and JSON's escapes have their edges.
std::string EdgyBytes(std::mt19937& random) {
  static const unsigned char kEdges[] = {0x00, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B, 0x1F, 0x20, '"', '\\', '/', 'a', 0x7F,
                                         0x80, 0x9B, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xE6, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // From 0 to 11 bytes: the empty sentence is tried too, and many end in the middle of a
  // character.
  std::string bytes(random() % 12, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random() % 4 == 0 ? random() % 256 : kEdges[random() % sizeof kEdges]);
  }
  return bytes;
}

TEST(JsonWriter, WritesASentenceAsTheJsonLibraryDid) {
  // A fixed seed, so that a failing round comes again on the next run.
  std::mt19937 random(20270101);
  for (int round = 0; round < 20000; ++round) {
    const std::string sentence = EdgyBytes(random);
    std::ostringstream written;
    JsonWriter writer(written);
    writer.Text(sentence);
    writer.Finish();
    ASSERT_EQ(written.str(), Json(sentence).dump(-1, ' ', false, Json::error_handler_t::replace))
        << "bytes " << testing::PrintToString(sentence);
  }
}

}  // namespace
