#include "platform/java/JniBridge.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/Utf8.h"
#include "platform/engine/Log.h"
#include "platform/java/JvmLibrary.h"

namespace java {

struct JniBridge::Receiver {
  Settings settings;
};

namespace {

// The receiver of Java's messages: the most recently opened bridge. Never destroyed, since Java
// threads may send while the process exits.
struct ReceiverSlot {
  std::mutex mutex;
  std::weak_ptr<JniBridge::Receiver> receiver;
};

ReceiverSlot& Slot() {
  static ReceiverSlot* slot = new ReceiverSlot;
  return *slot;
}

constexpr jint kStaticModifier = 0x0008;  // java.lang.reflect.Modifier.STATIC
constexpr const char* kSendSignature = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V";

JNIEnv* EnvOf(JavaVM* vm) {
  void* env = nullptr;
  const jint rc = vm->GetEnv(&env, JNI_VERSION_1_6);
  if (rc == JNI_EDETACHED) {
#ifdef __ANDROID__
    JNIEnv* attached = nullptr;
    if (vm->AttachCurrentThread(&attached, nullptr) != JNI_OK)
      throw Error("cannot attach this thread to the JVM");
    return attached;
#else
    if (vm->AttachCurrentThread(&env, nullptr) != JNI_OK)
      throw Error("cannot attach this thread to the JVM");
#endif
  } else if (rc != JNI_OK) {
    throw Error("the JVM does not offer JNI 1.6");
  }
  return static_cast<JNIEnv*>(env);
}

// Deletes a global reference when this thread can reach the JVM; otherwise the reference is
// left to the JVM (it only keeps one object alive).
void DeleteGlobal(JavaVM* vm, jobject ref) {
  void* env = nullptr;
  if (ref && vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK)
    static_cast<JNIEnv*>(env)->DeleteGlobalRef(ref);
}

// Java's UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(JNIEnv* env, jstring text) {
  if (!text) return {};
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    core::AppendUtf8(out, c);
  }
  return out;
}

// Class and member names go to JNI as modified UTF-8; printable ASCII is the same in both forms,
// and nothing else is a name we call.
bool IsPlainName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return c > 0x20 && c < 0x7F;
  });
}

// Takes the pending Java exception, clears it and raises it as java::Exception.
[[noreturn]] void ThrowPending(JNIEnv* env) {
  const jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  std::string javaClass = "java.lang.Throwable";
  std::string message;
  if (env->PushLocalFrame(8) == 0) {
    const jclass type = env->GetObjectClass(thrown);
    const jclass classClass = env->FindClass("java/lang/Class");
    const jclass throwableClass = env->FindClass("java/lang/Throwable");
    if (type && classClass && throwableClass) {
      const jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
      const jmethodID getMessage =
          env->GetMethodID(throwableClass, "getMessage", "()Ljava/lang/String;");
      if (getName && getMessage) {
        const auto name = static_cast<jstring>(env->CallObjectMethod(type, getName));
        if (!env->ExceptionCheck()) javaClass = ToUtf8(env, name);
        env->ExceptionClear();
        const auto text = static_cast<jstring>(env->CallObjectMethod(thrown, getMessage));
        if (!env->ExceptionCheck()) message = ToUtf8(env, text);
      }
    }
    env->ExceptionClear();
    env->PopLocalFrame(nullptr);
  } else {
    env->ExceptionClear();
  }
  env->DeleteLocalRef(thrown);
  throw Exception(std::move(javaClass), std::move(message));
}

void Check(JNIEnv* env) {
  if (env->ExceptionCheck()) ThrowPending(env);
}

