// A text input: holds its text, cuts it at the character limit (in 16-bit units, never
// inside a surrogate pair), and raises onValueChanged for the user's edits only; setting the
// text from code raises nothing.
#pragma once

#include <string>

#include "engine/game_object.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_event.h"

namespace skald::engine {

class InputField : public Behaviour {
 public:
  const std::string& text() const { return text_; }
  // From code: cut to the limit, shown, no event.
  void SetText(std::string text);
  void SetTextWithoutNotify(std::string text) { SetText(std::move(text)); }
  // 0 or less: no limit.
  int characterLimit() const { return limit_; }
  void SetCharacterLimit(int limit);
  // The label that shows the text (optional).
  Text* textComponent() const { return label_.get(); }
  void SetTextComponent(Text* t);

  UIEvent<const std::string&> onValueChanged;
  UIEvent<const std::string&> onEndEdit;

  // User edits, as the keyboard makes them.
  void Type(std::string_view typed);
  void Backspace();
  void Submit() { onEndEdit.Invoke(text_); }

  // Cuts UTF-8 `text` to at most `limit` UTF-16 units at a code point boundary (0: no limit).
  static std::string Limit(std::string_view text, int limit);
  // Length of UTF-8 text in UTF-16 units.
  static int Utf16Length(std::string_view text);

 private:
  void Show();
  std::string text_;
  int limit_ = 0;
  Ref<Text> label_;
};

}  // namespace skald::engine
