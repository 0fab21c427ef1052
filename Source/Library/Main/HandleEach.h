// Walking every handle of one type.
#pragma once

#include "Handle.h"

// Calls visit with the data (as Record*) of every live handle of the type, in
// handle order, each awaited first so no asynchronous load is half done.
template <typename Record, typename Visit>
void ForEachLiveHandle(int type, Visit visit) {
  const HandleTypeRecord& record = HandleTypeTable[type];
  if (record.registered == 0) return;
  for (HandleListNode* node = record.liveHead.next; node != nullptr && node->next != nullptr;) {
    HandleListNode* next = node->next;
    AwaitHandleLoad(node->handle);
    if (node->data != nullptr) visit(static_cast<Record*>(node->data));
    node = next;
  }
}

// Calls visit with the data (as Record*) of every handle of the type, from the
// lowest used slot to the highest. Both ends and the registration are read
// again after each call, so visit may delete handles, its own among them.
// Pending loads are not awaited.
template <typename Record = HandleHeader, typename Visit>
void ForEachHandleSlot(int type, Visit visit) {
  const HandleTypeRecord& record = HandleTypeTable[type];
  for (int slot = record.lowestSlot; record.registered != 0 && slot <= record.highestSlot; ++slot) {
    if (record.slots[slot] != nullptr) visit(static_cast<Record*>(record.slots[slot]));
  }
}