// Every bridge operation runs in a local frame of its own, so the main thread, which never
// returns to Java, does not pile up local references.
class LocalFrame {
 public:
  explicit LocalFrame(JNIEnv* env) : _env(env) {
    if (_env->PushLocalFrame(16) != 0) ThrowPending(_env);
  }
  ~LocalFrame() { _env->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* _env;
};

void CheckMember(std::string_view className, std::string_view member, std::string_view signature) {
  if (!IsPlainName(member)) ThrowNoSuchMethod(className, member, signature);
}

std::string ClassName(JNIEnv* env, jclass type) {
  const jclass classClass = env->FindClass("java/lang/Class");
  Check(env);
  const jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
  Check(env);
  const auto name = static_cast<jstring>(env->CallObjectMethod(type, getName));
  Check(env);
  return ToUtf8(env, name);
}

// The JNI signature of a member without parameters that returns R (text, float or nothing).
template <class R>
constexpr const char* SignatureOf() {
  if constexpr (std::is_same_v<R, std::string>) return "()Ljava/lang/String;";
  else if constexpr (std::is_same_v<R, float>) return "()F";
  else return "()V";
}

// Calls the member `id` of `target` (a class for a static member, an object otherwise) and takes
// its result as R, raising a pending Java exception.
template <class R, bool Static>
R Invoke(JNIEnv* env, jobject target, jmethodID id) {
  const auto type = static_cast<jclass>(target);
  if constexpr (std::is_same_v<R, std::string>) {
    const auto result = static_cast<jstring>(Static ? env->CallStaticObjectMethod(type, id)
                                                    : env->CallObjectMethod(target, id));
    Check(env);
    return ToUtf8(env, result);
  } else if constexpr (std::is_same_v<R, float>) {
    const jfloat result =
        Static ? env->CallStaticFloatMethod(type, id) : env->CallFloatMethod(target, id);
    Check(env);
    return result;
  } else {
    if constexpr (Static) env->CallStaticVoidMethod(type, id);
    else env->CallVoidMethod(target, id);
    Check(env);
  }
}

class JniClass final : public ClassImpl {
 public:
  // Takes a local reference to the class and keeps a global one.
  JniClass(JavaVM* vm, JNIEnv* env, jclass local, std::string name)
      : _vm(vm), _ref(static_cast<jclass>(env->NewGlobalRef(local))), _name(std::move(name)) {
    if (!_ref) throw Error("the JVM has no room for another global reference");
  }
  ~JniClass() override { DeleteGlobal(_vm, _ref); }
  JniClass(const JniClass&) = delete;
  JniClass& operator=(const JniClass&) = delete;

  const std::string& Name() const override { return _name; }
  Object CallStaticObject(std::string_view member) const override;
  std::string CallStaticString(std::string_view member) const override {
    return Call<std::string>(member);
  }
  float CallStaticFloat(std::string_view member) const override { return Call<float>(member); }
  void CallStaticVoid(std::string_view member) const override { Call<void>(member); }

 private:
  template <class R>
  R Call(std::string_view member) const {
    constexpr const char* kSignature = SignatureOf<R>();
    CheckMember(_name, member, kSignature);
    JNIEnv* env = EnvOf(_vm);
    LocalFrame frame(env);
    const jmethodID id = env->GetStaticMethodID(_ref, std::string(member).c_str(), kSignature);
    Check(env);
    return Invoke<R, true>(env, _ref, id);
  }

  JavaVM* _vm;
  jclass _ref;
  std::string _name;
};

class JniObject final : public ObjectImpl {
 public:
  // Takes a local reference to the object and keeps a global one.
  JniObject(JavaVM* vm, JNIEnv* env, jobject local) : _vm(vm), _ref(env->NewGlobalRef(local)) {
    if (!_ref) throw Error("the JVM has no room for another global reference");
  }
  ~JniObject() override { DeleteGlobal(_vm, _ref); }
  JniObject(const JniObject&) = delete;
  JniObject& operator=(const JniObject&) = delete;

  std::shared_ptr<const ClassImpl> GetClass() const override {
    JNIEnv* env = EnvOf(_vm);
    LocalFrame frame(env);
    const jclass type = env->GetObjectClass(_ref);
    return std::make_shared<JniClass>(_vm, env, type, ClassName(env, type));
  }
  std::string CallString(std::string_view member) const override {
    return Call<std::string>(member);
  }
  float CallFloat(std::string_view member) const override { return Call<float>(member); }
  void CallVoid(std::string_view member) const override { Call<void>(member); }

 private:
  template <class R>
  R Call(std::string_view member) const {
    constexpr const char* kSignature = SignatureOf<R>();
    JNIEnv* env = EnvOf(_vm);
    LocalFrame frame(env);
    const jclass type = env->GetObjectClass(_ref);
    if (!IsPlainName(member)) ThrowNoSuchMethod(ClassName(env, type), member, kSignature);
    const jmethodID id = env->GetMethodID(type, std::string(member).c_str(), kSignature);
    Check(env);
    return Invoke<R, false>(env, _ref, id);
  }

