// Registering host types for scripts: one list per type, in the type's binding file
// (lua_<name>.cpp beside <name>.cpp), for example
//
//   lua::Class<LuaScriptParms>("LuaScriptParms")
//       .Base<engine::Behaviour>()
//       .Field<&LuaScriptParms::parms>("parms")
//       .Method<&LuaScriptParms::getNumberParm>("getNumberParm");
//
// Scripts then reach the type as `skald.LuaScriptParms` and its instances' members by name.
// Every generated function converts its arguments (a wrong one is a Lua argument error),
// calls the host inside try/catch, and turns a host exception into a Lua error once its own
// values are released. Register before creating environments. docs/scripting.md has the rules.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "scripting/lua_api.h"
#include "scripting/lua_env.h"

namespace skald::lua {
namespace detail {

template <class... T>
struct TypeList {
  static constexpr size_t size = sizeof...(T);
};

template <class L>
struct Split;
template <class H, class... T>
struct Split<TypeList<H, T...>> {
  using Head = H;
  using Tail = TypeList<T...>;
};

template <class F>
struct Signature;
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  static constexpr bool kMember = true;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const noexcept> : Signature<R (C::*)(A...)> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Ret = R;
  using Args = TypeList<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Signature<R (*)(A...) noexcept> : Signature<R (*)(A...)> {};

template <class M>
struct DataMember;
template <class V, class C>
struct DataMember<V C::*> {
  using Value = V;
};

// One parameter of a bound function. Non-const references to plain values are out
// parameters: they take no script argument and come back as extra results.
template <class P>
struct Param {
  using Bare = std::remove_cvref_t<P>;
  static constexpr bool kObjectRef = std::is_reference_v<P> && kIsObjectPointee<Bare>;
  static constexpr bool kOut = std::is_lvalue_reference_v<P> &&
                               !std::is_const_v<std::remove_reference_t<P>> &&
                               !kIsObjectPointee<Bare>;
  using Store = std::conditional_t<kObjectRef, Bare*, Bare>;

  static Store Read(lua_State* L, int i) {
    if constexpr (kOut) {
      return Store{};
    } else if constexpr (std::is_integral_v<Bare> && !std::is_same_v<Bare, bool>) {
      // The common case inline; anything that does not convert takes the checked way, which
      // raises the argument error.
      int ok = 0;
      lua_Integer v = lua_tointegerx(L, i, &ok);
      if (ok && (sizeof(Bare) == 8 ||
                 (v >= static_cast<lua_Integer>(std::numeric_limits<Bare>::min()) &&
                  v <= static_cast<lua_Integer>(std::numeric_limits<Bare>::max())))) {
        return static_cast<Bare>(v);
      }
      return Traits<Bare>::Read(L, i);
    } else if constexpr (std::is_floating_point_v<Bare>) {
      int ok = 0;
      lua_Number v = lua_tonumberx(L, i, &ok);
      if (ok && lua_type(L, i) == LUA_TNUMBER) return static_cast<Bare>(v);
      return Traits<Bare>::Read(L, i);
    } else if constexpr (kObjectRef) {
      Bare* p = Traits<Bare*>::Read(L, i);
      if (!p) RaiseArgError(L, i, TypeOf<Bare>().DisplayName());
      return p;
    } else {
      return Traits<Bare>::Read(L, i);
    }
  }
  static P Pass(Store& s) {
    if constexpr (kObjectRef) {
      return static_cast<P>(*s);
    } else if constexpr (std::is_reference_v<P> && !std::is_rvalue_reference_v<P>) {
      return s;
    } else {
      return std::move(s);
    }
  }
  static bool Is(lua_State* L, int i) {
    if constexpr (kOut) {
      return true;
    } else if constexpr (kObjectRef) {
      return !IsNil(L, i) && Traits<Bare*>::Is(L, i);
    } else {
      return Traits<Bare>::Is(L, i);
    }
  }
};

// Script argument offset of each parameter; the last entry is the script argument count.
template <class... A>
constexpr std::array<int, sizeof...(A) + 1> ArgOffsets() {
  constexpr bool outs[] = {Param<A>::kOut..., false};
  std::array<int, sizeof...(A) + 1> offsets{};
  int n = 0;
  for (size_t k = 0; k < sizeof...(A); ++k) {
    offsets[k] = n;
    if (!outs[k]) ++n;
  }
  offsets[sizeof...(A)] = n;
  return offsets;
}

template <class... A, size_t... I>
std::tuple<typename Param<A>::Store...> ReadArgs([[maybe_unused]] lua_State* L,
                                                 [[maybe_unused]] int first, TypeList<A...>,
                                                 std::index_sequence<I...>) {
  [[maybe_unused]] constexpr auto offsets = ArgOffsets<A...>();
  // Braced initialisation reads the arguments left to right.
  return std::tuple<typename Param<A>::Store...>{Param<A>::Read(L, first + offsets[I])...};
}

template <class... A, size_t... I>
bool MatchArgs(lua_State* L, int first, TypeList<A...>, std::index_sequence<I...>) {
  constexpr auto offsets = ArgOffsets<A...>();
  if (lua_gettop(L) - first + 1 != offsets[sizeof...(A)]) return false;
  return (Param<A>::Is(L, first + offsets[I]) && ...);
}

template <class... A, class Tuple, size_t... I>
int PushOuts(lua_State* L, Tuple& args, TypeList<A...>, std::index_sequence<I...>) {
  int n = 0;
  [[maybe_unused]] auto one = [&](auto index) {
    constexpr size_t k = decltype(index)::value;
    using P = Param<std::tuple_element_t<k, std::tuple<A...>>>;
    if constexpr (P::kOut) {
      Traits<typename P::Bare>::Push(L, std::get<k>(args));
      ++n;
    }
  };
  (one(std::integral_constant<size_t, I>{}), ...);
  return n;
}

template <class F>
bool CallHost(F&& f, std::string* error) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    *error = e.what();
  } catch (...) {
    *error = "unknown exception";
  }
  return false;
}

