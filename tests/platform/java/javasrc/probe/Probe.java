package probe;

import bridge.HostMessages;

/** A Java class with one member of each kind the bridge calls, for the bridge's own tests. */
public class Probe {
    private final String name;

    private Probe(String name) { this.name = name; }

    public static Probe make() { return new Probe("probe"); }

    public static Probe nothing() { return null; }

    public static String version() { return "probe 1"; }

    public static float ratio() { return 0.25f; }

    /** Answers from a Java thread of its own, with that thread's name. */
    public static void ping() {
        Thread thread = new Thread(
                () -> HostMessages.send("Receiver", "OnPing", "pong from " + Thread.currentThread().getName()),
                "probe-answer");
        thread.start();
    }

    public static void staticFail() { throw new UnsupportedOperationException("static probe failure"); }

    public static int number() { return 1; }

    /** A class loader over the jar named by the system property "probe.hiddenJar" (not on the class path). */
    public static ClassLoader hiddenLoader() throws java.net.MalformedURLException {
        java.net.URL jar = new java.io.File(System.getProperty("probe.hiddenJar")).toURI().toURL();
        return new java.net.URLClassLoader(new java.net.URL[] {jar}, Probe.class.getClassLoader());
    }

    public String greet() { return "h\u00e9llo " + name + " \ud83c\udf0d"; }

    public String missing() { return null; }

    public float half() { return 0.5f; }

    public void touch() {}

    public void fail() { throw new IllegalStateException("probe failure"); }
}
