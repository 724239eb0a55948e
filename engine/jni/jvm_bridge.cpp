// JNI implementation of the Java bridge. Every call runs in its own local frame, clears any
// Java exception it raised and reports it as the reply's error.
#include "engine/jni/jvm_bridge.h"
#include "util/utf8.h"

#include <jni.h>

#include <map>
#include <mutex>

#include "engine/dynlib/shared_library.h"
#include "engine/sendmessage/send_message.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with this macro, Clang through __has_feature. The second
// test is nested because a compiler without __has_feature could not parse the call in a combined
// condition.
#define SKALD_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKALD_LEAK_CHECKER 1
#endif
#endif
#ifdef SKALD_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace skald::engine {
namespace detail {
// The class file that InstallNativeMessages hands to DefineClass. Without extern, a const array at
// namespace scope would be private to this source file.
extern const unsigned char kNativeMessagesClass[];
extern const size_t kNativeMessagesClassSize;
}  // namespace detail

namespace {

// Used both to ask for an environment and to create the JVM, so the two cannot disagree.
constexpr jint kJniVersion = JNI_VERSION_1_8;
constexpr const char* kNativeMessagesName = "skald/engine/NativeMessages";

// The process's JVM; never destroyed, since a JVM cannot be created twice in one process.
struct Jvm {
  // Held for the whole of StartJvmBridge and around each use of the class map. It is not
  // recursive, so nothing StartJvmBridge runs may call JvmBridge::Class.
  std::mutex lock;
  // Null until a start has succeeded completely; StartJvmBridge takes a non-null value to mean
  // that the native method is bound too.
  JavaVM* vm = nullptr;
  std::unique_ptr<SharedLibrary> library;
  std::string version;
  std::map<std::string, jclass, std::less<>> classes;  // global references
};

Jvm& TheJvm() {
  // Never destroyed: the JVM's threads outlive static destruction at exit.
  static Jvm& jvm = *std::make_unique<Jvm>().release();
  return jvm;
}

// A Java string as UTF-8 (JNI's own "UTF" is a modified form); null reads as empty.
std::string ToUtf8(JNIEnv* env, jstring s) {
  if (!s) return {};
  jsize n = env->GetStringLength(s);
  std::u16string units(static_cast<size_t>(n), u'\0');
  // Copies the characters out, so there is no pinned buffer to release.
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units.data()));
  return utf8::FromUtf16(units);
}

// Goes through UTF-16 because NewStringUTF expects a terminated string in modified UTF-8, which
// encodes U+0000 and characters above U+FFFF differently. The result is a local reference
// belonging to the caller's frame.
jstring NewJavaString(JNIEnv* env, std::string_view s) {
  std::u16string u = utf8::ToUtf16(s);
  return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

// Clears a pending Java exception and returns its text; empty when none is pending.
std::string TakeException(JNIEnv* env) {
  jthrowable ex = env->ExceptionOccurred();
  if (!ex) return {};
  // Must come before the lookups below: most JNI functions may not be called while an exception is
  // pending. The local reference to the exception stays valid.
  env->ExceptionClear();
  std::string text = "a Java exception";
  jclass object_class = env->FindClass("java/lang/Object");
  jmethodID to_string =
      object_class ? env->GetMethodID(object_class, "toString", "()Ljava/lang/String;") : nullptr;
  if (to_string) {
    auto s = static_cast<jstring>(env->CallObjectMethod(ex, to_string));
    // toString can throw as well; that second exception is cleared and the general text stands.
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
    } else if (s) {
      text = ToUtf8(env, s);
    }
  } else {
    env->ExceptionClear();
  }
  return text;
}

