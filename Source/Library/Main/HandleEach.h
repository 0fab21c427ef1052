// Walking every live handle of one type.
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
