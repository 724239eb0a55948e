// The binding's kinds beyond plain classes: pooled objects whose handles go stale when they
// are recycled, objects borrowed from an engine object, the fourteen callback shapes both
// ways, maps, events, kinds this build lacks, instance methods through the class table and
// the export listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "scripting/lua_callbacks.h"
#include "scripting/lua_class.h"
#include "scripting/lua_env.h"

namespace skald::lua {
namespace {

// A pooled object like the bundle loaders: handed out, taken back, handed out again.
struct Job {
  // Counts how often the object was handed out. A handle from an earlier use can be told from the
  // current one by it, even though both point at the same address.
  uint32_t use_ = 0;
  bool in_pool_ = false;
  int value = 0;
  uint32_t use() const { return use_; }
  bool inPool() const { return in_pool_; }
  int Read() { return value; }
};
// The pool's one object. It is global, so its value and use count carry over from one test to the
// next; a test that reads value has to set it first.
Job g_job;
// The use count rises on taking, not on recycling, and value is left as it was. A script that
// recycles a job and takes it again therefore sees the old value through a new handle.
Job* TakeJob() {
  g_job.in_pool_ = false;
  ++g_job.use_;
  return &g_job;
}
// Null has to be accepted, since a stale handle passed by a script arrives here as null.
void RecycleJob(Job* j) {
  if (j) j->in_pool_ = true;
}

// Something owned by a component.
struct Part {
  int size = 4;
};
class Holder : public engine::Behaviour {
 public:
  Part part;
  std::function<void(std::string)> onName;
};
// Pairs the part with the component that owns it. The part lives inside the Holder, so a script's
// handle to it must stop working once the owner is destroyed.
Borrowed<Part> HolderPart(Holder& h) {
  return {&h, &h.part};
}
int PartSize(Part& p) {
  return p.size;
}

// Keeps one callable of every shape, and hands them back.
struct Shapes {
  callbacks::Action action;
  callbacks::ActionBool b;
  callbacks::ActionBytes bytes;
  callbacks::ActionFloat f;
  callbacks::ActionString s;
  callbacks::ActionDouble d;
  callbacks::ActionFloatFloat ff;
  callbacks::ActionObjectIntString ois;
  callbacks::ActionBytesIntInt bii;
  callbacks::EaseFunction ease;
  callbacks::ListItemProvider provider;
  callbacks::ListItemRenderer renderer;
  callbacks::UiAction ui;
  callbacks::UiActionVector2 ui2;
};
// The static fields registered below are bound to the addresses of this object's members, so it is
// emptied by assignment and never replaced by another object.
Shapes g_shapes;

struct V2 {
  float x = 0, y = 0;
};

std::map<std::string, std::string> EchoMap(std::map<std::string, std::string> m) {
  // The right side of the assignment is evaluated first, so the size does not count the key being
  // added: {a, b} gives "2", not "3".
  m["seen"] = std::to_string(m.size());
  return m;
}
callbacks::ActionString HostCallable() {
  // Reads g_shapes.s when called, not when created, so a callback stored later is the one that
  // gets the text. With none stored, the text is dropped.
  return [](std::string s) { g_shapes.s ? g_shapes.s("host:" + s) : void(); };
}

const std::string& ObjectName(engine::Object& o) {
  return o.name();
}

void RegisterKinds() {
  Class<engine::Object>("Object").Property<&ObjectName>("name");
  Class<engine::Component>("Component").Base<engine::Object>();
  Class<engine::Behaviour>("Behaviour").Base<engine::Component>();
  Class<engine::GameObject>("GameObject").Base<engine::Object>();
  Class<Job>("Job").Method<&Job::Read>("Read").Field<&Job::value>("value");
  Class<Part>("Part").Property<&PartSize>("size");
  // The Base call gives Holder what its base kinds register, part goes through HolderPart and so
  // reaches scripts as a borrowed object, and onName is listed as an event instead of a field.
  Class<Holder>("Holder")
      .Base<engine::Behaviour>()
      .Property<&HolderPart>("part")
      .EventField<&Holder::onName>("onName");
  Class<V2>("V2").Field<&V2::x>("x").Field<&V2::y>("y");
  Class<Shapes>("Shapes")
      .StaticField<&g_shapes.action>("action")
      .StaticField<&g_shapes.b>("b")
      .StaticField<&g_shapes.bytes>("bytes")
      .StaticField<&g_shapes.f>("f")
      .StaticField<&g_shapes.s>("s")
      .StaticField<&g_shapes.d>("d")
      .StaticField<&g_shapes.ff>("ff")
      .StaticField<&g_shapes.ois>("ois")
      .StaticField<&g_shapes.bii>("bii")
      .StaticField<&g_shapes.ease>("ease")
      .StaticField<&g_shapes.provider>("provider")
      .StaticField<&g_shapes.renderer>("renderer")
      .StaticField<&g_shapes.ui>("ui")
      .StaticField<&g_shapes.ui2>("ui2")
      .Function<&TakeJob>("TakeJob")
      .Function<&RecycleJob>("RecycleJob")
      .Function<&EchoMap>("EchoMap")
      .Function<&HostCallable>("HostCallable");
  Class<FunctionKind>("Host.Function");
  // Declares a kind whose members are known by name but have no implementation here, so using them
  // raises a clear error. The enum value needs no implementation and can be read.
  Kind("ParticleSystem").Missing("Play").Missing("isPlaying", MemberKind::Property).Enum("Max", 3);
}

// Members are destroyed in reverse order, so env goes before the runtime it was created under.
struct KindsTest : ::testing::Test {
  engine::Runtime rt;
  std::shared_ptr<LuaEnv> env;
  std::vector<std::string> errors;
  int sink = 0;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    sink = engine::EngineLog::AddSink([this](engine::LogType t, std::string_view s) {
      if (t == engine::LogType::Error) errors.emplace_back(s);
    });
    RegisterKinds();
    env = LuaEnv::Create();
    ASSERT_TRUE(env);
  }
  void TearDown() override {
    // The global callbacks may hold Lua functions. They are released here, while env is still
    // alive, because the fixture's members are destroyed after TearDown.
    g_shapes = Shapes{};
    engine::EngineLog::RemoveSink(sink);
  }
  // The assertion leaves this helper alone, not the calling test, so a failed chunk is reported
  // and the test goes on with its next line.
  void Run(const std::string& chunk) {
    LuaError error;
    ASSERT_TRUE(env->DoString(chunk, "test", &error)) << error.Text();
  }
  // Expects the chunk to fail and returns the error message, so that the caller can look for the
  // part it cares about.
  std::string Fails(const std::string& chunk) {
    LuaError error;
    EXPECT_FALSE(env->DoString(chunk, "test", &error)) << chunk;
    return error.message;
  }
};

// One object passes through two uses. The handle old belongs to the first and again to the second;
// they differ although the address is the same, and old stays unusable even after the object has
// been handed out again.
TEST_F(KindsTest, ARecycledPooledObjectReadsAsSuchAndItsNextUseIsNotReachedThroughOldHandles) {
  Run(R"(
    old = skald.Shapes.TakeJob()
    old.value = 5
    first = old:Read()
    skald.Shapes.RecycleJob(old)
    gone = skald.IsNull(old)
    again = skald.Shapes.TakeJob()   -- the same object, handed out anew
    fresh = again:Read()
    same = (old == again)
  )");
  EXPECT_EQ(env->Get<int>("first"), 5);
  EXPECT_EQ(env->Get<bool>("gone"), true);
  // Recycling does not reset value, so the new handle reads the 5 written through the old one.
  EXPECT_EQ(env->Get<int>("fresh"), 5);
  EXPECT_EQ(env->Get<bool>("same"), false);
  EXPECT_NE(Fails("return old:Read()").find("attempt to use a recycled Job"), std::string::npos);
  EXPECT_NE(Fails("old.value = 1").find("attempt to use a recycled Job"), std::string::npos);
  Run("skald.Shapes.RecycleJob(old)");  // a stale handle passes as nil
  // Had the stale handle reached the object, this call would have put the job back in the pool
  // while again still uses it.
  EXPECT_FALSE(g_job.in_pool_);
  EXPECT_EQ(g_job.value, 5);
}

TEST_F(KindsTest, ABorrowedObjectLivesWithItsOwnerAndCallbackFieldsRoundTrip) {
  auto* h = engine::GameObject::Create("h")->AddComponent<Holder>();
  env->Set<Holder*>("h", h);
  Run(R"(
    part = h.part
    size = part.size
    named = {}
    f = function(n) named[#named + 1] = n end
    h.onName = f
    back = (h.onName == f)
  )");
  EXPECT_EQ(env->Get<int>("size"), 4);
  EXPECT_EQ(env->Get<bool>("back"), true);
  // Calls the script's function from the host through the std::function that the assignment to
  // h.onName filled.
  h->onName("a");
  Run("first = named[1]; h.onName = nil; cleared = (h.onName == nil)");
  EXPECT_EQ(env->Get<std::string>("first"), "a");
  EXPECT_EQ(env->Get<bool>("cleared"), true);
  // Assigning nil in the script leaves the std::function empty on the host side, not holding a
  // callable that does nothing.
  EXPECT_FALSE(h->onName);
  // The script still holds its handle to the part, whose memory belonged to the Holder. The handle
  // must report the destroyed owner instead of reading through the old address.
  engine::GameObject::DestroyImmediate(h->gameObject());
  EXPECT_NE(Fails("return part.size").find("attempt to use a destroyed Part"), std::string::npos);
}

// The script stores a function in each field, the host calls them, and the script then inspects
// the arguments it kept. Reading a field back has to give the same Lua function, not a new wrapper
// around it.
TEST_F(KindsTest, TheFourteenCallbackShapesConvertBothWays) {
  Run(R"(
    got = {}
    local function keep(name) return function(...) got[name] = {...} end end
    S = skald.Shapes
    S.action = keep('action'); S.b = keep('b'); S.bytes = keep('bytes'); S.f = keep('f')
    S.s = keep('s'); S.d = keep('d'); S.ff = keep('ff'); S.ois = keep('ois'); S.bii = keep('bii')
    S.ui = keep('ui'); S.ui2 = keep('ui2'); S.renderer = keep('renderer')
    S.ease = function(t, d) return (t / d) ^ 2 end
    S.provider = function(i) return 'ui://Pkg/item' .. i end
    fns = {S.action, S.b, S.bytes, S.f, S.s, S.d, S.ff, S.ois, S.bii, S.ease, S.provider,
           S.renderer, S.ui, S.ui2}
  )");
  auto* go = engine::GameObject::Create("item");
  g_shapes.action();
  g_shapes.b(true);
  // The zero bytes check that the length travels with the data in both directions.
  g_shapes.bytes({'a', 0, 'b', 0});
  g_shapes.f(0.5f);
  g_shapes.d(0.25);
  g_shapes.ff(1, 2);
  g_shapes.ois(go, 7, "seven");
  g_shapes.bii({0, 1, 2}, 1, 2);
  g_shapes.renderer(3, go);
  g_shapes.ui();
  // The script's function computes (1 / 2) ^ 2 = 0.25, which shows both arguments going in and the
  // result coming out.
  EXPECT_DOUBLE_EQ(g_shapes.ease(1, 2), 0.25);
  EXPECT_EQ(g_shapes.provider(4), "ui://Pkg/item4");
  Run(R"(
    ok = #fns == 14 and got.action ~= nil and got.b[1] == true and got.f[1] == 0.5
      and got.d[1] == 0.25 and got.ff[1] == 1 and got.ff[2] == 2 and got.ois[2] == 7
      and got.ois[3] == 'seven' and got.ois[1].name == 'item' and got.bii[2] == 1
      and got.renderer[1] == 3 and got.renderer[2].name == 'item' and got.ui ~= nil
    bytes = got.bytes[1]; bii = got.bii[1]
    -- each field reads back as the very function stored
    same = S.b == fns[2] and S.ease == fns[10] and S.provider == fns[11]
  )");
  EXPECT_EQ(env->Get<bool>("ok"), true);
  EXPECT_EQ(env->Get<bool>("same"), true);
  // The length is given because a string built from the literal alone would end at the first zero
  // byte.
  EXPECT_EQ(env->Get<std::string>("bytes"), std::string("a\0b\0", 4));
  EXPECT_EQ(env->Get<std::string>("bii"), std::string("\0\1\2", 3));

  // A host callable handed to a script is a function there, and itself when it comes back.
  Run(R"(
    heard = {}
    S.s = function(t) heard[#heard + 1] = t end
    host = skald.Shapes.HostCallable()
    host('x')
    kind = type(host)
  )");
  EXPECT_EQ(env->Get<std::string>("kind"), "function");
  EXPECT_EQ(env->Get<std::string>("heard[1]"), std::nullopt);  // not a path; read below
  Run("first = heard[1]");
  // The text goes from Lua into the host callable, which adds "host:" and calls g_shapes.s, the
  // Lua function that fills heard.
  EXPECT_EQ(env->Get<std::string>("first"), "host:x");
  // A script error inside a callback is logged where the host called it; the host goes on.
  Run("S.f = function() error('boom') end");
  // This call returns normally: the script error ends at the callback boundary and leaves one
  // entry in the log.
  g_shapes.f(1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);
  // A wrong result kind answers the default and is logged.
  Run("S.ease = function() return 'x' end");
  EXPECT_EQ(g_shapes.ease(1, 1), 0.0);
  // The list is not cleared in between, so this counts the 'boom' error and the wrong result kind
  // together.
  EXPECT_EQ(errors.size(), 2u);
}

TEST_F(KindsTest, MapsKindsThisBuildLacksAndTheClassTable) {
  Run(R"(
    m = skald.Shapes.EchoMap({a = 'x', b = 'y'})
    seen, a = m.seen, m.a
    enum = skald.ParticleSystem.Max
    named = skald.ParticleSystem ~= nil
  )");
  EXPECT_EQ(env->Get<std::string>("seen"), "2");
  EXPECT_EQ(env->Get<std::string>("a"), "x");
  EXPECT_EQ(env->Get<int>("enum"), 3);
  EXPECT_EQ(env->Get<bool>("named"), true);
  // Lua would readily turn a number into a string, but the map conversion does not: a value of 1
  // is refused where a string is expected.
  EXPECT_NE(Fails("skald.Shapes.EchoMap({a = 1})").find("table of the right key and value kinds"),
            std::string::npos);
  // Covers calling a method, reading a property and constructing an object. Each must fail with a
  // message that names the kind, so a script's author can see what is absent.
  for (const char* use : {"skald.ParticleSystem.Play()", "return skald.ParticleSystem.isPlaying",
                          "skald.ParticleSystem()"}) {
    std::string message = Fails(use);
    EXPECT_NE(message.find("is not available in this build"), std::string::npos) << use;
    EXPECT_NE(message.find("ParticleSystem"), std::string::npos) << use;
  }
  // Instance methods through the class, receiver first.
  Run("j = skald.Shapes.TakeJob(); j.value = 9; via = skald.Job.Read(j)");
  // The method is taken from the class table and called with a dot, so the job is passed
  // explicitly as the receiver.
  EXPECT_EQ(env->Get<int>("via"), 9);

  // Each line has the form "skald.Kind.member sort". Members declared as missing are listed like
  // implemented ones, as the line for ParticleSystem.Play shows.
  std::vector<std::string> lines = ExportLines();
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("skald.Job.Read method"));
  EXPECT_TRUE(has("skald.Job.value field"));
  EXPECT_TRUE(has("skald.Part.size property"));
  EXPECT_TRUE(has("skald.Holder.onName event"));
  EXPECT_TRUE(has("skald.Shapes.ease field"));
  EXPECT_TRUE(has("skald.ParticleSystem.Max enum"));
  EXPECT_TRUE(has("skald.ParticleSystem.Play method"));
  // Registration does not follow the alphabet, Object coming before Component, so the listing has
  // to sort its lines itself.
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

}  // namespace
}  // namespace skald::lua
