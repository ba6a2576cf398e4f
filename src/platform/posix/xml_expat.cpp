// ParseXml with expat.
#include <expat.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/xml.hpp"

namespace kestrune::platform {

namespace {

std::string LocalName(const XML_Char* qualified) {
  const std::string name(qualified);
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

bool IsNamespaceDeclaration(const std::string& qualified) {
  return qualified == "xmlns" || qualified.rfind("xmlns:", 0) == 0;
}

struct Builder {
  XML_Parser parser = nullptr;
  XmlLimits limits;
  XmlElement root;
  bool haveRoot = false;
  std::vector<XmlElement*> open;  // the path from the root to the element being read
  size_t elements = 0;
  std::string refusal;

  void Refuse(std::string why) {
    if (refusal.empty()) refusal = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& b = *static_cast<Builder*>(data);
  if (++b.elements > b.limits.maxElements) return b.Refuse("too many elements");
  if (b.open.size() >= b.limits.maxDepth) return b.Refuse("elements nested too deeply");
  XmlElement element;
  element.name = LocalName(name);
  for (size_t i = 0; attributes[i] != nullptr && attributes[i + 1] != nullptr; i += 2) {
    const std::string qualified(attributes[i]);
    if (IsNamespaceDeclaration(qualified)) continue;
    element.attributes.emplace_back(LocalName(attributes[i]), attributes[i + 1]);
  }
  XmlElement* placed = nullptr;
  if (b.open.empty()) {
    b.root = std::move(element);
    b.haveRoot = true;
    placed = &b.root;
  } else {
    b.open.back()->children.push_back(std::move(element));
    placed = &b.open.back()->children.back();
  }
  b.open.push_back(placed);
}

void XMLCALL OnEnd(void* data, const XML_Char* /*name*/) {
  auto& b = *static_cast<Builder*>(data);
  if (!b.open.empty()) b.open.pop_back();
}

// A DOCTYPE may declare entities; a web service's answer has no need of one.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<Builder*>(data)->Refuse("a document type declaration");
}

}  // namespace

XmlDocument ParseXml(std::span<const uint8_t> bytes, const XmlLimits& limits) {
  XmlDocument document;
  if (bytes.size() > static_cast<size_t>(INT_MAX)) {
    document.error = "the document is too large";
    return document;
  }
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (parser == nullptr) {
    document.error = "the XML parser could not be created";
    return document;
  }
  Builder builder;
  builder.parser = parser;
  builder.limits = limits;
  XML_SetUserData(parser, &builder);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
  // A new child moves only its parent's closed children, never an element on the open path.
  const auto status = XML_Parse(parser, reinterpret_cast<const char*>(bytes.data()),
                                static_cast<int>(bytes.size()), XML_TRUE);
  if (!builder.refusal.empty()) {
    document.error = builder.refusal;
  } else if (status != XML_STATUS_OK) {
    document.error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
                     std::to_string(XML_GetCurrentLineNumber(parser));
  } else if (!builder.haveRoot) {
    document.error = "no root element";
  } else {
    document.ok = true;
    document.root = std::move(builder.root);
  }
  XML_ParserFree(parser);
  return document;
}

}  // namespace kestrune::platform
