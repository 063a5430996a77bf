#pragma once
// Control functions of the fake OPC client library (WTClient.DLL built from fake_wtclient.cpp).
// They stand in for the PLC: a test or the demo opens the same file with dlopen and sets the
// items the station reads, reads back what the station wrote, and makes the library misbehave.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every item, connection, misbehaviour, journal line and queued box (then queues the
// environment's boxes again).
typedef void (*KoravFakeOPC_ResetFn)(void);
// Sets an item's value as text; an empty or null value leaves the item empty.
typedef void (*KoravFakeOPC_SetFn)(const char* item, const char* value);
// Sets an item's value as an integer.
typedef void (*KoravFakeOPC_SetIntFn)(const char* item, int32_t value);
// Copies an item's value as text into buffer; returns 0, or -1 when the item does not exist.
typedef int32_t (*KoravFakeOPC_GetFn)(const char* item, char* buffer, int32_t size);
// Makes every read of the item fail (fail != 0) or succeed again.
typedef void (*KoravFakeOPC_FailReadFn)(const char* item, int32_t fail);
// Makes AddOPCItem refuse the item (refuse != 0) with -1.
typedef void (*KoravFakeOPC_RefuseItemFn)(const char* item, int32_t refuse);
// Copies the journal of connection calls ("AddOPCItem name", "RemoveOPCItem name",
// "RemoveOPCGroup", "DisconnectOPC", one a line) into buffer; returns its full length.
typedef int32_t (*KoravFakeOPC_JournalFn)(char* buffer, int32_t size);

// Queues a box's reading string; it is published when the station next writes DSR = "1".
typedef void (*KoravFakeOPC_QueueBoxFn)(const char* reading);

#ifdef __cplusplus
}
#endif
