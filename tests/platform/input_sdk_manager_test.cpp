// The PC input mapping: factories, the provider the service pulls from, and map swaps.
#include "platform/input_sdk_manager.h"

#include <atomic>
#include <thread>

#include "tests/platform/platform_fixture.h"

namespace skald::SDK {
namespace {

// Plays both sides of the input mapping: the scripts that build actions, groups, contexts and
// maps, and the service that pulls the finished map. The in-process client is handed out by a
// factory, and InitSDK has to run before the manager builds or registers anything. After that,
// SetInputMap gives the map to the provider and the client's Pull reads it back from there. The
// last test does both at once from two threads.
struct InputTest : PlatformTest {
  InputSDKManager* input = nullptr;
  std::shared_ptr<InProcessInputMappingClient> client =
      std::make_shared<InProcessInputMappingClient>();
  void SetUp() override {
    PlatformTest::SetUp();
    input = InputSDKManager::Instance();
  }
  void TearDown() override {
    // Removes the factory, which holds a reference to this test's client, so that the next test
    // starts without a service.
    SetInputMappingService(nullptr);
    PlatformTest::TearDown();
  }
  void WithService() {
    // The factory returns the same client object the test holds, so what the manager registers can
    // be inspected through client.
    SetInputMappingService([c = client] { return c; });
  }
};

TEST_F(InputTest, BeforeInitSdkNothingIsBuiltOrRegistered) {
  auto done = rt.scheduler().Start(input->Initialize());
  // Without an SDK, Initialize has nothing to wait for and is finished when Start returns.
  EXPECT_FALSE(rt.scheduler().IsRunning(done));
  WithService();
  EXPECT_EQ(input->CreateAction(5, "Jump", {62}), nullptr);
  EXPECT_EQ(input->CreateInputGroup(1, "Moves", {}), nullptr);
  // Passes a real group, so the null result comes from the missing InitSDK and not from the
  // argument.
  EXPECT_EQ(input->CreateInputContext(1, "Field", std::make_shared<InputGroup>()), nullptr);
  EXPECT_EQ(input->CreateInputMap({}), nullptr);
  input->SetInputMap(std::make_shared<InputMap>());
  input->SetInputMappingProvider();
  input->SetInputContext(InputContext{"Field", {}, {}});
  EXPECT_EQ(client->provider(), nullptr);
  EXPECT_EQ(client->activeContext(), "");
  // The calls above are ignored quietly: none of them logs an error.
  EXPECT_TRUE(errors.empty());
}

TEST_F(InputTest, WithoutTheServiceInitSdkSaysSoButTheProviderIsBuilt) {
  EXPECT_FALSE(input->InitSDK());
  EXPECT_TRUE(LoggedError("this platform has no input-mapping service"));
  ASSERT_NE(input->inputSdkProvider, nullptr);
  EXPECT_EQ(input->inputMappingClient, nullptr);
  EXPECT_NE(input->CreateAction(5, "Jump", {62}), nullptr);
  input->SetInputMappingProvider();  // no client: nothing happens
  input->SetInputMap(input->CreateInputMap({}));
  // The map is stored in the provider, not in the client, so it can be read back although no
  // service exists.
  EXPECT_NE(input->inputSdkProvider->OnProvideInputMap(), nullptr);
}

TEST_F(InputTest, TheServicePullsTheMapTheScriptsBuilt) {
  WithService();
  ASSERT_TRUE(input->InitSDK());
  auto jump = input->CreateAction(5, "Jump", {62});
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->actionLabel, "Jump");
  EXPECT_EQ(jump->uniqueId, 5);
  EXPECT_EQ(jump->inputControls.androidKeycodes, std::vector<int32_t>{62});
  EXPECT_TRUE(jump->inputControls.mouseActions.empty());
  EXPECT_EQ(jump->inputRemappingOption, InputRemappingOption::Enabled);

  auto moves =
      input->CreateInputGroup(10, "Moves", {jump, input->CreateAction(6, "Run", {59, 60})});
  auto field = input->CreateInputContext(20, "Field", moves);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->inputIdentifier.versionString, "1.0.0");
  EXPECT_EQ(field->inputIdentifier.uniqueId, 20);
  ASSERT_EQ(field->inputGroups.size(), 1u);
  EXPECT_EQ(field->inputGroups[0].inputActions.size(), 2u);

  auto map = input->CreateInputMap({moves});
  EXPECT_EQ(map->inputIdentifier.versionString, InputSDKMappingProvider::INPUT_MAP_VERSION);
  EXPECT_EQ(map->inputIdentifier.uniqueId, 0);
  EXPECT_FALSE(map->mouseSettings.allowMouseSensitivityAdjustment);
  EXPECT_FALSE(map->mouseSettings.invertMouseMovement);
  ASSERT_EQ(map->reservedControls.size(), 1u);
  EXPECT_EQ(map->reservedControls[0].androidKeycodes, std::vector<int32_t>{111});

  input->SetInputMappingProvider();
  // Registering comes first here to show that a pull before any map gives null and that the order
  // of the two calls is free.
  EXPECT_EQ(client->Pull(), nullptr);  // registered before any map
  input->SetInputMap(map);
  // Compares pointers: the service gets the very map that was set, not a copy.
  EXPECT_EQ(client->Pull(), map);
  auto replacement = input->CreateInputMap({});
  input->SetInputMap(replacement);
  // The provider is asked anew on each pull, so a replaced map is seen without registering again.
  EXPECT_EQ(client->Pull(), replacement);
  input->SetInputContext(*field);
  EXPECT_EQ(client->activeContext(), "Field");
}

TEST_F(InputTest, AMapSwappedWhileTheServiceReadsItIsNeverTorn) {
  WithService();
  ASSERT_TRUE(input->InitSDK());
  input->SetInputMappingProvider();
  // Two maps whose every id says which map it belongs to.
  auto build = [&](int64_t tag) {
    std::vector<std::shared_ptr<InputGroup>> groups;
    for (int g = 0; g < 8; ++g) {
      std::vector<std::shared_ptr<InputAction>> actions;
      // The tag goes into each id, so map 1 carries 8 group ids and 128 action ids that are all 1,
      // and a single 2 among them would betray a mix.
      for (int a = 0; a < 16; ++a) actions.push_back(input->CreateAction(tag, "a", {int32_t(tag)}));
      groups.push_back(input->CreateInputGroup(tag, "g", actions));
    }
    return std::shared_ptr<const InputMap>(input->CreateInputMap(groups));
  };
  auto a = build(1), b = build(2);
  // Set before the thread starts, because the service loop uses the pulled map without a null
  // check.
  input->SetInputMap(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, pulls{0};
  std::thread service([&] {
    while (!stop) {
      // The local shared pointer keeps this map alive through the checks, even if it is swapped
      // out meanwhile.
      auto m = client->Pull();
      // Either tag is fine, as a pull may land on either side of a swap; what counts is that the
      // rest of the map agrees with it.
      int64_t tag = m->inputGroups[0].uniqueId;
      for (const auto& g : m->inputGroups) {
        if (g.uniqueId != tag) ++torn;
        for (const auto& act : g.inputActions) torn += act.uniqueId != tag;
      }
      ++pulls;
    }
  });
  // Even rounds set b and odd ones a. All 2000 swaps may be over before the service thread gets to
  // run, so the wait below makes sure that at least 100 pulls were checked.
  for (int i = 0; i < 2000; ++i) input->SetInputMap(i % 2 ? a : b);
  while (pulls < 100) std::this_thread::yield();
  stop = true;
  service.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace skald::SDK
