// A small XML reader: a document of outside origin (a web service's answer) into a tree of
// elements with their attributes. Behind it is the system's parser (expat on Linux, XmlLite on
// Windows); callers see only this. Document type declarations are refused (no entity expansion),
// and the tree is bounded in depth and in elements, so a hostile document cannot grow without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune::platform {

struct XmlElement {
  std::string name;                                             // the local name, without a namespace prefix
  std::vector<std::pair<std::string, std::string>> attributes;  // local names; xmlns declarations left out
  std::vector<XmlElement> children;

  // The attribute's value, or nullopt when the element has none of that name.
  std::optional<std::string_view> Attribute(std::string_view attributeName) const;
};

struct XmlLimits {
  size_t maxDepth = 32;
  size_t maxElements = 20'000;
};

struct XmlDocument {
  bool ok = false;
  XmlElement root;
  std::string error;  // why the document was refused (when ok is false)
};

// Parses a whole UTF-8 document; refused (ok false, error set) when it is not well-formed, holds
// a document type declaration, or exceeds the limits.
XmlDocument ParseXml(std::span<const uint8_t> bytes, const XmlLimits& limits = {});

}  // namespace kestrune::platform