// Frees the local references made during one bridge call. A native thread has no return to Java
// that would free them, so without it they would pile up. Whatever must outlive the frame has to
// be copied or turned into a global reference first.
struct LocalFrame {
  JNIEnv* env;
  bool pushed;
  explicit LocalFrame(JNIEnv* e) : env(e), pushed(e->PushLocalFrame(32) == 0) {
    // A failed push leaves an OutOfMemoryError pending. It is cleared, the work goes on without a
    // frame, and the destructor skips the pop.
    if (!pushed) env->ExceptionClear();
  }
  ~LocalFrame() {
    if (pushed) env->PopLocalFrame(nullptr);
  }
};

// A JNIEnv belongs to one thread, so it is looked up for each call and not stored. A thread
// unknown to the JVM is attached on first use, as a daemon so that it does not hold up a JVM
// shutdown, and stays attached. Null if the JVM refuses the version or the attachment.
JNIEnv* CurrentEnv(JavaVM* vm) {
  JNIEnv* env = nullptr;
  jint r = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (r == JNI_EDETACHED) {
    r = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr);
  }
  return r == JNI_OK ? env : nullptr;
}

// The body of the Java method `send`, run on whichever Java thread called it. Null strings arrive
// as empty ones, and an exception from SendMessage is dropped, so the Java caller sees a normal
// return.
void JNICALL NativeSend(JNIEnv* env, jclass, jstring object, jstring method, jstring argument) {
  // Nothing may unwind into the JVM.
  try {
    SendMessage(ToUtf8(env, object), ToUtf8(env, method), ToUtf8(env, argument));
  } catch (...) {
  }
}

// Defines NativeMessages in the system class loader (so application classes link to it) and
// binds its native method.
std::string InstallNativeMessages(JNIEnv* env) {
  LocalFrame frame(env);
  jclass loader_class = env->FindClass("java/lang/ClassLoader");
  jmethodID get_system = loader_class ? env->GetStaticMethodID(loader_class, "getSystemClassLoader",
                                                               "()Ljava/lang/ClassLoader;")
                                      : nullptr;
  jobject loader = get_system ? env->CallStaticObjectMethod(loader_class, get_system) : nullptr;
  // Covers all three steps above: each is skipped once an earlier one failed, which leaves the
  // first exception pending.
  if (std::string e = TakeException(env); !e.empty()) return e;
  jclass cls = env->DefineClass(kNativeMessagesName, loader,
                                reinterpret_cast<const jbyte*>(detail::kNativeMessagesClass),
                                static_cast<jsize>(detail::kNativeMessagesClassSize));
  if (!cls) {
    // Already defined (a class path that carries it too): bind the one that is there.
    env->ExceptionClear();
    cls = env->FindClass(kNativeMessagesName);
    if (std::string e = TakeException(env); !e.empty()) return e;
  }
  // The signature, three strings and no result, must match the parameters of NativeSend after the
  // environment and class. The casts are there because the JNI struct has non-const char pointers.
  JNINativeMethod methods[] = {
      {const_cast<char*>("send"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(NativeSend)}};
  if (env->RegisterNatives(cls, methods, 1) != 0) {
    std::string e = TakeException(env);
    return e.empty() ? "cannot bind skald.engine.NativeMessages.send" : e;
  }
  return {};
}

// The cases follow the order of alternatives in JavaArg, so reordering that variant means changing
// this switch. An object argument is declared as java.lang.Object whatever its class, so a method
// with a narrower parameter type is not found.
std::string Signature(const JavaArg& a) {
  switch (a.index()) {
    case 0:
      return "Z";
    case 1:
      return "I";
    case 2:
      return "J";
    case 3:
      return "F";
    case 4:
      return "D";
    case 5:
      return "Ljava/lang/String;";
    default:
      return "Ljava/lang/Object;";
  }
}

std::string Signature(JavaType t) {
  switch (t) {
    case JavaType::Void:
      return "V";
    case JavaType::Boolean:
      return "Z";
    case JavaType::Int:
      return "I";
    case JavaType::Long:
      return "J";
    case JavaType::Float:
      return "F";
    case JavaType::Double:
      return "D";
    case JavaType::String:
      return "Ljava/lang/String;";
    case JavaType::Object:
      return "Ljava/lang/Object;";
  }
  return "V";
}

// A string and an int32_t with a Boolean result give "(Ljava/lang/String;I)Z". JNI matches this
// text exactly and does no overload resolution or widening.
std::string MethodSignature(const std::vector<JavaArg>& args, JavaType result) {
  std::string sig = "(";
  for (const JavaArg& a : args) sig += Signature(a);
  return sig + ")" + Signature(result);
}

// Strings become new local references, so the caller must have its LocalFrame open and make the
// call before that frame ends.
std::vector<jvalue> ToJvalues(JNIEnv* env, const std::vector<JavaArg>& args) {
  std::vector<jvalue> out(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, bool>)
            out[i].z = v ? JNI_TRUE : JNI_FALSE;
          else if constexpr (std::is_same_v<V, int32_t>)
            out[i].i = v;
          else if constexpr (std::is_same_v<V, int64_t>)
            out[i].j = v;
          else if constexpr (std::is_same_v<V, float>)
            out[i].f = v;
          else if constexpr (std::is_same_v<V, double>)
            out[i].d = v;
          else if constexpr (std::is_same_v<V, std::string>)
            out[i].l = NewJavaString(env, v);
          else
            out[i].l = static_cast<jobject>(v.ref());
        },
        args[i]);
  }
  return out;
}

