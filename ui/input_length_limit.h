// Limits a text input by weight: wide characters count double, so a limit of N holds N Latin
// letters or N / 2 Chinese characters.
#pragma once

#include <cstdint>
#include <string>

#include "engine/ui/input_field.h"

namespace skald {

enum class SplitType : int32_t { ASCII = 1, GB = 2, Unicode = 3, UTF8 = 4 };

class InputLengthLimit : public engine::Behaviour {
 public:
  SplitType m_SplitType = SplitType::ASCII;
  engine::InputField* input() const { return input_.get(); }
  int32_t limieCount = 0;

  // Replaces the input's text with GetSplitName(m_SplitType) when that differs.
  void Check();
  // The longest prefix of the input's text whose weight fits `limieCount` (0 or less: the
  // whole text). Cuts fall between code points. An unknown type keeps the text (and logs).
  std::string GetSplitName(SplitType checkType) const;
  // The same on a given text, for callers without an input.
  static std::string Split(std::string_view text, int32_t limit, SplitType checkType);

 protected:
  void OnEnable() override;
  void OnDestroy() override;

 private:
  engine::Ref<engine::InputField> input_;
  bool first_enable_done_ = false;
  int listener_ = 0;
};

}  // namespace skald
