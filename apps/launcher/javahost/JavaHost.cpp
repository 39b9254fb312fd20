// The launcher as the native library of a Java host: the shape of a phone, where the Java side
// starts, loads the native library and calls in. The Java side is launcher.host.NativeLauncher
// (javasrc/), driven by launcher.host.Main:
//
//   static native boolean start(String[] arguments);  // the launcher's command line
//   static native boolean frame();                     // one more frame
//   static native int exitCode();
//
// JNI_OnLoad, on the Java thread that loads the library, makes the library's symbols global (the
// game-logic modules it loads resolve the engine's and the shell's classes against them; a JVM
// loads its libraries locally), keeps global references to NativeLauncher and to the application
// class loader (the one that loaded NativeLauncher), and registers the three natives.
//
// start() runs the launcher (RunLauncher) on a thread of its own, the engine's main thread,
// attached to the JVM as the daemon thread "launcher-main" for its whole run: the shell's Java
// bridge calls the platform SDK's Java class from it, looking classes up through the application
// class loader (a thread attached from native code sees only the system classes otherwise). It
// returns once the set-up and the first frame have run (false when the launcher ended then, such
// as on bad usage). Each frame() lets the launcher run one more frame and returns when it is
// done, false once the launcher has ended; the Java side paces them. exitCode() gives the
// launcher's exit code once it has ended.
//
// The natives are called from one Java thread at a time.
#include <dlfcn.h>
#include <jni.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/launcher/LauncherHost.h"
#include "apps/launcher/LauncherOptions.h"
#include "apps/launcher/ProgramEnvironment.h"

namespace {

constexpr const char* kNativeClass = "launcher/host/NativeLauncher";

JavaVM* g_vm = nullptr;
jclass g_nativeClass = nullptr;   // global reference: NativeLauncher stays loaded while we run
jobject g_classLoader = nullptr;  // global reference: the application class loader

// The hand-over of frames between the Java thread and the launcher's thread.
struct FrameGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;          // the launcher waits between two frames
  bool ended = false;            // RunLauncher has returned
  std::uint64_t allowed = 0;     // frames the Java side has asked for
  std::uint64_t run = 0;         // of those, the frames the launcher has begun
  int exitCode = launcher::kExitUsage;
  std::thread thread;
};

FrameGate& Gate() {
  static FrameGate* gate = new FrameGate;  // the launcher's thread may outlive static destruction
  return *gate;
}

// On the launcher's thread, between two frames: waits until the Java side asks for the next.
void AwaitNextFrame() {
  FrameGate& gate = Gate();
  std::unique_lock lock(gate.mutex);
  gate.waiting = true;
  gate.changed.notify_all();
  gate.changed.wait(lock, [&] { return gate.allowed > gate.run; });
  ++gate.run;
  gate.waiting = false;
}

void RunOnLauncherThread(launcher::LauncherOptions options, launcher::HostEnvironment environment) {
  JNIEnv* env = nullptr;
  JavaVMAttachArgs attach{JNI_VERSION_1_6, const_cast<char*>("launcher-main"), nullptr};
  const bool attached = g_vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &attach) == JNI_OK;
  int code = launcher::kExitUsage;
  if (!attached) {
    std::cerr << "shell-launcher: cannot attach the launcher's thread to the JVM\n";
  } else {
    try {
      code = launcher::RunLauncher(options, environment);
    } catch (const std::exception& error) {
      std::cerr << "shell-launcher: " << error.what() << "\n";
      code = 1;
    }
    g_vm->DetachCurrentThread();
  }
  FrameGate& gate = Gate();
  std::lock_guard lock(gate.mutex);
  gate.ended = true;
  gate.exitCode = code;
  gate.changed.notify_all();
}

// Java texts as UTF-8 (JNI's modified form differs only for U+0000 and outside the BMP).
std::vector<std::string> Arguments(JNIEnv* env, jobjectArray arguments) {
  std::vector<std::string> texts;
  const jsize count = arguments ? env->GetArrayLength(arguments) : 0;
  for (jsize i = 0; i < count; ++i) {
    const auto text = static_cast<jstring>(env->GetObjectArrayElement(arguments, i));
    const char* chars = text ? env->GetStringUTFChars(text, nullptr) : nullptr;
    texts.emplace_back(chars ? chars : "");
    if (chars) env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
  }
  return texts;
}

