/* SPDX-FileCopyrightText: 2026 the yeshello authors */
/* SPDX-License-Identifier: MIT */

/* The least a process can do to print the two lines: two write calls, static,
 * no stream library. The benchmark measures yeshello against it. */
#include <unistd.h>

int main(void)
{
    static const char first[] = "yes\n";
    static const char second[] = "Hello\n";
    return write(1, first, sizeof first - 1) < 0 || write(1, second, sizeof second - 1) < 0;
}
