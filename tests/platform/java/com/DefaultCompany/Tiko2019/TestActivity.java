// The current activity of the tests' player class.
package com.DefaultCompany.Tiko2019;

public final class TestActivity {
  public void InstallApk() {
    LittleGameHelper.lastCall = "InstallApk()";
  }
}
