// The start-up floor of the benchmark: as little as a C++ program that
// prints one line can do, linked fully static.
#include <unistd.h>

int main() { return ::write(STDOUT_FILENO, "v1.0.55\n", 8) == 8 ? 0 : 1; }
