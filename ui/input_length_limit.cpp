// Weighted length limits for text inputs.
#include "ui/input_length_limit.h"

#include "core/logger.h"
#include "engine/ui/font.h"

namespace skald {
namespace {

int Weight(char32_t cp, SplitType type) {
  switch (type) {
    case SplitType::ASCII:
      // Text encoded as ASCII turns every non-ASCII character into "?".
      return cp >= 0x80 || cp == U'?' ? 2 : 1;
    case SplitType::GB:
      // The double-byte national encodings keep ASCII in one byte, everything else in two.
      return cp >= 0x80 ? 2 : 1;
    case SplitType::Unicode:
      return cp > 0xFF ? 2 : 1;
    case SplitType::UTF8:
      return cp >= 0x80 ? 2 : 1;
  }
  return 0;
}

}  // namespace

std::string InputLengthLimit::Split(std::string_view text, int32_t limit, SplitType type) {
  if (type != SplitType::ASCII && type != SplitType::GB && type != SplitType::Unicode &&
      type != SplitType::UTF8) {
    Logger::LogError("InputLengthLimit: unknown split type {0}; the text is kept", int(type));
    return std::string(text);
  }
  if (limit <= 0) return std::string(text);
  std::u32string cps = engine::DecodeUtf8(text);
  // At most limit + 1 UTF-16 units first, never half a surrogate pair.
  size_t n = 0;
  int units = 0;
  while (n < cps.size()) {
    int u = cps[n] >= 0x10000 ? 2 : 1;
    if (units + u > limit + 1) break;
    units += u;
    ++n;
  }
  int total = 0;
  size_t keep = 0;
  for (; keep < n; ++keep) {
    int w = Weight(cps[keep], type);
    if (total + w > limit) break;
    total += w;
  }
  if (keep == cps.size()) return std::string(text);
  return engine::EncodeUtf8(std::u32string_view(cps).substr(0, keep));
}

std::string InputLengthLimit::GetSplitName(SplitType checkType) const {
  engine::InputField* in = input_.get();
  if (!in) return {};
  return Split(in->text(), limieCount, checkType);
}

void InputLengthLimit::Check() {
  engine::InputField* in = input_.get();
  if (!in) return;
  std::string cut = GetSplitName(m_SplitType);
  // Assigning an equal text would only start another round of change events.
  if (cut != in->text()) in->SetText(std::move(cut));
}

void InputLengthLimit::OnEnable() {
  if (first_enable_done_) return;
  first_enable_done_ = true;
  input_ = GetComponent<engine::InputField>();
  engine::InputField* in = input_.get();
  if (!in) {
    Logger::LogError("InputLengthLimit on {0} has no text input", gameObject()->name());
    return;
  }
  limieCount = in->characterLimit();
  engine::Ref<InputLengthLimit> self(this);
  listener_ = in->onValueChanged.AddListener([self](const std::string&) {
    if (InputLengthLimit* me = self.get(); me && me->isActiveAndEnabled()) me->Check();
  });
}

void InputLengthLimit::OnDestroy() {
  if (engine::InputField* in = input_.get(); in && listener_)
    in->onValueChanged.RemoveListener(listener_);
}

}  // namespace skald
