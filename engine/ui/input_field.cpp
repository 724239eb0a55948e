// Text input editing and its character limit.
#include "engine/ui/input_field.h"

namespace skald::engine {

// Edits the text of an input field under a limit counted in UTF-16 units. Changes from code or
// typing pass through Limit, then Show copies the stored text to the label; only Type and
// Backspace raise onValueChanged.
int InputField::Utf16Length(std::string_view text) {
  int n = 0;
  for (char32_t cp : DecodeUtf8(text)) n += cp >= 0x10000 ? 2 : 1;
  return n;
}

std::string InputField::Limit(std::string_view text, int limit) {
  if (limit <= 0) return std::string(text);
  std::u32string cps = DecodeUtf8(text);
  int units = 0;
  size_t keep = 0;
  for (; keep < cps.size(); ++keep) {
    int w = cps[keep] >= 0x10000 ? 2 : 1;
    // With limit 2, 'a' followed by a two-unit character keeps only 'a', since 1 + 2 exceeds 2.
    if (units + w > limit) break;
    units += w;
  }
  // Uncut text is returned byte for byte, without re-encoding.
  if (keep == cps.size()) return std::string(text);
  return EncodeUtf8(std::u32string_view(cps).substr(0, keep));
}

void InputField::SetText(std::string text) {
  text = Limit(text, limit_);
  if (text == text_) return;
  text_ = std::move(text);
  Show();
}

void InputField::SetCharacterLimit(int limit) {
  limit_ = limit > 0 ? limit : 0;
  std::string cut = Limit(text_, limit_);
  if (cut != text_) {
    text_ = std::move(cut);
    Show();
  }
}

void InputField::SetTextComponent(Text* t) {
  label_ = t;
  Show();
}

void InputField::Type(std::string_view typed) {
  std::string next = Limit(text_ + std::string(typed), limit_);
  // Typing at a full limit changes nothing and raises no event.
  if (next == text_) return;
  text_ = std::move(next);
  Show();
  onValueChanged.Invoke(text_);
}

void InputField::Backspace() {
  if (text_.empty()) return;
  std::u32string cps = DecodeUtf8(text_);
  cps.pop_back();
  text_ = EncodeUtf8(cps);
  Show();
  onValueChanged.Invoke(text_);
}

void InputField::Show() {
  if (Text* t = label_.get()) t->SetText(text_);
}

}  // namespace skald::engine