// Turns a local reference into one that outlives the frame and may be used on other threads. Java
// null becomes a null JavaObject, which is not an error.
JavaObject Hold(JavaVM* vm, JNIEnv* env, jobject local) {
  if (!local) return {};
  jobject global = env->NewGlobalRef(local);
  if (!global) return {};
  // The last copy may be dropped on another thread, so the deleter asks for that thread's own
  // environment. If there is none, the reference is not deleted.
  return JavaObject(std::shared_ptr<void>(global, [vm](void* ref) {
    if (JNIEnv* e = CurrentEnv(vm)) e->DeleteGlobalRef(static_cast<jobject>(ref));
  }));
}

// Each call follows one path: get the thread's environment, open a local frame, find the class and
// member, convert the arguments, call, then let Finish or Failed settle the reply. The bridge
// itself holds just the JVM pointer; the class cache is in TheJvm, so several bridges share it.
class JvmBridge final : public JavaBridge {
 public:
  explicit JvmBridge(JavaVM* vm) : vm_(vm) {}

  bool available() const override { return true; }
  std::string description() const override { return "JVM " + TheJvm().version; }

  JavaReply CallStatic(std::string_view className, std::string_view method, JavaType result,
                       const std::vector<JavaArg>& args) override {
    JavaReply reply;
    JNIEnv* env = Env(&reply);
    if (!env) return reply;
    // The frame closes after the reply has been built, so the reply may hold copies and global
    // references but no local ones.
    LocalFrame frame(env);
    jclass cls = Class(env, className, &reply);
    if (!cls) return reply;
    std::string name(method);
    // The string_view need not be terminated, hence the copy in `name`. A failed lookup leaves a
    // NoSuchMethodError pending, and Failed turns it into the reply's text.
    jmethodID id = env->GetStaticMethodID(cls, name.c_str(), MethodSignature(args, result).c_str());
    if (!id) return Failed(env, std::move(reply));
    std::vector<jvalue> values = ToJvalues(env, args);
    const jvalue* a = values.data();
    switch (result) {
      case JavaType::Void:
        env->CallStaticVoidMethodA(cls, id, a);
        break;
      case JavaType::Boolean:
        reply.value = env->CallStaticBooleanMethodA(cls, id, a) != 0;
        break;
      case JavaType::Int:
        // The braces reject a narrowing conversion and choose the variant's int32_t alternative,
        // the one Typed<int32_t> looks for.
        reply.value = int32_t{env->CallStaticIntMethodA(cls, id, a)};
        break;
      case JavaType::Long:
        reply.value = int64_t{env->CallStaticLongMethodA(cls, id, a)};
        break;
      case JavaType::Float:
        reply.value = float{env->CallStaticFloatMethodA(cls, id, a)};
        break;
      case JavaType::Double:
        reply.value = double{env->CallStaticDoubleMethodA(cls, id, a)};
        break;
      case JavaType::String:
      case JavaType::Object:
        reply.value = Object(env, env->CallStaticObjectMethodA(cls, id, a), result);
        break;
    }
    // After a Java exception the value stored above is meaningless; Finish replaces it with an
    // empty one and the exception's text.
    return Finish(env, std::move(reply));
  }

