// ParseXml with XmlLite, the XML reader every Windows since XP SP3 carries. The DLL is loaded at
// run time: the cross toolchain has no import library for it.
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/xml.hpp"

namespace kestrune::platform {

namespace {

// Takes a counted run that need not end in a null; null text, zero length or a failed conversion
// gives an empty string.
std::string Narrow(const wchar_t* text, UINT length) {
  if (text == nullptr || length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

template <typename T>
struct Released {
  // Filled at construction or through its address by a creating call, then released on every
  // return path. A copy would release the same pointer twice.
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

using CreateXmlReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

CreateXmlReaderFn ReaderFactory() {
  // Set up once, on the first call, so a failed load is remembered as nullptr too. The module is
  // not freed because the returned pointer needs it loaded.
  static const CreateXmlReaderFn factory = [] {
    HMODULE module = LoadLibraryW(L"xmllite.dll");
    return module == nullptr ? nullptr
                             : reinterpret_cast<CreateXmlReaderFn>(
                                   reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
  }();
  return factory;
}

std::string HresultText(const char* what, HRESULT hr) {
  char code[16];
  wsprintfA(code, "%08lX", static_cast<unsigned long>(hr));
  return std::string(what) + " (0x" + code + ")";
}

}  // namespace

XmlDocument ParseXml(std::span<const uint8_t> bytes, const XmlLimits& limits) {
  XmlDocument document;
  // UINT_MAX / 2 is 2147483647, so the later cast of the size to UINT cannot cut it short.
  if (bytes.size() > static_cast<size_t>(UINT_MAX / 2)) {
    document.error = "the document is too large";
    return document;
  }
  const CreateXmlReaderFn create = ReaderFactory();
  if (create == nullptr) {
    document.error = "XmlLite is not available";
    return document;
  }
  Released<IStream> stream{SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()))};
  if (stream.p == nullptr) {
    document.error = "the document could not be handed to XmlLite";
    return document;
  }
  Released<IXmlReader> reader;
  HRESULT hr = create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.p), nullptr);
  if (FAILED(hr) || reader.p == nullptr) {
    document.error = HresultText("the XML reader could not be created", hr);
    return document;
  }
  // A DOCTYPE may declare entities; a web service's answer has no need of one.
  reader.p->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  reader.p->SetProperty(XmlReaderProperty_MaxElementDepth, static_cast<LONG_PTR>(limits.maxDepth));
  hr = reader.p->SetInput(stream.p);
  if (FAILED(hr)) {
    document.error = HresultText("the document could not be read", hr);
    return document;
  }

  XmlElement root;
  bool haveRoot = false;
  // The path from the root to the innermost open element. The pointers stay good because only the
  // innermost element's children vector grows, and none of its children is on the path when it
  // does.
  std::vector<XmlElement*> open;
  size_t elements = 0;
  XmlNodeType type = XmlNodeType_None;
  // Read gives S_FALSE at the end of the input, so the loop ends there as well as on an error; the
  // FAILED test below tells the two apart.
  while ((hr = reader.p->Read(&type)) == S_OK) {
    if (type == XmlNodeType_DocumentType) {
      document.error = "a document type declaration";
      return document;
    }
    if (type == XmlNodeType_EndElement) {
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (type != XmlNodeType_Element) continue;
    // Counted before the element is built: with a limit of 20000, the 20001st is refused.
    if (++elements > limits.maxElements) {
      document.error = "too many elements";
      return document;
    }
    // The path holds this element's ancestors: with maxDepth 32, level 32 has 31 of them and
    // passes, while level 33 is refused.
    if (open.size() >= limits.maxDepth) {
      document.error = "elements nested too deeply";
      return document;
    }
    XmlElement element;
    const wchar_t* text = nullptr;
    UINT length = 0;
    if (SUCCEEDED(reader.p->GetLocalName(&text, &length))) element.name = Narrow(text, length);
    // Asked before the attribute walk, while the reader still stands on the element, because the
    // answer is about the current node.
    const bool empty = reader.p->IsEmptyElement() != FALSE;
    for (HRESULT at = reader.p->MoveToFirstAttribute(); at == S_OK; at = reader.p->MoveToNextAttribute()) {
      const wchar_t* prefix = nullptr;
      UINT prefixLength = 0;
      const wchar_t* local = nullptr;
      UINT localLength = 0;
      const wchar_t* value = nullptr;
      UINT valueLength = 0;
      if (FAILED(reader.p->GetPrefix(&prefix, &prefixLength)) ||
          FAILED(reader.p->GetLocalName(&local, &localLength)) ||
          FAILED(reader.p->GetValue(&value, &valueLength)))
        continue;
      const std::string prefixText = Narrow(prefix, prefixLength);
      const std::string name = Narrow(local, localLength);
      if (prefixText == "xmlns" || (prefixText.empty() && name == "xmlns")) continue;
      element.attributes.emplace_back(name, Narrow(value, valueLength));
    }
    reader.p->MoveToElement();
    XmlElement* placed = nullptr;
    if (open.empty()) {
      if (haveRoot) break;  // the reader refuses a second root itself; this is only a guard
      root = std::move(element);
      haveRoot = true;
      placed = &root;
    } else {
      open.back()->children.push_back(std::move(element));
      placed = &open.back()->children.back();
    }
    // An empty-element tag has no end node to pop it; pushed, it would wrongly become the parent
    // of what follows.
    if (!empty) open.push_back(placed);
  }
  if (FAILED(hr)) {
    UINT line = 0;
    reader.p->GetLineNumber(&line);
    document.error =
        HresultText("the document is not well-formed XML", hr) + " at line " + std::to_string(line);
    return document;
  }
  if (!haveRoot) {
    document.error = "no root element";
    return document;
  }
  document.ok = true;
  // Moved over only on success, so a refused document carries an empty root.
  document.root = std::move(root);
  return document;
}

}  // namespace kestrune::platform
