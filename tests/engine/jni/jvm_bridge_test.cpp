// The Java bridge against a real JVM: typed calls, strings, fields, failures and answers
// from Java threads.
#include "engine/jni/jvm_bridge.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "engine/sendmessage/send_message.h"

namespace skald::engine {
namespace {

// Calls one Java probe class through the bridge and compares what comes back, so each check covers
// the conversion in both directions. The fixture starts the bridge; the tests then name a class
// and member, and the C++ argument and result types pick the Java signature. Results carry a value
// and an error together, which is why failures can be checked without exceptions. The last test
// uses no JVM and sees the same interface answer with errors.
constexpr const char* kProbe = "skald.test.BridgeProbe";

struct JvmTest : ::testing::Test {
  std::unique_ptr<JavaBridge> java;
  void SetUp() override {
    EngineLog::SetTerminal(false);
    std::string error;
    JvmOptions options;
    // The probe class has to be found on this path, which the build supplies as a macro.
    options.classPath = SKALD_TEST_CLASSES;
    java = StartJvmBridge(options, &error);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use java without
    // a null check.
    ASSERT_TRUE(java) << error;
    ASSERT_TRUE(java->available());
  }
  // The probe's record of its latest call. The read's error is dropped here, so a failed read
  // shows up as an empty string in the comparison.
  std::string LastCall() { return java->GetStaticAs<std::string>(kProbe, "lastCall").value; }
};

TEST_F(JvmTest, TypedStaticCallsPassEachArgumentTypeInOrder) {
  // The exact C++ types matter: int32_t and int64_t, or 0.5f and 0.25, select different Java
  // parameter types. 1 << 40 does not fit in 32 bits, so a narrowed argument or result would
  // change the sum.
  auto mixed = java->CallStaticAs<int64_t>(
      kProbe, "mix", {true, int32_t{7}, int64_t{1} << 40, 0.5f, 0.25, std::string("s")});
  ASSERT_TRUE(mixed.ok()) << mixed.error;
  EXPECT_EQ(mixed.value, (int64_t{1} << 40) + 7);
  EXPECT_EQ(LastCall(), "true,7,1099511627776,0.5,0.25,s");

  EXPECT_EQ(java->CallStaticAs<bool>(kProbe, "not", {false}).value, true);
  EXPECT_EQ(java->CallStaticAs<float>(kProbe, "half", {3.0f}).value, 1.5f);
  EXPECT_EQ(java->CallStaticAs<double>(kProbe, "twice", {1.25}).value, 2.5);
  EXPECT_EQ(java->CallStaticAs<int32_t>(kProbe, "length", {std::string("abc")}).value, 3);
  // A null Java string is a success with an empty value, not an error.
  auto null_string = java->CallStaticAs<std::string>(kProbe, "nothing");
  EXPECT_TRUE(null_string.ok());
  EXPECT_EQ(null_string.value, "");
}

TEST_F(JvmTest, TextCrossesAsUtf8BothWays) {
  struct Case {
    std::string in, out;
    // Differs from the byte count of in: "grüße" has 7 bytes but 5 units, and the game pad takes 4
    // bytes but 2 units. Each broken byte becomes one replacement character, so "cut " with two
    // stray bytes has 4 + 2 = 6.
    int32_t units;  // UTF-16 length on the Java side
  } cases[] = {
      {"", "", 0},
      {"plain", "plain", 5},
      {"grüße", "grüße", 5},
      {"🎮 game", "🎮 game", 7},  // a surrogate pair
      {std::string("a\0b", 3), std::string("a\0b", 3), 3},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte", 10},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    auto echoed = java->CallStaticAs<std::string>(kProbe, "echo", {c.in});
    ASSERT_TRUE(echoed.ok()) << echoed.error;
    EXPECT_EQ(echoed.value, c.out);
    // The echo alone could hide two conversion faults that cancel out; the length shows what Java
    // really received.
    EXPECT_EQ(java->CallStaticAs<int32_t>(kProbe, "length", {c.in}).value, c.units);
  }
  EXPECT_EQ(java->GetStaticAs<std::string>(kProbe, "stringField").value, "grüße 🎮");
}

TEST_F(JvmTest, FieldsAndInstanceMethods) {
  EXPECT_EQ(java->GetStaticAs<bool>(kProbe, "boolField").value, true);
  EXPECT_EQ(java->GetStaticAs<int32_t>(kProbe, "intField").value, 42);
  EXPECT_EQ(java->GetStaticAs<int64_t>(kProbe, "longField").value, int64_t{1} << 40);
  EXPECT_EQ(java->GetStaticAs<float>(kProbe, "floatField").value, 1.5f);
  EXPECT_EQ(java->GetStaticAs<double>(kProbe, "doubleField").value, 2.25);

  auto probe = java->GetStaticAs<JavaObject>(kProbe, "instance");
  ASSERT_TRUE(probe.ok()) << probe.error;
  ASSERT_FALSE(probe.value.null());
  auto greeting = java->CallAs<std::string>(probe.value, "greet", {std::string("you"), int32_t{3}});
  EXPECT_EQ(greeting.value, "probe greets you x3");
  EXPECT_TRUE(java->CallAs<void>(probe.value, "touch").ok());
  EXPECT_EQ(LastCall(), "touch probe");

  auto nobody = java->GetStaticAs<JavaObject>(kProbe, "nobody");
  EXPECT_TRUE(nobody.ok());
  EXPECT_TRUE(nobody.value.null());
  // Reading a null object is fine, but calling a method on it gives an error result.
  EXPECT_FALSE(java->CallAs<void>(nobody.value, "touch").ok());
}

TEST_F(JvmTest, FailuresAreClearedAndReportedWithAZeroValue) {
  struct Case {
    const char* name;
    // Filled in while the array is built, so four failing calls run back to back before the first
    // check. An exception left pending by one would disturb the next.
    JavaResult<int32_t> result;
    const char* error_piece;
  } cases[] = {
      {"missing class", java->CallStaticAs<int32_t>("no.such.Thing", "length", {std::string()}),
       "NoClassDefFoundError"},
      {"missing method", java->CallStaticAs<int32_t>(kProbe, "length", {int32_t{1}}),
       "NoSuchMethodError"},
      {"missing field", java->GetStaticAs<int32_t>(kProbe, "noField"), "NoSuchFieldError"},
      {"wrong field type", java->GetStaticAs<int32_t>(kProbe, "longField"), "NoSuchFieldError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.result.ok());
    EXPECT_EQ(c.result.value, 0);
    EXPECT_NE(c.result.error.find(c.error_piece), std::string::npos) << c.result.error;
  }
  auto thrown = java->CallStaticAs<void>(kProbe, "fail", {std::string("no network")});
  EXPECT_FALSE(thrown.ok());
  // A void call has a bool as its value, false on failure.
  EXPECT_FALSE(thrown.value);
  EXPECT_EQ(thrown.error, "java.lang.IllegalStateException: no network");
  // Nothing is left pending: the next call works.
  EXPECT_EQ(java->CallStaticAs<int32_t>(kProbe, "length", {std::string("ok")}).value, 2);
}

// Collects messages as "method:argument" and returns true for each one.
struct Answers : Behaviour, MessageReceiver {
  std::vector<std::string> got;
  bool ReceiveMessage(std::string_view method, const std::string& argument) override {
    got.push_back(std::string(method) + ":" + argument);
    return true;
  }
};

TEST_F(JvmTest, JavaThreadsAnswerSceneObjectsOnTheMainThread) {
  Runtime rt;
  // Messages wait in a queue that is not tied to this runtime, so leftovers of another test could
  // reach the object.
  ClearPendingMessages();
  auto* answers = GameObject::Create("SDKManager")->AddComponent<Answers>();
  MessagePump pump(rt);
  auto sent = java->CallStaticAs<void>(
      kProbe, "answerFromThread",
      {std::string("SDKManager"), std::string("OnLoginSuccess"), std::string("u1|tök🎮|9")});
  ASSERT_TRUE(sent.ok()) << sent.error;
  // The Java call has returned, yet nothing is delivered until a step runs the pump. Scene code
  // therefore never runs on the Java thread.
  EXPECT_TRUE(answers->got.empty());
  rt.Step();
  EXPECT_EQ(answers->got, std::vector<std::string>{"OnLoginSuccess:u1|tök🎮|9"});

  // A second start joins the running JVM.
  std::string error;
  // The options are empty, and the probe is still found because the running JVM keeps the class
  // path it was started with.
  auto again = StartJvmBridge({}, &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->CallStaticAs<std::string>(kProbe, "echo", {std::string("same")}).value, "same");
}

TEST(JavaBridgeTest, WithoutAJvmEveryCallSaysJavaIsUnavailable) {
  DesktopJavaBridge desktop;
  EXPECT_FALSE(desktop.available());
  auto s = desktop.CallStaticAs<std::string>(kProbe, "echo", {std::string("x")});
  auto f = desktop.GetStaticAs<float>(kProbe, "floatField");
  // Even a null object gets an ordinary error result here.
  auto v = desktop.CallAs<void>(JavaObject(), "touch");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.value, "");
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(f.value, 0.0f);
  EXPECT_FALSE(v.ok());
  EXPECT_NE(s.error.find("not available"), std::string::npos);

  std::string error;
  JvmOptions missing;
  missing.library = "/nonexistent/libjvm.so";
  // A library that cannot be loaded gives a null bridge and an error that names the path.
  EXPECT_EQ(StartJvmBridge(missing, &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/libjvm.so"), std::string::npos) << error;
}

}  // namespace
}  // namespace skald::engine
