// Script binding of SkaldHelper, with its script-only members: typed containers, generic
// types, delegates bound to registered methods, and components by type.
#include "scripting/lua_api.h"
#include "scripting/lua_bindings.h"
#include "scripting/lua_class.h"
#include "scripting/lua_host_types.h"
#include "scripting/lua_routine.h"
#include "scripting/skald_helper.h"

#include "core/logger.h"
#include "engine/render/camera.h"

namespace skald::lua {
namespace {

using H = SkaldHelper;

// Builds the descriptor of a composite type: the shape says what it is, and args holds its item,
// its key and value, or its parameter types in that order. The three factories below share it, and
// scripts can pass their results back wherever ReadHostType reads a type.
HostType Generic(HostType::Shape shape, std::vector<HostType> args) {
  HostType t;
  t.shape = shape;
  t.args = std::move(args);
  return t;
}

HostType MakeGenericListType(HostType item) {
  return Generic(HostType::Shape::List, {std::move(item)});
}
HostType MakeGenericDictionaryType(HostType key, HostType value) {
  return Generic(HostType::Shape::Dictionary, {std::move(key), std::move(value)});
}
// A script that passes no list gets an action without parameters. The limit of three is the same
// one that CreateActionDelegate applies to its type list.
HostType MakeGenericActionType(std::optional<std::vector<HostType>> params) {
  std::vector<HostType> args = params ? std::move(*params) : std::vector<HostType>{};
  if (args.size() > 3) {
    throw std::invalid_argument("an action takes at most three parameter types, not " +
                                std::to_string(args.size()));
  }
  return Generic(HostType::Shape::Action, std::move(args));
}

int CreateArrayInstance(lua_State* L) {
  HostType item = detail::ReadHostType(L, 1);
  // The bounds span all of int64_t, so this call rejects only what is not an integer and hands
  // negative counts on to PushNewArray.
  int64_t count = detail::CheckInteger(L, 2, INT64_MIN, INT64_MAX);
  PushNewArray(L, item, count);
  return 1;
}
int CreateListInstance(lua_State* L) {
  PushNewList(L, detail::ReadHostType(L, 1));
  return 1;
}
int CreateDictionaryInstance(lua_State* L) {
  HostType key = detail::ReadHostType(L, 1);
  HostType value = detail::ReadHostType(L, 2);
  PushNewDictionary(L, key, value);
  return 1;
}

// The type a delegate's parameter stands for, as signatures record them.
const TypeInfo* SignatureType(const HostType& t) {
  if (t.shape == HostType::Shape::Plain) return t.type;
  // An action is recorded as the general function kind, whatever its own parameter types are.
  if (t.shape == HostType::Shape::Action) return &TypeOf<FunctionKind>();
  // The remaining shapes have no single registered type; null equals only a null entry in the
  // signature.
  return nullptr;
}

// Compares position by position, with the delegate's types on one side and a method's recorded
// parameters on the other. The counts must be equal, so an optional parameter is not skipped.
bool Matches(const std::vector<const TypeInfo*>& signature, const std::vector<HostType>& types) {
  if (signature.size() != types.size()) return false;
  for (size_t i = 0; i < types.size(); ++i) {
    const TypeInfo* want = SignatureType(types[i]);
    const TypeInfo* have = signature[i];
    if (want == have) continue;
    // A registered type also matches where a base of it is asked for.
    if (want && have && want->IsA(have)) continue;
    return false;
  }
  return true;
}

// Calls the bound member with the delegate's arguments (and its target first).
int DelegateCall(lua_State* L) {
  // Counts the delegate's own arguments before anything is inserted. For a call with (a, b) on a
  // bound target the stack becomes member, target, a, b and n goes from 2 to 3.
  int n = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  // A nil second upvalue marks a static function, which takes no target.
  if (!lua_isnil(L, lua_upvalueindex(2))) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 2);
    ++n;
  }
  // The call is unprotected, so an error raised by the member reaches whoever called the delegate;
  // all its results are passed on.
  lua_call(L, n, LUA_MULTRET);
  return lua_gettop(L);
}

