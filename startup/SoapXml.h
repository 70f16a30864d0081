#pragma once
// Reading SOAP messages by local names and namespace URIs, as both the client
// of the LIS web service and the loopback service read them.

#include <pugixml.hpp>
#include <sstream>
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

// The document as UTF-8 text without indentation. Carriage returns in texts
// are written as "&#13;", so that a parser does not turn CR LF into LF.
inline std::string Serialise(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  std::string xml;
  for (const char c : out.str()) {
    if (c == '\r')
      xml += "&#13;";
    else
      xml += c;
  }
  return xml;
}

}  // namespace lis::soapxml
