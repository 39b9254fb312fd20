package bridge;

/**
 * The way back from Java to the native host: a text message for a method of a named scene
 * object. The host registers the native side when it opens its bridge; the message is handed to
 * the host's main thread and delivered there in a later frame. Callable from any Java thread.
 */
public final class HostMessages {
    private HostMessages() {}

    /** Sends {@code text} to {@code method} of the scene object named {@code objectName}. */
    public static native void send(String objectName, String method, String text);
}
