// The engine's player class as a phone build has it: the current activity.
package skald.engine;

import com.DefaultCompany.Tiko2019.TestActivity;

public final class GamePlayer {
  public static TestActivity currentActivity = new TestActivity();

  private GamePlayer() {}
}
