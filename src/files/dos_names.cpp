#include "files/dos_names.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <unordered_set>

namespace qv {

namespace {

constexpr size_t kBaseWidth = 8;
constexpr size_t kExtensionWidth = 3;
constexpr size_t kStemWidth = 6;
constexpr int kLastNumber = 999999;  // "X~999999": one character of stem is left

bool AllowedInName(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Folded(std::string_view name) {
  std::string s(name);
  for (char& c : s) c = Upper(c);
  return s;
}

bool AllAllowed(std::string_view part) {
  return std::all_of(part.begin(), part.end(),
                     [](char c) { return AllowedInName(static_cast<unsigned char>(c)); });
}

// The characters of one part of a long name as its alias takes them, at most
// limit: allowed ones in upper case, blanks and dots left out, any other as
// "_" (a character of several UTF-8 bytes counts once).
std::string AliasCharacters(std::string_view part, size_t limit) {
  std::string out;
  for (size_t i = 0; i < part.size() && out.size() < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == ' ' || c == '.') continue;
    if (c >= 0x80) {
      while (i + 1 < part.size() && (static_cast<unsigned char>(part[i + 1]) & 0xC0) == 0x80) ++i;
      out += '_';
      continue;
    }
    out += AllowedInName(c) ? Upper(static_cast<char>(c)) : '_';
  }
  return out;
}

// What a long name's aliases are made of: the start of its base and of its
// last extension. Leading dots are no extension (".profile" gives "PROFIL").
struct AliasParts {
  std::string stem;
  std::string extension;
};

AliasParts PartsOf(std::string_view name) {
  size_t start = name.find_first_not_of('.');
  name = start == std::string_view::npos ? std::string_view{} : name.substr(start);
  size_t dot = name.rfind('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  return {AliasCharacters(base, kStemWidth), AliasCharacters(extension, kExtensionWidth)};
}

// The stem gives way to the number: "ANSILO~1", "ANSIL~10", "ANSI~100".
std::string Alias(const AliasParts& parts, int number) {
  std::string tail = "~" + std::to_string(number);
  std::string alias = parts.stem.substr(0, std::min(kStemWidth, kBaseWidth - tail.size())) + tail;
  if (!parts.extension.empty()) alias += "." + parts.extension;
  return alias;
}

}  // namespace

bool IsDosName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > kBaseWidth || !AllAllowed(base)) return false;
  if (dot == std::string_view::npos) return true;
  std::string_view extension = name.substr(dot + 1);
  return !extension.empty() && extension.size() <= kExtensionWidth && AllAllowed(extension);
}

std::vector<std::string> DosNames(const std::vector<std::string>& names) {
  std::vector<std::string> result(names.size());
  std::unordered_set<std::string> taken;
  struct Long {
    AliasParts parts;
    size_t index;
  };
  std::vector<Long> longNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (IsDosName(names[i])) {
      result[i] = names[i];
      taken.insert(Folded(names[i]));
    } else {
      longNames.push_back({PartsOf(names[i]), i});
    }
  }
  if (longNames.empty()) return result;

  // Numbered in an order of their own, so that the directory's order does not
  // matter: by what the alias is made of, then by the real name.
  std::sort(longNames.begin(), longNames.end(), [&](const Long& a, const Long& b) {
    return std::tie(a.parts.stem, a.parts.extension, names[a.index]) <
           std::tie(b.parts.stem, b.parts.extension, names[b.index]);
  });
  int number = 0;
  const AliasParts* group = nullptr;
  for (const Long& l : longNames) {
    if (group == nullptr || l.parts.stem != group->stem || l.parts.extension != group->extension) {
      group = &l.parts;
      number = 0;
    }
    while (number < kLastNumber) {
      std::string alias = Alias(l.parts, ++number);
      if (taken.insert(alias).second) {
        result[l.index] = std::move(alias);
        break;
      }
    }
  }
  return result;
}

}  // namespace qv
