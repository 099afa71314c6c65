// A library loaded at run time with a thread-local block of its own: glibc gives it
// a heap block of 40 bytes on the first access from each thread.
extern "C" {
thread_local char tls_block[40];
char *tls_block_address() { return tls_block; }
}
