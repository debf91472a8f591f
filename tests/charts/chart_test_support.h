#pragma once

#include <ostream>
#include <string_view>

#include "charts/chart_layout.h"

namespace mirvo {

// Failures print boxes as numbers.
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

}  // namespace mirvo

namespace mirvo::testing {

// Every character as wide as 0.6 of the font size (bold 0.65): the layout
// is tested without a font, and no picture depends on one font's metrics.
class FixedMeasure : public TextMeasure {
 public:
  double Width(std::string_view text, double size, bool bold) const override {
    double characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
    return characters * size * (bold ? 0.65 : 0.6);
  }
};

}  // namespace mirvo::testing

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace mirvo::testing {

// Whether a document is well-formed XML as far as a picture needs: the
// prolog, comments, CDATA and processing instructions skipped, every
// element closed in order, attribute values quoted, one root element, and
// character data free of '<' and of '&' outside an entity. Empty when it
// is; otherwise the first fault and where.
inline std::string XmlFault(const std::string& xml) {
  std::vector<std::string> open;
  bool rootSeen = false;
  std::size_t i = 0;
  const auto at = [&](std::size_t p) { return " at byte " + std::to_string(p); };
  while (i < xml.size()) {
    if (xml[i] != '<') {
      if (xml[i] == '&') {
        const std::size_t semi = xml.find(';', i);
        if (semi == std::string::npos || semi - i > 10) return "bare '&'" + at(i);
      } else if (open.empty() && xml[i] != ' ' && xml[i] != '\n' && xml[i] != '\r' && xml[i] != '\t') {
        return "text outside the root element" + at(i);
      }
      ++i;
      continue;
    }
    const auto skip = [&](const char* start, const char* end) {
      if (xml.compare(i, std::char_traits<char>::length(start), start) != 0) return false;
      const std::size_t close = xml.find(end, i);
      i = close == std::string::npos ? std::string::npos : close + std::char_traits<char>::length(end);
      return true;
    };
    if (skip("<?", "?>") || skip("<!--", "-->") || skip("<![CDATA[", "]]>") || skip("<!DOCTYPE", ">")) {
      if (i == std::string::npos) return "unterminated markup";
      continue;
    }
    const bool closing = i + 1 < xml.size() && xml[i + 1] == '/';
    std::size_t p = i + (closing ? 2 : 1);
    const std::size_t nameStart = p;
    while (p < xml.size() && xml[p] != '>' && xml[p] != '/' && xml[p] != ' ' && xml[p] != '\n' && xml[p] != '\t') ++p;
    const std::string name = xml.substr(nameStart, p - nameStart);
    if (name.empty()) return "tag without a name" + at(i);
    bool selfClosing = false;
    while (p < xml.size() && xml[p] != '>') {
      if (xml[p] == '"' || xml[p] == '\'') {
        const std::size_t end = xml.find(xml[p], p + 1);
        if (end == std::string::npos) return "unterminated attribute value" + at(p);
        p = end + 1;
        continue;
      }
      if (xml[p] == '=' && p + 1 < xml.size() && xml[p + 1] != '"' && xml[p + 1] != '\'') {
        return "unquoted attribute value" + at(p);
      }
      if (xml[p] == '<') return "'<' inside a tag" + at(p);
      selfClosing = xml[p] == '/';
      ++p;
    }
    if (p >= xml.size()) return "unterminated tag <" + name;
    if (closing) {
      if (open.empty() || open.back() != name)
        return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">") + at(i);
      open.pop_back();
    } else if (!selfClosing) {
      if (open.empty() && rootSeen) return "a second root element <" + name + ">" + at(i);
      rootSeen = true;
      open.push_back(name);
    } else if (open.empty()) {
      if (rootSeen) return "a second root element <" + name + ">" + at(i);
      rootSeen = true;
    }
    i = p + 1;
  }
  if (!open.empty()) return "<" + open.back() + "> is never closed";
  if (!rootSeen) return "no root element";
  return "";
}

// The standard output of a shell command and whether it exited with 0.
struct CommandResult {
  bool ok = false;
  std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  result.ok = pclose(pipe) == 0;
  return result;
}

inline bool HaveCommand(const std::string& name) { return RunCommand("command -v " + name).ok; }

}  // namespace mirvo::testing
