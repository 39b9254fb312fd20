package com.quorin.sdk;

import bridge.HostMessages;
import java.net.URLDecoder;
import java.nio.charset.StandardCharsets;

/**
 * A desktop stand-in for the platform SDK's Java class, with its members: the native side runs
 * against it through a real JVM. Its answers come from system properties "sdk.KEY" with the keys
 * of the simulated SDK's profile (configurationUrl, reqConfigurationUrl, logUrl, totalMemory,
 * availableMemory, sdkLevel, wifiName, uuid), percent-encoded UTF-8, plus the callback target
 * (callbackObject, callbackMethod). Callback answers are sent from a Java thread of their own,
 * as a device SDK does. Two more properties play an SDK in trouble: "sdk.nullInstances" (how many
 * first getInstance calls answer null, as before the SDK is ready) and "sdk.failMember" (the
 * member that throws IllegalStateException).
 */
public final class MyPlatform {
    private static MyPlatform instance;
    private static int nullInstancesLeft = Integer.parseInt(property("nullInstances", "0"));
    private static int storeVisits;

    private MyPlatform() {}

    /** The platform object; null while the SDK is not ready. */
    public static synchronized MyPlatform getInstance() {
        if (nullInstancesLeft > 0) {
            nullInstancesLeft--;
            return null;
        }
        if (instance == null) {
            instance = new MyPlatform();
        }
        return instance;
    }

    public String GetConfigurationUrl() { return text("GetConfigurationUrl", "configurationUrl", ""); }

    public String GetReqConfigurationUrl() {
        return text("GetReqConfigurationUrl", "reqConfigurationUrl", "");
    }

    public String GetLogUrl() { return text("GetLogUrl", "logUrl", ""); }

    public String GetUUID() { return text("GetUUID", "uuid", ""); }

    public float GetAvaMemory() {
        return Float.parseFloat(text("GetAvaMemory", "availableMemory", "4294967296"));
    }

    /** Answers later with callback code 7: total memory and API level. */
    public static void GetTotalMemery() {
        String answer = "GetTotalMemery,7," + text("GetTotalMemery", "totalMemory", "8589934592") + ","
                + property("sdkLevel", "33");
        answerLater(answer);
    }

    /** Answers later with callback code 8: the Wi-Fi network name. */
    public static void GetWifiName() {
        answerLater("GetWifiName,8," + text("GetWifiName", "wifiName", "SimulatedWiFi"));
    }

    /** Would open the application's store page; here it counts the visit. */
    public static synchronized void GoStore() {
        failIfAsked("GoStore");
        storeVisits++;
    }

    /** How often GoStore ran, as text. */
    public static synchronized String StoreVisits() { return Integer.toString(storeVisits); }

    private static void answerLater(String answer) {
        String object = property("callbackObject", "");
        String method = property("callbackMethod", "");
        Thread thread = new Thread(() -> HostMessages.send(object, method, answer), "sdk-callback");
        thread.setDaemon(true);
        thread.start();
    }

    private static String text(String member, String key, String fallback) {
        failIfAsked(member);
        return property(key, fallback);
    }

    private static void failIfAsked(String member) {
        if (member.equals(System.getProperty("sdk.failMember"))) {
            throw new IllegalStateException(member + " failed in the SDK");
        }
    }

    private static String property(String key, String fallback) {
        String value = System.getProperty("sdk." + key);
        return value == null ? fallback : URLDecoder.decode(value, StandardCharsets.UTF_8);
    }
}