  JavaReply Call(const JavaObject& target, std::string_view method, JavaType result,
                 const std::vector<JavaArg>& args) override {
    JavaReply reply;
    // Checked first because GetObjectClass does not accept null.
    if (target.null()) {
      reply.error = "the Java object is null";
      return reply;
    }
    JNIEnv* env = Env(&reply);
    if (!env) return reply;
    LocalFrame frame(env);
    auto obj = static_cast<jobject>(target.ref());
    // The object's runtime class is used, so inherited methods are found too. This skips the class
    // cache, and the local reference goes with the frame.
    jclass cls = env->GetObjectClass(obj);
    std::string name(method);
    jmethodID id = env->GetMethodID(cls, name.c_str(), MethodSignature(args, result).c_str());
    if (!id) return Failed(env, std::move(reply));
    std::vector<jvalue> values = ToJvalues(env, args);
    const jvalue* a = values.data();
    switch (result) {
      case JavaType::Void:
        env->CallVoidMethodA(obj, id, a);
        break;
      case JavaType::Boolean:
        reply.value = env->CallBooleanMethodA(obj, id, a) != 0;
        break;
      case JavaType::Int:
        reply.value = int32_t{env->CallIntMethodA(obj, id, a)};
        break;
      case JavaType::Long:
        reply.value = int64_t{env->CallLongMethodA(obj, id, a)};
        break;
      case JavaType::Float:
        reply.value = float{env->CallFloatMethodA(obj, id, a)};
        break;
      case JavaType::Double:
        reply.value = double{env->CallDoubleMethodA(obj, id, a)};
        break;
      case JavaType::String:
      case JavaType::Object:
        reply.value = Object(env, env->CallObjectMethodA(obj, id, a), result);
        break;
    }
    return Finish(env, std::move(reply));
  }

