#include "tables/table_lookup.h"

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/checksum.h"
#include "tables/table_json.h"

namespace mirvo {
namespace {

constexpr std::size_t Nowhere = std::string_view::npos;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsMark(char c) { return c == '"' || c == '\\' || c == '{' || c == '}' || c == '[' || c == ']'; }

// A value's place in the text: [begin, end).
struct Place {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Finds where the values of a JSON text begin and end without parsing them:
// strings are skipped whole (escapes included), brackets counted. It checks
// no more than it needs to find its way: what it skips is checked by
// nobody, what it keeps is parsed in full later. Every step moves forward
// and stops at the end of the text.
class Outline {
 public:
  explicit Outline(std::string_view text) : text_(text) {}

  char At(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }

  std::size_t SkipSpace(std::size_t p) const {
    while (p < text_.size() && IsSpace(text_[p])) ++p;
    return p;
  }

  // The first of '"', '\\' and the brackets from p on, or the end of the
  // text: sixteen bytes at a time, since the numbers between them are most
  // of a table.
  std::size_t NextMark(std::size_t p) const {
    const char* data = text_.data();
    const std::size_t size = text_.size();
    for (; p + 16 <= size; p += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
      __m128i hit = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
      for (const char mark : {'\\', '{', '}', '[', ']'})
        hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, _mm_set1_epi8(mark)));
      if (const int mask = _mm_movemask_epi8(hit); mask != 0)
        return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
    while (p < size && !IsMark(data[p])) ++p;
    return p;
  }

  // From the opening quote to just past the closing one.
  std::size_t SkipString(std::size_t p) const {
    for (p = NextMark(p + 1); p < text_.size(); p = NextMark(p + 1)) {
      if (text_[p] == '\\') {
        ++p;
      } else if (text_[p] == '"') {
        return p + 1;
      }
    }
    return Nowhere;
  }

  std::size_t SkipValue(std::size_t p) const {
    const char c = At(p);
    if (c == '"') return SkipString(p);
    if (c == '{' || c == '[') {
      int depth = 0;
      for (p = NextMark(p); p < text_.size(); p = NextMark(p)) {
        const char d = text_[p];
        if (d == '"') {
          p = SkipString(p);
          if (p == Nowhere) return Nowhere;
          continue;
        }
        if (d == '{' || d == '[') {
          ++depth;
        } else if ((d == '}' || d == ']') && --depth == 0) {
          return p + 1;
        }
        // A backslash outside a string is no JSON; the parse of what is
        // kept will say so if it is kept.
        ++p;
      }
      return Nowhere;
    }
    const std::size_t begin = p;
    while (p < text_.size() && !IsSpace(text_[p]) && text_[p] != ',' && text_[p] != ']' && text_[p] != '}') ++p;
    return p == begin ? Nowhere : p;
  }

  // Calls value(name, begin) for each member of the object at p, in order;
  // it returns where the member's value ends (Nowhere for a text it cannot
  // follow). Returns where the object ends.
  template <class Visit>
  std::size_t ForMembers(std::size_t p, const Visit& value) const {
    if (At(p) != '{') return Nowhere;
    p = SkipSpace(p + 1);
    if (At(p) == '}') return p + 1;
    for (;;) {
      if (At(p) != '"') return Nowhere;
      const std::size_t nameEnd = SkipString(p);
      if (nameEnd == Nowhere) return Nowhere;
      const std::string_view name = text_.substr(p + 1, nameEnd - p - 2);
      p = SkipSpace(nameEnd);
      if (At(p) != ':') return Nowhere;
      const std::size_t end = value(name, SkipSpace(p + 1));
      if (end == Nowhere) return Nowhere;
      p = SkipSpace(end);
      if (At(p) == '}') return p + 1;
      if (At(p) != ',') return Nowhere;
      p = SkipSpace(p + 1);
    }
  }

  // The same for the elements of the array at p: element(begin) returns
  // where the element ends.
  template <class Visit>
  std::size_t ForElements(std::size_t p, const Visit& element) const {
    if (At(p) != '[') return Nowhere;
    p = SkipSpace(p + 1);
    if (At(p) == ']') return p + 1;
    for (;;) {
      const std::size_t end = element(p);
      if (end == Nowhere) return Nowhere;
      p = SkipSpace(end);
      if (At(p) == ']') return p + 1;
      if (At(p) != ',') return Nowhere;
      p = SkipSpace(p + 1);
    }
  }

  std::string_view Text(Place place) const { return text_.substr(place.begin, place.end - place.begin); }

