#pragma once
// Reading SOAP messages by local names and namespace URIs, as both the client
// of the LIS web service and the loopback service read them.

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace lis::soapxml {

// An element's name without its prefix.
inline std::string_view LocalName(const pugi::xml_node& element) {
  const std::string_view name = element.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace URI of an element: the nearest declaration of its prefix (or of
// the default namespace) on it or an ancestor; empty when there is none.
inline std::string_view NamespaceOf(const pugi::xml_node& element) {
  const std::string_view name = element.name();
  const auto colon = name.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (auto node = element; node; node = node.parent()) {
    if (node.type() != pugi::node_element) continue;
    if (auto declared = node.attribute(attribute.c_str())) return declared.value();
  }
  return {};
}

}  // namespace lis::soapxml