// CreateActionDelegate(type or target, methodName, paramTypes): a function bound to a method
// that is registered for scripts; nil with an error line otherwise.
int CreateActionDelegate(lua_State* L) {
  const char* name = luaL_checkstring(L, 2);
  std::vector<HostType> types;
  bool typed = !lua_isnoneornil(L, 3);
  if (typed) types = Traits<std::vector<HostType>>::Read(L, 3);
  if (types.size() > 3) return luaL_error(L, "an action takes at most three parameter types");
  const TypeInfo* type = nullptr;
  bool instance = false;
  // A box that holds a HostType is itself a type descriptor, not a target, so it takes the branch
  // that looks for static functions.
  if (detail::Box* box = detail::ToBox(L, 1); box && box->type != &TypeOf<HostType>()) {
    bool wrong = false;
    // Resolving against the box's own type can fail only because the object is gone, so `wrong`
    // needs no check.
    if (!detail::Resolve(box, box->type, &wrong)) {
      return luaL_error(L, "CreateActionDelegate: the target is destroyed");
    }
    type = box->type;
    instance = true;
  } else {
    HostType t = detail::ReadHostType(L, 1);
    // Lists, actions and the like have no members to search; a null type skips the loop and ends
    // in the error line below.
    type = t.shape == HostType::Shape::Plain ? t.type : nullptr;
  }
  const Member* found = nullptr;
  // The search climbs from the type to its bases, so the nearest declaration wins, and within one
  // type the first fitting member.
  for (const TypeInfo* t = type; t && !found; t = t->base) {
    for (const Member& m : t->members) {
      bool kind_ok = instance ? m.kind == MemberKind::Method : m.kind == MemberKind::Function;
      if (!kind_ok || m.name != name || !m.get) continue;
      // An empty type list filters nothing, just like an omitted one; an action without parameters
      // therefore binds by name alone.
      if (typed && !types.empty()) {
        bool any = false;
        // A member can carry several signatures, and one that fits is enough. The delegate still
        // calls the member's common entry point, not a chosen overload.
        for (const auto& sig : m.signatures) any = any || Matches(sig, types);
        if (!any) continue;
      }
      found = &m;
      break;
    }
  }
  if (!found) {
    Logger::LogError("CreateActionDelegate: {0} has no {1} method '{2}' open to scripts{3}",
                     type ? type->DisplayName() : "(no type)", instance ? "instance" : "static",
                     name, typed && !types.empty() ? " with those parameter types" : "");
    lua_pushnil(L);
    return 1;
  }
  lua_pushcfunction(L, found->get);
  if (instance) {
    // The userdata itself becomes the upvalue, so the closure keeps the handle, not necessarily
    // the host object behind it.
    lua_pushvalue(L, 1);
  } else {
    lua_pushnil(L);
  }
  lua_pushcclosure(L, DelegateCall, 2);
  return 1;
}

// AddMissingComponent(go, type): the component of that type on go, added when missing.
int AddMissingComponent(lua_State* L) {
  auto* go = Traits<engine::GameObject*>::Read(L, 1);
  HostType t = detail::ReadHostType(L, 2);
  const TypeInfo* type = t.shape == HostType::Shape::Plain ? t.type : nullptr;
  // Checked before the null test on go, so a bad type raises even when the object is nil.
  if (!type || !type->getComponent) {
    return luaL_argerror(L, 2, "a component type open to scripts");
  }
  if (!go) {
    lua_pushnil(L);
    return 1;
  }
  engine::Component* c = type->getComponent(go);
  if (!c) {
    // Asked only when the component is missing: a type that scripts cannot add can still be
    // fetched from an object that has it.
    if (!type->addComponent) {
      return luaL_error(L, "%s cannot be added by scripts", type->DisplayName());
    }
    c = type->addComponent(go);
  }
  // `type` is only the minimum here: PushObject picks the object's own registered type when that
  // is more derived.
  detail::PushObject(L, c, type);
  return 1;
}