  JavaVM* _vm;
  jobject _ref;
};

// A static member returning any object: found through reflection (Class.getMethod), since its
// exact return type is not known here, and called through the method ID that reflection gives.
Object JniClass::CallStaticObject(std::string_view member) const {
  constexpr const char* kSignature = "()Ljava/lang/Object;";
  CheckMember(_name, member, kSignature);
  JNIEnv* env = EnvOf(_vm);
  LocalFrame frame(env);
  const jclass classClass = env->FindClass("java/lang/Class");
  Check(env);
  const jclass methodClass = env->FindClass("java/lang/reflect/Method");
  Check(env);
  const jmethodID getMethod = env->GetMethodID(
      classClass, "getMethod", "(Ljava/lang/String;[Ljava/lang/Class;)Ljava/lang/reflect/Method;");
  Check(env);
  const jmethodID getModifiers = env->GetMethodID(methodClass, "getModifiers", "()I");
  Check(env);
  const jmethodID getReturnType =
      env->GetMethodID(methodClass, "getReturnType", "()Ljava/lang/Class;");
  Check(env);
  const jmethodID isPrimitive = env->GetMethodID(classClass, "isPrimitive", "()Z");
  Check(env);

  const jstring name = env->NewStringUTF(std::string(member).c_str());
  Check(env);
  const jobjectArray noParameters = env->NewObjectArray(0, classClass, nullptr);
  Check(env);
  const jobject method = env->CallObjectMethod(_ref, getMethod, name, noParameters);
  Check(env);
  const jint modifiers = env->CallIntMethod(method, getModifiers);
  Check(env);
  const jobject returnType = env->CallObjectMethod(method, getReturnType);
  Check(env);
  const jboolean primitive = env->CallBooleanMethod(returnType, isPrimitive);
  Check(env);
  if ((modifiers & kStaticModifier) == 0 || primitive) ThrowNoSuchMethod(_name, member, kSignature);

  const jmethodID id = env->FromReflectedMethod(method);
  Check(env);
  const jobject result = env->CallStaticObjectMethod(_ref, id);
  Check(env);
  if (!result) return Object();
  return Object(std::make_shared<JniObject>(_vm, env, result));
}

// The native side of HostMessages.send: runs on whichever Java thread sends, and only hands the
// message to the main thread. No C++ exception may leave it into the JVM.
void JNICALL NativeSend(JNIEnv* env, jclass, jstring objectName, jstring method, jstring text) {
  try {
    std::string object = ToUtf8(env, objectName);
    std::string member = ToUtf8(env, method);
    std::string message = ToUtf8(env, text);
    std::shared_ptr<JniBridge::Receiver> receiver;
    {
      ReceiverSlot& slot = Slot();
      std::lock_guard lock(slot.mutex);
      receiver = slot.receiver.lock();
    }
    if (!receiver) {
      engine::Log::Warning("Java message for " + object + "." + member +
                           " dropped: no Java bridge is open");
      return;
    }
    std::weak_ptr<JniBridge::Receiver> weak = receiver;
    receiver->settings.post([weak, object = std::move(object), member = std::move(member),
                             message = std::move(message)] {
      if (const auto live = weak.lock()) {
        live->settings.deliver(object, member, message);
      } else {
        engine::Log::Warning("Java message for " + object + "." + member +
                             " dropped: the Java bridge was closed");
      }
    });
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("Java message lost: ") + e.what());
  } catch (...) {
    engine::Log::Error("Java message lost");
  }
}

std::string Slashed(std::string_view name) {
  std::string slashed(name);
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  return slashed;
}

}  // namespace

#ifndef __ANDROID__
namespace {

// The settings of the JVM that StartDesktop started in this process, if it did.
struct DesktopStart {
  std::mutex mutex;
  std::optional<JniBridge::Jvm> started;
};

DesktopStart& Started() {
  static DesktopStart* start = new DesktopStart;  // lives with the JVM, to the end of the process
  return *start;
}

std::string Describe(const JniBridge::Jvm& jvm) {
  std::string text = "class path \"" + jvm.classPath + "\", options [";
  for (std::size_t i = 0; i < jvm.options.size(); ++i) text += (i ? " " : "") + jvm.options[i];
  return text + "]";
}

}  // namespace

