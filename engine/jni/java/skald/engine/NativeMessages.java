// Java side of the send-message mechanism: Java code answers a named scene object with a string.
package skald.engine;

/** Messages from Java to the game's scene objects, delivered on the game's main thread. */
public final class NativeMessages {
  private NativeMessages() {}

  /** Queues {@code method(argument)} for the scene object {@code object}; any thread. */
  public static native void send(String object, String method, String argument);
}
