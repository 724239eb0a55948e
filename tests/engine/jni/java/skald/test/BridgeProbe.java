// Java side of the bridge tests: methods and fields of every type the bridge maps.
package skald.test;

import skald.engine.NativeMessages;

public final class BridgeProbe {
  public static boolean boolField = true;
  public static int intField = 42;
  public static long longField = 1L << 40;
  public static float floatField = 1.5f;
  public static double doubleField = 2.25;
  public static String stringField = "grüße 🎮";
  public static BridgeProbe instance = new BridgeProbe("probe");
  public static BridgeProbe nobody = null;
  public static String lastCall = "";

  private final String name;

  public BridgeProbe(String name) {
    this.name = name;
  }

  public String greet(String who, int times) {
    return name + " greets " + who + " x" + times;
  }

  public void touch() {
    lastCall = "touch " + name;
  }

  public static String echo(String s) {
    return s;
  }

  public static int length(String s) {
    return s == null ? -1 : s.length();
  }

  public static long mix(boolean z, int i, long j, float f, double d, String s) {
    lastCall = z + "," + i + "," + j + "," + f + "," + d + "," + s;
    return j + i;
  }

  public static boolean not(boolean b) {
    return !b;
  }

  public static float half(float f) {
    return f / 2;
  }

  public static double twice(double d) {
    return d * 2;
  }

  public static void fail(String why) {
    throw new IllegalStateException(why);
  }

  public static String nothing() {
    return null;
  }

  // Answers from a thread of its own, as platform code does; returns once the answer is sent.
  public static void answerFromThread(String object, String method, String argument)
      throws InterruptedException {
    Thread t = new Thread(() -> NativeMessages.send(object, method, argument));
    t.start();
    t.join();
  }
}
