// The platform helper class as a phone build ships it, written for the tests: it records each
// call with its argument types and answers login and payment from a thread of its own.
package com.DefaultCompany.Tiko2019;

import skald.engine.NativeMessages;

public final class LittleGameHelper {
  public static String lastCall = "";
  public static String loginAnswer = "cuid-7|tok-SECRET-123|uid-9";

  private LittleGameHelper() {}

  private static void record(String method, Object... args) {
    StringBuilder b = new StringBuilder(method).append('(');
    for (int i = 0; i < args.length; ++i) {
      if (i > 0) b.append(", ");
      Object a = args[i];
      b.append(a instanceof Integer ? "int " : "String ").append(a);
    }
    lastCall = b.append(')').toString();
  }

  // Sends the answer from another thread and returns once it is on its way.
  private static void answer(String method, String argument) {
    Thread t = new Thread(() -> NativeMessages.send("SDKManager", method, argument));
    t.start();
    try {
      t.join();
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  public static void login(int flag) {
    record("login", flag);
    answer("OnLoginSuccess", loginAnswer);
  }

  public static void logoutFromPlatform(String why) {
    answer("OnLogoutSuccess", why);
  }

  public static String getAppName() {
    record("getAppName");
    return "Miravel Test";
  }

  public static void doJuHeSubmitGameDataCreate(String roleCreateTime, String roleId,
      String roleLevel, String roleName, String serverId, String serverName) {
    record("doJuHeSubmitGameDataCreate", roleCreateTime, roleId, roleLevel, roleName, serverId,
        serverName);
  }

  public static void doJuHeSubmitGameDataLogin(String roleCreateTime, String roleId,
      String roleLevel, String roleName, String serverId, String serverName) {
    record("doJuHeSubmitGameDataLogin", roleCreateTime, roleId, roleLevel, roleName, serverId,
        serverName);
  }

  public static void doJuHeSubmitGameDataLevelup(String roleCreateTime, String roleId,
      String roleLevel, String roleName, String serverId, String serverName) {
    record("doJuHeSubmitGameDataLevelup", roleCreateTime, roleId, roleLevel, roleName, serverId,
        serverName);
  }

  public static float getBatteryPower() {
    record("getBatteryPower");
    return 0.75f;
  }

  public static int getWifiRssi() {
    record("getWifiRssi");
    return -55;
  }

  public static void openURL(String url) {
    record("openURL", url);
  }

  public static void payment(String productName, String productId, String orderId, String price,
      String extra, String roleId, String roleName, String roleLevel, String serverId,
      String serverName) {
    record("payment", productName, productId, orderId, price, extra, roleId, roleName, roleLevel,
        serverId, serverName);
    answer("OnPaymentCallback", "paid " + orderId);
  }

  public static void pushAdjustEvent(String eventToken) {
    record("pushAdjustEvent", eventToken);
  }

  public static void pushAdjustRevenueEvent(String eventToken, String price, String currency) {
    record("pushAdjustRevenueEvent", eventToken, price, currency);
  }

  public static String getMacAddress() {
    record("getMacAddress");
    return "02:00:00:00:00:00";
  }

  public static String getAppBuild() {
    record("getAppBuild");
    return "42";
  }

  public static String getAppVersion() {
    record("getAppVersion");
    return "1.2.3";
  }

  public static String getWifi4G() {
    record("getWifi4G");
    return "wifi";
  }

  public static void showPrivacy() {
    record("showPrivacy");
  }

  public static void setStrings(String str) {
    record("setStrings", str);
    if (str.equals("throw")) throw new IllegalArgumentException("setStrings refused " + str);
  }

  public static String getCpServerId() {
    record("getCpServerId");
    return "cp-from-java";
  }
}
