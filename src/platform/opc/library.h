#pragma once
// The OPC client library (WTClient.DLL) loaded at run time by full path, with its eleven entry
// points bound by their plain names. Never searched for on the library path.
//
// Thread safety: every call into the library goes through the call wrappers below, which hold
// one process-wide lock, so a write from the UI thread and a read from the reading thread never
// run inside the library at the same time. load() and the destructor must not race with calls.
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/opc/variant.h"

namespace opc {

using Variant = OpcVariant;

// Entry point signatures (handles are 32-bit, text is zero-terminated single-byte).
using ConnectOPCFn = int32_t (*)(const char* machine, const char* server, int32_t buffering);
using AddOPCGroupFn = int32_t (*)(int32_t connection, const char* group, int32_t* rate,
                                  float* deadband);
using NumberOfOPCItemsFn = int32_t (*)(int32_t connection);
using GetOPCItemNameFn = int32_t (*)(int32_t connection, int32_t index, char* buffer, int32_t size);
using AddOPCItemFn = int32_t (*)(int32_t connection, int32_t group, const char* item);
using ReadOPCItemFn = int32_t (*)(int32_t connection, int32_t group, int32_t item, Variant* value,
                                  int64_t* fileTime, int32_t* quality);
using ConvertFileTimeToVBDateFn = int32_t (*)(const int64_t* fileTime, double* date);
using WriteOPCItemFn = int32_t (*)(int32_t connection, int32_t group, int32_t item,
                                   const Variant* value, int32_t async);
using RemoveOPCItemFn = int32_t (*)(int32_t connection, int32_t group, int32_t item);
using RemoveOPCGroupFn = int32_t (*)(int32_t connection, int32_t group);
using DisconnectOPCFn = int32_t (*)(int32_t connection);

// Raised by a call wrapper whose entry point is not bound.
class Unbound : public std::runtime_error {
  public:
    explicit Unbound(const std::string& entryPoint);
};

class Library {
  public:
    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the shared object at `path` (a full path) and binds every entry point it exports;
    // a missing entry point stays nullptr. Returns "" when the file was opened, else the
    // loader's own text. Loading again first unloads the previous one.
    std::string load(const std::string& path);
    void unload();
    bool loaded() const { return handle_ != nullptr; }

    // The bound entry points; nullptr when not bound. Call them through the wrappers.
    ConnectOPCFn ConnectOPC = nullptr;
    AddOPCGroupFn AddOPCGroup = nullptr;
    NumberOfOPCItemsFn NumberOfOPCItems = nullptr;
    GetOPCItemNameFn GetOPCItemName = nullptr;
    AddOPCItemFn AddOPCItem = nullptr;
    ReadOPCItemFn ReadOPCItem = nullptr;
    ConvertFileTimeToVBDateFn ConvertFileTimeToVBDate = nullptr;
    WriteOPCItemFn WriteOPCItem = nullptr;
    RemoveOPCItemFn RemoveOPCItem = nullptr;
    RemoveOPCGroupFn RemoveOPCGroup = nullptr;
    DisconnectOPCFn DisconnectOPC = nullptr;

    // Serialised calls: each holds the process-wide lock and raises Unbound when its entry
    // point is nullptr. They return what the library returns.
    int32_t connectOPC(const char* machine, const char* server, int32_t buffering) const;
    int32_t addOPCGroup(int32_t connection, const char* group, int32_t* rate,
                        float* deadband) const;
    int32_t numberOfOPCItems(int32_t connection) const;
    int32_t getOPCItemName(int32_t connection, int32_t index, char* buffer, int32_t size) const;
    int32_t addOPCItem(int32_t connection, int32_t group, const char* item) const;
    int32_t readOPCItem(int32_t connection, int32_t group, int32_t item, Variant* value,
                        int64_t* fileTime, int32_t* quality) const;
    int32_t convertFileTimeToVBDate(const int64_t* fileTime, double* date) const;
    int32_t writeOPCItem(int32_t connection, int32_t group, int32_t item, const Variant* value,
                         int32_t async) const;
    int32_t removeOPCItem(int32_t connection, int32_t group, int32_t item) const;
    int32_t removeOPCGroup(int32_t connection, int32_t group) const;
    int32_t disconnectOPC(int32_t connection) const;

    // The one lock every call into any OPC library takes.
    static std::mutex& callLock();

  private:
    void* handle_ = nullptr;
};

// A text variant (truncated to the variant's text size).
Variant textVariant(const std::string& text);
// The variant as text: empty -> "", integer -> decimal, text -> the text.
std::string variantText(const Variant& value);

}  // namespace opc