  JavaReply GetStatic(std::string_view className, std::string_view field, JavaType type) override {
    JavaReply reply;
    if (type == JavaType::Void) {
      reply.error = "a field has no void type";
      return reply;
    }
    JNIEnv* env = Env(&reply);
    if (!env) return reply;
    LocalFrame frame(env);
    jclass cls = Class(env, className, &reply);
    if (!cls) return reply;
    std::string name(field);
    if (type == JavaType::Object) {
      // A reference field of any declared type: read it through reflection.
      jclass class_class = env->FindClass("java/lang/Class");
      jclass field_class = env->FindClass("java/lang/reflect/Field");
      if (!class_class || !field_class) return Failed(env, std::move(reply));
      // Class.getField finds public fields, inherited ones included.
      jmethodID get_field = env->GetMethodID(class_class, "getField",
                                             "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
      jmethodID get =
          env->GetMethodID(field_class, "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
      if (!get_field || !get) return Failed(env, std::move(reply));
      jobject f = env->CallObjectMethod(cls, get_field, NewJavaString(env, name));
      if (env->ExceptionCheck() || !f) return Failed(env, std::move(reply));
      // A static field needs no receiver, hence the null. On an instance field it raises a
      // NullPointerException, which becomes the reply's error. A primitive field arrives boxed: an
      // int 7 comes back as an Integer object.
      jobject value = env->CallObjectMethod(f, get, static_cast<jobject>(nullptr));
      if (env->ExceptionCheck()) return Failed(env, std::move(reply));
      reply.value = Hold(vm_, env, value);
      return reply;
    }
    // The declared type must match exactly; asking for Int on a long field fails and does not
    // convert.
    jfieldID id = env->GetStaticFieldID(cls, name.c_str(), Signature(type).c_str());
    if (!id) return Failed(env, std::move(reply));
    switch (type) {
      case JavaType::Boolean:
        reply.value = env->GetStaticBooleanField(cls, id) != 0;
        break;
      case JavaType::Int:
        reply.value = int32_t{env->GetStaticIntField(cls, id)};
        break;
      case JavaType::Long:
        reply.value = int64_t{env->GetStaticLongField(cls, id)};
        break;
      case JavaType::Float:
        reply.value = float{env->GetStaticFloatField(cls, id)};
        break;
      case JavaType::Double:
        reply.value = double{env->GetStaticDoubleField(cls, id)};
        break;
      // String is the one type that gets here, since Void and Object were dealt with above.
      default:
        reply.value = Object(env, env->GetStaticObjectField(cls, id), type);
        break;
    }
    return Finish(env, std::move(reply));
  }

 private:
  JNIEnv* Env(JavaReply* reply) {
    JNIEnv* env = CurrentEnv(vm_);
    if (!env) reply->error = "this thread cannot reach the JVM";
    return env;
  }

  JavaValue Object(JNIEnv* env, jobject local, JavaType type) {
    // With an exception pending, neither the string functions nor NewGlobalRef may be called. The
    // empty value is provisional; Finish reports the exception.
    if (env->ExceptionCheck()) return {};
    if (type == JavaType::String) return ToUtf8(env, static_cast<jstring>(local));
    return Hold(vm_, env, local);
  }

  static JavaReply Failed(JNIEnv* env, JavaReply reply) {
    reply.error = TakeException(env);
    // The error must not stay empty, or ok() would take the failure for a success.
    if (reply.error.empty()) reply.error = "the Java call failed";
    reply.value = {};
    return reply;
  }

  static JavaReply Finish(JNIEnv* env, JavaReply reply) {
    if (env->ExceptionCheck()) return Failed(env, std::move(reply));
    return reply;
  }

  // Finds a class by its dotted name and caches it for the process: "com.example.Helper" is looked
  // up and stored as "com/example/Helper". A nested class needs its '$' form, as other characters
  // are left alone. On failure it returns null with the reply's error set, and nothing is cached,
  // so a later call tries again.
  jclass Class(JNIEnv* env, std::string_view className, JavaReply* reply) {
    Jvm& jvm = TheJvm();
    std::string slashed(className);
    for (char& c : slashed) {
      if (c == '.') c = '/';
    }
    {
      // The lock is released before FindClass, which can run Java class-loading code and take a
      // while; that code may itself call back into native code.
      std::lock_guard lock(jvm.lock);
      if (auto it = jvm.classes.find(slashed); it != jvm.classes.end()) return it->second;
    }
    jclass local = env->FindClass(slashed.c_str());
    if (!local) {
      reply->error = TakeException(env);
      if (reply->error.empty()) reply->error = "no Java class " + std::string(className);
      return nullptr;
    }
    // The local reference ends with the caller's frame and is valid on this thread alone, so the
    // map needs a global one.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    std::lock_guard lock(jvm.lock);
    auto [it, added] = jvm.classes.emplace(slashed, global);
    // Two threads can both miss the cache and load the class. The first to insert wins; the other
    // drops its extra reference and returns the stored one.
    if (!added) env->DeleteGlobalRef(global);
    return it->second;
  }

  JavaVM* vm_;
};

using CreateJavaVmFn = jint (*)(JavaVM**, void**, void*);
using GetCreatedJavaVmsFn = jint (*)(JavaVM**, jsize, jsize*);

}  // namespace

std::string DefaultJvmLibrary() {
  return SKALD_JVM_LIBRARY;
}

// Starts the process's JVM, or joins the one that exists, and returns a new bridge to it. After a
// success, later calls ignore their options. On failure it returns null and fills `error` if one
// was given.
std::unique_ptr<JavaBridge> StartJvmBridge(const JvmOptions& options, std::string* error) {
  auto fail = [error](std::string text) -> std::unique_ptr<JavaBridge> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  Jvm& jvm = TheJvm();
  std::lock_guard lock(jvm.lock);
  if (jvm.vm) return std::make_unique<JvmBridge>(jvm.vm);

  std::string file = options.library.empty() ? DefaultJvmLibrary() : options.library;
  std::string why;
  auto library = SharedLibrary::Open(file, &why);
  if (!library) return fail("cannot load the JVM library " + file + ": " + why);
  auto create = library->Function<CreateJavaVmFn>("JNI_CreateJavaVM", &why);
  auto created = library->Function<GetCreatedJavaVmsFn>("JNI_GetCreatedJavaVMs", &why);
  if (!create || !created) return fail("not a JVM library: " + file + ": " + why);

  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  jsize count = 0;
  // Someone else may have created a JVM in this process already, or an earlier start may have
  // failed after creating it. It is reused, and the class path and other options then have no
  // effect.
  if (created(&vm, 1, &count) == JNI_OK && count > 0) {
    env = CurrentEnv(vm);
  } else {
    vm = nullptr;
    std::vector<std::string> texts = {
        "-Djava.class.path=" + options.classPath,
        "-Djava.awt.headless=true",
        "-Xrs",  // the game keeps its own handlers for interrupts and termination
        "-XX:-UsePerfData",
        "-XX:+UseSerialGC",
        "-XX:TieredStopAtLevel=1",
        "-Xmx128m",
    };
    // Placed last so that they can override the defaults: for a repeated setting such as -Xmx,
    // HotSpot uses the last one.
    texts.insert(texts.end(), options.extraOptions.begin(), options.extraOptions.end());
    std::vector<JavaVMOption> opts(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      // These pointers lead into the strings of `texts`, which must not be changed or freed before
      // the JVM has been created.
      opts[i].optionString = texts[i].data();
      opts[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args{};
    args.version = kJniVersion;
    args.nOptions = static_cast<jint>(opts.size());
    args.options = opts.data();
    // A misspelt option makes the start fail instead of being silently skipped.
    args.ignoreUnrecognized = JNI_FALSE;
#ifdef SKALD_LEAK_CHECKER
    // The leak checker cannot walk the JVM's threads at exit: it checks up to here instead.
    __lsan_do_leak_check();
#endif
    // Success also attaches the calling thread and fills in its environment.
    jint r = create(&vm, reinterpret_cast<void**>(&env), &args);
    if (r != JNI_OK || !vm)
      return fail("the JVM did not start (JNI error " + std::to_string(r) + ")");
  }
  if (!env) return fail("this thread cannot reach the JVM");

  // Runs before jvm.vm is set, so after a failure here the next call repeats the installation
  // instead of handing out a bridge without it.
  if (std::string e = InstallNativeMessages(env); !e.empty()) {
    return fail("cannot install the message bridge in the JVM: " + e);
  }
  {
    // The version serves the description alone. If the lookup fails it stays empty, the exception
    // is cleared below, and the start still succeeds.
    LocalFrame frame(env);
    jclass system = env->FindClass("java/lang/System");
    jmethodID get_property = system
                                 ? env->GetStaticMethodID(system, "getProperty",
                                                          "(Ljava/lang/String;)Ljava/lang/String;")
                                 : nullptr;
    if (get_property) {
      auto v = static_cast<jstring>(
          env->CallStaticObjectMethod(system, get_property, NewJavaString(env, "java.version")));
      if (!env->ExceptionCheck()) jvm.version = ToUtf8(env, v);
    }
    env->ExceptionClear();
  }
  jvm.vm = vm;
  // Kept for the life of the process, because the JVM's code lives in this library.
  jvm.library = std::move(library);
  return std::make_unique<JvmBridge>(vm);
}

}  // namespace skald::engine
