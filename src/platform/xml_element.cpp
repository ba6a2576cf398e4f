/*
 * Looks an attribute up by linear scan; the returned view borrows the element's own string.
 */
#include "platform/xml.hpp"

namespace kestrune::platform {

std::optional<std::string_view> XmlElement::Attribute(std::string_view attributeName) const {
  for (const auto& [key, value] : attributes) {
    if (key == attributeName) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace kestrune::platform
