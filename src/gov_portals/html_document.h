#pragma once
// An HTML answer read as a document (libxml2's forgiving HTML parser) and
// the searches the portal clients make in it. Elements belong to their
// document: a collection is valid while the document it came from lives.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace zyn::gov_portals {

// A growing list of elements of one document.
class THtmlElementCollection {
 public:
  void add(_xmlNode* elemento) { elementos_.push_back(elemento); }
  void Clear() { elementos_.clear(); }
  // The element at the zero-based index; none when out of range.
  _xmlNode* get(size_t indice) const { return indice < elementos_.size() ? elementos_[indice] : nullptr; }
  size_t getCount() const { return elementos_.size(); }

 private:
  std::vector<_xmlNode*> elementos_;
};
using THtmlDOMNodeCollection = THtmlElementCollection;
using TIgnoredTags = std::vector<std::string>;

class THtmlDocument {
 public:
  // An answer whose tree would pass `limiteArvore` bytes raises
  // EArvoreGrandeDemais (common/text/markup_budget.h) before it is parsed.
  THtmlDocument(std::string_view html, size_t limiteArvore);
  ~THtmlDocument();
  THtmlDocument(const THtmlDocument&) = delete;
  THtmlDocument& operator=(const THtmlDocument&) = delete;

  // Searches in document order, ignoring case. A class search compares the
  // whole class attribute.
  _xmlNode* getElement_ById(std::string_view id) const;
  THtmlElementCollection getElements_ByTagName(std::string_view tagName) const;
  THtmlElementCollection getElements_ByTagClass(std::string_view className) const;
  // All elements, in document order.
  const THtmlElementCollection& todos() const { return todos_; }

  static std::string nome(const _xmlNode* no);
  static std::string atributo(const _xmlNode* no, const char* nomeAtributo);
  static std::string texto(const _xmlNode* no);

 private:
  struct XmlDocFree {
    void operator()(_xmlDoc* doc) const;
  };
  std::unique_ptr<_xmlDoc, XmlDocFree> doc_;
  THtmlElementCollection todos_;
};

// The child nodes of `no`, in order, without text and comment nodes nor the
// ignored tags (names compared ignoring case).
THtmlDOMNodeCollection getNodeChilds(_xmlNode* no, const TIgnoredTags& ignorados);

}  // namespace zyn::gov_portals
