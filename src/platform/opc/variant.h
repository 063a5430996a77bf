#pragma once
// The value passed to ReadOPCItem and WriteOPCItem: a small C struct of our own (the OLE
// variant has no place on Linux). Both the loader and any OPC client library built for it
// include this header, so the layout is the same on both sides.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    OPC_VARIANT_EMPTY = 0,    // no value (an empty item)
    OPC_VARIANT_INTEGER = 3,  // `integer` holds the value
    OPC_VARIANT_TEXT = 8      // `text` holds the value, zero-terminated
};

enum { OPC_VARIANT_TEXT_SIZE = 256 };

typedef struct OpcVariant {
    int32_t type;
    int32_t integer;
    char text[OPC_VARIANT_TEXT_SIZE];
} OpcVariant;

#ifdef __cplusplus
}
#endif