// The file of this library, for its Resources folder.
std::filesystem::path LibraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AwaitNextFrame), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

jboolean JNICALL Start(JNIEnv* env, jclass, jobjectArray javaArguments) {
  FrameGate& gate = Gate();
  if (gate.thread.joinable()) {
    std::cerr << "shell-launcher: the launcher was started already in this process\n";
    return JNI_FALSE;
  }
  launcher::LauncherOptions options;
  try {
    options = launcher::LauncherOptions::Parse(Arguments(env, javaArguments));
  } catch (const launcher::UsageError& error) {
    std::cerr << "shell-launcher: " << error.what() << "\n" << launcher::LauncherOptions::Usage();
    gate.ended = true;
    return JNI_FALSE;
  }
  if (options.help) {
    std::cout << launcher::LauncherOptions::Usage();
    gate.ended = true;
    gate.exitCode = 0;
    return JNI_FALSE;
  }
  launcher::HostEnvironment environment = launcher::ProgramEnvironment(LibraryFile());
  environment.awaitNextFrame = &AwaitNextFrame;
  environment.hostJvm = g_vm;
  environment.hostClassLoader = g_classLoader;
  std::unique_lock lock(gate.mutex);
  gate.thread = std::thread(&RunOnLauncherThread, std::move(options), std::move(environment));
  gate.changed.wait(lock, [&] { return gate.waiting || gate.ended; });
  return gate.ended ? JNI_FALSE : JNI_TRUE;
}

jboolean JNICALL Frame(JNIEnv*, jclass) {
  FrameGate& gate = Gate();
  std::unique_lock lock(gate.mutex);
  if (gate.ended) return JNI_FALSE;
  ++gate.allowed;
  gate.changed.notify_all();
  gate.changed.wait(lock, [&] { return gate.ended || (gate.waiting && gate.run == gate.allowed); });
  return gate.ended ? JNI_FALSE : JNI_TRUE;
}

jint JNICALL ExitCode(JNIEnv*, jclass) {
  FrameGate& gate = Gate();
  {
    std::unique_lock lock(gate.mutex);
    if (!gate.ended) return launcher::kExitUsage;  // asked too early: the launcher still runs
  }
  if (gate.thread.joinable()) gate.thread.join();
  return gate.exitCode;
}

// Fails the load with a Java error the caller of System.load sees.
jint Refuse(JNIEnv* env, const std::string& why) {
  if (!env->ExceptionCheck()) {
    if (const jclass error = env->FindClass("java/lang/UnsatisfiedLinkError")) env->ThrowNew(error, why.c_str());
  }
  return JNI_ERR;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  // A JVM opens its native libraries with local symbols; the modules need ours global.
  const std::filesystem::path self = LibraryFile();
  if (self.empty() || !dlopen(self.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL))
    return Refuse(env, "the launcher library cannot make its symbols global");

  const jclass nativeClass = env->FindClass(kNativeClass);
  if (!nativeClass) return Refuse(env, "no class launcher.host.NativeLauncher");
  const jclass classClass = env->FindClass("java/lang/Class");
  const jmethodID getClassLoader =
      classClass ? env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;") : nullptr;
  const jobject loader = getClassLoader ? env->CallObjectMethod(nativeClass, getClassLoader) : nullptr;
  if (env->ExceptionCheck()) return JNI_ERR;

  const JNINativeMethod natives[] = {
      {const_cast<char*>("start"), const_cast<char*>("([Ljava/lang/String;)Z"), reinterpret_cast<void*>(&Start)},
      {const_cast<char*>("frame"), const_cast<char*>("()Z"), reinterpret_cast<void*>(&Frame)},
      {const_cast<char*>("exitCode"), const_cast<char*>("()I"), reinterpret_cast<void*>(&ExitCode)},
  };
  if (env->RegisterNatives(nativeClass, natives, static_cast<jint>(std::size(natives))) != JNI_OK) return JNI_ERR;

  g_vm = vm;
  g_nativeClass = static_cast<jclass>(env->NewGlobalRef(nativeClass));
  if (loader) g_classLoader = env->NewGlobalRef(loader);
  return JNI_VERSION_1_6;
}
