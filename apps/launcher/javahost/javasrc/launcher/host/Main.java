package launcher.host;

import java.io.File;
import java.net.URISyntaxException;

/**
 * A Java host of the launcher, in the shape of a phone application: the Java side starts, loads
 * the launcher's native library and drives its frames, 60 a second. Its arguments are the
 * launcher's command line; its exit code is the launcher's.
 *
 * <pre>java -jar launcher-host.jar [shell-launcher options]</pre>
 *
 * The library is the file named by the system property "launcher.library", else
 * liblauncherhost.so beside this jar. The platform SDK's Java class comes from the jar's class
 * path (javabridge.jar and platformsdk.jar beside it), as a phone's comes with the application.
 */
public final class Main {
    private static final long FRAME_NANOS = 1_000_000_000L / 60;

    private Main() {}

    public static void main(String[] arguments) throws InterruptedException, URISyntaxException {
        System.load(library().getAbsolutePath());
        if (NativeLauncher.start(arguments)) {
            long next = System.nanoTime();
            while (NativeLauncher.frame()) {
                next += FRAME_NANOS;
                long wait = next - System.nanoTime();
                if (wait > 0) {
                    Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
                } else {
                    next = System.nanoTime(); // a long frame: no catching up
                }
            }
        }
        System.exit(NativeLauncher.exitCode());
    }

    private static File library() throws URISyntaxException {
        String named = System.getProperty("launcher.library");
        if (named != null) {
            return new File(named);
        }
        File jar = new File(Main.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        return new File(jar.getParentFile(), "liblauncherhost.so");
    }
}
