// The update prompt dialog.
#include "update/ui_notice_tip.h"

#include "core/logger.h"

namespace skald {
namespace {

// Drives a prompt dialog with one to three buttons on a template object whose parts are found by
// fixed paths. SetUIGameObject comes first and caches the parts; a Show method then resets the
// view, sets the texts and binds one callback per visible button. A click runs its callback,
// records the index in static state and closes the dialog, which releases any coroutine in
// WaitForResponse. CreateDefaultDialogObject builds a template with these same paths, so the two
// must change together.
constexpr const char* kTitle = "Canvas/BgRoot/BgParent/WinTitle";
constexpr const char* kNotice = "Canvas/ContentRoot/NoticeInfo";
constexpr const char* kOne = "Canvas/ContentRoot/ButtonOne";
constexpr const char* kTwo = "Canvas/ContentRoot/ButtonTwo";
constexpr const char* kThree = "Canvas/ContentRoot/ButtonThree";

// The path starts below root, so the root object itself may have any name.
engine::GameObject* Child(engine::GameObject* root, const std::string& path) {
  engine::Transform* t = root->transform()->Find(path);
  return t ? t->gameObject() : nullptr;
}

// Null means either that the path does not exist or that the object there has no such component;
// InitGo treats both as a missing part.
template <class T>
T* ComponentAt(engine::GameObject* root, const std::string& path) {
  engine::GameObject* child = Child(root, path);
  return child ? child->GetComponent<T>() : nullptr;
}

engine::GameObject* MakeChild(engine::GameObject* parent, const std::string& name) {
  engine::GameObject* go = engine::GameObject::Create(name);
  go->transform()->SetParent(parent->transform(), false);
  return go;
}

// A function-local static is built on first use, so an observer can be set at any time during
// start-up. It is returned by reference so that SetShowObserver can replace it.
std::function<void(UINoticeTip&)>& showObserver() {
  static std::function<void(UINoticeTip&)> observer;
  return observer;
}

}  // namespace

void UINoticeTip::SetShowObserver(std::function<void(UINoticeTip&)> observer) {
  showObserver() = std::move(observer);
}

void UINoticeTip::Shown() {
  // Calls a copy, so an observer that replaces itself during the call does not destroy the
  // function being run.
  if (auto observer = showObserver()) observer(*this);
}

void UINoticeTip::SetUIGameObject(engine::GameObject* object) {
  // Setting the same object again does nothing, which keeps a dialog on screen from losing its
  // listeners.
  if (object == go.get()) return;
  go = object;
  InitGo(object);
}

void UINoticeTip::InitGo(engine::GameObject* object) {
  // A null object only clears go, and the Show methods refuse to run while go is null.
  if (!object) return;
  titleText = ComponentAt<engine::Text>(object, kTitle);
  noticeText = ComponentAt<engine::Text>(object, kNotice);
  buttonOneText = ComponentAt<engine::Text>(object, std::string(kOne) + "/Button/text");
  buttonTwoText = ComponentAt<engine::Text>(object, std::string(kTwo) + "/Button/text");
  buttonThreeText = ComponentAt<engine::Text>(object, std::string(kThree) + "/Button/text");
  buttonOneGo = Child(object, kOne);
  buttonTwoGo = Child(object, kTwo);
  buttonThreeGo = Child(object, kThree);
  buttonOne = ComponentAt<engine::Button>(object, std::string(kOne) + "/Button");
  buttonTwo = ComponentAt<engine::Button>(object, std::string(kTwo) + "/Button");
  buttonThree = ComponentAt<engine::Button>(object, std::string(kThree) + "/Button");
  // A template without every child is refused rather than half used.
  if (!titleText || !noticeText || !buttonOneText || !buttonTwoText || !buttonThreeText ||
      !buttonOneGo || !buttonTwoGo || !buttonThreeGo || !buttonOne || !buttonTwo || !buttonThree) {
    Logger::LogError("UINoticeTip: the dialog object lacks some of its eleven children");
    // Dropping go is what marks the template as refused. The check above lets the Show methods use
    // the cached parts without testing each one.
    go.reset();
    return;
  }
  // Brings a new template into the current state, visible or hidden, with its buttons off and
  // without listeners.
  ResetView(isShowing_);
}

void UINoticeTip::ResetView(bool isShow) {
  isShowing_ = isShow;
  // Reset only when showing. On closing, the index must survive, because it is the answer that
  // waiting code reads.
  if (isShow) lastClickIndex_ = -1;
  shown_.clear();
  if (!go) return;
  go->SetActive(isShow);
  // All three go off and each Show method turns on its own; otherwise a one-button prompt after a
  // three-button one would keep the outer buttons.
  for (auto& g : {buttonOneGo, buttonTwoGo, buttonThreeGo}) {
    if (g) g->SetActive(false);
  }
  for (auto& b : {buttonOne, buttonTwo, buttonThree}) {
    // Listeners add up, so without this a reused button would also run the callbacks of earlier
    // prompts.
    if (b) b->onClick().RemoveAllListeners();
  }
}

bool UINoticeTip::Show(const std::string& title, const std::string& content) {
  // False makes the Show methods return before they touch a button. In that case the callback is
  // dropped without being called and lastClickIndex_ keeps its old value.
  if (!go) {
    Logger::LogError("You should set UIGameObject first!");
    return false;
  }
  ResetView(true);
  titleText->SetText(title);
  noticeText->SetText(content);
  return true;
}

void UINoticeTip::ShowOneButtonTip(const std::string& title, const std::string& content,
                                   const std::string& btnText, Callback callback) {
  if (!Show(title, content)) return;
  // A single button uses the middle slot, yet it is bound as index 0.
  buttonTwoGo->SetActive(true);
  buttonTwoText->SetText(btnText);
  BindCallback(0, buttonTwo.get(), std::move(callback));
  Shown();
}

void UINoticeTip::ShowTwoButtonTip(const std::string& title, const std::string& content,
                                   const std::string& btnText1, const std::string& btnText2,
                                   Callback callback1, Callback callback2) {
  if (!Show(title, content)) return;
  // Two buttons use the outer slots, so index 1 is buttonThree here, while in a three-button
  // prompt index 1 is buttonTwo.
  buttonOneGo->SetActive(true);
  buttonThreeGo->SetActive(true);
  buttonOneText->SetText(btnText1);
  buttonThreeText->SetText(btnText2);
  BindCallback(0, buttonOne.get(), std::move(callback1));
  BindCallback(1, buttonThree.get(), std::move(callback2));
  Shown();
}

void UINoticeTip::ShowThreeButtonTip(const std::string& title, const std::string& content,
                                     const std::string& btnText1, const std::string& btnText2,
                                     const std::string& btnText3, Callback callback1,
                                     Callback callback2, Callback callback3) {
  if (!Show(title, content)) return;
  buttonOneGo->SetActive(true);
  buttonTwoGo->SetActive(true);
  buttonThreeGo->SetActive(true);
  buttonOneText->SetText(btnText1);
  buttonTwoText->SetText(btnText2);
  buttonThreeText->SetText(btnText3);
  BindCallback(0, buttonOne.get(), std::move(callback1));
  BindCallback(1, buttonTwo.get(), std::move(callback2));
  BindCallback(2, buttonThree.get(), std::move(callback3));
  Shown();
}

void UINoticeTip::BindCallback(int index, engine::Button* button, Callback callback) {
  if (!button) return;
  // The order of binding gives the positions that shownButtonLabels and PressButton use, so
  // buttons must be bound in index order.
  shown_.push_back(button);
  // The listener holds a Ref and tests it after the callback, since the callback may dispose of
  // the tip.
  engine::Ref<UINoticeTip> self(this);
  button->onClick().AddListener([self, index, callback = std::move(callback)] {
    if (callback) callback();
    // Set after the callback, so a coroutine in WaitForResponse goes on only once the callback has
    // finished. The member is static and can be written even if the tip is gone.
    lastClickIndex_ = index;
    if (UINoticeTip* tip = self.get()) tip->ResetView(false);
  });
}

void UINoticeTip::HideTip() {
  // Unlike ResetView(false), this leaves the listeners, shown_ and isShowing_ as they are.
  if (go) go->SetActive(false);
}

engine::Routine UINoticeTip::WaitForResponse() {
  // Start this after a Show method, which sets the index to -1; before that, an index left from an
  // earlier prompt ends the wait at once.
  co_await engine::WaitUntil{[] { return lastClickIndex_ != -1; }};
}

void UINoticeTip::Dispose() {
  // The dialog is a separate root object, so it has to be destroyed explicitly.
  if (go) engine::GameObject::Destroy(go.get());
  go.reset();
  MonoSingleton<UINoticeTip>::Dispose();
}

std::string UINoticeTip::titleTextValue() const {
  return titleText ? titleText->text() : std::string();
}

std::string UINoticeTip::noticeTextValue() const {
  return noticeText ? noticeText->text() : std::string();
}

std::vector<std::string> UINoticeTip::shownButtonLabels() const {
  std::vector<std::string> labels;
  for (const auto& b : shown_) {
    engine::Transform* t = b ? b->transform()->Find("text") : nullptr;
    auto* label = t ? t->gameObject()->GetComponent<engine::Text>() : nullptr;
    // A button without a label adds an empty string, so positions keep matching those of
    // PressButton.
    labels.push_back(label ? label->text() : std::string());
  }
  return labels;
}

bool UINoticeTip::PressButton(int index) {
  // The index counts visible buttons, not slots: with two shown, 1 presses buttonThree and 2
  // returns false.
  if (index < 0 || index >= static_cast<int>(shown_.size())) return false;
  engine::Button* button = shown_[static_cast<size_t>(index)].get();
  return button && button->Press();
}

engine::GameObject* UINoticeTip::CreateDefaultDialogObject(const std::string& name) {
  engine::GameObject* root = engine::GameObject::Create(name);
  engine::GameObject* canvas = MakeChild(root, "Canvas");
  engine::GameObject* bg = MakeChild(MakeChild(canvas, "BgRoot"), "BgParent");
  MakeChild(bg, "WinTitle")->AddComponent<engine::Text>();
  engine::GameObject* content = MakeChild(canvas, "ContentRoot");
  MakeChild(content, "NoticeInfo")->AddComponent<engine::Text>();
  for (const char* which : {"ButtonOne", "ButtonTwo", "ButtonThree"}) {
    engine::GameObject* button = MakeChild(MakeChild(content, which), "Button");
    button->AddComponent<engine::Button>();
    MakeChild(button, "text")->AddComponent<engine::Text>();
  }
  // The dialog belongs to its singleton, which outlives scene loads: so does the dialog.
  engine::GameObject::DontDestroyOnLoad(root);
  // Starts hidden; ResetView activates it when a prompt is shown.
  root->SetActive(false);
  return root;
}

}  // namespace skald
