#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>

// Every test reaches ctest with a time limit (the TIMEOUT property), so that
// a hang fails that one test, with its output, instead of stalling the run
// until CI gives up on it without a word. A test without one runs for ever:
// ctest has no limit of its own.

namespace {

// Just enough of JSON for ctest's listing: objects, arrays, strings (escapes
// kept as written; no name here needs them decoded) and bare scalars.
struct Json {
  std::string scalar;  // a string's text or a bare scalar as written
  std::map<std::string, std::shared_ptr<Json>> members;
  std::vector<std::shared_ptr<Json>> items;

  const Json* member(const std::string& key) const {
    auto found = members.find(key);
    return found == members.end() ? nullptr : found->second.get();
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : text_(text) {}

  std::shared_ptr<Json> value() {
    auto node = std::make_shared<Json>();
    char lead = peek();
    if (lead == '{') {
      ++at_;
      while (peek() != '}') {
        std::string key = string();
        expect(':');
        node->members[key] = value();
        if (peek() == ',') ++at_;
      }
      ++at_;
    } else if (lead == '[') {
      ++at_;
      while (peek() != ']') {
        node->items.push_back(value());
        if (peek() == ',') ++at_;
      }
      ++at_;
    } else if (lead == '"') {
      node->scalar = string();
    } else {
      while (at_ < text_.size() &&
             std::string_view(",}] \t\r\n").find(text_[at_]) == std::string_view::npos)
        node->scalar += text_[at_++];
    }
    return node;
  }

 private:
  char peek() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ == text_.size()) throw std::runtime_error("the JSON ends early");
    return text_[at_];
  }

  void expect(char wanted) {
    if (peek() != wanted)
      throw std::runtime_error(std::string("expected '") + wanted + "' at offset " +
                               std::to_string(at_));
    ++at_;
  }

  std::string string() {
    expect('"');
    std::string text;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') text += text_[at_++];
      text += text_[at_++];
    }
    expect('"');
    return text;
  }

  const std::string& text_;
  size_t at_ = 0;
};

// The TIMEOUT of a test object of the listing, or "" without one.
std::string timeLimit(const Json& test) {
  if (const Json* properties = test.member("properties"))
    for (const auto& property : properties->items)
      if (const Json* name = property->member("name"); name != nullptr && name->scalar == "TIMEOUT")
        return property->member("value") != nullptr ? property->member("value")->scalar : "";
  return "";
}

TEST(CtestLimits, EveryTestHasATimeLimit) {
  RunOutcome listing =
      runProgram({QR_CTEST_COMMAND, "--test-dir", buildDir(), "--show-only=json-v1"});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::shared_ptr<Json> root;
  try {
    root = JsonReader(listing.out).value();
  } catch (const std::runtime_error& error) {
    FAIL() << "ctest's listing is not JSON as expected: " << error.what() << "\n" << listing.out;
  }
  const Json* tests = root->member("tests");
  ASSERT_NE(tests, nullptr) << "ctest's listing has no \"tests\":\n" << listing.out;
  ASSERT_FALSE(tests->items.empty()) << "ctest lists no test";
  for (const auto& test : tests->items) {
    const Json* name = test->member("name");
    std::string limit = timeLimit(*test);
    EXPECT_TRUE(!limit.empty() && std::stod(limit) > 0)
        << (name != nullptr ? name->scalar : "a test without a name")
        << " has no time limit (TIMEOUT \"" << limit << "\"): give it one in tests/CMakeLists.txt";
  }
}

}  // namespace