// Holds a host result until it is pushed: references as pointers, values as values.
template <class R>
struct Result {
  using Bare = std::remove_cvref_t<R>;
  using Ptr = std::remove_reference_t<R>*;
  static constexpr bool kRef = std::is_reference_v<R>;
  std::conditional_t<kRef, Ptr, Bare> held;

  template <class F>
  static Result Take(F&& f) {
    if constexpr (kRef) {
      return Result{&f()};
    } else {
      return Result{f()};
    }
  }
  void Push(lua_State* L) {
    if constexpr (kRef && kIsObjectPointee<Bare>) {
      Traits<Ptr>::Push(L, held);
    } else if constexpr (kRef) {
      Traits<Bare>::Push(L, *held);
    } else if constexpr (std::is_integral_v<Bare> && !std::is_same_v<Bare, bool>) {
      lua_pushinteger(L, static_cast<lua_Integer>(held));
    } else if constexpr (std::is_floating_point_v<Bare>) {
      lua_pushnumber(L, static_cast<lua_Number>(held));
    } else {
      Traits<Bare>::Push(L, held);
    }
  }
};

template <class R, class... A, class Fn>
int InvokeHost(lua_State* L, int first, TypeList<A...> list, Fn&& fn) {
  using Seq = std::index_sequence_for<A...>;
  std::string error;
  bool failed = false;
  int results = 0;
  try {
    auto args = ReadArgs(L, first, list, Seq{});
    auto call = [&]() -> decltype(auto) {
      return std::apply([&](auto&... s) -> decltype(auto) { return fn(Param<A>::Pass(s)...); },
                        args);
    };
    if constexpr (std::is_void_v<R>) {
      failed = !CallHost([&] { call(); }, &error);
    } else {
      std::optional<Result<R>> result;
      failed = !CallHost([&] { result.emplace(Result<R>::Take(call)); }, &error);
      if (!failed) {
        result->Push(L);
        results = 1;
      }
    }
    if (!failed) results += PushOuts(L, args, list, Seq{});
  } catch (const std::exception& e) {
    // Converting an argument or a result ran out of memory.
    failed = true;
    error = e.what();
  }
  if (failed) RaiseError(L, "host error: " + error);
  return results;
}

