// The scripts' view of the framework, whole: every type and member of the export lists
// (written out below from the lists) resolves from Lua with its kind, the types the lists
// leave out but the scripts use are there too, members the lists leave out are not reachable,
// and the platform kinds are registered (those this build lacks raising one clear error).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/boot/lua_exports.h"
#include "engine/log.h"
#include "engine/runtime.h"
#include "scripting/lua_env.h"
#include "scripting/lua_types.h"
#include "scripting/skald_manager.h"
#include "world/grid_file.h"
#include "world/map_manager.h"

namespace skald {
namespace {

// Compares the script bindings with hand-written tables in both directions: what is listed must be
// registered, carry its kind and resolve from Lua, and what is exported must be listed or be a
// named exception. The tables drive the tests, so changing a binding means changing its table
// entry. ExportsTest registers the types, keeps a copy of the export listing and evaluates small
// Lua probes; OwnMembers picks one type's members out of that listing. Static members are probed
// on the class table and instance members on real objects, because the class table says nothing
// about instance fields.
struct Listed {
  const char* type;  // path under `skald`
  // "member kind" pairs; kind is method, field, property, enum or event.
  std::vector<std::pair<const char*, const char*>> members;
};

// These macros expand to a braced name and kind pair. M("GetPos") under SkaldHelper becomes
// {"GetPos", "method"} and is matched with the listing line "skald.SkaldHelper.GetPos method", so
// the kind words must be spelled exactly as the listing spells them.
#define M(name) \
  { name, "method" }
#define F(name) \
  { name, "field" }
#define P(name) \
  { name, "property" }
#define E(name) \
  { name, "enum" }
// Events are probed on instances like fields and properties, so a type with an EV entry also needs
// an object in the `inst` table of the instance test.
#define EV(name) \
  { name, "event" }

// Type paths may have dots, as in "SDK.SDKManager" or the nested "Joystick.Direction". An empty
// member list still has a meaning: GameLaunch and ObjectExtension must be registered and resolve
// to a table, and a member exported on either of them fails the test for left-out members. A new
// binding on a listed type has to be entered here or in kExtras for the same reason. The order of
// entries does not matter to the tests, since members are looked up by name and enum values are
// not compared with their position.
const std::vector<Listed> kLists = {
    {"SkaldHelper",
     {M("SetGameObjectPosition"),
      M("SetGameObjectPositionByTarget"),
      M("SetGameObjectPositionLerp"),
      M("SetGameObjectScale"),
      M("SetGameObjectRotation"),
      M("SetGameObjectRotationByTarget"),
      M("SetGameObjectLookAtPos"),
      M("SetGameObjectLookAtTarget"),
      M("SetLocalPosition"),
      M("RotateVector3"),
      M("ChangeRotation"),
      M("SetUIPositionLerp"),
      M("SetUIPositionByTarget"),
      M("GetGameObjectXorYOnScreen"),
      M("GetPos"),
      M("AddButtonOnClick"),
      M("RemoveButtonOnClick"),
      M("OnPointerDown"),
      M("OnPointerUp"),
      M("BeginDrag"),
      M("DragUI"),
      M("EndDrag"),
      M("DropUI"),
      M("CreateArrayInstance"),
      M("MakeGenericListType"),
      M("CreateListInstance"),
      M("MakeGenericDictionaryType"),
      M("CreateDictionaryInstance"),
      M("MakeGenericActionType"),
      M("CreateActionDelegate"),
      M("AddMissingComponent"),
      M("ReplaceString"),
      M("MD5"),
      M("RayFunction"),
      M("IsOnMobile"),
      M("IsTouch"),
      M("getPlatform"),
      M("UseFloorEffect"),
      M("SetCameraDepthTextureMode"),
      M("GetCameraDepthTextureMode"),
      M("setResUrl"),
      M("getResUrl"),
      M("LoadResourceAsync"),
      M("IELoadResourceAsync"),
      M("clearAssetBundles")}},
    {"UIEventListener",
     {M("Get"), EV("onClick"), EV("onDown"), EV("onUp"), EV("onEnter"), EV("onExit"),
      EV("onSelect"), EV("onUpdateSelect"), EV("onBeginDrag"), EV("onDrag"), EV("onEndDrag"),
      EV("onDrop")}},
    {"LuaScript",
     {F("LuaPath"), F("root"), F("injections"), P("luaEnv"), P("Table"), M("Init"), M("Awake")}},
    {"LuaScriptParms", {F("parms"), M("getNumberParm"), M("getBoolParm"), M("getStringParm")}},
    {"AssetbundleUpdater",
     {P("serverResVersion"), M("GetTargetVersion"), M("isNeedUpdate"), M("StartR"),
      M("StartCheckUpdate"), M("SetDeleSetText"), M("SetDeleSetPrg"), M("SetDeleSetVis"),
      M("clearAssetBundles"), M("coClearAssetBundles")}},
    {"AssetbundleBackgroundUpdater",
     {P("serverResVersion"), P("percent"), P("IsDownloading"), M("StartCheckBackgroundUpdate"),
      M("pause"), M("resume")}},
    {"UINoticeTip",
     {P("UIGameObject"), P("IsShowing"), P("LastClickIndex"), P("progress"), P("isDone"),
      M("ShowOneButtonTip"), M("ShowTwoButtonTip"), M("ShowThreeButtonTip"), M("HideTip"),
      M("Dispose")}},
    {"AssetBundleManager",
     {P("manifest"),
      P("curManifest"),
      P("assetsPathMapping"),
      P("ManifestBundleName"),
      P("DownloadUrl"),
      P("local_res_map"),
      P("host_res_map"),
      M("Initialize"),
      M("Cleanup"),
      M("IsProsessRunning"),
      M("MapAssetPath"),
      M("GetAssetCache"),
      M("AddAssetCache"),
      M("AddAssetbundleAssetsCache"),
      M("ClearAssetsCache"),
      M("RemoveAsset"),
      M("IsAssetLoaded"),
      M("IsAssetBundleLoaded"),
      M("GetAssetBundleCache"),
      M("SetAssetBundleResident"),
      M("IsAssetBundleResident"),
      M("IncreaseReferenceCount"),
      M("DecreaseReferenceCount"),
      M("TryUnloadAssetBundle"),
      M("UnloadAssetBundleDependencies"),
      M("UnloadUnusedAssetBundles"),
      M("LoadAssetBundleAsync"),
      M("LoadAssetAsync"),
      M("LoadAssetAsyncWithCallBack"),
      M("GetAssetBundleAsyncCreater"),
      M("RequestAssetBundleAsync"),
      M("RequestAssetFileAsync"),
      M("DownloadAssetBundleAsync"),
      M("DownloadAssetFileAsync"),
      M("NewDownloadAssetBundleAsync"),
      M("NewDownloadAssetFileAsync"),
      M("DownloadWebResourceAsync"),
      M("ResetShader")}},
    {"AssetBundleUtility",
     {M("PackagePathToAssetsPath"), M("AssetsPathToPackagePath"), M("IsPackagePath"),
      M("AssetBundlePathToAssetBundleName"), M("GetAssetsFilePath"),
      M("GetStreamingAssetsDataPath"), M("GetStreamingAssetsFilePath"), M("GetPersistentDataPath"),
      M("GetPersistentFilePath"), M("CheckPersistentFileExsits"), M("GetAssetBundleFileUrl"),
      M("SpriteToTexture2D")}},
    {"AssetsPathMapping",
     {P("AssetbundleName"), P("AssetName"), M("Initialize"), M("MapAssetPath"),
      M("GetAssetBundleName"), M("GetAllAssetNames")}},
    {"Manifest",
     {P("AssetbundleName"), P("assetbundleManifest"), P("Length"), M("LoadFromAssetbundle"),
      M("SaveBytes"), M("SaveToDiskCahce"), M("GetAllAssetBundleNames"),
      M("GetAllAssetBundlesWithVariant"), M("GetAssetBundleHash"), M("GetDirectDependencies"),
      M("GetAllDependencies"), M("CompareTo")}},
    {"AssetAsyncLoader",
     {M("Get"), M("Init"), M("Update"), M("Recycle"), M("Dispose"), M("IsDone"), M("Progress"),
      M("Sequence"), P("AssetName"), EV("cb")}},
    {"AssetBundleAsyncLoader",
     {M("Get"), M("Init"), M("Update"), M("Recycle"), M("Dispose"), M("IsDone"), M("Progress"),
      M("Sequence"), M("ResetShader")}},
    {"DownloadItem", {F("name"), F("md5"), F("size"), P("flag")}},
    {"GameUtility",
     {F("AssetsFolderName"),
      F("Assets"),
      M("FullPathToAssetPath"),
      M("FormatToSysFilePath"),
      M("FormatToUnixPath"),
      M("GetFileExtension"),
      M("GetSpecifyFilesInFolder"),
      M("GetAllFilesInFolder"),
      M("GetAllDirsInFolder"),
      M("CheckFileAndCreateDirWhenNeeded"),
      M("CheckDirAndCreateWhenNeeded"),
      M("SafeWriteAllBytes"),
      M("SafeWriteAllLines"),
      M("SafeWriteAllText"),
      M("SafeReadAllBytes"),
      M("SafeReadAllLines"),
      M("SafeReadAllText"),
      M("DeleteDirectory"),
      M("SafeClearDir"),
      M("SafeDeleteDir"),
      M("SafeDeleteFile"),
      M("SafeRenameFile"),
      M("SafeCopyFile")}},
    {"LoggerHelper", {M("LogToMainThread"), M("Dispose")}},
    {"LanguageManager",
     {P("Language"), P("DefaultLanguage"), P("isReady"), M("get"), M("SetDefaultLanguage"),
      M("ResetLanguage"), M("ConvertPath"), M("RestartGame")}},
    {"GameChannel.ChannelManager",
     {F("packageName"), F("appVersion"), F("resVersion"), F("svnVersion"), F("noticeVersion"),
      P("downLoadGameProgress"), P("downLoadGameSucceed"), P("downLoadGameFail"), M("Init"),
      M("Dispose"), M("CreateChannel"), M("InitSDK"), M("InitSDKComplete"), M("IsInternalVersion"),
      M("StartDownLoadGame"), M("DownLoadGameProgress"), M("DownLoadGameEnd"), M("InstallGame")}},
    {"SDK.SDKManager",
     {F("server"),
      F("cpServerId"),
      F("vigilInited"),
      M("IsSDK"),
      M("Initialize"),
      M("Deinitialize"),
      M("Restart"),
      M("Login"),
      M("payment"),
      M("OnInitSuccess"),
      M("OnInitFailed"),
      M("OnLoginSuccess"),
      M("OnLogoutSuccess"),
      M("OnPaymentCallback"),
      M("getAppName"),
      M("getAppVersion"),
      M("getAppBuild"),
      M("getDeviceId"),
      M("getBatteryPower"),
      M("getWifi4G"),
      M("getWifiRssi"),
      M("getCpServerId"),
      M("setCpServerId"),
      M("openURL"),
      M("showPrivacy"),
      M("setStrings"),
      M("pushAdjustEvent"),
      M("pushAdjustRevenueEvent"),
      M("doJuHeSubmitGameDataCreate"),
      M("doJuHeSubmitGameDataLogin"),
      M("doJuHeSubmitGameDataLevelup")}},
    {"SDK.InputSDKManager",
     {F("inputSdkProvider"), M("Initialize"), M("InitSDK"), M("SetInputMappingProvider"),
      M("CreateInputMap"), M("SetInputMap"), M("CreateInputGroup"), M("CreateInputContext"),
      M("SetInputContext"), M("CreateAction")}},
    {"AESUtil", {M("AESEncrypt"), M("AESDecrypt")}},
    {"KelTcpNetwork",
     {M("StartAllThread"), M("StopAllThread"), M("SendMessage"), M("DoClose"), M("Dispose")}},
    {"StreamBuffer",
     {P("memStream"), P("binaryReader"), P("binaryWriter"), P("size"), P("Position"), P("canRead"),
      P("canWrite"), M("SetPosition"), M("ResetStream"), M("ClearBuffer"), M("GetBuffer"),
      M("ToArray"), M("CopyFrom"), M("CopyTo"), M("Dispose")}},
    {"StreamBufferPool",
     {M("GetStream"), M("RecycleStream"), M("GetBuffer"), M("RecycleBuffer"), M("DeepCopy")}},
    {"MapManager",
     {F("mapCode"),
      P("width"),
      P("height"),
      P("startx"),
      P("starty"),
      P("tiles"),
      P("heights"),
      P("shadows"),
      F("dicLine"),
      M("LoadMap"),
      M("LoadMapByAsset"),
      M("LoadHeightMap"),
      M("LoadHeightMapByAsset"),
      M("LoadShadowMap"),
      M("LoadShadowMapByAsset"),
      M("DrawMap"),
      M("getMapTile"),
      M("getMNFlag"),
      M("isMNBlocked"),
      M("isMNTrans"),
      M("setMNTrans"),
      M("setMapTitle"),
      M("GetHeight"),
      M("GetShadowValue"),
      M("Dispose")}},
    {"MapTileAttr", {F("flag"), M("getBlocked")}},
    {"AStarRoute", {M("RoutePath"), M("TestFindPath"), M("Dispose")}},
    {"RouteManager", {M("route"), M("route2"), M("route3"), M("routeex"), M("init"), M("Dispose")}},
    {"Route",
     {M("create"), M("getMNCount"), M("getNextMN"), M("queryMN"), M("queryNextMN"),
      M("queryNextMN2"), M("GetPathPoints")}},
    {"LandState", {E("ARISING"), E("FALLING"), E("GROUNDED"), E("LADDERING")}},
    {"LadderState",
     {E("NONE"), E("UP_LADDER"), E("DOWN_LADDER"), E("BOTH_LADDER"), E("LADDERING")}},
    {"States",
     {E("Idle"),
      E("WALK"),
      E("Run"),
      E("Arising"),
      E("Falling"),
      E("LightAttackSword01"),
      E("LightAttackSword02"),
      E("LightAttackSword03"),
      E("PickUpSword"),
      E("HeavyAttackSword"),
      E("HeavyAttackEndSword"),
      E("AirAttack01Sword"),
      E("AirAttack02Sword"),
      E("FallingAttackSword"),
      E("FallingAttackEndSword"),
      E("LightAttackLance01"),
      E("LightAttackLance02"),
      E("LightAttackLance03"),
      E("PickUpLance"),
      E("HeavyAttackLance"),
      E("HeavyAttackEndLance"),
      E("HeavyAttackLandingLance"),
      E("AirAttack01Lance"),
      E("AirAttack02Lance"),
      E("FallingAttackLance"),
      E("FallingAttackEndLance"),
      E("LightAttackGun01"),
      E("LightAttackGun02"),
      E("LightAttackGun03"),
      E("PickUpGun"),
      E("HeavyAttackGun"),
      E("HeavyAttackEndGun"),
      E("AirAttackGun"),
      E("FallingAttackGun"),
      E("FallingAttackEndGun"),
      E("ChangeToSword"),
      E("ChangeToLance"),
      E("ChangeToGun"),
      E("SecondJump"),
      E("Dash"),
      E("Dead")}},
    {"MonsterCollider",
     {P("width"), P("height"), P("speed"), P("gravity"), P("fallingSpeedLimit"),
      P("groundCheckDown"), P("heroGroundOffsetH"), P("edgeCheckHeightOffset01"), P("velocity"),
      F("joystickVelocity"), F("landState"), M("setVelocity")}},
    {"NPC", {F("Id"), F("param")}},
    {"GoalCamera", {P("target"), P("offset"), P("smoothing"), P("min"), P("max"), M("Adjust")}},
    {"SinewChangeSkin",
     {M("ChangeShin"), M("ChangeShinTexture2D"), M("ReSetSkin"), M("OptimizeSkin"),
      M("GenerateAttachment"), M("RefreshSkeletonAttachments")}},
    {"Joystick",
     {EV("OnValueChanged"), EV("OnPointerDown"), EV("OnPointerUp"), P("maxRadius"),
      F("activatedAxis"), P("IsDraging"), P("DynamicJoystick")}},
    {"Joystick.Direction", {E("Horizontal"), E("Vertical")}},
    {"GameLaunch", {}},
    {"ObjectExtension", {}},
    {"SkaldManager", {M("OnInit"), M("StartGame"), M("StartHotfix"), M("StopHotfix")}},
};

// Listed members whose binding is the update's to add (update/lua_update.cpp); reported
// while they are missing, checked for their kind once they are there.
const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> kPendingElsewhere = {
    {"AssetbundleUpdater", EV("cbSetText")},
    {"AssetbundleUpdater", EV("cbSetPrg")},
    {"AssetbundleUpdater", EV("cbSetVis")},
    {"AssetbundleBackgroundUpdater", P("pref_map")},
};

// Members beyond the lists, each needed to reach what the lists name: singleton accessors,
// constructors, the way scripts add a component, and the update's address helpers.
const std::map<std::string, std::set<std::string>> kExtras = {
    {"SkaldManager", {"Instance"}},
    {"UINoticeTip", {"Instance", "CreateDefaultDialogObject"}},
    {"LanguageManager", {"Instance"}},
    {"AssetBundleManager", {"Instance"}},
    {"LoggerHelper", {"Instance", "LOG", "LOG_ERR"}},
    {"SDK.SDKManager", {"Instance"}},
    {"SDK.InputSDKManager", {"Instance"}},
    {"GameChannel.ChannelManager", {"instance"}},
    {"MapManager", {"instance"}},
    {"AStarRoute", {"instance"}},
    {"RouteManager", {"instance"}},
    {"DownloadItem", {"New"}},
    {"KelTcpNetwork", {"New"}},
    {"AssetbundleUpdater", {"AddTo", "SetResUrl", "GetResUrl", "ConfiguredServer"}},
    {"AssetbundleBackgroundUpdater", {"AddTo"}},
};

// Members of the defining Parts (or of our classes) that the lists leave out.
const std::vector<std::pair<const char*, const char*>> kNotReachable = {
    {"AssetBundleManager", "FindAssetCache"},
    {"AssetBundleManager", "GetReferenceCount"},
    {"AssetBundleManager", "UnloadAssetBundle"},
    {"AssetBundleManager", "CreateAssetBundleAsync"},
    {"AssetBundleManager", "Withdraw"},
    {"MapManager", "LoadMapBytes"},
    {"MapManager", "getMapTileRef"},
    {"MapManager", "CellIndex"},
    {"AStarRoute", "findway"},
    {"AStarRoute", "pointPool"},
    {"AStarRoute", "createMap"},
    {"RouteManager", "calcKey"},
    {"RouteManager", "reset"},
    {"Route", "FromStartSide"},
    {"KelTcpNetwork", "SetHostPort"},
    {"KelTcpNetwork", "Connect"},
    {"KelTcpNetwork", "UpdateNetwork"},
    {"KelTcpNetwork", "OnConnect"},
    {"MonsterCollider", "ray2D"},
    {"MonsterCollider", "ray1"},
    {"AssetAsyncLoader", "isOver"},
    {"AssetAsyncLoader", "assetbundleLoader"},
    {"AssetAsyncLoader", "FinishEmpty"},
    {"AssetBundleAsyncLoader", "waitingList"},
    {"Manifest", "manifestBytes"},
    {"Manifest", "SetObject"},
    {"SinewChangeSkin", "equipsSkin"},
    {"Joystick", "HandleDrag"},
    {"Joystick", "RestJoystick"},
    {"Joystick", "SetHandle"},
    {"StreamBufferPool", "bufferCount"},
    {"StreamBufferPool", "RecycleBuffers"},
    {"AssetbundleUpdater", "StopDownloads"},
    {"AssetbundleUpdater", "totalFileNum"},
    {"SkaldManager", "SafeDoString"},
    {"SkaldManager", "Restart"},
    {"SkaldHelper", "SetClearServices"},
    {"SkaldHelper", "StartClearAssetBundles"},
    {"GameUtility", "SafeReadAll"},
    {"LuaScript", "scriptEnv"},
};

// The types the lists leave out but the Parts have scripts use, with a member each.
const std::vector<std::pair<const char*, const char*>> kOmittedButUsed = {
    {"CoroutineSystem", "CreatCoroutine"},
    {"CoroutineSystem", "Creat"},
    {"CoroutineSystem", "Kill"},
    {"CoroutineSystem", "KillAll"},
    {"fpsPrint", "setOpenError"},
    {"fpsPrint", "setCloseError"},
    {"PlayerCollider", "setVelocity"},
    {"PlayerCollider", "getLandState"},
    {"TrailingEffect", "InitTrail"},
    {"BgCamera", "target"},
    {"FgCamera", "target"},
    {"VerticalScrollList", "SetOnRenderItem"},
    {"HorizontalScrollList", "SetOnRenderItem"},
    {"GridScrollList", "SetOnRenderItem"},
    {"ComVerticalScrollList", "GetList"},
    {"UICompatibility", "SetCompatibility"},
    {"GradientTextH", "SetColor"},
    {"GradientTextV", "SetColor"},
    {"AudioManager", "Play2DSound"},
    {"AudioEffect", "Stop"},
    {"HashUtil", "GetMd5"},
    {"SimpleHttp", "HttpPost"},
    {"SimpleHttp", "HttpGet"},
    {"PointerEventData", "position"},
};

// The platform kinds, as our engine layer names them.
const char* kPlatformKinds[] = {
    "Object", "GameObject", "Component", "Behaviour", "Transform", "Camera", "Canvas",
    "CanvasScaler", "GraphicRaycaster", "Renderer", "MeshRenderer", "SkinnedMeshRenderer",
    "ParticleSystem", "AnimationClip", "AnimationCurve", "Keyframe", "VideoPlayer", "TextAsset",
    "Resources", "Time", "Debug", "Mathf", "Vector2", "Vector3", "Vector4", "Quaternion", "Color",
    "Bounds", "Ray", "Ray2D", "WebForm", "WaitForSeconds", "KeyCode", "DepthTextureMode",
    // the UI toolkit's kinds
    "RectTransform", "Graphic", "Image", "Text", "Button", "InputField", "ScrollRect", "Loader",
    "UIPackage", "EventSystem", "UIEvent", "UIEventVector2", "RectMask2D", "UICamera", "UIRoot",
    "UIObject", "UIComponent", "UIList", "UIButton", "UILoader", "UITextField", "UITree",
    "UITreeNode", "UIWindow", "UIPopupMenu", "UITransition", "UIStage", "UIPackageItem", "UIConfig",
    "UIController", "UIScrollPane",
    // tweens
    "Tween", "Sequence", "Tweens", "TweenSettings", "Ease", "LoopType",
    // the language runtime
    "Host.Array", "Host.IntList", "Host.IList", "Host.IDictionary", "Host.Object", "Host.Type",
    "Host.BindingFlags"};

// Holds what the tests below share: one environment and one copy of the listing. Most checks go
// through Eval, which reports errors as text instead of failing, so that a test can decide whether
// an error is the expected answer.
struct ExportsTest : ::testing::Test {
  // Declared before env so that it is destroyed after it; the fixture's environment reference
  // never outlasts the runtime.
  engine::Runtime rt;
  std::shared_ptr<lua::LuaEnv> env;
  // The whole export listing, one "skald.<path> <kind>" entry per line. Being a set, it would
  // merge a line that was listed twice, so duplicates are not detected by these tests.
  std::set<std::string> lines;
  void SetUp() override {
    engine::EngineLog::SetTerminal(false);
    RegisterAllScriptTypes();
    env = SkaldManager::Instance()->GetLuaEnv();
    ASSERT_TRUE(env);
    // Taken once, after registration, so the whole test works from the same snapshot of the
    // listing.
    for (const std::string& l : lua::ExportLines()) lines.insert(l);
  }
  // On success the answer is the name of the value's Lua type, not the value:
  // Eval("skald.States.Dash") gives "number", and a name that is not there gives "nil". The result
  // passes through the global __probe, which the next call overwrites. The text is pasted after
  // `return`, so it has to be an expression; statements need a function around them, as in
  // WriteProbe.
  std::optional<std::string> Eval(const std::string& expr) {
    // Runs `expr` in protection and answers its result as text, or "ERROR: message".
    lua::LuaError error;
    // Errors can arise at two levels. pcall catches what the expression raises while it runs, and
    // DoString fails only for the chunk itself, for example when the pasted text does not compile.
    // Both come back with the same "ERROR: " prefix, so callers need not tell them apart. type(v)
    // is always a string and therefore true, so the `or` branch is taken only when pcall failed.
    if (!env->DoString("local ok, v = pcall(function() return " + expr +
                           " end)\n__probe = ok and type(v) or ('ERROR: ' .. tostring(v))",
                       "probe", &error)) {
      return "ERROR: " + error.message;
    }
    return env->GetString("__probe");
  }
  // Tells a missing member from one that is merely nil or read-only, which a plain read cannot do.
  // A write that succeeds answers "boolean", the type of the returned true. A read-only property
  // raises an error too, but its text has neither of the two phrases, so it counts as present.
  // Callers must therefore search for the phrase and not treat every "ERROR" as a missing member.
  std::string WriteProbe(const std::string& target, const std::string& member) {
    // Writing a member back: "has no member" or "cannot add" tell it is not there.
    auto v = Eval("(function() local t = " + target + "; t['" + member + "'] = t['" + member +
                  "']; return true end)()");
    // An empty answer has none of the phrases the callers search for.
    return v.value_or("");
  }
};

// Own members of `type` in the listing: the lines with exactly one more part.
std::map<std::string, std::string> OwnMembers(const std::set<std::string>& lines,
                                              const std::string& type) {
  std::map<std::string, std::string> out;
  // The closing dot keeps out types whose name merely begins the same way: "skald.LuaScript." does
  // not match the line "skald.LuaScriptParms.parms field".
  std::string prefix = "skald." + type + ".";
  for (const std::string& l : lines) {
    if (l.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = l.substr(prefix.size());
    // For "Joystick", the line "skald.Joystick.maxRadius property" leaves "maxRadius property",
    // which splits into name and kind at the space. The line for Direction.Vertical leaves a name
    // that still has a dot and is skipped, because it belongs to "Joystick.Direction".
    size_t space = rest.find(' ');
    std::string name = rest.substr(0, space);
    if (name.find('.') != std::string::npos) continue;  // a nested type's member
    out[name] = rest.substr(space + 1);
  }
  return out;
}

TEST_F(ExportsTest, EveryListedMemberResolvesFromLuaWithItsKind) {
  // Each member is checked in three places: the listing for its kind word, the registry for its
  // MemberKind, and Lua for what a script really gets. A binding can be right in one and wrong in
  // another, for instance listed but not reachable.
  for (const Listed& t : kLists) {
    SCOPED_TRACE(t.type);
    const lua::TypeInfo* info = lua::Registry::Find(t.type);
    // The assertions in these loops are fatal because the pointer or iterator is used right after
    // them. The first missing type or member therefore ends the test, and later ones show up only
    // once it is there.
    ASSERT_TRUE(info) << t.type << " is not registered";
    EXPECT_EQ(Eval("skald." + std::string(t.type)), "table");
    auto own = OwnMembers(lines, t.type);
    for (const auto& [name, kind] : t.members) {
      SCOPED_TRACE(name);
      auto found = own.find(name);
      ASSERT_NE(found, own.end()) << t.type << "." << name << " is not exported";
      EXPECT_EQ(found->second, kind);
      std::string path = "skald." + std::string(t.type) + "." + name;
      const lua::Member* member = nullptr;
      // The registry keeps members in a sequence, so the name is searched for. There is no break,
      // so if a name were registered twice the last entry would be the one probed.
      for (const lua::Member& m : info->members) {
        if (m.name == name) member = &m;
      }
      // The name was found in the listing text, but the probe is chosen by the registry entry, so
      // that has to exist as well.
      ASSERT_TRUE(member);
      // MemberKind is finer than the listing's words: it separates static from instance members,
      // while the listing says "field" or "property" for both. That difference decides whether the
      // class table can be probed at all.
      switch (member->kind) {
        case lua::MemberKind::Method:
        case lua::MemberKind::Function:
          EXPECT_EQ(Eval(path), "function");
          break;
        case lua::MemberKind::Enum:
          EXPECT_EQ(Eval(path), "number");
          break;
        case lua::MemberKind::StaticField:
        // Reading is no proof here, because a static member may hold nil and then looks just like
        // one that is missing. Writing the value back separates the two: only an unknown name is
        // answered with "cannot add", while a read-only one raises a different error and passes.
        case lua::MemberKind::StaticProperty: {
          std::string probe = WriteProbe("skald." + std::string(t.type), name);
          EXPECT_EQ(probe.find("cannot add"), std::string::npos) << probe;
          break;
        }
        default:
          // Instance members: reached through an instance in the next test; the class
          // table itself holds no instance field.
          break;
      }
    }
  }
}

TEST_F(ExportsTest, MembersPendingInTheUpdatesListHaveTheirKindOnceThere) {
  // A pending member does not fail the test while it is absent, but a wrong kind does as soon as
  // it is registered. The same table also feeds the allowed names in the test for left-out
  // members, so adding one of these bindings breaks neither test.
  for (const auto& [type, member] : kPendingElsewhere) {
    auto own = OwnMembers(lines, type);
    auto found = own.find(member.first);
    if (found == own.end()) {
      // Written to the output in gtest's own bracket style, so the gap stays visible in a passing
      // run.
      std::printf("[ pending  ] skald.%s.%s (%s) is not registered yet\n", type, member.first,
                  member.second);
      continue;
    }
    // The listed kind is accepted, and so are "field" and "property", because an event may be
    // bound as a plain value. A method or an enum under that name would fail.
    EXPECT_TRUE(found->second == member.second || found->second == "field" ||
                found->second == "property")
        << type << "." << member.first << " is a " << found->second;
  }
}

TEST_F(ExportsTest, InstanceMembersAreReachableThroughInstances) {
  // A map has to be loaded before the chunk below asks for the tile at (1, 0). With 3 cells to a
  // row, that is the second value, 1.
  ASSERT_TRUE(MapManager::instance()->LoadMapBytes(EncodeGridFile(3, 2, {0, 1, 0, 0, 0, 1}), "t"));
  // One instance of each type with instance members, and how a script gets it.
  lua::LuaError error;
  // The keys must equal the type paths in kLists, which is why dotted ones such as
  // 'SDK.SDKManager' are written in brackets. `inst` is global so that the later probes, each a
  // chunk of its own, can index it. Components share one object, while the other entries come from
  // the accessor, pool or constructor that a script would use. A listed type that gains its first
  // field, property or event needs an entry here.
  ASSERT_TRUE(env->DoString(R"(
    local go = skald.GameObject.New('probe')
    inst = {
      UIEventListener = skald.UIEventListener.Get(go),
      LuaScript = go:AddComponent(skald.LuaScript),
      LuaScriptParms = go:AddComponent(skald.LuaScriptParms),
      AssetbundleUpdater = skald.AssetbundleUpdater.AddTo(go),
      AssetbundleBackgroundUpdater = skald.AssetbundleBackgroundUpdater.AddTo(go),
      UINoticeTip = skald.UINoticeTip.Instance,
      AssetBundleManager = skald.AssetBundleManager.Instance,
      AssetsPathMapping = skald.AssetBundleManager.Instance.assetsPathMapping,
      Manifest = skald.AssetBundleManager.Instance.manifest,
      AssetAsyncLoader = skald.AssetAsyncLoader.Get(),
      AssetBundleAsyncLoader = skald.AssetBundleAsyncLoader.Get(),
      DownloadItem = skald.DownloadItem.New('a', 'b', 1, 0),
      LanguageManager = skald.LanguageManager.Instance,
      ['GameChannel.ChannelManager'] = skald.GameChannel.ChannelManager.instance,
      ['SDK.SDKManager'] = skald.SDK.SDKManager.Instance,
      ['SDK.InputSDKManager'] = skald.SDK.InputSDKManager.Instance,
      StreamBuffer = skald.StreamBufferPool.GetStream(16, true, true),
      MapManager = skald.MapManager.instance,
      MapTileAttr = skald.MapManager.instance:getMapTile(1, 0),
      MonsterCollider = go:AddComponent(skald.MonsterCollider),
      NPC = go:AddComponent(skald.NPC),
      GoalCamera = go:AddComponent(skald.GoalCamera),
      Joystick = go:AddComponent(skald.Joystick),
    }
  )",
                            "instances", &error))
      << error.Text();
  for (const Listed& t : kLists) {
    const lua::TypeInfo* info = lua::Registry::Find(t.type);
    ASSERT_TRUE(info);
    for (const auto& [name, kind] : t.members) {
      const lua::Member* member = nullptr;
      for (const lua::Member& m : info->members) {
        if (m.name == name) member = &m;
      }
      ASSERT_TRUE(member) << t.type << "." << name;
      // Methods, enums and static members were already probed on the class table in the test
      // before, so only these three kinds need an object.
      bool instance_member = member->kind == lua::MemberKind::Field ||
                             member->kind == lua::MemberKind::Property ||
                             member->kind == lua::MemberKind::Event;
      if (!instance_member) continue;
      std::string target = "inst['" + std::string(t.type) + "']";
      SCOPED_TRACE(std::string(t.type) + "." + name);
      // Without this check a missing object would go unnoticed: indexing nil raises "attempt to
      // index a nil value", which does not contain "has no member", so the expectation below would
      // pass.
      ASSERT_EQ(Eval(target), "userdata") << "no instance of " << t.type << " to probe";
      // Only "has no member" counts as a failure. Read-only properties such as the map's width
      // refuse the write with another message, and that is enough to show that they are there.
      std::string probe = WriteProbe(target, name);
      EXPECT_EQ(probe.find("has no member"), std::string::npos) << probe;
    }
  }
}

TEST_F(ExportsTest, MembersTheListsLeaveOutAreNotReachable) {
  for (const Listed& t : kLists) {
    SCOPED_TRACE(t.type);
    // The names this type may export: the listed ones, those in kExtras and those still pending.
    // Everything else found in the listing is reported, which makes a new binding a deliberate
    // change to one of the tables.
    std::set<std::string> allowed;
    for (const auto& m : t.members) allowed.insert(m.first);
    if (auto e = kExtras.find(t.type); e != kExtras.end()) {
      allowed.insert(e->second.begin(), e->second.end());
    }
    for (const auto& [type, member] : kPendingElsewhere) {
      if (std::string(type) == t.type) allowed.insert(member.first);
    }
    // Walks the listing rather than the tables, the opposite direction to the first test. EXPECT
    // is used so that one run reports all the surplus members of all types.
    for (const auto& [name, kind] : OwnMembers(lines, t.type)) {
      EXPECT_TRUE(allowed.count(name))
          << "skald." << t.type << "." << name << " (" << kind << ") is not in the lists";
    }
  }
  lua::LuaError error;
  // Made for the last check of this test, which needs a real object and not just the class table.
  ASSERT_TRUE(
      env->DoString("probe_go = skald.GameObject.New('probe'); probe_mc = "
                    "probe_go:AddComponent(skald.MonsterCollider)",
                    "t", &error));
  // The loop above sees only what the listing admits to. These names are asked for in Lua
  // directly, so a member that is reachable but not listed is caught as well. Reading an unknown
  // name on a class table answers nil and does not raise, hence the expected "nil".
  for (const auto& [type, member] : kNotReachable) {
    SCOPED_TRACE(std::string(type) + "." + member);
    EXPECT_EQ(Eval("skald." + std::string(type) + "." + member), "nil");
  }
  // An instance field would also read as nil on the class table, so the check above says little
  // about ray2D. The object itself has to deny knowing it.
  EXPECT_NE(WriteProbe("probe_mc", "ray2D").find("has no member"), std::string::npos);
}

TEST_F(ExportsTest, TypesTheListsOmitAndThePlatformKindsAreRegistered) {
  for (const auto& [type, member] : kOmittedButUsed) {
    SCOPED_TRACE(std::string(type) + "." + member);
    // Fatal for the first missing type. The member is then looked up by name only; its kind is not
    // compared, because this table does not give one.
    ASSERT_TRUE(lua::Registry::Find(type));
    EXPECT_EQ(OwnMembers(lines, type).count(member), 1u);
  }
  for (const char* kind : kPlatformKinds) {
    SCOPED_TRACE(kind);
    const lua::TypeInfo* info = lua::Registry::Find(kind);
    ASSERT_TRUE(info);
    EXPECT_EQ(Eval(std::string("skald.") + kind), "table");
    // A kind may be registered and still be unavailable. It must resolve to a table like the
    // others, so that the error comes when a script uses the kind and not as an index of nil at
    // its name.
    if (info->unavailable) {
      // Any use of it: one clear error, never a crash.
      for (const lua::Member& m : info->members) {
        if (m.kind == lua::MemberKind::Enum) continue;
        // Reading the member must already raise; nothing is called here. Eval turns the error into
        // text, in which the phrase is then searched for.
        auto v = Eval(std::string("skald.") + kind + "." + m.name);
        EXPECT_NE(v.value_or("").find("is not available in this build"), std::string::npos) << *v;
      }
      // Calling the type itself, as a script would to construct one, has to end in the same
      // message as reading a member.
      auto made = Eval(std::string("skald.") + kind + "()");
      EXPECT_NE(made.value_or("").find("is not available in this build"), std::string::npos);
    }
  }
  // Every line of the listing is "skald.<path> <kind>" with one of the five kinds.
  std::set<std::string> kinds;
  for (const std::string& l : lines) {
    // rfind with position 0 tests only the start of the line, so "skald." further along does not
    // satisfy it.
    ASSERT_EQ(l.rfind("skald.", 0), 0u) << l;
    // The kind is all that follows the first space. A line without a space would put its whole
    // text into the set, since npos + 1 is 0, and the comparison below would then fail.
    kinds.insert(l.substr(l.find(' ') + 1));
  }
  // Equality works in both directions: a sixth kind word fails the test, and so does a listing in
  // which one of the five no longer occurs.
  EXPECT_EQ(kinds, (std::set<std::string>{"enum", "event", "field", "method", "property"}));
}

}  // namespace
}  // namespace skald
