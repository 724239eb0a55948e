// The binding layer: handles that answer "destroyed", members from the lists, overloads and
// out parameters, host errors and script errors at the boundary, and the lifetime of
// environments and the script functions the host holds.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "scripting/lua_class.h"
#include "scripting/lua_env.h"

namespace skald::lua {
namespace {

// Counts live copies, to see host values released when an error unwinds.
struct Probe {
  // Both constructors and the copy constructor add one and the destructor takes one away, so an
  // equal count before and after a call means that every copy made in between was destroyed.
  static inline int live = 0;
  int id = 0;
  Probe() { ++live; }
  explicit Probe(int i) : id(i) { ++live; }
  Probe(const Probe& o) : id(o.id) { ++live; }
  // Assignment creates no object, so it leaves the count alone.
  Probe& operator=(const Probe&) = default;
  ~Probe() { --live; }
};

struct Vec {
  float x = 0, y = 0;
};
Vec AddVec(const Vec& a, const Vec& b) {
  return {a.x + b.x, a.y + b.y};
}

class Counter : public engine::Behaviour {
 public:
  int value = 0;
  std::string label = "counter";
  int Add(int n) { return value += n; }
  int Read() const { return value; }
  // The probe is taken by value so that a copy is alive when the throw unwinds the call.
  void Fail(Probe p, const std::string& what) {
    (void)p;
    throw std::runtime_error(what);
  }
  int Pair(Probe a, int b) { return a.id + b; }
  // A zero divisor returns before either out parameter is written, so the caller sees the values
  // it passed in.
  bool Divide(int a, int b, int& quotient, int& remainder) {
    if (b == 0) return false;
    quotient = a / b;
    remainder = a % b;
    return true;
  }
  std::string DescribeInt(int) { return "int"; }
  std::string DescribeText(const std::string&) { return "string"; }
  // An empty function gives -1, which tells it apart from a callback that ran and returned 0.
  int Apply(const std::function<int(int)>& fn, int v) { return fn ? fn(v) : -1; }
};

// A sibling of Counter under Behaviour: a valid handle, but of the wrong type where a Counter is
// wanted.
class Other : public engine::Behaviour {};

struct Thing {
  static inline int live = 0;
  Thing() { ++live; }
  ~Thing() { --live; }
  int size = 3;
};

// The shared pointer is the only owner on return, so the Thing lives as long as the script side
// keeps its copy.
std::shared_ptr<Thing> MakeThing() {
  return std::make_shared<Thing>();
}
// Lets a script see whether its argument reached the host as a pointer or as null.
bool IsGiven(Counter* c) {
  return c != nullptr;
}
// A test sets this to run host code in the middle of a Lua call, through Api.Hook. It is global,
// so it outlives the test unless TearDown clears it.
std::function<void()> g_hook;
void Hook() {
  if (g_hook) g_hook();
}

const std::string& ObjectName(engine::Object& o) {
  return o.name();
}
bool Enabled(engine::Behaviour& b) {
  return b.enabled();
}

// Called from SetUp before each test, so within one process the same types are registered
// repeatedly. The Base links matter: Counter lists neither name nor enabled and gets them from
// Object and Behaviour.
void RegisterTestTypes() {
  Class<engine::Object>("Object").Property<&ObjectName>("name");
  Class<engine::Component>("Component").Base<engine::Object>();
  Class<engine::Behaviour>("Behaviour").Base<engine::Component>().Property<&Enabled>("enabled");
  Class<Probe>("Probe").Field<&Probe::id>("id").Constructor<int>();
  Class<Vec>("Vec")
      .Field<&Vec::x>("x")
      .Field<&Vec::y>("y")
      .Constructor<float, float>()
      .Meta<&AddVec>("__add");
  // Read is a member function bound as a property, so scripts write c.Read without a call, and
  // with no setter an assignment to it is an error. Describe joins two C++ functions under one Lua
  // name, chosen by argument type.
  Class<Counter>("Counter")
      .Base<engine::Behaviour>()
      .Field<&Counter::value>("value")
      .ReadOnlyField<&Counter::label>("label")
      .Property<&Counter::Read>("Read")
      .Method<&Counter::Add>("Add")
      .Method<&Counter::Fail>("Fail")
      .Method<&Counter::Pair>("Pair")
      .Method<&Counter::Divide>("Divide")
      .Overloads<&Counter::DescribeInt, &Counter::DescribeText>("Describe")
      .Method<&Counter::Apply>("Apply");
  Class<Other>("Other").Base<engine::Behaviour>();
  Class<Thing>("Thing").Field<&Thing::size>("size");
  Class<Counter>("Test");  // a second registration of a type changes nothing
  // int only gives the registration a type to hang on; skald.Api is used as a table of free
  // functions and one constant.
  Class<int>("Api")
      .Function<&MakeThing>("MakeThing")
      .Function<&IsGiven>("IsGiven")
      .Function<&Hook>("Hook")
      .Enum("Answer", 42);
}

// Members are destroyed in reverse order, so env goes before the runtime it was created under.
struct BindingTest : ::testing::Test {
  engine::Runtime rt;
  std::shared_ptr<LuaEnv> env;
  std::vector<std::string> warnings;
  int sink = 0;

  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    // The sink captures this and writes to warnings, so it must be removed before the fixture is
    // destroyed; TearDown does that with the stored id.
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Warning) warnings.emplace_back(s);
    });
    RegisterTestTypes();
    env = LuaEnv::Create();
    ASSERT_TRUE(env);
  }
  void TearDown() override {
    // Hooks capture the fixture or locals of a test, and must not be callable once those are gone.
    g_hook = nullptr;
    engine::EngineLog::RemoveSink(sink);
  }
  void Run(const std::string& chunk) {
    LuaError error;
    ASSERT_TRUE(env->DoString(chunk, "test", &error)) << error.Text();
  }
  // Runs `chunk` expecting a Lua error; returns its message.
  std::string Fails(const std::string& chunk) {
    LuaError error;
    // EXPECT, not ASSERT: a fatal assertion can be used only in a function returning void.
    EXPECT_FALSE(env->DoString(chunk, "test", &error)) << chunk;
    return error.message;
  }
  Counter* NewCounter(const char* name = "c") {
    // The name goes to both the game object and the component, because scripts read it from the
    // component handle. The returned pointer is borrowed and dangles once a test destroys the
    // object.
    auto* c = engine::GameObject::Create(name)->AddComponent<Counter>();
    c->SetName(name);
    return c;
  }
};

