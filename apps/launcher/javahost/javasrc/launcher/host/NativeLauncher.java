package launcher.host;

/**
 * The launcher's native library, as its Java host calls it. Load the library first (Main does);
 * its JNI_OnLoad registers these methods. Call them from one thread at a time.
 */
final class NativeLauncher {
    private NativeLauncher() {}

    /**
     * Starts the launcher with its command line (the options of shell-launcher): the set-up and
     * the first frame run before it returns. False when the launcher ended already (bad usage).
     */
    static native boolean start(String[] arguments);

    /** Runs one more frame and returns when it is done; false once the launcher has ended. */
    static native boolean frame();

    /** The launcher's exit code, once frame() has answered false. */
    static native int exitCode();
}
