// A frame loop with a 400 x 300 screen and an overlay canvas at scale 1, for UI tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/application.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/image.h"
#include "engine/ui/overlay.h"

namespace skald::engine {

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineLog::SetTerminal(false);
    Screen::SetResolution(400, 300);
    EventSystem::current().Reset();
    Overlay::Reset();
    GameObject* go = GameObject::Create("Canvas");
    canvas = go->AddComponent<Canvas>();
    root = go->GetComponent<RectTransform>();
  }

  // A node at `pos` (centre, from the canvas centre) of `size`, with an image that takes hits.
  RectTransform* Node(const std::string& name, RectTransform* parent, Vec2 pos, Vec2 size,
                      bool image = true) {
    GameObject* go = CreateUiObject(name, parent ? parent : root);
    auto* r = go->GetComponent<RectTransform>();
    r->SetAnchoredPosition(pos);
    r->SetSizeDelta(size);
    if (image) go->AddComponent<Image>();
    return r;
  }

  Runtime rt;
  Canvas* canvas = nullptr;
  RectTransform* root = nullptr;
};

}  // namespace skald::engine