TEST_F(BindingTest, MembersComeFromTheTypesList) {
  Counter* c = NewCounter();
  ASSERT_TRUE(env->Set<Counter*>("c", c));
  // The field write reaches the host object: value becomes 5, Add(2) returns 7, and Read then sees
  // 7. Reading an unknown member gives nil, while writing one, further down, raises an error.
  Run(R"(
    c.value = 5
    sum = c:Add(2)
    read, label, enabled, name = c.Read, c.label, c.enabled, c.name
    missing = c.NotAMember
  )");
  EXPECT_EQ(c->value, 7);
  EXPECT_EQ(env->Get<int>("sum"), 7);
  EXPECT_EQ(env->Get<int>("read"), 7);
  EXPECT_EQ(env->Get<std::string>("label"), "counter");
  EXPECT_EQ(env->Get<bool>("enabled"), true);  // from the base type's list
  EXPECT_EQ(env->Get<std::string>("name"), "c");
  EXPECT_EQ(env->Get<int>("missing"), std::nullopt);
  EXPECT_NE(Fails("c.label = 'x'").find("Counter.label is read-only"), std::string::npos);
  EXPECT_NE(Fails("c.Read = 1").find("Counter.Read is read-only"), std::string::npos);
  EXPECT_NE(Fails("c.extra = 1").find("Counter has no member 'extra'"), std::string::npos);
  EXPECT_NE(Fails("c.value = 'five'").find("integer expected, got string"), std::string::npos);
  // Counter was already registered when the second registration asked for the name Test, so no
  // skald.Test entry exists.
  Run("answer = skald.Api.Answer; same = skald.Test == nil");
  EXPECT_EQ(env->Get<int>("answer"), 42);
  EXPECT_EQ(env->Get<bool>("same"), true);
}