// The receiver of a method. The common case (an engine object of exactly this type) is
// resolved here; everything else goes the general way.
template <class D>
D* Self(lua_State* L) {
  auto* box = static_cast<Box*>(lua_touserdata(L, 1));
  if (box && lua_rawlen(L, 1) >= sizeof(Box) && box->magic == Box::kMagic &&
      box->type == &TypeOf<D>()) {
    if constexpr (kIsObjectPointee<D>) {
      if (box->kind == Box::kObject) {
        if (engine::Object* o = engine::Object::Resolve(box->id)) return static_cast<D*>(o);
      }
    } else {
      // Values and shared objects hold their pointer as this very type.
      if (box->kind == Box::kValue || (box->kind == Box::kShared && !box->type->expired)) {
        return static_cast<D*>(box->ptr);
      }
    }
  }
  return static_cast<D*>(CheckSelf(L, 1, &TypeOf<D>()));
}

template <class D, class First>
decltype(auto) SelfAs(D* self) {
  if constexpr (std::is_pointer_v<First>) {
    return static_cast<First>(self);
  } else {
    return static_cast<First>(*self);
  }
}

template <class D, auto M>
int MethodThunk(lua_State* L) {
  using S = Signature<decltype(M)>;
  D* self = Self<D>(L);
  if constexpr (S::kMember) {
    return InvokeHost<typename S::Ret>(L, 2, typename S::Args{},
                                       [self](auto&&... a) -> decltype(auto) {
                                         return (self->*M)(std::forward<decltype(a)>(a)...);
                                       });
  } else {
    // A free function that takes the receiver first.
    using First = typename Split<typename S::Args>::Head;
    using Rest = typename Split<typename S::Args>::Tail;
    return InvokeHost<typename S::Ret>(L, 2, Rest{}, [self](auto&&... a) -> decltype(auto) {
      return M(SelfAs<D, First>(self), std::forward<decltype(a)>(a)...);
    });
  }
}

template <class D, auto M>
bool MethodMatches(lua_State* L) {
  using S = Signature<decltype(M)>;
  if constexpr (S::kMember) {
    using Args = typename S::Args;
    return MatchArgs(L, 2, Args{}, std::make_index_sequence<Args::size>{});
  } else {
    using Rest = typename Split<typename S::Args>::Tail;
    return MatchArgs(L, 2, Rest{}, std::make_index_sequence<Rest::size>{});
  }
}

template <class D, auto... Ms>
int OverloadThunk(lua_State* L) {
  int results = 0;
  bool done = ((MethodMatches<D, Ms>(L) && (results = MethodThunk<D, Ms>(L), true)) || ...);
  if (!done) return luaL_error(L, "no overload takes these %d arguments", lua_gettop(L) - 1);
  return results;
}

template <auto F>
int FunctionThunk(lua_State* L) {
  using S = Signature<decltype(F)>;
  return InvokeHost<typename S::Ret>(L, 1, typename S::Args{}, [](auto&&... a) -> decltype(auto) {
    return F(std::forward<decltype(a)>(a)...);
  });
}

template <auto F>
bool FunctionMatches(lua_State* L) {
  using Args = typename Signature<decltype(F)>::Args;
  return MatchArgs(L, 1, Args{}, std::make_index_sequence<Args::size>{});
}

template <auto... Fs>
int OverloadFunctionThunk(lua_State* L) {
  int results = 0;
  bool done = ((FunctionMatches<Fs>(L) && (results = FunctionThunk<Fs>(L), true)) || ...);
  if (!done) return luaL_error(L, "no overload takes these %d arguments", lua_gettop(L));
  return results;
}

// Setters are called as __newindex(self, key, value); the bound setter wants (self, value).
template <class D, auto S>
int SetterThunk(lua_State* L) {
  lua_remove(L, 2);
  return MethodThunk<D, S>(L);
}
template <auto S>
int StaticSetterThunk(lua_State* L) {
  lua_remove(L, 1);
  lua_remove(L, 1);
  return FunctionThunk<S>(L);
}