std::shared_ptr<PendingRoutine> IELoadResourceAsync(std::string path, std::string assetType,
                                                    std::function<void(engine::Asset*)> cb) {
  return Pending(H::IELoadResourceAsync(std::move(path), std::move(assetType), std::move(cb)));
}
// An omitted callback becomes an empty one before the routine is wrapped for scripts.
std::shared_ptr<PendingRoutine> ClearAssetBundles(std::optional<H::ClearDone> done) {
  return Pending(H::clearAssetBundles(done ? std::move(*done) : nullptr));
}

}  // namespace

void RegisterSkaldHelper() {
  // Function entries have their arguments and results converted from the C++ signature.
  // RawFunction entries work on the Lua stack themselves, because what they read or return depends
  // on a type given at run time. The local wrappers stand in where a routine has to be wrapped as
  // a PendingRoutine first.
  Class<SkaldHelper>("SkaldHelper")
      .Function<&H::SetGameObjectPosition>("SetGameObjectPosition")
      .Function<&H::SetGameObjectPositionByTarget>("SetGameObjectPositionByTarget")
      .Function<&H::SetGameObjectPositionLerp>("SetGameObjectPositionLerp")
      .Function<&H::SetGameObjectScale>("SetGameObjectScale")
      .Function<&H::SetGameObjectRotation>("SetGameObjectRotation")
      .Function<&H::SetGameObjectRotationByTarget>("SetGameObjectRotationByTarget")
      .Function<&H::SetGameObjectLookAtPos>("SetGameObjectLookAtPos")
      .Function<&H::SetGameObjectLookAtTarget>("SetGameObjectLookAtTarget")
      .Function<&H::SetLocalPosition>("SetLocalPosition")
      .Function<&H::RotateVector3>("RotateVector3")
      .Function<&H::ChangeRotation>("ChangeRotation")
      .Function<&H::SetUIPositionLerp>("SetUIPositionLerp")
      .Function<&H::SetUIPositionByTarget>("SetUIPositionByTarget")
      .Function<&H::GetGameObjectXorYOnScreen>("GetGameObjectXorYOnScreen")
      .Function<&H::GetPos>("GetPos")
      .Function<&H::AddButtonOnClick>("AddButtonOnClick")
      .Function<&H::RemoveButtonOnClick>("RemoveButtonOnClick")
      .Function<&H::OnPointerDown>("OnPointerDown")
      .Function<&H::OnPointerUp>("OnPointerUp")
      .Function<&H::BeginDrag>("BeginDrag")
      .Function<&H::DragUI>("DragUI")
      .Function<&H::EndDrag>("EndDrag")
      .Function<&H::DropUI>("DropUI")
      .RawFunction("CreateArrayInstance", CreateArrayInstance)
      .Function<&MakeGenericListType>("MakeGenericListType")
      .RawFunction("CreateListInstance", CreateListInstance)
      .Function<&MakeGenericDictionaryType>("MakeGenericDictionaryType")
      .RawFunction("CreateDictionaryInstance", CreateDictionaryInstance)
      .Function<&MakeGenericActionType>("MakeGenericActionType")
      .RawFunction("CreateActionDelegate", CreateActionDelegate)
      .RawFunction("AddMissingComponent", AddMissingComponent)
      .Function<&H::ReplaceString>("ReplaceString")
      .Function<&H::MD5>("MD5")
      .Function<&H::RayFunction>("RayFunction")
      .Function<&H::IsOnMobile>("IsOnMobile")
      .Function<&H::IsTouch>("IsTouch")
      .Function<&H::getPlatform>("getPlatform")
      .Function<&H::UseFloorEffect>("UseFloorEffect")
      .Function<&H::SetCameraDepthTextureMode>("SetCameraDepthTextureMode")
      .Function<&H::GetCameraDepthTextureMode>("GetCameraDepthTextureMode")
      .Function<&H::setResUrl>("setResUrl")
      .Function<&H::getResUrl>("getResUrl")
      .Function<&H::LoadResourceAsync>("LoadResourceAsync")
      .Function<&IELoadResourceAsync>("IELoadResourceAsync")
      .Function<&ClearAssetBundles>("clearAssetBundles");
}

}  // namespace skald::lua