TEST_F(BindingTest, AWrongReceiverOrArgumentIsAClearError) {
  Counter* c = NewCounter();
  Other* o = engine::GameObject::Create("o")->AddComponent<Other>();
  env->Set<Counter*>("c", c);
  env->Set<Other*>("o", o);
  // The dot call passes o as the receiver, so the type check must cover self as well as the
  // arguments.
  EXPECT_NE(Fails("c.Add(o, 1)").find("Counter expected, got Other"), std::string::npos);
  // The receiver is not counted: 'x' is argument #1 although it is the second value on the Lua
  // side.
  EXPECT_NE(Fails("c:Add('x')").find("bad argument #1 to 'Add' (integer expected, got string)"),
            std::string::npos);
  // A fraction is refused, not truncated to 1.
  EXPECT_NE(Fails("c:Add(1.5)").find("number has no integer representation"), std::string::npos);
  // A live handle of the wrong type raises an error; only a destroyed one is passed on as nil, as
  // the next test shows.
  EXPECT_NE(Fails("skald.Api.IsGiven(o)").find("Counter expected, got Other"), std::string::npos);
}

TEST_F(BindingTest, ADestroyedObjectReadsAsGone) {
  Counter* c = NewCounter();
  env->Set<Counter*>("c", c);
  Run("add = c.Add");  // a method taken before the object went
  // Takes effect at once, without a Step. From here c is a dangling pointer in C++, and only the
  // Lua handle may be used.
  engine::GameObject::DestroyImmediate(c->gameObject());
  EXPECT_NE(Fails("c:Add(1)").find("attempt to use a destroyed Counter"), std::string::npos);
  // The stored function skips the member lookup on c, so the check has to happen in the call as
  // well.
  EXPECT_NE(Fails("add(c, 1)").find("attempt to use a destroyed Counter"), std::string::npos);
  EXPECT_NE(Fails("x = c.value").find("attempt to use a destroyed Counter"), std::string::npos);
  Run("gone = skald.IsNull(c); given = skald.Api.IsGiven(c); text = tostring(c)");
  EXPECT_EQ(env->Get<bool>("gone"), true);
  EXPECT_EQ(env->Get<bool>("given"), false);  // as an argument it reads as nil
  EXPECT_EQ(env->Get<std::string>("text"), "Counter (destroyed)");
}

TEST_F(BindingTest, AnOldHandleNeverReachesTheNextObjectInItsSlot) {
  Counter* first = NewCounter("first");
  engine::GameObject* go = first->gameObject();
  // Read while first is still valid; the pointer must not be followed after the Step.
  uint32_t slot = first->id().index;
  env->Set<Counter*>("old", first);
  engine::GameObject::Destroy(first);
  rt.Step();  // released: its slot is free for the next object
  // The test has meaning only if this component takes the freed slot, so the ASSERT below stops it
  // otherwise.
  Counter* next = go->AddComponent<Counter>();
  ASSERT_EQ(next->id().index, slot) << "the slot was not reused";
  env->Set<Counter*>("new", next);
  EXPECT_NE(Fails("old:Add(1)").find("destroyed"), std::string::npos);
  // Both comparisons are needed: rawequal tests identity, and == would also take in an __eq
  // metamethod.
  Run("new:Add(3); same = rawequal(old, new) or old == new");
  EXPECT_EQ(next->value, 3);
  EXPECT_EQ(env->Get<bool>("same"), false);
}

TEST_F(BindingTest, OneObjectIsOneUserdata) {
  Counter* c = NewCounter();
  env->Set<Counter*>("a", c);
  env->Set<Counter*>("b", c);
  env->Set<engine::Behaviour*>("as_base", c);  // pushed as a base type, seen as what it is
  // Lua finds a userdata key by identity, so t[b] yields 1 only if a and b are the same userdata.
  // value is registered on Counter alone, so reading it through as_base shows that the handle has
  // the object's real type.
  Run("same = rawequal(a, b); t = {[a] = 1}; found = t[b]; v = as_base.value");
  EXPECT_EQ(env->Get<bool>("same"), true);
  EXPECT_EQ(env->Get<int>("found"), 1);
  EXPECT_EQ(env->Get<int>("v"), 0);
}

TEST_F(BindingTest, OverloadsAndOutParameters) {
  Counter* c = NewCounter();
  env->Set<Counter*>("c", c);
  Run(R"(
    d1, d2 = c:Describe(1), c:Describe('x')
    ok, q, r = c:Divide(7, 2)
    bad, q0, r0 = c:Divide(1, 0)
  )");
  // Out parameters come back after the return value, in declaration order: Divide(7, 2) gives
  // true, 3, 1.
  EXPECT_EQ(env->Get<std::string>("d1"), "int");
  EXPECT_EQ(env->Get<std::string>("d2"), "string");
  EXPECT_EQ(env->Get<bool>("ok"), true);
  EXPECT_EQ(env->Get<int>("q"), 3);
  EXPECT_EQ(env->Get<int>("r"), 1);
  EXPECT_EQ(env->Get<bool>("bad"), false);
  // Divide left the quotient untouched here, so the 0 is the value the binding started it with.
  EXPECT_EQ(env->Get<int>("q0"), 0);
  EXPECT_NE(Fails("c:Describe(true)").find("no overload takes these 1 arguments"),
            std::string::npos);
}