template <class F>
int PushGuarded(lua_State* L, F&& push) {
  std::string error;
  bool failed = false;
  try {
    push();
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  if (failed) RaiseError(L, "host error: " + error);
  return 1;
}

template <class D, auto F>
int FieldGetThunk(lua_State* L) {
  using V = typename DataMember<decltype(F)>::Value;
  D* self = Self<D>(L);
  return PushGuarded(L, [&] { Traits<V>::Push(L, self->*F); });
}

template <class D, auto F>
int FieldSetThunk(lua_State* L) {
  using V = typename DataMember<decltype(F)>::Value;
  D* self = Self<D>(L);
  PushGuarded(L, [&] { self->*F = Traits<V>::Read(L, 3); });
  return 0;
}

template <auto P>
int StaticFieldGetThunk(lua_State* L) {
  using V = std::remove_pointer_t<decltype(P)>;
  return PushGuarded(L, [&] { Traits<std::remove_cv_t<V>>::Push(L, *P); });
}

template <auto P>
int StaticFieldSetThunk(lua_State* L) {
  using V = std::remove_pointer_t<decltype(P)>;
  PushGuarded(L, [&] { *P = Traits<V>::Read(L, 3); });
  return 0;
}

template <class T, class... A>
T MakeValue(A... a) {
  if constexpr (std::is_constructible_v<T, A...>) {
    return T(std::move(a)...);
  } else {
    return T{std::move(a)...};
  }
}

template <class T, class... A>
std::shared_ptr<T> MakeShared(A... a) {
  if constexpr (std::is_constructible_v<T, A...>) {
    return std::make_shared<T>(std::move(a)...);
  } else {
    return std::make_shared<T>(T{std::move(a)...});
  }
}

template <class P>
const TypeInfo* ParamTypeOf();

template <class T>
const TypeInfo* SpecialParamType(engine::Ref<T>*) {
  return &TypeOf<T>();
}
template <class T>
const TypeInfo* SpecialParamType(std::shared_ptr<T>*) {
  return &TypeOf<std::remove_cv_t<T>>();
}
template <class T>
const TypeInfo* SpecialParamType(std::weak_ptr<T>*) {
  return &TypeOf<std::remove_cv_t<T>>();
}
template <class T>
const TypeInfo* SpecialParamType(Borrowed<T>*) {
  return &TypeOf<std::remove_cv_t<T>>();
}
template <class T>
const TypeInfo* SpecialParamType(std::optional<T>*) {
  return ParamTypeOf<T>();
}
template <class Sig>
const TypeInfo* SpecialParamType(std::function<Sig>*) {
  return &TypeOf<FunctionKind>();
}
template <class T>
const TypeInfo* SpecialParamType(T*) {
  return nullptr;
}

// The type a parameter expects, for matching by parameter types (null: no type of its own).
template <class P>
const TypeInfo* ParamTypeOf() {
  using B = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<B, bool>) {
    return &TypeOf<bool>();
  } else if constexpr (std::is_integral_v<B> || std::is_enum_v<B>) {
    return &TypeOf<int64_t>();
  } else if constexpr (std::is_floating_point_v<B>) {
    return &TypeOf<double>();
  } else if constexpr (std::is_same_v<B, std::string> || std::is_same_v<B, std::string_view> ||
                       std::is_same_v<B, const char*>) {
    return &TypeOf<std::string>();
  } else if constexpr (std::is_same_v<B, std::vector<uint8_t>>) {
    return &TypeOf<std::vector<uint8_t>>();
  } else if constexpr (std::is_pointer_v<B>) {
    return &TypeOf<std::remove_cv_t<std::remove_pointer_t<B>>>();
  } else if constexpr (kIsObjectPointee<B>) {
    return &TypeOf<B>();
  } else if constexpr (IsFunctionHandle<B>::value) {
    return &TypeOf<FunctionKind>();
  } else if constexpr (IsSpecial<B>::value) {
    return SpecialParamType(static_cast<B*>(nullptr));
  } else if constexpr (std::is_class_v<B>) {
    return &TypeOf<B>();
  } else {
    return nullptr;
  }
}
template <class... A>
std::vector<const TypeInfo*> ParamTypes(TypeList<A...>) {
  std::vector<const TypeInfo*> out;
  ((Param<A>::kOut ? void() : out.push_back(ParamTypeOf<A>())), ...);
  return out;
}

// The script parameters of a bound method (the receiver of a free function left out).
template <auto M>
std::vector<const TypeInfo*> MethodParams() {
  using S = Signature<decltype(M)>;
  if constexpr (S::kMember) {
    return ParamTypes(typename S::Args{});
  } else {
    return ParamTypes(typename Split<typename S::Args>::Tail{});
  }
}
template <auto F>
std::vector<const TypeInfo*> FunctionParams() {
  return ParamTypes(typename Signature<decltype(F)>::Args{});
}

}  // namespace detail

