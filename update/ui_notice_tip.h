// The update's modal message box on the engine's basic UI (usable before any UI package is
// loaded): a title, a message and one, two or three buttons; it reports the button pressed
// and can be awaited by a routine.
#pragma once

#include <functional>
#include <string>

#include "core/singleton.h"
#include "engine/async_operation.h"
#include "engine/ui/button.h"
#include "engine/ui/text.h"

namespace skald {

class UINoticeTip : public MonoSingleton<UINoticeTip> {
 public:
  using Callback = std::function<void()>;

  // The dialog object; setting a different one binds its children.
  engine::GameObject* UIGameObject() const { return go.get(); }
  void SetUIGameObject(engine::GameObject* object);

  static int LastClickIndex() { return lastClickIndex_; }
  static void SetLastClickIndex(int index) { lastClickIndex_ = index; }
  bool IsShowing() const { return isShowing_; }

  void InitGo(engine::GameObject* object);
  void ResetView(bool isShow);
  void ShowOneButtonTip(const std::string& title, const std::string& content,
                        const std::string& btnText, Callback callback);
  void ShowTwoButtonTip(const std::string& title, const std::string& content,
                        const std::string& btnText1, const std::string& btnText2,
                        Callback callback1, Callback callback2);
  void ShowThreeButtonTip(const std::string& title, const std::string& content,
                          const std::string& btnText1, const std::string& btnText2,
                          const std::string& btnText3, Callback callback1, Callback callback2,
                          Callback callback3);
  void BindCallback(int index, engine::Button* button, Callback callback);
  void HideTip();
  // Ends in the first frame in which a button has been pressed.
  engine::Routine WaitForResponse();
  float progress() const { return 0; }
  bool isDone() const { return go && lastClickIndex_ != -1; }
  void Dispose() override;

  // What a shown dialog displays, for the terminal and tests: title, message and the labels
  // of the shown buttons in index order.
  std::string titleTextValue() const;
  std::string noticeTextValue() const;
  std::vector<std::string> shownButtonLabels() const;
  // Presses the shown button of that index; false when there is none.
  bool PressButton(int index);

  // Called after every show, with the dialog filled in: lets a headless client put the
  // prompt on its terminal and press a button for the user.
  static void SetShowObserver(std::function<void(UINoticeTip&)> observer);

  // A dialog object with the eleven children the dialog needs, under a new root object that
  // survives scene loads.
  static engine::GameObject* CreateDefaultDialogObject(const std::string& name = "UINoticeTip");

 private:
  bool Show(const std::string& title, const std::string& content);
  void Shown();

  engine::Ref<engine::GameObject> go;
  engine::Ref<engine::Text> titleText, noticeText;
  engine::Ref<engine::Text> buttonOneText, buttonTwoText, buttonThreeText;
  engine::Ref<engine::Button> buttonOne, buttonTwo, buttonThree;
  engine::Ref<engine::GameObject> buttonOneGo, buttonTwoGo, buttonThreeGo;
  std::vector<engine::Ref<engine::Button>> shown_;  // in index order
  bool isShowing_ = false;
  static inline int lastClickIndex_ = -1;
};

}  // namespace skald
