// The update's types as scripts see them (the binding layer's lists); kept apart from the
// logic so the classes are testable without a VM.
#pragma once

namespace skald::lua {

// AssetbundleUpdater, AssetbundleBackgroundUpdater, UINoticeTip and LanguageManager.
void RegisterUpdateTypes();

}  // namespace skald::lua