template <class T>
class Class {
 public:
  // Registers T under `name` (a path under the root table, dots for nested types). A type
  // registers once; a second registration of it changes nothing.
  explicit Class(std::string name) : info_(TypeOf<T>()) {
    if (info_.registered) return;
    info_.name = std::move(name);
    info_.registered = true;
    fresh_ = true;
    Registry::Add(&info_);
  }

  template <class B>
  Class& Base() {
    static_assert(std::is_base_of_v<B, T>, "Base<B>() needs B to be a base class of T");
    if (fresh_) {
      info_.base = &TypeOf<B>();
      info_.upcast = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    }
    return *this;
  }

  // obj:Name(...): a member function, or a free function taking T first (T*, T&, const T&).
  template <auto M>
  Class& Method(std::string name) {
    return Add(std::move(name), MemberKind::Method, &detail::MethodThunk<T, M>, nullptr,
               {detail::MethodParams<M>()});
  }
  // One name, several functions: the first whose parameters match the arguments (count and
  // kinds) is called.
  template <auto... Ms>
  Class& Overloads(std::string name) {
    return Add(std::move(name), MemberKind::Method, &detail::OverloadThunk<T, Ms...>, nullptr,
               {detail::MethodParams<Ms>()...});
  }
  Class& RawMethod(std::string name, CFunction fn) {
    return Add(std::move(name), MemberKind::Method, fn);
  }

  // obj.name, a data member; read-only when the type says so.
  template <auto F>
  Class& Field(std::string name) {
    return Add(std::move(name), MemberKind::Field, &detail::FieldGetThunk<T, F>,
               &detail::FieldSetThunk<T, F>);
  }
  template <auto F>
  Class& ReadOnlyField(std::string name) {
    return Add(std::move(name), MemberKind::Field, &detail::FieldGetThunk<T, F>);
  }
  // obj.Name through a getter, and a setter taking one value.
  template <auto G>
  Class& Property(std::string name) {
    return Add(std::move(name), MemberKind::Property, &detail::MethodThunk<T, G>);
  }
  template <auto G, auto S>
  Class& Property(std::string name) {
    return Add(std::move(name), MemberKind::Property, &detail::MethodThunk<T, G>,
               &detail::SetterThunk<T, S>);
  }

  // Type.Name(...): a static or free function.
  template <auto F>
  Class& Function(std::string name) {
    return Add(std::move(name), MemberKind::Function, &detail::FunctionThunk<F>, nullptr,
               {detail::FunctionParams<F>()});
  }
  template <auto... Fs>
  Class& OverloadedFunction(std::string name) {
    return Add(std::move(name), MemberKind::Function, &detail::OverloadFunctionThunk<Fs...>,
               nullptr, {detail::FunctionParams<Fs>()...});
  }
  Class& RawFunction(std::string name, CFunction fn) {
    return Add(std::move(name), MemberKind::Function, fn);
  }
  // Type.name, a variable (given by address).
  template <auto P>
  Class& StaticField(std::string name) {
    return Add(std::move(name), MemberKind::StaticField, &detail::StaticFieldGetThunk<P>,
               &detail::StaticFieldSetThunk<P>);
  }
  template <auto P>
  Class& ReadOnlyStaticField(std::string name) {
    return Add(std::move(name), MemberKind::StaticField, &detail::StaticFieldGetThunk<P>);
  }
  template <auto G>
  Class& StaticProperty(std::string name) {
    return Add(std::move(name), MemberKind::StaticProperty, &detail::FunctionThunk<G>);
  }
  template <auto G, auto S>
  Class& StaticProperty(std::string name) {
    return Add(std::move(name), MemberKind::StaticProperty, &detail::FunctionThunk<G>,
               &detail::StaticSetterThunk<S>);
  }
  // obj.Name: a callback or listener list that scripts hook functions to (a getter, and a
  // setter taking a function for callback fields).
  template <auto G>
  Class& Event(std::string name) {
    return Add(std::move(name), MemberKind::Event, &detail::MethodThunk<T, G>);
  }
  template <auto G, auto S>
  Class& Event(std::string name) {
    return Add(std::move(name), MemberKind::Event, &detail::MethodThunk<T, G>,
               &detail::SetterThunk<T, S>);
  }
  // A callback field: scripts set a function (or nil) and read it back.
  template <auto F>
  Class& EventField(std::string name) {
    return Add(std::move(name), MemberKind::Event, &detail::FieldGetThunk<T, F>,
               &detail::FieldSetThunk<T, F>);
  }
  // The kind is named for scripts but this build does not provide it: every member of it
  // raises "<Type>.<member> is not available in this build".
  Class& Unavailable() {
    if (fresh_) info_.unavailable = true;
    return *this;
  }
  // A member listed for an unavailable kind.
  Class& Missing(std::string name, MemberKind kind = MemberKind::Method) {
    return Add(std::move(name), kind, nullptr);
  }
  Class& Enum(std::string name, int64_t value) {
    if (fresh_)
      info_.members.push_back(
          Member{std::move(name), MemberKind::Enum, nullptr, nullptr, value, {}});
    return *this;
  }
  template <class E>
  requires std::is_enum_v<E> Class& Enum(std::string name, E value) {
    return Enum(std::move(name), static_cast<int64_t>(value));
  }

