// Typed handles: every library resource is reached through an int that names
// its handle type, a slot and a check number. One registry record per type
// owns the slots, the live list, a lock and a deferred-delete list.
#pragma once

#include "Windows/Thread.h"

// Bit 31 is always 0; bits 26-30 the type, 18-25 the check number, 0-17 the
// slot. -1 is the error value.
using TypedHandle = int;

constexpr int HandleTypeCount = 32;
constexpr int HandleSlotBits = 0x3FFFF;
constexpr int HandleCheckShift = 18;
constexpr int HandleCheckBits = 0xFF << HandleCheckShift;
constexpr int HandleTypeShift = 26;
constexpr int HandleTypeBits = 0x1F << HandleTypeShift;
// Check numbers run 1, 2, ... 254, 0, 1, ...
constexpr int HandleCheckLimit = 254;

enum HandleType : int {
  HandleTypeGraph = 1,
  HandleTypeSoftImage = 2,
  HandleTypeSound = 3,
  HandleTypeSoftSound = 4,
  HandleTypeMusic = 5,
  HandleTypeMovie = 6,
  HandleTypeMask = 7,
  HandleTypeFont = 8,
  // Key input, network and lights build values of this layout over tables of their own.
  HandleTypeKeyInput = 9,
  HandleTypeNetwork = 10,
  HandleTypeLight = 11,
  HandleTypeShader = 12,
  HandleTypeModelBase = 13,
  HandleTypeModel = 14,
  HandleTypeVertexBuffer = 15,
  HandleTypeIndexBuffer = 16,
  HandleTypeFile = 17,
  HandleTypeShadowMap = 18,
  HandleTypeShaderConstantBuffer = 19,
  HandleTypeLive2DModel = 20,
};

// A node of a doubly linked list with head and tail sentinels (handle -1, no
// data); a walk follows `next` from the head until the node whose next is null.
struct HandleListNode {
  int handle;
  void* data;
  HandleListNode* previous;
  HandleListNode* next;
};

using HandleLoadEndRoutine = void (*)(int handle, void* data);

// The first fields of every handle's data; the type's own fields follow.
struct HandleHeader {
  int check;
  int handle;
  int dataSize;  // the type's data size at creation
  int* deleteWatch;  // set to -1 when the handle is deleted
  int asyncLoadCount;  // pending asynchronous loads
  int asyncResult;  // filled by a load's body; the registry leaves it alone
  int asyncRequestIndex;  // the pending request, -1 when none
  int deleteAfterLoad;  // delete the handle when its loads end
  HandleLoadEndRoutine loadEndRoutine;
  void* loadEndData;
  HandleListNode liveNode;
  int deferred;  // 1 while queued for deferred deletion
  HandleListNode deferredNode;
};

// Called with a handle's data. A delete routine that returns 1 keeps the handle.
using HandleRoutine = int (*)(HandleHeader* data);

struct HandleTypeRecord {
  int registered;
  void** slots;  // maxCount data pointers, null for a free slot
  HandleListNode liveHead;
  HandleListNode liveTail;
  int typeMask;  // type << 26
  int dataSize;
  int maxCount;
  int count;
  int lowestSlot;  // lowest and highest used slot, both 0 when empty
  int highestSlot;
  int nextCheck;  // the last check number given out; kept across registrations
  CsRecord lock;
  HandleRoutine initRoutine;
  HandleRoutine deleteRoutine;
  HandleRoutine dumpRoutine;  // kept for diagnostics, never called here
  const char16_t* name;  // as passed, current wide code
  char16_t nameUtf16[64];  // for messages
  int deferredCount;
  HandleListNode deferredHead;
  HandleListNode deferredTail;
};

// Indexed by type number. Owners read it to validate their handles.
extern HandleTypeRecord HandleTypeTable[HandleTypeCount];

// 0; -1 when the type is out of range or already registered, the sizes are
// unusable (data smaller than the header, no slots or more than the slot bits
// hold) or the slot array cannot be had.
int RegisterHandleType(int type, int dataSize, int maxCount, HandleRoutine initRoutine,
                       HandleRoutine deleteRoutine, HandleRoutine dumpRoutine,
                       const char16_t* name);
// Deletes every handle of the type and forgets the type, keeping its check
// numbers. 0, -1 when not registered.
int UnregisterHandleType(int type);

// A new handle, or -1 (logged when the type is full or memory runs out).
// asynchronous: the handle starts with one pending load. wantedHandle: -1, or
// a handle whose slot is used when free and whose check number is used.
TypedHandle AllocHandle(int type, int asynchronous, TypedHandle wantedHandle);
// The handle's data, or null for an invalid or stale handle. Takes no lock.
HandleHeader* LookupHandleData(TypedHandle handle);
// Deletes the handle, or with deferFlag set or from an asynchronous load
// (asyncContext not null) queues it for the message pump's deferred pass.
// 0; -1 for an invalid handle or one already queued.
int FreeHandle(TypedHandle handle, int deferFlag, void* asyncContext);
// Deletes a handle of any type; while asynchronous loading is on the delete
// is deferred to the message pump's pass. FreeHandle's result.
int DeleteGraphHandle(TypedHandle handle);
// Deletes, lowest slot first, each live handle for which filter is null or
// returns 0; queued handles included. 0, -1 when the type is not registered.
int DeleteHandlesOfType(int type, HandleRoutine filter);
// Main thread only (-1 otherwise). Deletes queued handles whose loads have
// ended, spending about 2 ms per call; with all set, repeats until none is
// queued, serving the loaders' main-thread calls between passes.
int RunDeferredDeletes(int all);
// The int is set to -1 when the handle is deleted. Takes no lock.
int SetHandleDeleteWatch(TypedHandle handle, int* watch);
// Reallocates the handle's data; the header keeps its creation size, and a
// size equal to it changes nothing.
int ResizeHandleData(TypedHandle handle, int newSize);

// Pending asynchronous loads of a handle.
int BeginHandleASyncLoad(TypedHandle handle, int requestIndex);
// When the count reaches 0, calls the load-end routine and deletes a handle
// whose deletion waited for the load. -1 also when no load is pending.
int EndHandleASyncLoad(TypedHandle handle);
// 1 while loads are pending, 0 when none, -1 for an invalid handle.
int GetHandleASyncState(TypedHandle handle);
// Main thread only: waits, serving the loaders' main-thread calls, until the
// handle's loads have ended. 0; -1 off the main thread, for an invalid handle
// or when the handle was deleted meanwhile.
int AwaitHandleLoad(TypedHandle handle);

// List helpers, also for lists of the handles' owners.
int HandleListInit(HandleListNode* head, HandleListNode* tail);
// Links node right after afterNode.
int HandleListInsert(HandleListNode* afterNode, HandleListNode* node, int handle, void* data);
// Unlinks the node and clears its links.
int HandleListRemove(HandleListNode* node);

// Three-word nodes {data, previous, next} with two sentinels.
struct ChainNode {
  void* data;
  ChainNode* previous;
  ChainNode* next;
};
int ChainListInit(ChainNode* head, ChainNode* tail);
int ChainNodeInsert(ChainNode* afterNode, ChainNode* node, void* data);
// Links the node's neighbours to each other; the node's own words stay.
int ChainNodeUnlink(ChainNode* node);
