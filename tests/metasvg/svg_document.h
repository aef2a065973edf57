// An SVG file as a tree of elements, read with expat: a document that
// expat refuses is not well-formed XML, which is a fault of the writer.
#pragma once

#include <expat.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the character data directly inside
  std::vector<std::unique_ptr<XmlElement>> children;
  const XmlElement *parent = nullptr;

  std::string operator[](const std::string &attribute) const {
    auto it = attributes.find(attribute);
    return it == attributes.end() ? std::string() : it->second;
  }
  bool Has(const std::string &attribute) const { return attributes.count(attribute) != 0; }
  // A presentation attribute as it applies here: this element's own, or
  // the nearest one its ancestors give.
  std::string Inherited(const std::string &attribute) const {
    for (const XmlElement *e = this; e != nullptr; e = e->parent)
      if (e->Has(attribute)) return (*e)[attribute];
    return std::string();
  }
  // Every element below this one (not this one), in document order.
  void ForEach(const std::function<void(const XmlElement &)> &visit) const {
    for (const auto &c : children) {
      visit(*c);
      c->ForEach(visit);
    }
  }
  std::vector<const XmlElement *> All(const std::string &elementName) const {
    std::vector<const XmlElement *> found;
    ForEach([&](const XmlElement &e) {
      if (e.name == elementName) found.push_back(&e);
    });
    return found;
  }
  // The drawn elements in order: what is not a definition or a group.
  std::vector<const XmlElement *> Drawn() const {
    std::vector<const XmlElement *> found;
    std::function<void(const XmlElement &)> walk = [&](const XmlElement &e) {
      for (const auto &c : e.children) {
        if (c->name == "defs") continue;
        if (c->name == "g") walk(*c);
        else found.push_back(c.get());
      }
    };
    walk(*this);
    return found;
  }
  // The element whose id is `id` ("url(#id)" is taken too).
  const XmlElement *ById(std::string id) const {
    if (id.rfind("url(#", 0) == 0) id = id.substr(5, id.size() - 6);
    const XmlElement *found = nullptr;
    ForEach([&](const XmlElement &e) {
      if (e["id"] == id) found = &e;
    });
    return found;
  }
};

// The root element, or null with expat's complaint in *error.
inline std::unique_ptr<XmlElement> ParseXml(const std::string &text, std::string *error) {
  struct State {
    std::unique_ptr<XmlElement> root;
    std::vector<XmlElement *> open;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void *data, const XML_Char *name, const XML_Char **attributes) {
        auto *s = static_cast<State *>(data);
        auto e = std::make_unique<XmlElement>();
        e->name = name;
        for (int i = 0; attributes[i] != nullptr; i += 2) e->attributes[attributes[i]] = attributes[i + 1];
        XmlElement *raw = e.get();
        if (s->open.empty()) {
          s->root = std::move(e);
        } else {
          e->parent = s->open.back();
          s->open.back()->children.push_back(std::move(e));
        }
        s->open.push_back(raw);
      },
      [](void *data, const XML_Char *) { static_cast<State *>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *s, int len) {
    auto *st = static_cast<State *>(data);
    if (!st->open.empty()) st->open.back()->text.append(s, static_cast<size_t>(len));
  });
  const bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  if (!ok && error != nullptr)
    *error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
             std::to_string(XML_GetCurrentLineNumber(parser));
  XML_ParserFree(parser);
  return ok ? std::move(state.root) : nullptr;
}