 private:
  std::string_view text_;
};

// A list of cells or surfaces: its place, and each element's with its p-r
// (surfaces only; cells are placed by their order).
struct ListPlace {
  bool surfaces = false;
  Place list;
  std::vector<Place> elements;
  std::vector<int> dims;
};

// What the one pass over the text finds.
struct TableOutline {
  Place gridDims;
  std::vector<int> dims;
  std::vector<int> lengths;
  std::vector<ListPlace> lists;
};

bool ReadInteger(std::string_view digits, int& value) {
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc() && end == digits.data() + digits.size();
}

// The list of p-r or T of the grid.
bool GridList(std::string_view text, std::vector<int>& list) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array() || j.empty()) return false;
  for (const nlohmann::json& v : j) {
    if (!v.is_number_integer()) return false;
    list.push_back(v.get<int>());
  }
  return true;
}

// The cells and surfaces among the members of the object at p (depth 0 is
// the file, depth 1 an object among its members), and the grid of the file.
std::size_t OutlineHolder(const Outline& outline, std::size_t p, int depth, TableOutline& found) {
  return outline.ForMembers(p, [&](std::string_view name, std::size_t begin) -> std::size_t {
    if (name == "cells" || name == "surfaces") {
      ListPlace list;
      list.surfaces = name == "surfaces";
      const std::size_t end = outline.ForElements(begin, [&](std::size_t e) -> std::size_t {
        if (!list.surfaces) {
          const std::size_t stop = outline.SkipValue(e);
          list.elements.push_back({e, stop});
          return stop;
        }
        int dims = 0;
        bool seen = false;
        const std::size_t stop = outline.ForMembers(e, [&](std::string_view field, std::size_t v) -> std::size_t {
          const std::size_t fieldEnd = outline.SkipValue(v);
          if (field == "dims" && fieldEnd != Nowhere) seen = ReadInteger(outline.Text({v, fieldEnd}), dims);
          return fieldEnd;
        });
        if (!seen) return Nowhere;
        list.elements.push_back({e, stop});
        list.dims.push_back(dims);
        return stop;
      });
      list.list = {begin, end};
      found.lists.push_back(std::move(list));
      return end;
    }
    if (depth == 0 && name == "grid") {
      return outline.ForMembers(begin, [&](std::string_view field, std::size_t v) -> std::size_t {
        const std::size_t end = outline.SkipValue(v);
        if (end == Nowhere) return Nowhere;
        if (field == "dims") {
          found.gridDims = {v, end};
          if (!GridList(outline.Text({v, end}), found.dims)) return Nowhere;
        } else if (field == "T" && !GridList(outline.Text({v, end}), found.lengths)) {
          return Nowhere;
        }
        return end;
      });
    }
    if (depth == 0 && outline.At(begin) == '{') return OutlineHolder(outline, begin, 1, found);
    return outline.SkipValue(begin);
  });
}

// A part of the text to be written in place of another.
struct Edit {
  Place place;
  std::string text;
};

// The text with the grid's p-r cut to `dims` and every list of cells and
// surfaces (the file's, and those of an object among its members) to that
// p-r's; false where the text is not laid out so.
bool ReducedToDims(const std::string& text, int dims, std::string& reduced) {
  const Outline outline(text);
  TableOutline found;
  if (OutlineHolder(outline, outline.SkipSpace(0), 0, found) == Nowhere) return false;
  const auto at = std::find(found.dims.begin(), found.dims.end(), dims);
  if (at == found.dims.end() || found.lengths.empty()) return false;
  const auto row = static_cast<std::size_t>(at - found.dims.begin());
  const std::size_t lengths = found.lengths.size();

  std::vector<Edit> edits;
  std::string gridDims = "[";
  gridDims.append(std::to_string(dims)).append("]");
  edits.push_back({found.gridDims, gridDims});
  for (const ListPlace& list : found.lists) {
    if (!list.surfaces && list.elements.size() != found.dims.size() * lengths) return false;
    std::string kept = "[";
    for (std::size_t e = 0; e < list.elements.size(); ++e) {
      const bool keep = list.surfaces ? list.dims[e] == dims : e / lengths == row;
      if (!keep) continue;
      if (kept.size() > 1) kept += ",";
      kept += outline.Text(list.elements[e]);
    }
    kept += "]";
    edits.push_back({list.list, std::move(kept)});
  }
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.place.begin < b.place.begin; });
  reduced.clear();
  std::size_t from = 0;
  for (const Edit& e : edits) {
    reduced.append(text, from, e.place.begin - from);
    reduced += e.text;
    from = e.place.end;
  }
  reduced.append(text.substr(from));
  return true;
}

}  // namespace

Table TableForDims(const std::string& text, int dims) {
  std::string reduced;
  // The checksum is of the whole text: it is checked there, before a part
  // is read.
  if (CheckSeal(text) != SealState::Broken && ReducedToDims(text, dims, reduced)) {
    try {
      return TableFromJsonText(reduced, true);
    } catch (const TableFileError&) {
      // The whole text's reading says what is wrong, in its own words.
    }
  }
  return TableFromJsonText(text);
}

}  // namespace mirvo
