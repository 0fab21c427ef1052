// File handles: typed handles of type 17 "File" that own one stream opened
// through the current file access table, so a path is read from a loose file
// or an archive member alike. While asynchronous loading is on, opens and
// reads are queued to the loading workers; every call on a handle first
// finishes what is pending on it. Delete handles with DeleteGraphHandle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FileAccess.h"
#include "Handle.h"

// The data of a File handle.
struct FileHandleData {
  HandleHeader header;  // asyncResult: a queued open's result, or a queued read's byte count
  StreamOps ops;        // the file operations, copied when the stream opens
  void* stream;         // null before the open and after the close
};

// Registers the File type. 0; -1 when already done (or the type cannot be registered).
int InitFileAccess();
// Deletes every File handle, closing its stream, and unregisters the type.
// 0; -1 when not initialised.
int TermFileAccess();

// The path in the current char code. With asynchronous loading on, the handle
// is returned at once and the open runs on a loading worker. The
// asynchronous-read flag asks for a stream read by a worker thread of its own.
// 0 on failure; -1 when no memory is left to convert a long path.
TypedHandle FileHandleOpen(const char* path, int asyncReadFlag);
// A wide path; the queue flag queues the open. 0 on failure.
TypedHandle FileHandleOpenBase(const char16_t* path, int asyncReadFlag, int queueFlag);
// Opens the handle's stream; from a request, nothing pending is waited for. 0, -1.
int OpenFileHandleStream(TypedHandle handle, const char16_t* path, int asyncReadFlag,
                         int fromRequest);

// Bytes read into the buffer; 0 when the read was queued (the buffer must
// then stay valid until the handle's load has ended, and the header's
// asyncResult gets the count); -1 for a bad handle.
int64_t FileHandleRead(void* buffer, size_t byteCount, TypedHandle handle);
int64_t FileHandleReadBase(TypedHandle handle, void* buffer, size_t byteCount, int queueFlag);
int64_t ReadFileHandleStream(TypedHandle handle, void* buffer, size_t byteCount, int fromRequest);

// The size of the file (an archive member's decoded size); -1 when it cannot
// be opened.
int64_t GetFileSizeByPath(const char* path);
// The same size taken from an open handle's stream, so that a reader holding
// the file open need not open it a second time; the position stays. Finishes
// what is pending on the handle first. -1 for a bad handle or a failed open.
int64_t FileHandleSize(TypedHandle handle);

// The type's delete and dump routines.
int CloseFileHandleData(HandleHeader* data);
// Logs "Handle:0x... Type:Normal    FileSize:... CurrentPos:...".
int DumpFileHandle(HandleHeader* data);
