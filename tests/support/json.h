// Just enough JSON for the peers' test vectors: null, booleans, numbers,
// strings (with \uXXXX for the Basic Multilingual Plane), arrays, objects.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::test {

// Parses a JSON text into a tree of values by recursive descent. ParseJson wraps the text in a
// one-use reader whose Document reads a single value and rejects anything but blanks after it;
// Value calls itself for the elements of arrays and the members of objects. The parsing methods
// share the position at_, which only moves forward and which Fail reports in the exception it
// throws. The reader holds just a view, so the text must outlive the parse, while the finished
// tree owns copies of its strings.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::vector<std::pair<std::string, Json>> object;

  bool IsNull() const { return kind == Kind::Null; }
  // The member named key, or null when there is none.
  const Json& operator[](std::string_view key) const {
    // Static, so the returned reference stays valid and lookups can be chained: a missing member
    // yields a null value, whose own members are null too.
    static const Json kNull;
    // Members keep the order of the text, so of two with the same name the first is found.
    for (const auto& [name, value] : object) {
      if (name == key) return value;
    }
    return kNull;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  Json Document() {
    Json v = Value();
    Blanks();
    if (at_ != text_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const char* what) const {
    throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(at_));
  }
  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }
  // Blanks are skipped even when the answer is false; c itself is consumed only on a match.
  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  void Expect(char c) {
    if (!Take(c)) Fail("unexpected character");
  }
  bool Word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return false;
    at_ += w.size();
    return true;
  }

  Json Value() {
    Json v;
    Blanks();
    if (at_ >= text_.size()) Fail("end of text");
    const char c = text_[at_];
    if (c == '{') {
      ++at_;
      v.kind = Json::Kind::Object;
      if (Take('}')) return v;
      do {
        // String expects the quote exactly at at_, so blanks before a member name must go first.
        Blanks();
        std::string name = String();
        Expect(':');
        v.object.emplace_back(std::move(name), Value());
      } while (Take(','));
      Expect('}');
    } else if (c == '[') {
      ++at_;
      v.kind = Json::Kind::Array;
      if (Take(']')) return v;
      do v.array.push_back(Value());
      while (Take(','));
      Expect(']');
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.string = String();
    } else if (Word("null")) {
    } else if (Word("true")) {
      v.kind = Json::Kind::Bool;
      v.boolean = true;
    } else if (Word("false")) {
      v.kind = Json::Kind::Bool;
    } else {
      // strtod needs a terminated string, which a view does not promise, hence the copy. The
      // distance to end is what was consumed: "12," moves at_ by 2.
      const std::string rest(text_.substr(at_, 40));
      char* end = nullptr;
      v.number = std::strtod(rest.c_str(), &end);
      if (end == rest.c_str()) Fail("not a value");
      v.kind = Json::Kind::Number;
      at_ += size_t(end - rest.c_str());
    }
    return v;
  }

  std::string String() {
    if (at_ >= text_.size() || text_[at_] != '"') Fail("not a string");
    ++at_;
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      if (c != '\\') {
        s += c;
        continue;
      }
      if (at_ >= text_.size()) Fail("cut escape");
      c = text_[at_++];
      switch (c) {
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          if (at_ + 4 > text_.size()) Fail("cut escape");
          const unsigned u = unsigned(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
          at_ += 4;
          if (u < 0x80) {
            s += char(u);
          } else if (u < 0x800) {
            s += char(0xC0 | u >> 6), s += char(0x80 | (u & 0x3F));
          } else {
            s += char(0xE0 | u >> 12), s += char(0x80 | (u >> 6 & 0x3F)),
                s += char(0x80 | (u & 0x3F));
          }
          break;
        }
        default:
          s += c;  // \" \\ \/
      }
    }
    if (at_ >= text_.size()) Fail("unclosed string");
    ++at_;
    return s;
  }

  std::string_view text_;
  size_t at_ = 0;
};

inline Json ParseJson(std::string_view text) {
  return JsonReader(text).Document();
}

}  // namespace qv::test
