// The wire format and the online session on the Windows build: the same tables as on Linux, with the session
// remembered through DPAPI.
#include "tests/online/protocol_test.cpp"
#include "tests/online/session_test.cpp"