TEST_F(BindingTest, HostErrorsBecomeLuaErrorsAfterTheHostValuesAreReleased) {
  Counter* c = NewCounter();
  env->Set<Counter*>("c", c);
  Run("p = skald.Probe(7)");
  // Taken after p was made, so the copy that the script holds is part of the baseline.
  int before = Probe::live;
  // The host throws with a copy of the probe alive; the script gets the message.
  Run("ok, err = pcall(c.Fail, c, p, 'disk on fire')");
  EXPECT_EQ(env->Get<bool>("ok"), false);
  EXPECT_NE(env->Get<std::string>("err").value_or("").find("host error: disk on fire"),
            std::string::npos);
  EXPECT_EQ(Probe::live, before);
  // A bad second argument raises after the first was converted.
  Run("ok = pcall(c.Pair, c, p, 'x')");
  EXPECT_EQ(env->Get<bool>("ok"), false);
  EXPECT_EQ(Probe::live, before);
  // The probe still works after both errors: 7 + 1 is 8.
  Run("sum = c:Pair(p, 1)");
  EXPECT_EQ(env->Get<int>("sum"), 8);
}

TEST_F(BindingTest, ScriptFunctionsAreCalledProtectedWithATraceback) {
  Run(R"(
    function double(n)
      if n < 0 then error('negative') end
      return n * 2
    end
    function text() return 'x' end
  )");
  auto fn = env->GetFunction<int(int)>("double");
  ASSERT_TRUE(fn);
  auto good = fn.Call(21);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 42);
  auto bad = fn.Call(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.stale());
  EXPECT_NE(bad.error().message.find("\"test\"]:3: negative"), std::string::npos)
      << bad.error().message;
  EXPECT_NE(bad.error().traceback.find("in function 'double'"), std::string::npos)
      << bad.error().traceback;
  // The script function runs without an error but returns a string where the signature says int;
  // this is reported as a failed call, not as a converted value.
  auto wrong = env->GetFunction<int()>("text").Call();
  EXPECT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().message.find("wrong type"), std::string::npos);
  // A missing global gives an empty function, which tests false; calling an empty one, as on the
  // next line, yields a failed result.
  EXPECT_FALSE(env->GetFunction<void()>("nothing_here"));
  EXPECT_FALSE(LuaFunction<void()>().Call().ok());
}

TEST_F(BindingTest, ScriptFunctionsBecomeHostCallbacks) {
  Counter* c = NewCounter();
  env->Set<Counter*>("c", c);
  std::vector<std::string> errors;
  // The fixture's own sink keeps only warnings, so errors are gathered here. The sink refers to a
  // local vector and must be removed before the test returns.
  int id = engine::EngineLog::AddSink([&](engine::LogType t, std::string_view s) {
    if (t == engine::LogType::Error) errors.emplace_back(s);
  });
  Run("tripled = c:Apply(function(v) return v * 3 end, 5)");
  Run("failed = c:Apply(function(v) error('nope') end, 5)");
  engine::EngineLog::RemoveSink(id);
  EXPECT_EQ(env->Get<int>("tripled"), 15);
  // A host callback has no way to return a script error, so the error goes to the log and Apply
  // gets 0. It is not -1, which would mean that the function arrived empty.
  EXPECT_EQ(env->Get<int>("failed"), 0);
  ASSERT_EQ(errors.size(), 1u);
  // rfind from position 0 matches only at the start, so this checks the prefix.
  EXPECT_EQ(errors[0].rfind("Lua callback error : ", 0), 0u);
}

