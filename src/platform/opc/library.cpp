/*
 * Loads an OPC client library at run time and forwards calls to its C entry points. load() opens
 * the file and fills one function pointer per entry point, each wrapper passes its pointer to
 * call(), and unload() clears them before closing the handle. One process-wide mutex covers
 * binding, unloading and the calls themselves, and the library's return codes go back to the
 * caller unchanged.
 */
#include "platform/opc/library.h"

#include <dlfcn.h>

#include <cstring>

namespace opc {

Unbound::Unbound(const std::string& entryPoint)
    : std::runtime_error("OPC entry point not bound: " + entryPoint) {}

Library::~Library() {
    unload();
}

// Shared by all Library objects, so two of them never run library code at once through the
// wrappers. The mutex is not recursive: code holding it must not call a wrapper, load() or
// unload().
std::mutex& Library::callLock() {
    static std::mutex lock;
    return lock;
}

namespace {
template <typename Fn>
void bind(void* handle, const char* name, Fn& target) {
    // A symbol the library lacks leaves the pointer null and load() still succeeds; the gap shows
    // only when that entry point is called. The cast takes the signature from the member, so its
    // declaration must match the library's.
    target = reinterpret_cast<Fn>(dlsym(handle, name));
}
}  // namespace

std::string Library::load(const std::string& path) {
    // Any earlier library goes first, so a failed load leaves nothing bound. This must stay ahead
    // of the guard below, as unload() takes the same lock.
    unload();
    // Clears an older error so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here instead of in the middle of a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        return text != nullptr ? text : "dlopen failed: " + path;
    }
    std::lock_guard<std::mutex> guard(callLock());
    handle_ = handle;
    bind(handle_, "ConnectOPC", ConnectOPC);
    bind(handle_, "AddOPCGroup", AddOPCGroup);
    bind(handle_, "NumberOfOPCItems", NumberOfOPCItems);
    bind(handle_, "GetOPCItemName", GetOPCItemName);
    bind(handle_, "AddOPCItem", AddOPCItem);
    bind(handle_, "ReadOPCItem", ReadOPCItem);
    bind(handle_, "ConvertFileTimeToVBDate", ConvertFileTimeToVBDate);
    bind(handle_, "WriteOPCItem", WriteOPCItem);
    bind(handle_, "RemoveOPCItem", RemoveOPCItem);
    bind(handle_, "RemoveOPCGroup", RemoveOPCGroup);
    bind(handle_, "DisconnectOPC", DisconnectOPC);
    return "";
}

void Library::unload() {
    // Waits for a library call in progress to return before its code is unmapped.
    std::lock_guard<std::mutex> guard(callLock());
    ConnectOPC = nullptr;
    AddOPCGroup = nullptr;
    NumberOfOPCItems = nullptr;
    GetOPCItemName = nullptr;
    AddOPCItem = nullptr;
    ReadOPCItem = nullptr;
    ConvertFileTimeToVBDate = nullptr;
    WriteOPCItem = nullptr;
    RemoveOPCItem = nullptr;
    RemoveOPCGroup = nullptr;
    DisconnectOPC = nullptr;
    // The handle is null on a first load and after a repeated unload, so closing is conditional.
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

namespace {
template <typename Fn, typename... Args>
int32_t call(Fn fn, const char* name, Args... args) {
    // Held until the library returns, so one slow read delays the callers of every Library object.
    // The guard also releases it when Unbound is thrown.
    std::lock_guard<std::mutex> guard(Library::callLock());
    if (fn == nullptr) throw Unbound(name);
    return fn(args...);
}
}  // namespace

// As in the wrappers that follow, the name given to call() serves only for the message of Unbound.
int32_t Library::connectOPC(const char* machine, const char* server, int32_t buffering) const {
    return call(ConnectOPC, "ConnectOPC", machine, server, buffering);
}
int32_t Library::addOPCGroup(int32_t connection, const char* group, int32_t* rate,
                             float* deadband) const {
    return call(AddOPCGroup, "AddOPCGroup", connection, group, rate, deadband);
}
int32_t Library::numberOfOPCItems(int32_t connection) const {
    return call(NumberOfOPCItems, "NumberOfOPCItems", connection);
}
int32_t Library::getOPCItemName(int32_t connection, int32_t index, char* buffer,
                                int32_t size) const {
    return call(GetOPCItemName, "GetOPCItemName", connection, index, buffer, size);
}
int32_t Library::addOPCItem(int32_t connection, int32_t group, const char* item) const {
    return call(AddOPCItem, "AddOPCItem", connection, group, item);
}
int32_t Library::readOPCItem(int32_t connection, int32_t group, int32_t item, Variant* value,
                             int64_t* fileTime, int32_t* quality) const {
    return call(ReadOPCItem, "ReadOPCItem", connection, group, item, value, fileTime, quality);
}
int32_t Library::convertFileTimeToVBDate(const int64_t* fileTime, double* date) const {
    return call(ConvertFileTimeToVBDate, "ConvertFileTimeToVBDate", fileTime, date);
}
int32_t Library::writeOPCItem(int32_t connection, int32_t group, int32_t item, const Variant* value,
                              int32_t async) const {
    return call(WriteOPCItem, "WriteOPCItem", connection, group, item, value, async);
}
int32_t Library::removeOPCItem(int32_t connection, int32_t group, int32_t item) const {
    return call(RemoveOPCItem, "RemoveOPCItem", connection, group, item);
}
int32_t Library::removeOPCGroup(int32_t connection, int32_t group) const {
    return call(RemoveOPCGroup, "RemoveOPCGroup", connection, group);
}
int32_t Library::disconnectOPC(int32_t connection) const {
    return call(DisconnectOPC, "DisconnectOPC", connection);
}

Variant textVariant(const std::string& text) {
    Variant value{};
    value.type = OPC_VARIANT_TEXT;
    // The value starts zeroed and the copy stops one byte short, so the text always ends in a
    // zero. Longer text is cut by bytes, which can split a UTF-8 character.
    std::strncpy(value.text, text.c_str(), sizeof value.text - 1);
    return value;
}

std::string variantText(const Variant& value) {
    switch (value.type) {
        case OPC_VARIANT_INTEGER:
            return std::to_string(value.integer);
        case OPC_VARIANT_TEXT:
            // The length is bounded by the buffer, so a text that fills it with no closing zero is
            // still read within its limits.
            return std::string(value.text, strnlen(value.text, sizeof value.text));
        default:
            return "";
    }
}

}  // namespace opc
