// Double of the library's text-entry handles until they are built: no handle
// is ever valid.
int DeleteKeyInputHandle(int) { return -1; }
int QueryKeyInputState(int) { return -1; }
int CopyKeyInputText(int, char*) { return -1; }
