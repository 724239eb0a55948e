// The kinds scripts may name that this headless build does not provide, registered so that a
// script naming one gets one clear error ("... is not available in this build") when it uses
// it, and the key codes.
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"

namespace skald::lua {
namespace {

// Data-driven registration: a table row holds a kind's script name and the names of its methods
// and properties, and RegisterEngineKinds turns each row into a Kind whose listed members are
// marked missing. Adding a row is enough to cover another kind; no other code here changes. The
// same function then builds KeyCode, a set of named numbers that scripts can really use, partly
// from a list and partly from loops over digits, letters and function keys.
struct Missing {
  const char* name;
  // An initializer_list refers to its elements without owning them. The rows of kMissing have
  // static storage, so their arrays last for the whole run; a Missing built as a local and copied
  // elsewhere would leave the copy pointing at arrays that are gone.
  std::initializer_list<const char*> methods;
  // Either list may be empty: Keyframe has no methods and UIRelations no properties, and the loop
  // over an empty list simply does nothing.
  std::initializer_list<const char*> properties;
};

// Engine kinds and the UI toolkit's kinds without a counterpart here. (The toolkit's
// counterparts that exist are RectTransform, Graphic, Image, Text, Button, InputField,
// ScrollRect, Loader, UIPackage, Canvas, CanvasScaler, UICamera, EventSystem, UIEvent,
// RectMask2D and the scroll lists of the UI widgets.)
const Missing kMissing[] = {
    {"SkinnedMeshRenderer", {"BakeMesh"}, {"sharedMesh", "bones", "rootBone"}},
    {"ParticleSystem",
     {"Play", "Stop", "Pause", "Clear", "Simulate", "Emit"},
     {"isPlaying", "isStopped", "time", "main"}},
    {"AnimationClip", {"SampleAnimation"}, {"length", "frameRate", "wrapMode"}},
    {"AnimationCurve", {"Evaluate", "AddKey", "MoveKey", "RemoveKey"}, {"keys", "length"}},
    {"Keyframe", {}, {"time", "value", "inTangent", "outTangent"}},
    {"GraphicRaycaster", {"Raycast"}, {"ignoreReversedGraphics", "blockingObjects"}},
    {"UIRoot",
     {"ShowWindow", "HideWindow", "ShowPopup", "HidePopup", "GlobalToLocal"},
     {"inst", "contentScaleFactor"}},
    {"UIObject",
     {"SetPosition", "SetSize", "SetScale", "GlobalToLocal", "LocalToGlobal", "Dispose",
      "AddRelation", "StartDrag", "StopDrag"},
     {"x", "y", "width", "height", "visible", "alpha", "rotation", "touchable", "parent"}},
    {"UIComponent",
     {"AddChild", "RemoveChild", "GetChild", "GetChildAt", "GetController", "GetTransition"},
     {"numChildren", "opaque", "scrollPane"}},
    {"UIList",
     {"AddItemFromPool", "RemoveChildrenToPool", "SetVirtual", "RefreshVirtualList", "ScrollToView",
      "GetChildIndex"},
     {"numItems", "selectedIndex", "itemRenderer", "itemProvider", "defaultItem"}},
    {"UIButton", {"FireClick"}, {"title", "icon", "selected", "mode", "onChanged"}},
    {"UILoader", {}, {"url", "fill", "align", "verticalAlign", "texture"}},
    {"UITextField", {}, {"text", "textFormat", "autoSize", "singleLine"}},
    {"UIRichTextField", {}, {"text", "links"}},
    {"UITextInput", {"RequestFocus"}, {"editable", "promptText", "maxLength", "password"}},
    {"UIGraph", {"DrawRect", "DrawEllipse", "DrawPolygon"}, {"color"}},
    {"UIImage", {}, {"color", "flip", "fillMethod", "fillAmount"}},
    {"UIMovieClip", {"SetPlaySettings"}, {"playing", "frame", "timeScale"}},
    {"UIGroup", {"EnsureBoundsCorrect"}, {"layout", "lineGap", "columnGap"}},
    {"UIProgressBar", {"TweenValue", "Update"}, {"value", "max", "min", "titleType"}},
    {"UISlider", {"Update"}, {"value", "max", "min", "wholeNumbers"}},
    {"UIComboBox",
     {"UpdateDropdownList"},
     {"items", "values", "selectedIndex", "visibleItemCount"}},
    {"UIScrollBar", {}, {"minSize", "value"}},
    {"UIScrollPane",
     {"ScrollTop", "ScrollBottom", "ScrollToView", "SetPercY", "SetPosY"},
     {"percX", "percY", "posX", "posY", "isDragged"}},
    {"UITree",
     {"GetSelectedNode", "SelectNode", "ExpandAll", "CollapseAll"},
     {"rootNode", "treeNodeRender", "indent"}},
    {"UITreeNode",
     {"AddChild", "RemoveChild", "GetChildAt", "ExpandToRoot"},
     {"expanded", "isFolder", "data", "text", "parent"}},
    {"UIWindow",
     {"Show", "Hide", "HideImmediately", "CenterOn", "ToggleStatus", "BringToFront"},
     {"contentPane", "isShowing", "isTop", "modal", "frame"}},
    {"UIPopupMenu",
     {"AddItem", "AddItemAt", "AddSeparator", "RemoveItem", "ClearItems", "Show"},
     {"itemCount", "contentPane", "list"}},
    {"UITransition",
     {"Play", "PlayReverse", "Stop", "SetValue", "SetHook", "ChangePlayTimes"},
     {"name", "playing", "timeScale"}},
    {"UIController",
     {"SetSelectedIndex", "SetSelectedPage", "HasPage"},
     {"selectedIndex", "selectedPage", "pageCount"}},
    {"UIRelations", {"Add", "Remove", "ClearAll"}, {}},
    {"UIDragDropManager", {"StartDrag", "Cancel"}, {"inst", "dragging", "dragAgent"}},
    {"UIStage",
     {"SetFocus", "GetTouchPosition", "ResetInputState", "CancelClick"},
     {"inst", "touchScreen", "keyboardInput", "stageWidth", "stageHeight", "touchCount"}},
    {"UIPackageItem", {"Load"}, {"name", "type", "owner", "width", "height"}},
    {"UIConfig",
     {"SetDefaultFont"},
     {"defaultFont", "buttonSound", "globalModalWaiting", "windowModalWaiting", "modalLayerColor",
      "bringWindowToFrontOnClick", "defaultScrollStep", "popupMenu"}},
    {"UIFontManager", {"RegisterFont", "GetFont", "UnregisterFont"}, {}},
    {"UIObjectFactory", {"SetLoaderExtension", "SetPackageItemExtension", "NewObject"}, {}},
};

}  // namespace

void RegisterEngineKinds() {
  // The methods and properties of a row are registered on the same Kind, so a name should appear
  // in only one of its two lists.
  for (const Missing& m : kMissing) {
    Kind kind(m.name);
    for (const char* name : m.methods) kind.Missing(name);
    // Properties need the explicit member kind because the short form used for methods falls back
    // to the default one.
    for (const char* name : m.properties) kind.Missing(name, MemberKind::Property);
  }
  // Key codes by their usual numbers (letters and digits as their characters).
  Kind keys("KeyCode", false);
  // Keys that produce a character use its ASCII code, such as 9 for Tab and 32 for Space. Arrows,
  // modifiers and mouse buttons have no character and start at 273, beyond the ASCII range, so
  // they cannot clash with the digits and letters added below.
  keys.Enum("None", 0)
      .Enum("Backspace", 8)
      .Enum("Tab", 9)
      .Enum("Return", 13)
      .Enum("Escape", 27)
      .Enum("Space", 32)
      .Enum("UpArrow", 273)
      .Enum("DownArrow", 274)
      .Enum("RightArrow", 275)
      .Enum("LeftArrow", 276)
      .Enum("LeftShift", 304)
      .Enum("RightShift", 303)
      .Enum("LeftControl", 306)
      .Enum("Mouse0", 323)
      .Enum("Mouse1", 324)
      .Enum("Mouse2", 325);
  // Names run from Alpha0 to Alpha9 with the values 48 to 57. The prefix is needed because a bare
  // digit is not a valid Lua name after a dot.
  for (char c = '0'; c <= '9'; ++c) keys.Enum(std::string("Alpha") + c, c);
  // The name is the capital letter but the value is the small one: A gives 'A' - 'A' + 'a' = 97
  // and Z gives 122. Code that compares these with typed capitals, which start at 65, would not
  // match.
  for (char c = 'A'; c <= 'Z'; ++c) keys.Enum(std::string(1, c), c - 'A' + 'a');
  // F1 is 282 and F12 is 293, which fits between the last arrow (276) and the first shift key
  // (303) without overlap.
  for (int f = 1; f <= 12; ++f) keys.Enum("F" + std::to_string(f), 281 + f);
}

}  // namespace skald::lua
