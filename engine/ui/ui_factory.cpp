// Template copies and the loader factory.
#include "engine/ui/ui_factory.h"

#include "engine/ui/image.h"
#include "engine/ui/text.h"

namespace skald::engine {
namespace {

// Makes UI objects in two ways: CloneUiObject rebuilds a template tree node by node, and NewLoader
// attaches a loader through one process-wide creator callback. The callback sits in a
// function-local static, so it is constructed on first use, whatever the order of static
// initialisation. Until one is set it is empty and NewLoader adds the base UILoader.
UIObjectFactory::LoaderCreator& creator() {
  static UIObjectFactory::LoaderCreator c;
  return c;
}

}  // namespace

GameObject* CloneUiObject(GameObject* source, RectTransform* parent) {
  if (!source) return nullptr;
  GameObject* go = GameObject::Create(source->name());
  // Kept inactive while components and children are added; the source's state is applied at the
  // end, once the copy is complete.
  go->SetActive(false);
  if (parent) go->transform()->SetParent(parent->transform(), false);
  Transform* st = source->transform();
  go->transform()->SetLocalRotation(st->localRotation());
  go->transform()->SetLocalScale(st->localScale());
  go->transform()->SetLocalPosition(st->localPosition());
  if (auto* sr = source->GetComponent<RectTransform>()) {
    auto* r = go->AddComponent<RectTransform>();
    r->SetAnchors(sr->anchorMin(), sr->anchorMax());
    r->SetPivot(sr->pivot());
    r->SetSizeDelta(sr->sizeDelta());
    r->SetAnchoredPosition(sr->anchoredPosition());
  }
  if (auto* si = source->GetComponent<Image>()) {
    auto* i = go->AddComponent<Image>();
    i->SetColor(si->color());
    i->SetRaycastTarget(si->raycastTarget());
    i->SetScale9Grid(si->scale9Grid());
    i->SetTiling(si->tiling());
    i->SetDrawWhenEmpty(si->drawWhenEmpty());
    i->SetTexture(si->texture());
  }
  if (auto* stx = source->GetComponent<Text>()) {
    auto* t = go->AddComponent<Text>();
    t->SetColor(stx->color());
    t->SetRaycastTarget(stx->raycastTarget());
    // font() resolves an unset font, so the copy stores the default font explicitly instead of
    // null.
    t->SetFont(stx->font());
    t->SetFontSize(stx->fontSize());
    t->SetAlignment(stx->alignment());
    t->SetLineSpacing(stx->lineSpacing());
    t->SetText(stx->text());
  }
  RectTransform* self = go->GetComponent<RectTransform>();
  for (int i = 0; i < st->childCount(); ++i) {
    GameObject* child = st->GetChild(i)->gameObject();
    // The recursive call needs a RectTransform as parent, so children are copied just below nodes
    // that have one.
    if (self) {
      CloneUiObject(child, self);
    }
  }
  go->SetActive(source->activeSelf());
  return go;
}

void UIObjectFactory::SetLoaderCreator(LoaderCreator c) {
  creator() = std::move(c);
}

UILoader* UIObjectFactory::NewLoader(GameObject* go) {
  if (!go) return nullptr;
  if (creator()) {
    // A creator may return null to decline, and the object then gets the base loader.
    if (UILoader* l = creator()(go)) return l;
  }
  return go->AddComponent<UILoader>();
}

}  // namespace skald::engine
