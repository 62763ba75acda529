/* The least a process can do to print the two lines: two write calls, static,
 * no stream library. The benchmark measures hello against it. */
#include <unistd.h>

int main(void)
{
    static const char yes[] = "yes\n";
    static const char hello[] = "Hello\n";
    return write(1, yes, sizeof yes - 1) < 0 || write(1, hello, sizeof hello - 1) < 0;
}