TEST_F(BindingTest, ValueTypesAreCopiesWithTheirOperators) {
  // The sum has x = 1 + 3 = 4, and adding 10 makes 14. The write to c must leave a at 1, since c
  // is a value of its own.
  Run("a = skald.Vec(1, 2); b = skald.Vec.New(3, 4); c = a + b; c.x = c.x + 10");
  EXPECT_FLOAT_EQ(env->Get<Vec>("c")->x, 14.0f);
  EXPECT_FLOAT_EQ(env->Get<Vec>("a")->x, 1.0f);
  Vec host{5, 6};
  // Set stores a copy, so the script's write to v.x does not reach host.
  env->Set("v", host);
  Run("v.x = 0");
  EXPECT_FLOAT_EQ(host.x, 5.0f);
  EXPECT_NE(Fails("skald.Vec.z = 1").find("cannot add 'z' to the host type Vec"),
            std::string::npos);
}

TEST_F(BindingTest, SharedHostObjectsLiveWhileTheScriptHoldsThem) {
  Run("t = skald.Api.MakeThing(); size = t.size");
  EXPECT_EQ(env->Get<int>("size"), 3);
  EXPECT_EQ(Thing::live, 1);
  // Clearing the global only makes the userdata unreachable; the shared pointer is let go when Lua
  // collects it, hence the forced collections before the count is read.
  Run("t = nil; collectgarbage(); collectgarbage()");
  EXPECT_EQ(Thing::live, 0);
}

TEST_F(BindingTest, ARetiredEnvironmentRunsNothingAndIsClosed) {
  Run("function f() hits = (hits or 0) + 1 end");
  auto f = env->GetFunction<void()>("f");
  auto table = env->Globals();
  // Watches the record's lifetime without prolonging it.
  std::weak_ptr<LuaEnv> watch = env;
  env->Retire();
  EXPECT_EQ(env->state(), nullptr);  // nothing was running: closed at once
  // Two stale calls, a table read and a DoString follow the retirement, yet the test expects a
  // single warning from them together.
  EXPECT_TRUE(f.Call().stale());
  EXPECT_TRUE(f.Call().stale());
  EXPECT_FALSE(table.Get<int>("hits"));
  EXPECT_FALSE(env->DoString("x = 1", "test"));
  EXPECT_EQ(warnings.size(), 1u);
  // The record stays while a handle holds it, and goes with the last one.
  env.reset();
  // f and table are the remaining holders here, and both must be reset before the record can go.
  EXPECT_FALSE(watch.expired());
  f.reset();
  table.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(BindingTest, RetiringDuringACallClosesAfterTheCall) {
  Run("function f() skald.Api.Hook(); after = true; return 5 end");
  auto f = env->GetFunction<int()>("f");
  // Retire runs while f is on the Lua stack. Closing the state at that point would destroy the
  // stack under the running call, so the closing has to wait until Call unwinds.
  g_hook = [this] { env->Retire(); };
  auto result = f.Call();
  ASSERT_TRUE(result.ok());  // the running call finished in the old environment
  EXPECT_EQ(result.value(), 5);
  // The close is not left to a later frame: the state is gone as soon as Call has returned.
  EXPECT_EQ(env->state(), nullptr);
}

TEST_F(BindingTest, ReleasingTheLastHolderDuringACallIsSafe) {
  Run("function f() skald.Api.Hook(); return 1 end");
  // Held by pointer so that the hook can destroy the function object in the middle of its own
  // call.
  auto f = std::make_unique<LuaFunction<int()>>(env->GetFunction<int()>("f"));
  std::weak_ptr<LuaEnv> watch = env;
  env.reset();  // only the function holds the environment now
  // The hook destroys the very function that is running, and with it the environment's holder.
  g_hook = [&] { f.reset(); };
  // Once the hook has run, the object behind f no longer exists, so Call must finish without
  // reading its own members and must keep the environment alive by itself until the result is
  // ready.
  auto result = f->Call();
  EXPECT_TRUE(result.ok());
  // Confirms that the hook ran; otherwise the test would pass without trying the case.
  EXPECT_EQ(f, nullptr);
  EXPECT_TRUE(watch.expired());
}

TEST_F(BindingTest, HandlesDoNotCrossEnvironments) {
  Run("function f() return 1 end");
  auto f = env->GetFunction<int()>("f");
  auto other = LuaEnv::Create();
  // f refers to a value in the first environment's state, which means nothing in this one. Set
  // still succeeds, but what it stores is nil.
  ASSERT_TRUE(other->Set("g", f));
  LuaError error;
  EXPECT_TRUE(other->DoString("is_nil = g == nil", "test", &error)) << error.Text();
  EXPECT_EQ(other->Get<bool>("is_nil"), true);
}

}  // namespace
}  // namespace skald::lua
