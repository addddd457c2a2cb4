#include "gov_portals/html_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include "common/text/markup_budget.h"
#include "common/text/text.h"

namespace zyn::gov_portals {

namespace {

// Walks the siblings and recurses into each node's children, so every element is added before its
// descendants and the list keeps document order.
void coleta(xmlNode* no, THtmlElementCollection& todos) {
  for (xmlNode* n = no; n != nullptr; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) todos.add(n);
    coleta(n->children, todos);
  }
}

}  // namespace

void THtmlDocument::XmlDocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }

THtmlDocument::THtmlDocument(std::string_view html, size_t limiteArvore) {
  // The check runs before parsing, so an oversized page raises before any tree is built.
  exigeArvoreDentroDoLimite(html, kCustoLibxml2, limiteArvore, "A página do portal");
  doc_.reset(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  if (doc_) coleta(xmlDocGetRootElement(doc_.get()), todos_);
}

THtmlDocument::~THtmlDocument() = default;

// Text and comment nodes get the names "#text" and "#comment", which getNodeChilds filters on.
std::string THtmlDocument::nome(const _xmlNode* no) {
  if (no == nullptr) return {};
  if (no->type == XML_TEXT_NODE) return "#text";
  if (no->type == XML_COMMENT_NODE) return "#comment";
  return no->name ? reinterpret_cast<const char*>(no->name) : "";
}

// The first attribute whose name matches, ignoring case, is read with entity references replaced
// by their content. A missing attribute reads as empty, the same as an empty value.
std::string THtmlDocument::atributo(const _xmlNode* no, const char* nomeAtributo) {
  if (no == nullptr) return {};
  for (const xmlAttr* a = no->properties; a != nullptr; a = a->next) {
    if (!equalsIgnoreCase(reinterpret_cast<const char*>(a->name), nomeAtributo)) continue;
    xmlChar* valor = xmlNodeListGetString(no->doc, a->children, 1);
    std::string texto = valor ? reinterpret_cast<const char*>(valor) : "";
    xmlFree(valor);
    return texto;
  }
  return {};
}

// The content is the concatenated text of the node and all its descendants.
std::string THtmlDocument::texto(const _xmlNode* no) {
  if (no == nullptr) return {};
  xmlChar* conteudo = xmlNodeGetContent(no);
  std::string t = conteudo ? reinterpret_cast<const char*>(conteudo) : "";
  xmlFree(conteudo);
  return t;
}

// Answers the first match in document order, or null when no element has that id.
_xmlNode* THtmlDocument::getElement_ById(std::string_view id) const {
  for (size_t i = 0; i < todos_.getCount(); ++i) {
    if (equalsIgnoreCase(atributo(todos_.get(i), "id"), id)) return todos_.get(i);
  }
  return nullptr;
}

THtmlElementCollection THtmlDocument::getElements_ByTagName(std::string_view tagName) const {
  THtmlElementCollection r;
  for (size_t i = 0; i < todos_.getCount(); ++i) {
    if (equalsIgnoreCase(nome(todos_.get(i)), tagName)) r.add(todos_.get(i));
  }
  return r;
}

// The whole attribute is compared, so class "a b" does not match "a".
THtmlElementCollection THtmlDocument::getElements_ByTagClass(std::string_view className) const {
  THtmlElementCollection r;
  for (size_t i = 0; i < todos_.getCount(); ++i) {
    if (equalsIgnoreCase(atributo(todos_.get(i), "class"), className)) r.add(todos_.get(i));
  }
  return r;
}

THtmlDOMNodeCollection getNodeChilds(_xmlNode* no, const TIgnoredTags& ignorados) {
  THtmlDOMNodeCollection r;
  if (no == nullptr) return r;
  for (xmlNode* filho = no->children; filho != nullptr; filho = filho->next) {
    const std::string nome = THtmlDocument::nome(filho);
    if (nome == "#text" || nome == "#comment") continue;
    bool ignorado = false;
    for (const std::string& tag : ignorados) ignorado = ignorado || equalsIgnoreCase(tag, nome);
    if (!ignorado) r.add(filho);
  }
  return r;
}

}  // namespace zyn::gov_portals