std::shared_ptr<JniBridge> JniBridge::StartDesktop(const Jvm& jvm, Settings settings) {
  // The JVM's library is opened here, on the first start, not by every program start.
  const JvmLibrary& library = JvmLibrary::Get();
  DesktopStart& start = Started();
  std::unique_lock lock(start.mutex);
  JavaVM* vm = nullptr;
  jsize count = 0;
  if (library.getCreatedJavaVMs(&vm, 1, &count) != JNI_OK) count = 0;
  if (count != 0) {
    // The class path and the options are the JVM's for good: joining with others would silently
    // play another SDK than the caller asked for.
    if (!start.started)
      throw Error("a JVM runs in this process already, not started by StartDesktop; "
                  "open the bridge on it instead");
    if (start.started->classPath != jvm.classPath || start.started->options != jvm.options)
      throw Error("the JVM of this process runs already with " + Describe(*start.started) +
                  "; it cannot start again with " + Describe(jvm));
    engine::Log::Info("joining the JVM that is already running with the same settings");
  } else {
    // -Xrs leaves the process's signals (interrupt, termination) to the host program.
    std::vector<std::string> texts = {"-Djava.class.path=" + jvm.classPath, "-Xrs"};
    texts.insert(texts.end(), jvm.options.begin(), jvm.options.end());
    std::vector<JavaVMOption> options;
    for (std::string& text : texts) options.push_back(JavaVMOption{text.data(), nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    void* env = nullptr;
    const jint rc = library.createJavaVM(&vm, &env, &args);
    if (rc != JNI_OK) throw Error("cannot start the JVM (JNI error " + std::to_string(rc) + ")");
    start.started = jvm;
  }
  lock.unlock();
  return std::make_shared<JniBridge>(vm, std::move(settings));
}
#endif

JniBridge::JniBridge(JavaVM* vm, Settings settings)
    : _vm(vm), _receiver(std::make_shared<Receiver>(Receiver{std::move(settings)})) {
  const std::string& messageClass = _receiver->settings.messageClass;
  if (!IsPlainName(messageClass))
    throw Exception("java.lang.NoClassDefFoundError", Slashed(messageClass));
  JNIEnv* env = EnvOf(_vm);
  LocalFrame frame(env);
  const jclass type = env->FindClass(Slashed(messageClass).c_str());
  Check(env);
  JNINativeMethod send{const_cast<char*>("send"), const_cast<char*>(kSendSignature),
                       reinterpret_cast<void*>(&NativeSend)};
  env->RegisterNatives(type, &send, 1);
  Check(env);

  // The loader of the look-ups, and Class.forName to ask it.
  const jclass classClass = env->FindClass("java/lang/Class");
  Check(env);
  _forName = env->GetStaticMethodID(classClass, "forName",
                                    "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
  Check(env);
  jobject loader = _receiver->settings.classLoader;
  if (!loader) {
    const jmethodID getClassLoader =
        env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    Check(env);
    loader = env->CallObjectMethod(type, getClassLoader);
    Check(env);
  }
  _classClass = static_cast<jclass>(env->NewGlobalRef(classClass));
  if (loader) _classLoader = env->NewGlobalRef(loader);  // null: the boot loader, JNI's FindClass
  _receiver->settings.classLoader = nullptr;  // the caller's reference is not ours to keep

  ReceiverSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.receiver = _receiver;
}

JniBridge::~JniBridge() {
  {
    ReceiverSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (slot.receiver.lock() == _receiver) slot.receiver.reset();
  }
  DeleteGlobal(_vm, _classLoader);
  DeleteGlobal(_vm, _classClass);
}

void JniBridge::SetSystemProperties(const std::vector<std::string>& options) const {
  JNIEnv* env = EnvOf(_vm);
  LocalFrame frame(env);
  const jclass system = env->FindClass("java/lang/System");
  Check(env);
  const jmethodID setProperty =
      env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  Check(env);
  for (const std::string& option : options) {
    const auto equals = option.find('=');
    if (!option.starts_with("-D") || equals == std::string::npos || equals == 2)
      throw Error("not a system property option: " + option);
    // Keys and values are printable ASCII here (the SDK profile's are percent-encoded), which
    // modified UTF-8 carries unchanged.
    const jstring key = env->NewStringUTF(option.substr(2, equals - 2).c_str());
    Check(env);
    const jstring value = env->NewStringUTF(option.substr(equals + 1).c_str());
    Check(env);
    env->CallStaticObjectMethod(system, setProperty, key, value);
    Check(env);
    env->DeleteLocalRef(key);
    env->DeleteLocalRef(value);
  }
}

Class JniBridge::FindClass(std::string_view name) {
  if (!IsPlainName(name)) throw Exception("java.lang.NoClassDefFoundError", Slashed(name));
  JNIEnv* env = EnvOf(_vm);
  LocalFrame frame(env);
  jclass type = nullptr;
  if (_classLoader) {
    const jstring text = env->NewStringUTF(std::string(name).c_str());
    Check(env);
    type = static_cast<jclass>(
        env->CallStaticObjectMethod(_classClass, _forName, text, JNI_TRUE, _classLoader));
    if (env->ExceptionCheck()) {
      // A class the loader does not have is reported as JNI's FindClass reports it.
      const jthrowable thrown = env->ExceptionOccurred();
      env->ExceptionClear();
      const jclass notFound = env->FindClass("java/lang/ClassNotFoundException");
      if (notFound && env->IsInstanceOf(thrown, notFound))
        throw Exception("java.lang.NoClassDefFoundError", Slashed(name));
      env->ExceptionClear();
      env->Throw(thrown);
      ThrowPending(env);
    }
  } else {
    type = env->FindClass(Slashed(name).c_str());
    Check(env);
  }
  return Class(std::make_shared<JniClass>(_vm, env, type, std::string(name)));
}

}  // namespace java