  // Type.New(...) and Type(...): a copy in the userdata for value types, a shared host
  // object otherwise.
  template <class... A>
  Class& Constructor() {
    static_assert(!std::is_base_of_v<engine::Object, T>,
                  "engine objects are made by the engine, not constructed by scripts");
    if constexpr (std::is_copy_constructible_v<T>) {
      return Function<&detail::MakeValue<T, A...>>("New");
    } else {
      return Function<&detail::MakeShared<T, A...>>("New");
    }
  }
  // A metamethod of the instances ("__add", "__eq", "__len", "__index" as a fallback for
  // unknown keys, ...), a function of its operands.
  template <auto F>
  Class& Meta(std::string name) {
    return Add(std::move(name), MemberKind::Meta, &detail::FunctionThunk<F>);
  }
  // A metamethod with overloads by operand kinds (vector * number and number * vector).
  template <auto... Fs>
  Class& OverloadedMeta(std::string name) {
    return Add(std::move(name), MemberKind::Meta, &detail::OverloadFunctionThunk<Fs...>);
  }
  Class& RawMeta(std::string name, CFunction fn) {
    return Add(std::move(name), MemberKind::Meta, fn);
  }

 private:
  Class& Add(std::string name, MemberKind kind, CFunction get, CFunction set = nullptr,
             std::vector<std::vector<const TypeInfo*>> signatures = {}) {
    if (fresh_) {
      info_.members.push_back(Member{std::move(name), kind, get, set, 0, std::move(signatures)});
    }
    return *this;
  }

  TypeInfo& info_;
  bool fresh_ = false;
};

// A handle for scripts to an object that lives until the end of the process (a plain
// singleton, which stays allocated even when released).
template <class T>
std::shared_ptr<T> Lasting(T* object) {
  static const std::shared_ptr<int> kForever = std::make_shared<int>(0);
  if (!object) return nullptr;
  return std::shared_ptr<T>(kForever, object);
}

// A kind with no host class of its own: one this build lacks (registered so scripts can name
// it; every member raises "<Kind>.<member> is not available in this build"), or a name for a
// kind of script value.
class Kind {
 public:
  explicit Kind(std::string name, bool unavailable = true)
      : info_(*Registry::AddKind(std::move(name), unavailable)) {}
  Kind& Missing(std::string name, MemberKind kind = MemberKind::Method) {
    for (const Member& m : info_.members) {
      if (m.name == name) return *this;
    }
    info_.members.push_back(Member{std::move(name), kind, nullptr, nullptr, 0, {}});
    return *this;
  }
  Kind& Enum(std::string name, int64_t value) {
    for (const Member& m : info_.members) {
      if (m.name == name) return *this;
    }
    info_.members.push_back(Member{std::move(name), MemberKind::Enum, nullptr, nullptr, value, {}});
    return *this;
  }
  const TypeInfo& info() const { return info_; }

 private:
  TypeInfo& info_;
};

}  // namespace skald::lua
