package hidden;

/** A class that only a class loader of the tests' own sees: it is not on the JVM's class path. */
public final class Hidden {
    private Hidden() {}

    public static String where() { return "hidden " + Hidden.class.getClassLoader().getClass().getSimpleName(); }
}
